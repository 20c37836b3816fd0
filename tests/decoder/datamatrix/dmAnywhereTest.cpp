// Data Matrix symbols wherever they lie on a document page: symbols made by
// zint and dmtxwrite, square and rectangular, at 2 to 5 pixel modules with a
// one-module quiet zone, at 0, 45 degrees and odd angles, light on dark and in
// printed frames, on A4 pages with text and rules around them. Each page is
// read through the exported whole-image decode and through the detector
// library's read, and every symbol must come back with its text and corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fennick.h"
#include "parvel.h"
#include "tests/decoder/datamatrix/DmtxwriteSymbols.h"
#include "tests/support/TestPages.h"

namespace {

using bcrtest::ModuleMatrix;
using bcrtest::Page;
using bcrtest::Placement;
using bcrtest::Quad;

// Which tool produced the modules; each page mixes both, so every size is read from either tool.
enum class Encoder { Zint, Dmtxwrite };

// One symbol to place on a page. size must be spelt exactly as in the tables of DataFor and
// Encode, since MakePage compares it with the "rowsxcolumns" of the matrix it gets.
struct SymbolCase {
    const char* size;  // rows x columns
    Encoder encoder;
    double module;  // pixels
    double angle;   // degrees, counter-clockwise
    bool lightOnDark;
    int frameModules;  // gap between the symbol and a printed frame; 0 for none
};

// A4 at 200 dpi; symbols go into the cells of a 2 x 4 grid.
constexpr int kPageWidth = 1654;
constexpr int kPageHeight = 2339;
// ExpectedCorners moves each corner this many pixels outward along each of its two sides.
constexpr double kSideLengthening = 10;   // what the reader adds to every side
constexpr double kTextMargin = 40;        // text keeps this far from a symbol
// About the square root of 0.5, so a corner off by up to half a pixel on both axes still passes.
constexpr double kCornerRounding = 0.71;  // half a pixel in x and in y

// Digits that fill most of the symbol, different for every case.
std::string DataFor(const SymbolCase& k, uint32_t seed, size_t index) {
    // Digit counts that each size's text is padded to; a size missing from the table keeps just
    // the seed and index digits.
    const struct {
        const char* size;
        size_t digits;
    } kCapacity[] = {{"10x10", 6}, {"12x12", 10}, {"26x26", 60}, {"44x44", 200},
                     {"8x18", 10}, {"8x32", 20},  {"16x48", 80}};
    // The seed and index come first, so every text on a page differs. Seed 3 and index 4 start
    // "34"; the next digit is '0' + (length * 7 + 3) % 10, so length 2 adds 7 and length 3 adds 4,
    // giving "3474".
    std::string data = std::to_string(seed) + std::to_string(index);
    // Only the entry whose size matches pads; the string comparison is repeated on each pass of
    // the while.
    for (const auto& c : kCapacity)
        while (std::string(k.size) == c.size && data.size() < c.digits)
            data.push_back(char('0' + (data.size() * 7 + seed) % 10));
    return data;
}

ModuleMatrix Encode(const SymbolCase& k, const std::string& data) {
    const std::string size = k.size;
    // Dmtxwrite takes the size string as it stands; zint needs it turned into a version number
    // below.
    if (k.encoder == Encoder::Dmtxwrite) return bcrtest::DmtxwriteModules(data, "a", size);
    // zint's symbol numbers for the sizes of the table.
    const struct {
        const char* size;
        int version;
    } kZintVersions[] = {{"10x10", 1}, {"12x12", 2}, {"26x26", 9}, {"44x44", 13},
                         {"8x18", 25}, {"8x32", 26}, {"16x48", 30}};
    // A size missing here returns the empty matrix, which MakePage reports as "nothing".
    for (const auto& v : kZintVersions)
        if (size == v.size)
            return bcrtest::ZintModules(71, data, {"--vers=" + std::to_string(v.version)});
    return {};
}

// A frame line `thickness` pixels wide around the symbol, `gap` pixels
// outside its edges.
void DrawFrame(Page& page, const Quad& symbol, double gap, double thickness, uint8_t ink) {
    // Each frame corner is the symbol corner pushed outward along the sum of the unit vectors to
    // its two neighbours. At a right angle that sum has length 1.41, so each frame side ends up
    // exactly gap pixels outside the symbol side.
    Quad frame;
    const bcrtest::Point centre = symbol.Centre();
    for (int k = 0; k < 4; ++k) {
        const bcrtest::Point& p = symbol.p[k];
        const bcrtest::Point& next = symbol.p[(k + 1) % 4];
        const bcrtest::Point& prev = symbol.p[(k + 3) % 4];
        const double ln = std::hypot(next.x - p.x, next.y - p.y),
                     lp = std::hypot(prev.x - p.x, prev.y - p.y);
        frame.p[k] = {p.x - gap * ((next.x - p.x) / ln + (prev.x - p.x) / lp),
                      p.y - gap * ((next.y - p.y) / ln + (prev.y - p.y) / lp)};
    }
    // Half the side of the square of pixels scanned around the centre: the distance to frame
    // corner 0, plus the line width and two pixels. Pixels off the page are skipped.
    const int reach = static_cast<int>(
        std::hypot(frame.p[0].x - centre.x, frame.p[0].y - centre.y) + thickness + 2);
    for (int y = int(centre.y) - reach; y <= int(centre.y) + reach; ++y) {
        for (int x = int(centre.x) - reach; x <= int(centre.x) + reach; ++x) {
            if (x < 0 || y < 0 || x >= page.width || y >= page.height) continue;
            for (int k = 0; k < 4; ++k) {
                const bcrtest::Point& a = frame.p[k];
                const bcrtest::Point& b = frame.p[(k + 1) % 4];
                const double len = std::hypot(b.x - a.x, b.y - a.y);
                // t is where the pixel centre projects onto side a to b, 0 at a and 1 at b; across
                // is its distance from that line, found by the cross product. A pixel within half
                // the thickness of a side and between its ends takes the ink.
                const double t =
                    ((x + 0.5 - a.x) * (b.x - a.x) + (y + 0.5 - a.y) * (b.y - a.y)) / (len * len);
                const double across =
                    std::fabs((x + 0.5 - a.x) * (b.y - a.y) - (y + 0.5 - a.y) * (b.x - a.x)) / len;
                if (t >= 0 && t <= 1 && across <= thickness / 2) page.at(x, y) = ink;
            }
        }
    }
}

// The corners a record should carry: the symbol's, each side lengthened by
// the reader's margin at both ends.
Quad ExpectedCorners(const Quad& symbol) {
    // Pairs 0-1 with 3-2 and 0-3 with 1-2 are opposite sides, each pushed 10 px out at both ends,
    // so each corner moves 10 px along both its sides, about 14.1 px at a right angle. Both ends
    // of a later side have already moved by the same vector, so its direction is unchanged.
    Quad out = symbol;
    const int kSides[4][2] = {{0, 1}, {3, 2}, {0, 3}, {1, 2}};
    for (const auto& side : kSides) {
        bcrtest::Point& a = out.p[side[0]];
        bcrtest::Point& b = out.p[side[1]];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
        a = {a.x - kSideLengthening * ux, a.y - kSideLengthening * uy};
        b = {b.x + kSideLengthening * ux, b.y + kSideLengthening * uy};
    }
    return out;
}

// A symbol that was drawn; cases that fail the size check never get one.
struct PlacedSymbol {
    SymbolCase what;
    std::string data;
    ModuleMatrix modules;
    Quad corners;  // pixel-edge coordinates
};

struct TestPage {
    Page page;
    std::vector<PlacedSymbol> symbols;
};

// The symbols in the cells of the page, text and rules around them, a light
// blur and noise.
TestPage MakePage(const std::vector<SymbolCase>& cases, uint32_t seed) {
    // Page background 232. keepOut collects each drawn symbol's quad so the text stays clear of
    // it.
    TestPage out{bcrtest::BlankPage(kPageWidth, kPageHeight, 232), {}};
    std::vector<Quad> keepOut;
    for (size_t i = 0; i < cases.size(); ++i) {
        const SymbolCase& k = cases[i];
        // Data depends on seed and index, so no two symbols on a page share a text; ExpectAllRead
        // relies on this to pair records with symbols.
        PlacedSymbol placed{k, DataFor(k, seed, i), {}, {}};
        placed.modules = Encode(k, placed.data);
        const std::string made = placed.modules.empty()
                                     ? std::string("nothing")
                                     : std::to_string(placed.modules.size()) + "x" +
                                           std::to_string(placed.modules[0].size());
        // A wrong-size matrix is reported and left off the page, so it is not expected among the
        // records either.
        if (made != k.size) {
            ADD_FAILURE() << "the encoder made " << made << " instead of " << k.size;
            continue;
        }
        // Cells run in two columns at 27% and 73% of the width, with rows 22% of the height apart
        // starting at 16%. Index 5 lands in column 1, row 2, with its centre near (1207.7,
        // 1403.0).
        Placement where;
        where.cx = kPageWidth * (0.27 + 0.46 * double(i % 2)) + 0.3;
        where.cy = kPageHeight * (0.16 + 0.22 * double(i / 2)) - 0.4;
        where.moduleSize = k.module;
        where.angleDeg = k.angle;
        where.lightOnDark = k.lightOnDark;
        where.quietZone = 1;
        placed.corners = bcrtest::DrawModules(out.page, placed.modules, where);
        // The frame gap in pixels counts the one-module quiet zone plus frameModules. frameModules
        // 2 at 3 px gives a gap of 9 and a line max(2, 2.1) = 2.1 px wide.
        if (k.frameModules > 0)
            DrawFrame(out.page, placed.corners, (1 + k.frameModules) * k.module,
                      std::max(2.0, k.module * 0.7), 30);
        // Only the symbol's quad is kept out, not its frame.
        keepOut.push_back(placed.corners);
        out.symbols.push_back(placed);
    }
    // Clutter goes on before Degrade, so the text and the symbols get the same blur and noise.
    bcrtest::AddTextClutter(out.page, seed, keepOut, kTextMargin);
    bcrtest::Degrade(out.page, 0.45, 2.0, seed);
    return out;
}

// Every placed symbol must appear exactly once among the records, found by its text, with the
// right size and with corners near the expected ones.
void ExpectAllRead(const TestPage& t, const bcrDecodedInfo* list, int32_t count) {
    EXPECT_EQ(count, static_cast<int32_t>(t.symbols.size()))
        << "records (no false positive, no duplicate)";
    for (const PlacedSymbol& s : t.symbols) {
        SCOPED_TRACE(::testing::Message()
                     << s.what.size << " module " << s.what.module << " angle " << s.what.angle
                     << (s.what.lightOnDark ? " light on dark" : "")
                     << (s.what.frameModules ? " framed" : ""));
        const bcrDecodedInfo* found = nullptr;
        // If two records carry the same text, the last one is checked.
        for (int32_t i = 0; i < count; ++i)
            if (std::string(list[i].text, size_t(list[i].textLength)) == s.data) found = &list[i];
        // This ASSERT returns only from ExpectAllRead, so the caller still frees the list.
        ASSERT_NE(found, nullptr) << "not read: " << s.data;
        EXPECT_EQ(found->symbology, BCR_SYM_DATAMATRIX);
        EXPECT_EQ(found->symbolInfo[2], static_cast<int32_t>(s.modules.size()));
        EXPECT_EQ(found->symbolInfo[3], static_cast<int32_t>(s.modules[0].size()));
        const Quad expected = ExpectedCorners(s.corners);
        for (int k = 0; k < 4; ++k) {
            // Record corners are whole pixels; adding 0.5 moves them to pixel centres to compare
            // with the expected quad's pixel-edge coordinates. The limit is one module but at
            // least 1.5 px, plus the rounding: 2 px modules allow 2.71 px, 5 px modules 5.71 px.
            const double dx = found->corner[k].x + 0.5 - expected.p[k].x;
            const double dy = found->corner[k].y + 0.5 - expected.p[k].y;
            // Within a module, plus the rounding of the record's integer corners.
            EXPECT_LE(std::hypot(dx, dy), std::max(s.what.module, 1.5) + kCornerRounding)
                << "corner " << k << " at " << found->corner[k].x << "," << found->corner[k].y
                << " expected " << expected.p[k].x << "," << expected.p[k].y;
        }
    }
}

const int32_t kDataMatrix[] = {BCR_SYM_DATAMATRIX};

// Reads the same page through both entry points with BCR_OPT_READ_ALL. Each block frees its list
// with the release call that pairs with its own export.
void ReadThroughBothExports(const TestPage& t) {
    ASSERT_FALSE(t.symbols.empty());
    {
        SCOPED_TRACE("whole-image decode");
        const bcrDetectedInfo whole{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 'M', 0};
        bcrDecodedInfo* list = nullptr;
        int32_t count = 0;
        const int32_t status =
            bcrDecodeSymbols(t.page.pixels.data(), t.page.width, t.page.height, t.page.width,
                             kDataMatrix, 1, whole, BCR_OPT_READ_ALL, &list, &count, nullptr);
        // A failed status here ends the function, so the detector read is skipped too.
        ASSERT_EQ(status, BCR_OK);
        ExpectAllRead(t, list, count);
        bcrDeleteDecodedInfoList(list, count);
    }
    {
        SCOPED_TRACE("detector read");
        bcrDecodedInfo* list = nullptr;
        int32_t count = 0;
        const int32_t status =
            bcrReadSymbols(t.page.pixels.data(), t.page.width, t.page.height, t.page.width,
                           kDataMatrix, 1, BCR_OPT_READ_ALL, 0, 0, 0, 0, &list, &count);
        ASSERT_EQ(status, BCR_OK);
        ExpectAllRead(t, list, count);
        bcrDeleteSymbolList(list, count);
    }
}

// Short names keep the case tables below to one line per symbol.
const Encoder Z = Encoder::Zint;
const Encoder D = Encoder::Dmtxwrite;

// Seeds 1 to 4 differ per test, so each page has its own texts, clutter and noise. The seven cases
// fill cells 0 to 6 of the 2 x 4 grid.
TEST(DataMatrixAnywhere, UprightSymbols) {
    ReadThroughBothExports(MakePage({{"10x10", Z, 2, 0, false, 0},
                                     {"12x12", D, 2.5, 0, false, 0},
                                     {"8x18", Z, 2, 0, false, 0},
                                     {"8x32", D, 3, 0, false, 0},
                                     {"16x48", Z, 2.5, 0, false, 0},
                                     {"26x26", D, 4, 0, false, 0},
                                     {"44x44", Z, 3, 0, false, 0}},
                                    1));
}

// Every size at 45 degrees, with the encoders swapped relative to the upright page.
TEST(DataMatrixAnywhere, SymbolsAt45Degrees) {
    ReadThroughBothExports(MakePage({{"10x10", D, 3, 45, false, 0},
                                     {"12x12", Z, 2, 45, false, 0},
                                     {"8x18", D, 4, 45, false, 0},
                                     {"8x32", Z, 2.5, 45, false, 0},
                                     {"16x48", D, 3, 45, false, 0},
                                     {"26x26", Z, 2, 45, false, 0},
                                     {"44x44", D, 5, 45, false, 0}},
                                    2));
}

// Angles beyond a quarter turn and negative ones, with module sizes from 2 to 5 px.
TEST(DataMatrixAnywhere, SymbolsAtOddAngles) {
    ReadThroughBothExports(MakePage({{"10x10", Z, 5, 17, false, 0},
                                     {"12x12", D, 4, -33, false, 0},
                                     {"8x18", Z, 2.5, 71, false, 0},
                                     {"8x32", D, 2, 112, false, 0},
                                     {"16x48", Z, 5, 200, false, 0},
                                     {"26x26", D, 3, -61, false, 0},
                                     {"44x44", Z, 2, 8, false, 0}},
                                    3));
}

// Three light-on-dark symbols and three framed ones, with gaps of 1 to 3 modules and one symbol
// both. Five cases fill cells 0 to 4.
TEST(DataMatrixAnywhere, LightOnDarkAndFramedSymbols) {
    ReadThroughBothExports(MakePage({{"12x12", Z, 3, 30, true, 0},
                                     {"8x32", D, 4, 0, true, 0},
                                     {"10x10", D, 3, 0, false, 2},
                                     {"16x48", Z, 3, 60, false, 1},
                                     {"26x26", Z, 2.5, -20, true, 3}},
                                    4));
}

}  // namespace
