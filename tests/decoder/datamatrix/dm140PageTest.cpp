// Data Matrix ECC 000-140 end to end: published symbols drawn on a page and
// read in whole-image mode.
#include <gtest/gtest.h>

#include <string>

#include "parvel.h"
#include "tests/decoder/datamatrix/dm140Symbols.h"
#include "tests/support/TestPages.h"

namespace {

TEST(DM140Page, WholeImageReadsTheSymbol) {
    struct PageCase {
        // The index into bcrtest140::kLiteralSymbols, plus the module size in pixels, the rotation
        // in degrees and the colour polarity.
        size_t symbol;  // index into the published symbols
        double module;
        double angle;
        bool lightOnDark;
    };
    const PageCase cases[] = {
        {0, 6, 0, false},   // ECC 050, 13 x 13
        {4, 5, 90, false},  // ECC 140, 21 x 21, a quarter turn
        {3, 5, 14, false},  // ECC 100, 19 x 19
        {2, 6, 0, true},    // ECC 080, 15 x 15, light on dark
    };
    const int32_t codes[] = {BCR_SYM_DATAMATRIX};
    for (const PageCase& k : cases) {
        const bcrtest140::Symbol& s = bcrtest140::kLiteralSymbols[k.symbol];
        SCOPED_TRACE(::testing::Message() << "ECC " << s.ecc << " module " << k.module << " angle "
                                          << k.angle << (k.lightOnDark ? " light on dark" : ""));
        // The page side is 1.5 times the symbol side plus 140 pixels. For 13 modules of 6 pixels,
        // 78 * 1.5 + 140 gives 257.
        const double side = static_cast<double>(s.rows.size()) * k.module;
        const int dim = static_cast<int>(side * 1.5) + 140;
        bcrtest::Page page = bcrtest::BlankPage(dim, dim, 230);
        bcrtest::Placement where;
        where.cx = dim / 2.0 + 1.3;
        where.cy = dim / 2.0 - 0.7;
        where.moduleSize = k.module;
        where.angleDeg = k.angle;
        where.lightOnDark = k.lightOnDark;
        where.quietZone = k.lightOnDark ? 4 : 2;
        bcrtest::DrawModules(page, s.rows, where);

        // All four corners are zero, the form passed here for reading the whole image.
        const bcrDetectedInfo whole{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 'M', 0};
        bcrDecodedInfo* list = nullptr;
        int32_t count = 0;
        const int32_t status =
            bcrDecodeSymbols(page.pixels.data(), page.width, page.height, page.width, codes, 1,
                             whole, 0, &list, &count, nullptr);
        EXPECT_EQ(status, BCR_OK);
        EXPECT_EQ(count, 1);
        // list[0] is read only when the call succeeded and returned at least one result.
        if (status == BCR_OK && count >= 1) {
            EXPECT_EQ(std::string(list[0].text, static_cast<size_t>(list[0].textLength)),
                      bcrtest140::FromHex(s.hex));
            EXPECT_EQ(list[0].symbology, BCR_SYM_DATAMATRIX);
            EXPECT_EQ(list[0].variant, s.ecc);
            EXPECT_EQ(list[0].symbolInfo[0], 0);
            EXPECT_EQ(list[0].symbolInfo[1], 0);
            // symbolInfo[2] and [3] must both equal the symbol side, and [0] and [1] must be 0.
            EXPECT_EQ(list[0].symbolInfo[2], static_cast<int32_t>(s.rows.size()));
            EXPECT_EQ(list[0].symbolInfo[3], static_cast<int32_t>(s.rows.size()));
            EXPECT_EQ(list[0].appendFlag, 0);
            EXPECT_EQ(list[0].appendIndex, 1);
            EXPECT_EQ(list[0].appendCount, 1);
            EXPECT_EQ(list[0].fnc1Mode, 0);
        }
        // Any returned list is freed with its count, even when the checks above failed.
        if (list != nullptr) bcrDeleteDecodedInfoList(list, count);
    }
}

}  // namespace
