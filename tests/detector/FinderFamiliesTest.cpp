// The read loop runs the matrix finders of the families asked only: the
// matrixWanted byte it hands the detector's exports names them, and a read
// of QR codes leaves the Data Matrix finder out (and the other way round).
// The read loop, the exports and the engine are built into this test, so
// the engine's count of finder runs is the one the read used.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decoder/detect/MatrixFinders.h"
#include "detector/ReadLoop.h"
#include "tests/support/TestPages.h"

namespace {

TEST(FinderFamilies, TheWantedByteNamesTheFamiliesOfTheCodes) {
    const struct {
        std::vector<int32_t> codes;
        uint32_t families;
    } reads[] = {
        {{BCR_SYM_QR}, BCR_FINDER_QR},
        {{BCR_SYM_DATAMATRIX}, BCR_FINDER_DATAMATRIX},
        {{BCR_SYM_QR, BCR_SYM_DATAMATRIX}, BCR_FINDER_ALL},
    };
    for (const auto& read : reads) {
        const uint8_t wanted = MatrixWantedByte(read.codes);
        EXPECT_NE(wanted, 0);
        EXPECT_EQ(FinderFamiliesWanted(wanted), read.families) << int(wanted);
    }
    // Any other non-zero byte a caller passes asks for every finder.
    for (const uint8_t other : {0x01, 0x02, 0x7F, 0x80, 0xFF, 0xFC})
        EXPECT_EQ(FinderFamiliesWanted(other), BCR_FINDER_ALL) << int(other);
}

// A page with one Data Matrix symbol and one QR symbol.
bcrtest::Page TwoFamilyPage() {
    const bcrtest::ModuleMatrix dataMatrix = bcrtest::ZintModules(71, "FAMILY", {"--vers=4"});
    const bcrtest::ModuleMatrix qr = bcrtest::QrencodeModules("FAMILY", {"-v", "2"});
    EXPECT_FALSE(dataMatrix.empty());
    EXPECT_FALSE(qr.empty());
    bcrtest::Page page = bcrtest::BlankPage(900, 500, 232);
    const double centres[2][2] = {{220.3, 250.6}, {640.2, 249.1}};
    for (int i = 0; i < 2; ++i) {
        bcrtest::Placement where;
        where.cx = centres[i][0];
        where.cy = centres[i][1];
        where.moduleSize = 4;
        where.angleDeg = 12;
        where.quietZone = 2;
        if (!dataMatrix.empty() && !qr.empty())
            bcrtest::DrawModules(page, i == 0 ? dataMatrix : qr, where);
    }
    bcrtest::Degrade(page, 0.5, 2.0, 7);
    return page;
}

// The runs of each finder (QR, Data Matrix) during one read through the
// read loop, which builds the matrixWanted byte, and the detector's exports,
// which turn it into finder families.
std::vector<uint64_t> FinderRunsOfARead(const bcrtest::Page& page,
                                        const std::vector<int32_t>& codes) {
    const uint64_t qrBefore = MatrixFinderRuns(BCR_FINDER_QR),
                   dataMatrixBefore = MatrixFinderRuns(BCR_FINDER_DATAMATRIX);
    bcrReaderState state;
    state.pixels = page.pixels.data();
    state.width = page.width;
    state.height = page.height;
    state.stride = page.width;
    state.options = BCR_OPT_READ_ALL;
    EXPECT_EQ(SplitCodes(state, codes.data(), static_cast<int32_t>(codes.size())), BCR_OK);
    EXPECT_EQ(ReadLoop(state, nullptr), BCR_OK);
    EXPECT_EQ(state.results.size(), codes.size());
    return {MatrixFinderRuns(BCR_FINDER_QR) - qrBefore,
            MatrixFinderRuns(BCR_FINDER_DATAMATRIX) - dataMatrixBefore};
}

TEST(FinderFamilies, AReadRunsTheFindersOfTheAskedFamiliesOnly) {
    const bcrtest::Page page = TwoFamilyPage();
    const struct {
        std::vector<int32_t> codes;
        std::vector<uint64_t> runs;  // of the QR finder, of the Data Matrix finder
    } reads[] = {
        {{BCR_SYM_QR}, {1, 0}},
        {{BCR_SYM_DATAMATRIX}, {0, 1}},
        {{BCR_SYM_DATAMATRIX, BCR_SYM_QR}, {1, 1}},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(::testing::Message()
                     << "codes " << read.codes[0] << " of " << read.codes.size());
        EXPECT_EQ(FinderRunsOfARead(page, read.codes), read.runs);
    }
}

}  // namespace
