// A symbol is found on its own merits: what else the page holds (a bold
// symbol far away, text beside it, a white frame) and where the tile grid
// happens to cut it must not decide whether it is read. Pages of zint
// symbols read by the decoder library's whole-image mode with every code
// asked; each case names every symbol on its page, and each must be read
// once, with its text and its corners, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "parvel.h"
#include "support/TestPages.h"

namespace {

using bcrtest::Page;
using bcrtest::Placement;
using bcrtest::Quad;

// zint barcode numbers.
constexpr int kZintEan = 13, kZintCode128 = 20, kZintCode39 = 8, kZintCodabar = 18, kZintItf = 3,
              kZintInd2of5 = 7, kZintPdf417 = 55, kZintDataMatrix = 71, kZintQr = 58;

const int32_t kAllCodes[] = {BCR_SYM_PDF417,  BCR_SYM_DATAMATRIX, BCR_SYM_CODE39,  BCR_SYM_CODE128,
                             BCR_SYM_EAN13,   BCR_SYM_EAN8,       BCR_SYM_CODABAR, BCR_SYM_ITF,
                             BCR_SYM_IND2OF5, BCR_SYM_QR};

// One symbol drawn on a test page and what its read must give.
struct Expected {
    int32_t symbology;
    std::string text;
    Quad quad;             // the symbol without quiet zone, in page pixels
    double module;         // module width, pixels
    double cornerModules;  // largest corner error allowed, in modules
};

struct Made {
    Page page;
    std::vector<Expected> symbols;
};

// What a symbol is and how it is printed.
struct Spec {
    int32_t symbology;
    int zintType;
    std::string input;  // what zint encodes
    std::string text;   // what the reader returns
    double module = 3;
    double height = 0;  // bar height (linear) or row height (PDF417), pixels
    double angle = 0;
    uint8_t ink = 25;
    double cornerModules = 4;
};

bool IsMatrix(int zintType) { return zintType == kZintDataMatrix || zintType == kZintQr; }

// Draws `s` centred at (cx, cy), in a quiet zone of the page's paper.
void Draw(Made& made, const Spec& s, double cx, double cy, uint8_t paper) {
    Placement where;
    where.cx = cx;
    where.cy = cy;
    where.moduleSize = s.module;
    where.angleDeg = s.angle;
    where.ink = s.ink;
    where.paper = paper;
    Quad quad;
    if (s.zintType == kZintPdf417 || IsMatrix(s.zintType)) {
        const bcrtest::ModuleMatrix modules = bcrtest::ZintModules(s.zintType, s.input);
        ASSERT_FALSE(modules.empty()) << s.input;
        where.moduleHeight = s.height;
        where.quietZone = 2;
        quad = bcrtest::DrawModules(made.page, modules, where);
    } else {
        const std::string row = bcrtest::ZintLinear(s.zintType, s.input);
        ASSERT_FALSE(row.empty()) << s.input;
        quad = bcrtest::DrawLinear(made.page, row, s.height, where);
    }
    made.symbols.push_back({s.symbology, s.text, quad, s.module, s.cornerModules});
}

// The symbols of the cases.
Spec Bold(int32_t symbology) {
    if (symbology == BCR_SYM_ITF)
        return {BCR_SYM_ITF, kZintItf, "12345678901234", "12345678901234", 3, 160};
    return {BCR_SYM_EAN13, kZintEan, "590123412345", "5901234123457", 4, 200};
}
Spec FaintCodabar(double angle = 35) {
    return {BCR_SYM_CODABAR, kZintCodabar, "A40156B", "a40156b", 2, 90, angle, 110};
}
Spec SmallPdf417(double angle = 0) {
    return {BCR_SYM_PDF417, kZintPdf417, "20190202|Lo|INV987550", "20190202|Lo|INV987550", 2.5, 7.5,
            angle};
}
Spec SmallEan8() { return {BCR_SYM_EAN8, kZintEan, "6047986", "60479860", 1.75, 60}; }

// A page of `w` x `h` pixels of grey paper with light blur and noise.
Made Blank(int w, int h, uint8_t paper = 228) {
    Made made;
    made.page = bcrtest::BlankPage(w, h, paper);
    return made;
}

void Finish(Made& made, bool text, uint32_t seed) {
    if (text) {
        std::vector<Quad> keep;
        for (const Expected& e : made.symbols) keep.push_back(e.quad);
        bcrtest::AddTextClutter(made.page, seed, keep, 24);
    }
    bcrtest::Degrade(made.page, 0.7, 3, seed);
}

// A small or faint symbol at the right of a page whose left holds a bold one,
// the whole page moved `shift` pixels down and right.
Made BesideBold(const Spec& small, int32_t bold, int shift = 0) {
    Made made = Blank(1100 + shift, 560 + shift);
    Draw(made, Bold(bold), 260 + shift, 280 + shift, 228);
    Draw(made, small, 800 + shift, 280 + shift, 228);
    Finish(made, false, 5);
    return made;
}

Made Alone(const Spec& s, int w = 900, int h = 700) {
    Made made = Blank(w, h);
    Draw(made, s, w / 2.0, h / 2.0, 228);
    Finish(made, false, 7);
    return made;
}

// A tight crop of the symbol on its own grey paper (a quiet zone of 10
// modules) framed by `border` pixels of white.
Made WhiteFramed(const Spec& s, int border = 40) {
    const bool linear = s.height > 0 && s.zintType != kZintPdf417;
    const double across = linear ? bcrtest::ZintLinear(s.zintType, s.input).size() * s.module
                                 : bcrtest::ZintModules(s.zintType, s.input)[0].size() * s.module;
    const double along = linear ? s.height
                                : bcrtest::ZintModules(s.zintType, s.input).size() *
                                      (s.height > 0 ? s.height : s.module);
    const int cropW = int(across + 20 * s.module), cropH = int(along + 20 * s.module);
    Made made = Blank(cropW + 2 * border, cropH + 2 * border, 255);
    for (int y = border; y < border + cropH; ++y)
        for (int x = border; x < border + cropW; ++x) made.page.at(x, y) = 190;
    Spec printed = s;
    printed.ink = 40;
    Draw(made, printed, border + cropW / 2.0, border + cropH / 2.0, 190);
    bcrtest::Degrade(made.page, 0.6, 2, 3);
    return made;
}

// Corners with the 10 pixels by which the reader lengthens each side taken
// back.
Quad Unlengthened(const bcrDecodedInfo& r) {
    Quad q;
    for (int k = 0; k < 4; ++k) {
        double x = r.corner[k].x, y = r.corner[k].y;
        for (int n : {(k + 1) % 4, (k + 3) % 4}) {
            const double dx = r.corner[n].x - r.corner[k].x, dy = r.corner[n].y - r.corner[k].y;
            const double length = std::hypot(dx, dy);
            if (length > 20) {
                x += 10 * dx / length;
                y += 10 * dy / length;
            }
        }
        q.p[k] = {x, y};
    }
    return q;
}

// Largest corner distance over the best pairing of the corners (any start,
// either direction): the reader names corners by its reading direction.
double CornerError(const Quad& found, const Quad& truth) {
    double best = 1e9;
    for (int direction : {1, -1})
        for (int start = 0; start < 4; ++start) {
            double worst = 0;
            for (int k = 0; k < 4; ++k) {
                const bcrtest::Point a = found.p[((start + direction * k) % 4 + 4) % 4];
                worst = std::max(worst, std::hypot(a.x - truth.p[k].x, a.y - truth.p[k].y));
            }
            best = std::min(best, worst);
        }
    return best;
}

struct Case {
    std::string name;
    std::function<Made()> make;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> Cases() {
    std::vector<Case> cases = {
        {"FaintCodabarBesideBoldItf", [] { return BesideBold(FaintCodabar(), BCR_SYM_ITF); }},
        {"SmallPdf417BesideBoldEan", [] { return BesideBold(SmallPdf417(), BCR_SYM_EAN13); }},
        {"SmallEan8BesideBoldItf", [] { return BesideBold(SmallEan8(), BCR_SYM_ITF); }},
        // The outline of an oblique PDF417 is not fitted to its rows yet:
        // its corners are held to a looser bound than the 221 degree one's.
        {"Pdf417At64Alone",
         [] {
             Spec pdf = SmallPdf417(64);
             pdf.cornerModules = 6;
             return Alone(pdf);
         }},
        {"Industrial2of5Alone",
         [] {
             return Alone({BCR_SYM_IND2OF5, kZintInd2of5, "38685184676", "38685184676", 3, 120});
         }},
        {"LowContrastCodabarBesideText",
         [] {
             Made made = Blank(1000, 800);
             Spec codabar = FaintCodabar(0);
             codabar.module = 2.5;
             codabar.ink = 130;
             Draw(made, codabar, 500, 400, 228);
             Finish(made, true, 9);
             return made;
         }},
        {"Pdf417At221CornersWithinAModule",
         [] {
             Spec pdf = SmallPdf417(221);
             pdf.module = 3;
             pdf.height = 9;
             pdf.cornerModules = 1;
             return Alone(pdf);
         }},
    };
    // The tile grid of the finest pass is 80 pixels of the page: every phase.
    for (int shift = 8; shift < 80; shift += 8)
        cases.push_back({"SmallEan8BesideBoldItfShifted" + std::to_string(shift),
                         [shift] { return BesideBold(SmallEan8(), BCR_SYM_ITF, shift); }});
    const Spec framed[] = {
        {BCR_SYM_EAN13, kZintEan, "590123412345", "5901234123457", 2.5, 120},
        {BCR_SYM_EAN8, kZintEan, "6047986", "60479860", 2.5, 100},
        {BCR_SYM_CODE39, kZintCode39, "9EEFW2", "9EEFW2", 2.5, 100},
        {BCR_SYM_CODE128, kZintCode128, "Frame 40", "Frame 40", 2.5, 100},
        {BCR_SYM_CODABAR, kZintCodabar, "A40156B", "a40156b", 2.5, 100},
        {BCR_SYM_ITF, kZintItf, "12345678", "12345678", 2.5, 100},
        {BCR_SYM_IND2OF5, kZintInd2of5, "1234567", "1234567", 2.5, 100},
        {BCR_SYM_PDF417, kZintPdf417, "framed page", "framed page", 2.5, 7.5},
        {BCR_SYM_DATAMATRIX, kZintDataMatrix, "framed page", "framed page", 3, 0},
        {BCR_SYM_QR, kZintQr, "framed page", "framed page", 3, 0},
    };
    for (const Spec& s : framed)
        cases.push_back(
            {"WhiteFramed" + std::to_string(s.symbology), [s] { return WhiteFramed(s); }});
    return cases;
}

class PageIndependence : public testing::TestWithParam<Case> {};

TEST_P(PageIndependence, ReadsEverySymbolWithItsCornersAndNothingElse) {
    const Made made = GetParam().make();
    ASSERT_FALSE(made.symbols.empty());
    bcrDetectedInfo whole{};
    whole.kind = 'L';
    bcrDecodedInfo* list = nullptr;
    int32_t count = 0;
    const int32_t status = bcrDecodeSymbols(made.page.pixels.data(), made.page.width,
                                            made.page.height, made.page.width, kAllCodes,
                                            int32_t(sizeof kAllCodes / sizeof kAllCodes[0]), whole,
                                            BCR_OPT_READ_ALL, &list, &count, nullptr);
    std::vector<bool> read(made.symbols.size(), false);
    for (int32_t i = 0; i < count; ++i) {
        const bcrDecodedInfo& r = list[i];
        const std::string text(r.text, size_t(r.textLength));
        bool matched = false;
        for (size_t k = 0; k < made.symbols.size() && !matched; ++k) {
            const Expected& e = made.symbols[k];
            if (read[k] || r.symbology != e.symbology || text != e.text) continue;
            matched = read[k] = true;
            EXPECT_LE(CornerError(Unlengthened(r), e.quad) / e.module, e.cornerModules)
                << "corners of " << text;
        }
        EXPECT_TRUE(matched) << "read what is not there: symbology " << r.symbology << " " << text;
    }
    bcrDeleteDecodedInfoList(list, count);
    EXPECT_TRUE(status == BCR_OK || status == BCR_NOT_FOUND) << status;
    for (size_t k = 0; k < made.symbols.size(); ++k)
        EXPECT_TRUE(read[k]) << "not read: " << made.symbols[k].text;
}

INSTANTIATE_TEST_SUITE_P(Pages, PageIndependence, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
