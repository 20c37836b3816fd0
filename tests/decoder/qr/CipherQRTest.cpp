// QR Code Model 2 cipher: structure tables, symbols made by zint and
// qrencode, orientation, format information, correction margin and bad input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decoder/qr/CipherQRModel2.h"
#include "decoder/qr/QRFixtures.h"
#include "decoder/qr/QRTestEncoder.h"

namespace {

// Converts decoded bytes to a string for direct comparison with the fixture text.
std::string AsString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The fixtures are loaded once, on the first call, and the function-local static then serves every
// test.
const std::vector<QRFixture>& Fixtures() {
    static const std::vector<QRFixture> all = LoadQRFixtures();
    return all;
}

// --- Structure tables --------------------------------------------------------

TEST(QRModel2Structure, EveryVersionAndLevelFitsItsModuleCount) {
    bcrCCipherQRModel2 cipher;
    // valid must be 1 on a freshly constructed cipher before any SetupVersion call is meaningful.
    ASSERT_EQ(cipher.valid, 1);
    for (int32_t v = 1; v <= 40; ++v) {
        // A Model 2 version v has 17 + 4v modules per side: 21 for version 1 and 177 for version
        // 40.
        const int32_t size = 17 + 4 * v;
        ASSERT_EQ(cipher.SetupVersion(size, size, 'L'), 0) << v;
        EXPECT_EQ(cipher.version, v);
        // Codeword and remainder modules counted in the layout agree with the
        // table's totals.
        int32_t codewordModules = 0, remainder = 0;
        // Roles from 10 up to BCR_QR_CODEWORD_LIMIT mark codeword modules, eight per codeword. No
        // module may be left as BCR_QR_UNASSIGNED.
        for (int32_t role : cipher.layout) {
            if (role >= 10 && role < BCR_QR_CODEWORD_LIMIT) ++codewordModules;
            if (role == BCR_QR_REMAINDER) ++remainder;
            ASSERT_NE(role, BCR_QR_UNASSIGNED);
        }
        EXPECT_EQ(codewordModules, 8 * cipher.totalCodewords) << v;
        EXPECT_EQ(remainder, cipher.remainderBits) << v;
        // All four levels, labelled "LMQH" in order, are checked against the totalCodewords that
        // the 'L' setup produced. For each, check and data codewords over both block groups must
        // add up to that total.
        for (int32_t li = 0; li < 4; ++li) {
            const QRModel2Level& l = kQRModel2Versions[v - 1].levels[li];
            EXPECT_EQ(kQRModel2Versions[v - 1].version, v);
            EXPECT_EQ(
                (l.blocks1 + l.blocks2) * l.ecPerBlock + l.blocks1 * l.data1 + l.blocks2 * l.data2,
                cipher.totalCodewords)
                << v << "LMQH"[li];
            // When a second group exists, its blocks carry exactly one more data codeword than
            // those of the first group.
            if (l.blocks2 > 0) {
                EXPECT_EQ(l.data2, l.data1 + 1) << v << "LMQH"[li];
            }
            // Each block is a Reed-Solomon word of at most 255 symbols.
            EXPECT_LE(l.data1 + 1 + l.ecPerBlock, 255);
        }
    }
}

// The cases cover sizes that are not 17 + 4v (20 and 22), versions 0 and 41 (17 and 181), a
// non-square grid, an unknown level, and zero and negative sizes. All of them must return -4.
TEST(QRModel2Structure, SetupRejectsWhatModel2DoesNotHave) {
    bcrCCipherQRModel2 cipher;
    struct Case {
        int32_t r, c;
        char level;
    };
    const Case cases[] = {{20, 20, 'L'}, {22, 22, 'L'}, {181, 181, 'L'}, {17, 17, 'L'},
                          {21, 25, 'L'}, {21, 21, 'X'}, {0, 0, 'M'},     {-21, -21, 'H'}};
    for (const Case& k : cases) EXPECT_EQ(cipher.SetupVersion(k.r, k.c, k.level), -4) << k.r;
    // The level is accepted in lower case and stored in upper case, so 'q' becomes 'Q'.
    EXPECT_EQ(cipher.SetupVersion(25, 25, 'q'), 0);
    EXPECT_EQ(cipher.level, 'Q');
}

// --- Symbols made by other encoders -------------------------------------------

TEST(QRModel2Decode, SymbolsFromZintAndQrencode) {
    // At least 30 fixtures are required, so a missing or empty fixture file fails here instead of
    // passing trivially.
    ASSERT_GE(Fixtures().size(), 30u) << "fixture file missing";
    for (const QRFixture& f : Fixtures()) {
        SCOPED_TRACE(f.name);
        ModuleGrid grid;
        GridFromRows(f.rows, grid);
        bcrCCipherQRModel2 cipher;
        std::vector<uint8_t> text;
        ASSERT_EQ(cipher.Decode(grid, text), 0);
        EXPECT_EQ(AsString(text), f.text);
        EXPECT_EQ(cipher.level, f.level);
        // Fixtures are stored upright and undamaged, so no turn and no correction may be reported.
        EXPECT_EQ(cipher.turns, 0);
        EXPECT_EQ(cipher.rows, static_cast<int32_t>(f.rows.size()));
        EXPECT_EQ(cipher.columns, static_cast<int32_t>(f.rows.size()));
        EXPECT_EQ(cipher.errorsCorrected, 0);
        EXPECT_EQ(cipher.erasuresCorrected, 0);
        // A fixture appendIndex of 0 marks a plain symbol. For it the cipher must report index 1,
        // count 1 and parity 0.
        EXPECT_EQ(cipher.appendFlag, f.appendIndex ? 1 : 0);
        EXPECT_EQ(cipher.appendIndex, f.appendIndex ? f.appendIndex : 1);
        EXPECT_EQ(cipher.appendCount, f.appendIndex ? f.appendCount : 1);
        EXPECT_EQ(cipher.appendParity, f.appendIndex ? f.appendParity : 0);
        EXPECT_EQ(cipher.fnc1, f.fnc1);
    }
}

TEST(QRModel2Decode, EachQuarterTurnIsFoundAndReported) {
    // Versions 1, 7 and 27 are each decoded in all four quarter turns.
    for (const char* name : {"zint_v1_H_numeric", "zint_v7_Q_mixed", "zint_v27_M_mixed"}) {
        const QRFixture* f = FindFixture(Fixtures(), name);
        ASSERT_NE(f, nullptr) << name;
        for (int32_t t = 0; t < 4; ++t) {
            SCOPED_TRACE(std::string(name) + " turned " + std::to_string(t));
            ModuleGrid grid;
            GridFromRows(TurnRows(f->rows, t), grid);
            bcrCCipherQRModel2 cipher;
            std::vector<uint8_t> text;
            ASSERT_EQ(cipher.Decode(grid, text), 0);
            EXPECT_EQ(AsString(text), f->text);
            // Presented turned t quarters counter-clockwise, it is set upright
            // by the opposite turn.
            EXPECT_EQ(cipher.turns, (4 - t) % 4);
        }
    }
}

// --- Format information -------------------------------------------------------

// Format bit positions (ISO/IEC 18004): bits 14..12 of copy 1 sit at row 8,
// columns 0..2; bits 12..14 of copy 2 at column 8, rows n-3..n-1.
TEST(QRModel2Format, ThreeWrongBitsInOneCopyFallBackToTheOther) {
    // Version 2 gives n = 25, so copy 2's spoilt modules are rows 24, 23 and 22 of column 8.
    const QRFixture* f = FindFixture(Fixtures(), "zint_v2_Q_alphanumeric");
    ASSERT_NE(f, nullptr);
    const int32_t n = static_cast<int32_t>(f->rows.size());
    struct Case {
        const char* what;
        bool spoilFirst, spoilSecond;
        int32_t status;
    };
    const Case cases[] = {{"first copy spoilt", true, false, 0},
                          {"second copy spoilt", false, true, 0},
                          {"both spoilt", true, true, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ModuleGrid grid;
        GridFromRows(f->rows, grid);
        for (int32_t i = 0; i < 3; ++i) {
            // Negating a module value swaps dark and light, turning three format bits of the
            // chosen copy into errors.
            if (k.spoilFirst) grid.At(8, i) = -grid.At(8, i);
            if (k.spoilSecond) grid.At(n - 1 - i, 8) = -grid.At(n - 1 - i, 8);
        }
        bcrCCipherQRModel2 cipher;
        std::vector<uint8_t> text;
        ASSERT_EQ(cipher.Decode(grid, text), k.status);
        if (k.status == 0) {
            EXPECT_EQ(AsString(text), f->text);
        } else {
            // A refused symbol must leave the output text empty.
            EXPECT_TRUE(text.empty());
        }
    }
}

TEST(QRModel2Format, TwoCopiesReadingAsDifferentWordsRejectTheSymbol) {
    // Copy 1 of a level-L symbol is replaced by the copy 1 of a level-M
    // symbol of the same size: each copy reads cleanly, but they disagree.
    const QRFixture* a = FindFixture(Fixtures(), "zint_v1_L_numeric");
    const QRFixture* b = FindFixture(Fixtures(), "zint_v1_M_numeric");
    ASSERT_TRUE(a && b);
    std::vector<std::string> rows = a->rows;
    // Row 8 and column 8 up to index 8 are taken from the M symbol. This swaps in its copy 1 while
    // copy 2, in the far row and column, stays level L.
    for (int32_t i = 0; i <= 8; ++i) {
        rows[8][i] = b->rows[8][i];
        rows[i][8] = b->rows[i][8];
    }
    ModuleGrid grid;
    GridFromRows(rows, grid);
    bcrCCipherQRModel2 cipher;
    std::vector<uint8_t> text;
    // Status 2 is expected even though each copy alone decodes without error.
    EXPECT_EQ(cipher.Decode(grid, text), 2);
    EXPECT_TRUE(text.empty());
}

// --- Correction and its margin -------------------------------------------------

// Modules of codeword k (1-based) in the symbol's layout.
std::vector<std::pair<int32_t, int32_t>> CodewordModules(const bcrCCipherQR& cipher, int32_t k) {
    // Scans the layout row by row and keeps the modules whose role lies in the codeword range with
    // role / 10 equal to k. For k = 3 that is roles 30 to 39.
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t r = 0; r < cipher.rows; ++r) {
        for (int32_t c = 0; c < cipher.columns; ++c) {
            const int32_t role = cipher.layout[r * cipher.columns + c];
            if (role >= 10 && role < BCR_QR_CODEWORD_LIMIT && role / 10 == k) out.push_back({r, c});
        }
    }
    return out;
}

struct Damage {
    std::vector<int32_t> wrong;   // codewords (1-based) whose modules are all inverted
    std::vector<int32_t> erased;  // codewords with one module exactly at the threshold
};

// SetupVersion is run first only to fill cipher.layout, so CodewordModules can locate the
// codewords to damage. Decode then works from the damaged grid.
int32_t DecodeDamaged(const QRFixture& f, const Damage& d, bcrCCipherQRModel2& cipher,
                      std::vector<uint8_t>& text) {
    ModuleGrid grid;
    GridFromRows(f.rows, grid);
    const int32_t n = static_cast<int32_t>(f.rows.size());
    EXPECT_EQ(cipher.SetupVersion(n, n, 'L'), 0);
    for (int32_t k : d.wrong) {
        for (auto [r, c] : CodewordModules(cipher, k)) grid.At(r, c) = -grid.At(r, c);
    }
    for (int32_t k : d.erased) {
        const auto m = CodewordModules(cipher, k);
        // m[3], the fourth module in row-by-row order, is set to 0, exactly at the dark/light
        // threshold. This makes the codeword an erasure.
        grid.At(m[3].first, m[3].second) = 0;
        // The remaining modules of an erased codeword are inverted too, so
        // that its corrected value differs from what was read.
        for (size_t i = 0; i < m.size(); ++i) {
            if (i != 3) grid.At(m[i].first, m[i].second) = -grid.At(m[i].first, m[i].second);
        }
    }
    return cipher.Decode(grid, text);
}

TEST(QRModel2Correction, MarginOfTwoCodewordsPerBlock) {
    // Version 1-M: one block with 10 check codewords. 2 x errors + erasures
    // + 2 must not exceed 10.
    const QRFixture* f = FindFixture(Fixtures(), "zint_v1_M_numeric");
    ASSERT_NE(f, nullptr);
    struct Case {
        Damage damage;
        int32_t status;
        int32_t errors;
        int32_t erasures;
    };
    // By the margin rule, 4 errors give 2·4 + 2 = 10 and pass, while 5 errors give 12 and fail. 3
    // errors with 2 erasures give 6 + 2 + 2 = 10 and pass, but with 3 erasures give 11 and fail. 8
    // erasures give 10 and pass, while 9 give 11 and fail. A refusal must report status 2 and
    // empty text.
    const Case cases[] = {
        {{{1}, {}}, 0, 1, 0},
        {{{2, 5, 11, 20}, {}}, 0, 4, 0},
        {{{2, 5, 11, 20, 26}, {}}, 2, 0, 0},
        {{{3, 9, 17}, {6, 22}}, 0, 3, 2},
        {{{3, 9, 17}, {6, 22, 24}}, 2, 0, 0},
        {{{}, {1, 2, 3, 4, 5, 6, 7, 8}}, 0, 0, 8},
        {{{}, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, 2, 0, 0},
        {{{1, 2, 3, 4, 5, 6}, {}}, 2, 0, 0},  // beyond the code itself
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << k.damage.wrong.size() << " wrong, " << k.damage.erased.size() << " erased");
        bcrCCipherQRModel2 cipher;
        std::vector<uint8_t> text;
        ASSERT_EQ(DecodeDamaged(*f, k.damage, cipher, text), k.status);
        if (k.status == 0) {
            EXPECT_EQ(AsString(text), f->text);
            EXPECT_EQ(cipher.errorsCorrected, k.errors);
            EXPECT_EQ(cipher.erasuresCorrected, k.erasures);
        } else {
            EXPECT_TRUE(text.empty());
        }
    }
}

TEST(QRModel2Correction, MarginAppliesPerInterleavedBlock) {
    // Version 7-Q: 18 check codewords per block, 6 blocks (2 of 14 and 4 of
    // 15 data codewords). Codewords 1..6 are the first data codeword of each
    // block, 7..12 the second, and so on, so codeword k lies in block
    // (k - 1) mod 6 for the first 14 rounds.
    const QRFixture* f = FindFixture(Fixtures(), "zint_v7_Q_mixed");
    ASSERT_NE(f, nullptr);
    // Lists count codewords of one block, 1 + block + 6i. For example, inBlock(3, 8) gives 4, 10,
    // 16, …, 46.
    auto inBlock = [](int32_t block, int32_t count) {
        std::vector<int32_t> v;
        for (int32_t i = 0; i < count; ++i) v.push_back(1 + block + 6 * i);
        return v;
    };
    // 8 errors in block 0 and 8 in block 3: each block is at its margin.
    Damage ok;
    ok.wrong = inBlock(0, 8);
    for (int32_t k : inBlock(3, 8)) ok.wrong.push_back(k);
    bcrCCipherQRModel2 cipher;
    std::vector<uint8_t> text;
    ASSERT_EQ(DecodeDamaged(*f, ok, cipher, text), 0);
    EXPECT_EQ(AsString(text), f->text);
    EXPECT_EQ(cipher.errorsCorrected, 16);
    // 9 errors in one block exceed its margin although the code corrects 9.
    Damage tooMany;
    // With 9 errors, 2·9 = 18 still fits the code, but adding the margin of 2 gives 20, which
    // exceeds 18.
    tooMany.wrong = inBlock(2, 9);
    bcrCCipherQRModel2 second;
    EXPECT_EQ(DecodeDamaged(*f, tooMany, second, text), 2);
    EXPECT_TRUE(text.empty());
}

// --- Bad input ----------------------------------------------------------------

TEST(QRModel2BadInput, GridsThatAreNoModel2Symbol) {
    // Values are +50 for a dark fill and -50 for a light one. A random fill spans -100 to 100 from
    // a fixed seed.
    std::mt19937 rng(12345);
    struct Case {
        int32_t w, h;
        int32_t fill;
    };  // fill: 1 dark, -1 light, 0 random
    // The cases mix impossible sizes with legal ones (21, 45, 57 and 177) that are all one colour
    // or random. Decode must answer 2 for all of them, not the -4 that SetupVersion gives.
    const Case cases[] = {{20, 20, 1}, {22, 22, 1},   {181, 181, 1}, {21, 25, 1},    {1, 1, 1},
                          {21, 21, 1}, {21, 21, -1},  {177, 177, 1}, {177, 177, -1}, {21, 21, 0},
                          {57, 57, 0}, {177, 177, 0}, {45, 45, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.w << "x" << k.h << " fill " << k.fill);
        ModuleGrid grid;
        ASSERT_EQ(grid.SetSize(k.w, k.h), 0);
        for (uint32_t i = 0; i < grid.width * grid.height; ++i) {
            grid.values[i] = k.fill != 0 ? 50 * k.fill : static_cast<int32_t>(rng() % 201) - 100;
        }
        bcrCCipherQRModel2 cipher;
        std::vector<uint8_t> text;
        EXPECT_EQ(cipher.Decode(grid, text), 2);
        EXPECT_TRUE(text.empty());
    }
    // A grid that was never sized must also be refused with status 2.
    ModuleGrid empty;
    bcrCCipherQRModel2 cipher;
    std::vector<uint8_t> text;
    EXPECT_EQ(cipher.Decode(empty, text), 2);
}

TEST(QRModel2BadInput, RandomDataBehindValidFunctionPatterns) {
    // Finder, timing and format modules of a real symbol with random data
    // modules: the orientation match passes, the correction must refuse.
    std::mt19937 rng(777);
    for (const char* name : {"zint_v1_L_numeric", "zint_v10_H_byte", "zint_v40_L_mixed"}) {
        const QRFixture* f = FindFixture(Fixtures(), name);
        ASSERT_NE(f, nullptr);
        const int32_t n = static_cast<int32_t>(f->rows.size());
        bcrCCipherQRModel2 layoutOf;
        // A separate cipher is set up only to supply the layout. That layout decides which modules
        // get random ±40 values, while roles below 2 keep their fixture value.
        ASSERT_EQ(layoutOf.SetupVersion(n, n, 'L'), 0);
        // Five random trials per fixture over three fixtures give 15 grids, each of which must be
        // refused.
        for (int32_t trial = 0; trial < 5; ++trial) {
            ModuleGrid grid;
            GridFromRows(f->rows, grid);
            for (int32_t i = 0; i < n * n; ++i) {
                const int32_t role = layoutOf.layout[i];
                if (role >= 2 && role < BCR_QR_CODEWORD_LIMIT) {
                    grid.values[i] = (rng() & 1) ? 40 : -40;
                }
            }
            bcrCCipherQRModel2 cipher;
            std::vector<uint8_t> text;
            EXPECT_EQ(cipher.Decode(grid, text), 2) << name;
            EXPECT_TRUE(text.empty());
        }
    }
}

TEST(QRModel2BadInput, DecodeSymbolChecksTheGridAgainstTheVersion) {
    const QRFixture* f = FindFixture(Fixtures(), "zint_v2_L_alphanumeric");
    ASSERT_NE(f, nullptr);
    ModuleGrid grid;
    GridFromRows(f->rows, grid);
    bcrCCipherQRModel2 cipher;  // set up for 21 x 21
    std::vector<uint8_t> text;
    // DecodeSymbol does not redo the setup. A 25 × 25 grid against the 21 × 21 layout is rejected
    // with -4, the same code SetupVersion uses for rejected sizes.
    EXPECT_EQ(cipher.DecodeSymbol(grid, text), -4);
}

}  // namespace

// --- Bit streams no outside encoder makes ----------------------------------------

namespace {

// Concatenates (value, width) bit fields most significant bit first, with no alignment between
// fields, and pads the last byte with zero bits. For example, {9,4} and {37,8} give the bits 1001
// 00100101, which pack into the bytes 0x92 and 0x50.
std::vector<uint8_t> Pack(const std::vector<std::pair<uint32_t, int>>& fields) {
    std::vector<uint8_t> out;
    int used = 0;
    for (auto [value, width] : fields) {
        for (int i = width - 1; i >= 0; --i) {
            if (used % 8 == 0) out.push_back(0);
            if ((value >> i) & 1) out.back() |= static_cast<uint8_t>(0x80 >> (used % 8));
            ++used;
        }
    }
    return out;
}

// Hand-built bit streams are encoded by EncodeQRForTest at a chosen version, level and mask, then
// decoded. The 4-bit fields 1, 3, 4, 5, 7, 8 and 9 are the numeric, structured append, byte, FNC1
// first, ECI, kanji and FNC1 second mode indicators; 0 is the terminator.
TEST(QRModel2Encoded, DataStreamsThroughTheWholeCipher) {
    struct Case {
        const char* what;
        int version;
        char level;
        int mask;
        std::vector<std::pair<uint32_t, int>> fields;
        int32_t status;
        std::string text;
        int32_t fnc1;
    };
    // The overrun cases declare 200 bytes but carry one, or declare 900 kanji but carry one 13-bit
    // value. The last case places structured append after byte data. All three must fail with
    // status 2 and empty text.
    const Case cases[] = {
        {"FNC1 in second position",
         2,
         'M',
         3,
         {{9, 4}, {37, 8}, {4, 4}, {2, 8}, {'A', 8}, {'B', 8}, {0, 4}},
         0,
         "AB",
         2},
        {"FNC1 in first position",
         1,
         'H',
         6,
         {{5, 4}, {1, 4}, {3, 10}, {123, 10}, {0, 4}},
         0,
         "123",
         1},
        {"empty data", 1, 'L', 0, {{0, 4}}, 0, "", 0},
        {"byte count running past the data", 1, 'L', 1, {{4, 4}, {200, 8}, {'x', 8}}, 2, "", 0},
        {"kanji count running past the data", 10, 'H', 5, {{8, 4}, {900, 10}, {5, 13}}, 2, "", 0},
        {"ECI", 3, 'Q', 2, {{7, 4}, {3, 8}, {4, 4}, {1, 8}, {'e', 8}, {0, 4}}, 0, "e", 0},
        {"structured append after data",
         2,
         'L',
         7,
         {{4, 4}, {1, 8}, {'s', 8}, {3, 4}, {1, 4}, {2, 4}, {0, 8}, {0, 4}},
         2,
         "",
         0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ModuleGrid grid;
        ASSERT_TRUE(EncodeQRForTest(k.version, k.level, k.mask, Pack(k.fields), grid));
        bcrCCipherQRModel2 cipher;
        std::vector<uint8_t> text;
        ASSERT_EQ(cipher.Decode(grid, text), k.status);
        EXPECT_EQ(AsString(text), k.text);
        // Level and mask number are compared only for streams that decode, since a refusal carries
        // no text and no checked fields.
        if (k.status == 0) {
            EXPECT_EQ(cipher.fnc1, k.fnc1);
            EXPECT_EQ(cipher.level, k.level);
            EXPECT_EQ(cipher.maskNumber, k.mask);
        }
    }
}

}  // namespace
