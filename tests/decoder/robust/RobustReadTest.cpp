// Reading beyond clean page scans: symbols made by zint and qrencode, degraded
// here the way real images are (tight crops, small modules, blur, uneven
// light, grey paper in a white frame, keystone, short bars, low PDF417 rows,
// add-ons), each read through both page readers: the detector library's
// one-call read and the decoder library's whole-image mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fennick.h"
#include "parvel.h"
#include "support/TestPages.h"

namespace {

using bcrtest::ModuleMatrix;
using bcrtest::Page;
using bcrtest::Placement;

// What the test image holds and how it looks.
struct Symbol {
    ModuleMatrix modules;
    double module = 2;        // module width, pixels
    double moduleHeight = 0;  // 0: square modules
    int quietZone = 10;       // modules on every side; the page ends there
    double quietRows = -1;    // pixels above and below instead (-1: the quiet zone)
    uint8_t ink = 25, paper = 235;
};

// A page exactly as large as the symbol and its quiet zone (a tight crop);
// `corners`, when given, receives the symbol's corners.
Page Render(const Symbol& s, bcrtest::Quad* corners = nullptr) {
    const double mh = s.moduleHeight > 0 ? s.moduleHeight : s.module;
    const int cols = int(s.modules[0].size()), rows = int(s.modules.size());
    const int w = int(std::ceil((cols + 2 * s.quietZone) * s.module));
    const double above = s.quietRows >= 0 ? s.quietRows : s.quietZone * s.module;
    const int h = int(std::ceil(rows * mh + 2 * above));
    Page page = bcrtest::BlankPage(w, h, s.paper);
    Placement where;
    where.cx = w / 2.0;
    where.cy = h / 2.0;
    where.moduleSize = s.module;
    where.moduleHeight = mh;
    where.ink = s.ink;
    where.paper = s.paper;
    const bcrtest::Quad quad = bcrtest::DrawModules(page, s.modules, where);
    if (corners) *corners = quad;
    return page;
}

// A linear symbol's module row with bars `barHeight` pixels tall.
Symbol Linear(int zintType, const std::string& data, double module, double barHeight,
              int quietZone = 10) {
    Symbol s;
    s.modules = {bcrtest::ZintLinear(zintType, data)};
    s.module = module;
    s.moduleHeight = barHeight;
    s.quietZone = quietZone;
    return s;
}

// A matrix or stacked symbol from its module rows: modules `module` pixels
// wide and `moduleHeight` tall (0: square).
Symbol Modules(ModuleMatrix modules, double module, int quietZone, double moduleHeight = 0) {
    Symbol s;
    s.modules = std::move(modules);
    s.module = module;
    s.moduleHeight = moduleHeight;
    s.quietZone = quietZone;
    return s;
}

// The symbol printed with other greys.
Symbol Printed(Symbol s, uint8_t ink, uint8_t paper) {
    s.ink = ink;
    s.paper = paper;
    return s;
}

Page Framed(const Page& in, int border, uint8_t value) {
    Page out = bcrtest::BlankPage(in.width + 2 * border, in.height + 2 * border, value);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) out.at(x + border, y + border) = in.at(x, y);
    return out;
}

// Light falling on the page from `left` to `right` (grey of white paper).
Page Lit(Page page, double left, double right) {
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const double light = left + (right - left) * x / std::max(1, page.width - 1);
            page.at(x, y) = uint8_t(std::lround(page.at(x, y) * light / 255.0));
        }
    return page;
}

// The top edge seen `ratio` times as wide as the bottom edge (bilinear
// resampling, paper outside).
Page Keystone(const Page& in, double ratio, uint8_t paper) {
    Page out = bcrtest::BlankPage(in.width, in.height, paper);
    const double cx = in.width / 2.0;
    for (int y = 0; y < in.height; ++y) {
        const double widening = 1 + (ratio - 1) * (1 - double(y) / (in.height - 1));
        for (int x = 0; x < in.width; ++x) {
            const double sx = cx + (x + 0.5 - cx) / widening - 0.5;
            const int x0 = int(std::floor(sx));
            if (x0 < 0 || x0 + 1 >= in.width) continue;
            const double f = sx - x0;
            out.at(x, y) = uint8_t(std::lround(in.at(x0, y) * (1 - f) + in.at(x0 + 1, y) * f));
        }
    }
    return out;
}

Page Blurred(Page page, double sigma) {
    bcrtest::Degrade(page, sigma, 0, 1);
    return page;
}

// EAN-13 as a phone sees it: a white frame, blur, light falling from the
// left.
Page EanPhonePhoto() {
    const Symbol s = Printed(Linear(13, "400638133393", 2.0, 100), 60, 255);
    return Lit(Blurred(Framed(Render(s), 80, 255), 1.0), 190, 120);
}

// 748 bytes: 124 groups of six and a tail of four single bytes.
std::string Binary748() {
    std::string bytes;
    uint32_t x = 11;
    for (int i = 0; i < 748; ++i) bytes += char((x = x * 1103515245u + 12345u) >> 24);
    return bytes;
}

std::string ZintEscaped(const std::string& raw) {
    std::string out;
    char buf[8];
    for (unsigned char ch : raw) {
        std::snprintf(buf, sizeof buf, "\\x%02X", ch);
        out += buf;
    }
    return out;
}

struct Read {
    int32_t status = -99;
    std::vector<std::string> texts;
    std::vector<bcrtest::Quad> corners;
};

void Collect(const bcrDecodedInfo* list, int32_t count, Read& r) {
    for (int32_t i = 0; i < count; ++i) {
        r.texts.emplace_back(list[i].text, size_t(list[i].textLength));
        bcrtest::Quad q;
        for (int k = 0; k < 4; ++k)
            q.p[k] = {double(list[i].corner[k].x), double(list[i].corner[k].y)};
        r.corners.push_back(q);
    }
}

Read ThroughReadLoop(const Page& page, const std::vector<int32_t>& codes) {
    Read r;
    bcrDecodedInfo* list = nullptr;
    int32_t count = 0;
    r.status = bcrReadSymbols(page.pixels.data(), page.width, page.height, page.width, codes.data(),
                              int32_t(codes.size()), 0, 0, 0, 0, 0, &list, &count);
    Collect(list, count, r);
    bcrDeleteSymbolList(list, count);
    return r;
}

Read ThroughWholeImage(const Page& page, const std::vector<int32_t>& codes) {
    Read r;
    bcrDecodedInfo* list = nullptr;
    int32_t count = 0;
    const bcrDetectedInfo whole{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 'L', 0};
    r.status =
        bcrDecodeSymbols(page.pixels.data(), page.width, page.height, page.width, codes.data(),
                         int32_t(codes.size()), whole, 0, &list, &count, nullptr);
    Collect(list, count, r);
    bcrDeleteDecodedInfoList(list, count);
    return r;
}

const std::vector<int32_t> kAll = {
    BCR_SYM_PDF417, BCR_SYM_DATAMATRIX, BCR_SYM_CODE39, BCR_SYM_CODE128, BCR_SYM_EAN13,
    BCR_SYM_EAN8,   BCR_SYM_CODABAR,    BCR_SYM_ITF,    BCR_SYM_IND2OF5, BCR_SYM_QR};

struct Case {
    const char* name;
    std::function<Page()> make;
    std::string text;
};

std::vector<Case> Cases() {
    const std::string binary = Binary748();
    return {
        {"tight crop, no quiet zone", [] { return Render(Linear(20, "TIGHT-42", 2, 40, 0)); },
         "TIGHT-42"},
        {"1.2 px modules in a 200 px image",
         [] { return Framed(Render(Linear(20, "SMALL12", 1.2, 40, 8)), 23, 235); }, "SMALL12"},
        {"Gaussian blur of half a module",
         [] { return Blurred(Render(Linear(13, "978020137962", 3, 90)), 1.5); }, "9780201379624"},
        {"lighting gradient from 90 to 230",
         [] { return Lit(Render(Printed(Linear(20, "GRADIENT", 2.5, 70), 20, 255)), 90, 230); },
         "GRADIENT"},
        {"grey paper at 150 in a white frame",
         [] { return Framed(Render(Printed(Linear(20, "GREY-150", 2, 60), 40, 150)), 8, 255); },
         "GREY-150"},
        {"grey paper at 150 in a 40 px white frame",
         [] { return Framed(Render(Printed(Linear(20, "FRAMED-40", 2, 60), 40, 150)), 40, 255); },
         "FRAMED-40"},
        {"12 px tall linear strip",
         [] {
             Symbol s = Linear(20, "STRIP", 2, 12, 10);
             s.quietRows = 0.5;
             return Render(s);
         },
         "STRIP"},
        {"EAN-13 with a 5-digit add-on",
         [] { return Render(Linear(13, "978020137962+12345", 2, 80)); }, "9780201379624"},
        {"EAN-13 with a 2-digit add-on",
         [] { return Render(Linear(13, "978020137962+07", 2, 80)); }, "9780201379624"},
        {"PDF417 with rows of 2 modules",
         [] {
             const ModuleMatrix modules = bcrtest::ZintModules(55, "LOW ROWS 2X", {"--cols=3"});
             return Render(Modules(modules, 2, 4, 4));
         },
         "LOW ROWS 2X"},
        {"PDF417 rows of 3 px with white lines of 1 px between them",
         [] {
             Symbol s;
             for (const std::string& row : bcrtest::ZintModules(55, "WHITE GAPS", {"--cols=3"})) {
                 s.modules.insert(s.modules.end(), 3, row);
                 s.modules.push_back(std::string(row.size(), '0'));
             }
             s.module = 2;
             s.moduleHeight = 1;
             s.quietZone = 8;
             s.quietRows = 16;
             return Render(s);
         },
         "WHITE GAPS"},
        {"748 bytes of binary in PDF417",
         [binary] {
             const ModuleMatrix modules =
                 bcrtest::ZintModules(55, ZintEscaped(binary), {"--binary", "--esc"});
             return Render(Modules(modules, 2, 4, 6));
         },
         binary},
        {"QR in a 50 px image",
         [] {
             return Render(Modules(bcrtest::QrencodeModules("tiny", {"-v", "1"}), 2, 1));
         },
         "tiny"},
        {"QR with keystone 1.2",
         [] {
             const ModuleMatrix modules = bcrtest::QrencodeModules("keystone", {"-v", "2"});
             return Keystone(Render(Modules(modules, 6, 4)), 1.2, 235);
         },
         "keystone"},
        {"Data Matrix in a 42 px image",
         [] { return Render(Modules(bcrtest::ZintModules(71, "DM12"), 3, 1)); }, "DM12"},
        {"Micro QR in a small image",
         [] {
             return Render(Modules(bcrtest::QrencodeModules("12345", {"-M", "-v", "2"}), 3, 1));
         },
         "12345"},
        {"PDF417 with rows of 1 module",
         [] {
             const ModuleMatrix modules = bcrtest::ZintModules(55, "ONE MODULE ROWS", {"--cols=3"});
             return Render(Modules(modules, 2, 4, 2));
         },
         "ONE MODULE ROWS"},
        {"phone photo of Code 128",
         [] {
             const Symbol s = Printed(Linear(20, "PHONE-PHOTO-1", 2.2, 90), 60, 255);
             return Lit(Blurred(Framed(Render(s), 60, 255), 1.1), 120, 190);
         },
         "PHONE-PHOTO-1"},
        {"phone photo of EAN-13", [] { return EanPhonePhoto(); }, "4006381333931"},
        {"phone photo of EAN-13 in a 40 px white frame",
         [] { return Framed(EanPhonePhoto(), 40, 255); }, "4006381333931"},
        {"QR blurred 0.4 module, uneven light",
         [] {
             const ModuleMatrix modules = bcrtest::QrencodeModules("phone qr", {"-v", "3"});
             return Lit(Blurred(Framed(Render(Modules(modules, 4, 4)), 40, 235), 1.6), 110, 220);
         },
         "phone qr"},
    };
}

TEST(RobustRead, EveryCaseReadsThroughBothPageReaders) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const Page page = c.make();
        ASSERT_GT(page.width, 0);
        const Read loop = ThroughReadLoop(page, kAll);
        EXPECT_EQ(loop.status, BCR_OK);
        EXPECT_EQ(loop.texts, std::vector<std::string>{c.text});
        const Read whole = ThroughWholeImage(page, kAll);
        EXPECT_EQ(whole.status, BCR_OK);
        EXPECT_EQ(whole.texts, std::vector<std::string>{c.text});
    }
}

// A symbol read only on an enlarged copy (modules of 1.2 px in a small
// image) is reported where it lies in the image itself: corners within the
// 10 px by which every reported symbol is lengthened, for a symbol whose
// copy was enlarged 2 or 3 times and framed by 40 or more pixels.
TEST(RobustRead, CornersOfAnEnlargedReadLieOnTheImage) {
    struct Framing {
        const char* name;
        double module;
        uint8_t paper, frame;
    };
    // Small modules in their own quiet zone; grey paper in a white frame,
    // which the retry cuts off.
    for (const Framing& f :
         {Framing{"small modules", 1.2, 235, 235}, Framing{"white frame", 2.0, 150, 255}}) {
        SCOPED_TRACE(f.name);
        bcrtest::Quad truth;
        Symbol s = Linear(20, "SMALL12", f.module, 40, 8);
        s.paper = f.paper;
        const Page page = Framed(Render(s, &truth), 23, f.frame);
        for (auto& p : truth.p) p = {p.x + 23, p.y + 23};
        for (const Read& read : {ThroughReadLoop(page, kAll), ThroughWholeImage(page, kAll)}) {
            ASSERT_EQ(read.texts, std::vector<std::string>{"SMALL12"});
            // Read left to right or right to left: compare as point sets.
            double worst = 0;
            for (const auto& p : truth.p) {
                double nearest = 1e9;
                for (const auto& q : read.corners[0].p)
                    nearest = std::min(nearest, std::hypot(p.x - q.x, p.y - q.y));
                worst = std::max(worst, nearest);
            }
            EXPECT_LT(worst, 15.0);
        }
    }
}

// The retries for small images must not invent symbols.
TEST(RobustRead, NothingOnSmallImagesWithoutSymbols) {
    Page clutter = bcrtest::BlankPage(300, 200, 220);
    bcrtest::AddTextClutter(clutter, 7, {}, 0);
    Page blank = bcrtest::BlankPage(120, 80, 200);
    for (const Page* page : {&clutter, &blank}) {
        EXPECT_EQ(ThroughReadLoop(*page, kAll).status, BCR_NOT_FOUND);
        EXPECT_EQ(ThroughWholeImage(*page, kAll).status, BCR_NOT_FOUND);
    }
}

}  // namespace
