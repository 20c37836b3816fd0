// Data Matrix ECC 200 end to end: zint symbols drawn on a page at several
// module sizes, angles and both polarities, read in whole-image mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "parvel.h"
#include "tests/support/TestPages.h"

namespace {

// One symbol to draw: its text, extra zint arguments, module size in pixels, rotation in degrees,
// and whether it is light modules on a dark ground.
struct PageCase {
    std::string data;
    std::vector<std::string> args;
    double module;
    double angle;
    bool lightOnDark;
};

// Each case gets a page of its own and is read with no options. The single record must carry the
// text, the ECC 200 variant, the matrix's rows and columns, no append or FNC1 mode, and corners in
// the symbol's own order.
TEST(DM200Page, WholeImageReadsTheSymbol) {
    const PageCase cases[] = {
        {"123456", {}, 6, 0, false},
        {"Data Matrix on a page", {"--square"}, 5, 17, false},
        {"Data Matrix on a page", {"--square"}, 5, 90, true},
        {"Data Matrix on a page", {}, 5, -23, false},
        {"RECTANGULAR 16X36", {"--vers=29"}, 5, 10, false},
        {"RECTANGULAR 16X36", {"--vers=29"}, 6, -23, true},
        {"two regions per side", {"--vers=10"}, 5, 12, false},
        {"quarter turn clockwise", {"--square"}, 5, 270, false},
        {"light on dark, turned", {"--square"}, 5, 180, true},
        {"two regions per side", {"--vers=10"}, 5, 33, false},
        {"four regions per side", {"--vers=16"}, 4, 8, false},
    };
    // Only Data Matrix is asked for; the 1 passed after codes is this array's length.
    const int32_t codes[] = {BCR_SYM_DATAMATRIX};
    for (const PageCase& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.data << " module " << k.module << " angle "
                                          << k.angle << (k.lightOnDark ? " light on dark" : ""));
        // ASSERT rather than EXPECT because modules[0] is read below; an empty matrix ends the
        // whole test, not just this case.
        const bcrtest::ModuleMatrix modules = bcrtest::ZintModules(71, k.data, k.args);
        ASSERT_FALSE(modules.empty());
        // The page is square and sized from the longer side. 16 rows by 36 columns at 6 px give
        // side 216 and dim int(324) + 140 = 464. Since 1.5 exceeds the diagonal's 1.41 times the
        // side, the symbol fits at any angle with room left over.
        const double side = std::max(modules.size(), modules[0].size()) * k.module;
        const int dim = static_cast<int>(side * 1.5) + 140;
        bcrtest::Page page = bcrtest::BlankPage(dim, dim, 230);
        // The centre sits a fraction of a pixel off the page middle, so module edges do not fall
        // on pixel boundaries. Only light-on-dark symbols get a quiet zone, 4 modules wide.
        bcrtest::Placement where;
        where.cx = dim / 2.0 + 2.3;
        where.cy = dim / 2.0 - 1.7;
        where.moduleSize = k.module;
        where.angleDeg = k.angle;
        where.lightOnDark = k.lightOnDark;
        where.quietZone = k.lightOnDark ? 4 : 0;
        // The returned quad holds the drawn symbol's four corners, used below to check the
        // record's corner order.
        const bcrtest::Quad quad = bcrtest::DrawModules(page, modules, where);

        // Passed in place of a detected region, as this file's header calls whole-image mode.
        const bcrDetectedInfo whole{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 'M', 0};
        bcrDecodedInfo* list = nullptr;
        int32_t count = 0;
        // Rows are passed as page.width bytes apart and the 0 asks for no options; on success the
        // list holds count records that the caller frees.
        const int32_t status =
            bcrDecodeSymbols(page.pixels.data(), page.width, page.height, page.width, codes, 1,
                             whole, 0, &list, &count, nullptr);
        EXPECT_EQ(status, BCR_OK);
        EXPECT_EQ(count, 1);
        // On a failed read the list is not touched, so the rest of this case is skipped.
        if (status != BCR_OK || count != 1) continue;
        EXPECT_EQ(std::string(list[0].text, static_cast<size_t>(list[0].textLength)), k.data);
        EXPECT_EQ(list[0].symbology, BCR_SYM_DATAMATRIX);
        EXPECT_EQ(list[0].variant, 200);
        // symbolInfo[2] and [3] are checked against the rows and columns of the matrix zint made,
        // not against the requested arguments.
        EXPECT_EQ(list[0].symbolInfo[2], static_cast<int32_t>(modules.size()));
        EXPECT_EQ(list[0].symbolInfo[3], static_cast<int32_t>(modules[0].size()));
        EXPECT_EQ(list[0].appendFlag, 0);
        EXPECT_EQ(list[0].fnc1Mode, 0);
        // Corner i of the record is the symbol's own corner i (the finder's
        // corner is 3), whatever the angle.
        for (int i = 0; i < 4; ++i) {
            // For record corner i, the drawn corner nearest to it by squared distance must be
            // corner i. So at 90, 180 or 270 degrees, a reader that numbered corners from the
            // image's top left would fail.
            int nearest = 0;
            double best = 1e18;
            for (int j = 0; j < 4; ++j) {
                const double dx = list[0].corner[i].x - quad.p[j].x,
                             dy = list[0].corner[i].y - quad.p[j].y;
                if (dx * dx + dy * dy < best) {
                    best = dx * dx + dy * dy;
                    nearest = j;
                }
            }
            EXPECT_EQ(nearest, i) << "corner " << i;
        }
        bcrDeleteDecodedInfoList(list, count);
    }
}

// The rectangular extension sizes (zint versions 31 to 48) read like the
// rectangles of the base standard, upright and at every quarter turn.
TEST(DM200Page, ExtensionSizesAtEveryQuarterTurn) {
    const int32_t codes[] = {BCR_SYM_DATAMATRIX};
    // Versions 31 to 48 give 18 sizes, each drawn at four quarter turns, for 72 reads in all, each
    // on a fresh page.
    for (int vers = 31; vers <= 48; ++vers) {
        const std::string data = "DMRE " + std::to_string(vers);
        const bcrtest::ModuleMatrix modules =
            bcrtest::ZintModules(71, data, {"--vers=" + std::to_string(vers)});
        ASSERT_FALSE(modules.empty());
        const int rows = static_cast<int>(modules.size());
        const int columns = static_cast<int>(modules[0].size());
        for (int angle : {0, 90, 180, 270}) {
            SCOPED_TRACE(::testing::Message() << rows << " x " << columns << " at " << angle);
            const double module = 4;
            // Only columns size the page. With 4 px modules, 40 columns give 160 + 120 = 280 px
            // square, which holds the symbol across either axis at any quarter turn when columns
            // is the longer side.
            const int dim = static_cast<int>(columns * module) + 120;
            bcrtest::Page page = bcrtest::BlankPage(dim, dim, 230);
            bcrtest::Placement where;
            where.cx = dim / 2.0 + 1.3;
            where.cy = dim / 2.0 - 0.7;
            where.moduleSize = module;
            where.angleDeg = angle;
            // No quiet zone or polarity is set here, so the Placement defaults apply.
            bcrtest::DrawModules(page, modules, where);

            const bcrDetectedInfo whole{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 'M', 0};
            bcrDecodedInfo* list = nullptr;
            int32_t count = 0;
            const int32_t status =
                bcrDecodeSymbols(page.pixels.data(), page.width, page.height, page.width, codes, 1,
                                 whole, 0, &list, &count, nullptr);
            EXPECT_EQ(status, BCR_OK);
            // A failed status must leave count at 0; a mismatch stops the whole test.
            ASSERT_EQ(count, status == BCR_OK ? 1 : 0);
            if (count != 1) continue;
            EXPECT_EQ(std::string(list[0].text, static_cast<size_t>(list[0].textLength)), data);
            EXPECT_EQ(list[0].variant, 200);
            EXPECT_EQ(list[0].symbolInfo[2], rows);
            EXPECT_EQ(list[0].symbolInfo[3], columns);
            bcrDeleteDecodedInfoList(list, count);
        }
    }
}

}  // namespace
