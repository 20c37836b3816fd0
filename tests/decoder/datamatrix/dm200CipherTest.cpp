// Data Matrix ECC 200 cipher: size tables and placement, symbols made by two
// independent encoders (zint and dmtxwrite) in every encodation scheme, size
// and quarter turn, the correction margin, and bad grids.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "decoder/datamatrix/CipherDataMatrix200.h"
#include "decoder/ecc/ReedSolomon.h"
#include "tests/decoder/datamatrix/DmtxwriteSymbols.h"
#include "tests/support/TestPages.h"

namespace {

using bcrtest::ModuleMatrix;

std::string AsString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Dark modules +90, light -90.
void ToGrid(const ModuleMatrix& m, ModuleGrid& grid) {
    ASSERT_FALSE(m.empty());
    ASSERT_EQ(grid.SetSize(static_cast<int32_t>(m[0].size()), static_cast<int32_t>(m.size())), 0);
    for (size_t r = 0; r < m.size(); ++r) {
        ASSERT_EQ(m[r].size(), m[0].size());
        for (size_t c = 0; c < m[r].size(); ++c) grid.At(r, c) = m[r][c] == '1' ? 90 : -90;
    }
}

ModuleMatrix Zint(const std::string& data, const std::vector<std::string>& args = {}) {
    return bcrtest::ZintModules(71, data, args);
}

// Decodes the zint symbol of data made with args; the cipher keeps what it
// reports.
int32_t DecodeZint(const std::string& data, const std::vector<std::string>& args,
                   bcrCCipherDMECC200& cipher, std::vector<uint8_t>& text) {
    ModuleGrid grid;
    ToGrid(Zint(data, args), grid);
    return cipher.Decode(grid, text);
}

ModuleMatrix Dmtx(const std::string& data, const std::string& scheme,
                  const std::string& size = "") {
    return bcrtest::DmtxwriteModules(data, scheme, size);
}

// Modules of an upright symbol: finder, clock tracks and the codewords placed
// by the cipher's map (codeword k from 1 at index k - 1).
ModuleMatrix BuildSymbol(bcrCCipherDMECC200& cipher, int32_t rows, int32_t columns,
                         const std::vector<int32_t>& cw) {
    EXPECT_EQ(cipher.SetupSize(rows, columns), 0);
    ModuleMatrix m(static_cast<size_t>(rows), std::string(static_cast<size_t>(columns), '0'));
    const int32_t rh = cipher.regionDataHeight + 2, rw = cipher.regionDataWidth + 2;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            const int32_t rr = r % rh, cc = c % rw;
            bool dark = false;
            if (rr == rh - 1 || cc == 0)
                dark = true;  // solid L of the region
            else if (rr == 0)
                dark = (cc % 2) == 0;  // top clock track
            else if (cc == rw - 1)
                dark = (rr % 2) == 1;  // right clock track
            m[r][c] = dark ? '1' : '0';
        }
    }
    for (int32_t mr = 0; mr < cipher.mappingRows; ++mr) {
        for (int32_t mc = 0; mc < cipher.mappingColumns; ++mc) {
            const int32_t role = cipher.placement[mr * cipher.mappingColumns + mc];
            bool dark = role == BCR_DM_FIXED_DARK;
            if (role >= 10) dark = ((cw[role / 10 - 1] >> (8 - role % 10)) & 1) != 0;
            const int32_t r =
                1 + (mr / cipher.regionDataHeight) * rh + mr % cipher.regionDataHeight;
            const int32_t c = 1 + (mc / cipher.regionDataWidth) * rw + mc % cipher.regionDataWidth;
            m[r][c] = dark ? '1' : '0';
        }
    }
    return m;
}

// Interleaves the data codewords into blocks and appends their check
// codewords, block b taking every blocks-th codeword from b.
std::vector<int32_t> WithChecks(bcrCCipherDMECC200& cipher, const std::vector<int32_t>& data) {
    const int32_t blocks = cipher.interleavedBlocks;
    std::vector<int32_t> all(static_cast<size_t>(cipher.totalCodewords), 0);
    bcrCReedSolomon rs(bcrRSCode::DataMatrix, cipher.ecPerBlock);
    for (int32_t b = 0; b < blocks; ++b) {
        std::vector<int32_t> d;
        for (int32_t p = b; p < cipher.dataCodewords; p += blocks) d.push_back(data[p]);
        std::vector<int32_t> word;
        EXPECT_EQ(rs.Encode(d.data(), static_cast<int32_t>(d.size()), word), 0);
        int32_t i = 0;
        for (int32_t p = b; p < cipher.totalCodewords; p += blocks) all[p] = word[i++];
    }
    return all;
}

// Module positions (row, column) of codeword k (from 1) in an upright symbol.
std::vector<std::pair<int32_t, int32_t>> CodewordModules(const bcrCCipherDMECC200& cipher,
                                                         int32_t k) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t mr = 0; mr < cipher.mappingRows; ++mr) {
        for (int32_t mc = 0; mc < cipher.mappingColumns; ++mc) {
            if (cipher.placement[mr * cipher.mappingColumns + mc] / 10 != k) continue;
            out.push_back({1 + (mr / cipher.regionDataHeight) * (cipher.regionDataHeight + 2) +
                               mr % cipher.regionDataHeight,
                           1 + (mc / cipher.regionDataWidth) * (cipher.regionDataWidth + 2) +
                               mc % cipher.regionDataWidth});
        }
    }
    return out;
}

// --- Size tables and placement ------------------------------------------------

TEST(DM200Structure, EverySizeFollowsTheTableRules) {
    bcrCCipherDMECC200 cipher;
    ASSERT_EQ(cipher.valid, 1);
    int32_t previousSquare = 0;
    for (const DMSymbolSize& s : kDMSymbolSizes) {
        SCOPED_TRACE(::testing::Message() << s.rows << " x " << s.columns);
        const bool square = s.rows == s.columns;
        if (square) {
            EXPECT_GT(s.rows, previousSquare);
            previousSquare = s.rows;
            EXPECT_EQ(s.regionsVertical, s.regionsHorizontal);
        } else {
            EXPECT_LT(s.rows, s.columns);
        }
        // Each region carries a finder side and a clock side.
        EXPECT_EQ(s.rows, s.regionsVertical * (s.regionRows + 2));
        EXPECT_EQ(s.columns, s.regionsHorizontal * (s.regionColumns + 2));
        EXPECT_EQ(s.rows % 2, 0);
        EXPECT_EQ(s.columns % 2, 0);
        ASSERT_EQ(cipher.SetupSize(s.rows, s.columns), 0);
        EXPECT_EQ(cipher.regions, s.regionsVertical * s.regionsHorizontal);
        const int32_t area = cipher.mappingRows * cipher.mappingColumns;
        // 8 modules per codeword, with 0 or 4 modules of the corner left over.
        const int32_t leftOver = area - 8 * cipher.totalCodewords;
        EXPECT_TRUE(leftOver == 0 || leftOver == 4) << leftOver;
        EXPECT_EQ(cipher.totalCodewords - cipher.dataCodewords, s.blocks * s.ecPerBlock);
        // Each block is a Reed-Solomon word over GF(256).
        EXPECT_LE(s.dataPerBlock + s.ecPerBlock, 255);
        // Every bit of every codeword is placed exactly once.
        std::vector<int32_t> seen(static_cast<size_t>(cipher.totalCodewords) * 8, 0);
        int32_t fixed = 0;
        for (int32_t role : cipher.placement) {
            if (role < 10) {
                ++fixed;
                continue;
            }
            const int32_t k = role / 10, b = role % 10;
            ASSERT_GE(k, 1);
            ASSERT_LE(k, cipher.totalCodewords);
            ASSERT_GE(b, 1);
            ASSERT_LE(b, 8);
            ++seen[(k - 1) * 8 + b - 1];
        }
        for (int32_t v : seen) ASSERT_EQ(v, 1);
        EXPECT_EQ(fixed, leftOver);
    }
    // The largest symbol: ten blocks, the last two one data codeword short.
    ASSERT_EQ(cipher.SetupSize(144, 144), 0);
    EXPECT_EQ(cipher.dataCodewords, 1558);
    EXPECT_EQ(cipher.totalCodewords, 2178);
    EXPECT_EQ(cipher.interleavedBlocks, 10);
}

TEST(DM200Structure, SetupRejectsOtherSizes) {
    bcrCCipherDMECC200 cipher;
    for (auto rc : {std::pair<int, int>{18, 8},
                    {11, 11},
                    {28, 28},
                    {146, 146},
                    {0, 0},
                    {-10, -10},
                    {8, 66},
                    {64, 8},
                    {10, 48}}) {
        EXPECT_EQ(cipher.SetupSize(rc.first, rc.second), 2) << rc.first << "x" << rc.second;
        EXPECT_EQ(cipher.valid, 0);
    }
    EXPECT_EQ(cipher.SetupSize(12, 26), 0);
    EXPECT_EQ(cipher.valid, 1);
}

// The published example: "123456" in 10 x 10 is 142 164 186 with the check
// codewords 114 25 5 88 102. Built through our placement, it matches the
// independent encoder module for module and decodes back.
TEST(DM200Structure, PublishedExampleMatchesIndependentEncoder) {
    bcrCCipherDMECC200 cipher;
    const std::vector<int32_t> data = {142, 164, 186};
    ASSERT_EQ(cipher.SetupSize(10, 10), 0);
    const std::vector<int32_t> all = WithChecks(cipher, data);
    EXPECT_EQ(all, (std::vector<int32_t>{142, 164, 186, 114, 25, 5, 88, 102}));
    const ModuleMatrix built = BuildSymbol(cipher, 10, 10, all);
    EXPECT_EQ(built, Zint("123456"));
    ModuleGrid grid;
    ToGrid(built, grid);
    std::vector<uint8_t> text;
    ASSERT_EQ(cipher.Decode(grid, text), 0);
    EXPECT_EQ(AsString(text), "123456");
    EXPECT_EQ(cipher.variant, 200);
    EXPECT_EQ(cipher.rows, 10);
    EXPECT_EQ(cipher.columns, 10);
}

// Placement of every size against zint: the codewords of a decoded zint
// symbol, placed again by our map, rebuild the same modules (the corner
// cases of each size included). Versions 31 to 48 are the rectangular
// extension, which checks its block structure against zint's as well.
TEST(DM200Structure, PlacementMatchesZintInEverySize) {
    for (int vers = 1; vers <= kDMSymbolSizeCount; ++vers) {
        SCOPED_TRACE(vers);
        const DMSymbolSize& s = kDMSymbolSizes[vers - 1];
        const ModuleMatrix m = Zint(std::to_string(vers), {"--vers=" + std::to_string(vers)});
        ASSERT_EQ(m.size(), static_cast<size_t>(s.rows));
        ASSERT_EQ(m[0].size(), static_cast<size_t>(s.columns));
        bcrCCipherDMECC200 cipher;
        ASSERT_EQ(cipher.SetupSize(s.rows, s.columns), 0);
        // Read the codewords off zint's modules through our map.
        std::vector<int32_t> cw(static_cast<size_t>(cipher.totalCodewords), 0);
        for (int32_t k = 1; k <= cipher.totalCodewords; ++k) {
            for (int32_t mr = 0; mr < cipher.mappingRows; ++mr) {
                for (int32_t mc = 0; mc < cipher.mappingColumns; ++mc) {
                    const int32_t role = cipher.placement[mr * cipher.mappingColumns + mc];
                    if (role / 10 != k) continue;
                    const int32_t r =
                        1 + (mr / s.regionRows) * (s.regionRows + 2) + mr % s.regionRows;
                    const int32_t c =
                        1 + (mc / s.regionColumns) * (s.regionColumns + 2) + mc % s.regionColumns;
                    if (m[r][c] == '1') cw[k - 1] |= 1 << (8 - role % 10);
                }
            }
        }
        // The check codewords we compute from zint's data codewords are the
        // ones zint placed, and the rebuilt symbol is zint's.
        std::vector<int32_t> data(cw.begin(), cw.begin() + cipher.dataCodewords);
        EXPECT_EQ(WithChecks(cipher, data), cw);
        EXPECT_EQ(BuildSymbol(cipher, s.rows, s.columns, cw), m);
    }
}

// --- Symbols from independent encoders ------------------------------------------

struct ZintCase {
    const char* data;
    std::vector<std::string> args;
    const char* expected;  // null: same as data
    int32_t rows, columns;
};

TEST(DM200Decode, ZintSymbols) {
    const std::string longText(1000, 'x');
    const std::string digits(3000, '7');
    const ZintCase cases[] = {
        {"123456", {}, nullptr, 10, 10},
        {"Hello, World!", {}, nullptr, 16, 16},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", {}, nullptr, 22, 22},
        {"lower case text is text mode abcdefghijklmnop", {"--square"}, nullptr, 24, 24},
        {"AB12", {"--vers=25"}, nullptr, 8, 18},
        {"RECT 8X32", {"--vers=26"}, nullptr, 8, 32},
        {"rect 12x26", {"--vers=27"}, nullptr, 12, 26},
        {"rect 12x36 two regions", {"--vers=28"}, nullptr, 12, 36},
        {"RECT 16X36 TWO REGIONS 1234567", {"--vers=29"}, nullptr, 16, 36},
        {"rect 16x48 two regions with more text", {"--vers=30"}, nullptr, 16, 48},
        {"square 32", {"--vers=10"}, nullptr, 32, 32},
        {"four regions", {"--vers=16"}, nullptr, 64, 64},
        {"sixteen regions", {"--vers=17"}, nullptr, 72, 72},
        {"thirty-six regions", {"--vers=22"}, nullptr, 120, 120},
        {"Caf\\xE9 \\x01\\x7F bytes", {"--esc", "--binary"}, "Caf\xE9 \x01\x7F bytes", 0, 0},
        {"\\x80\\x81\\xFE\\xFF upper", {"--esc", "--binary"}, "\x80\x81\xFE\xFF upper", 0, 0},
        // Macro 05 header and trailer held in one codeword.
        {"[)>\\R05\\Gabc\\R\\E",
         {"--esc"},
         "[)>\x1E"
         "05\x1D"
         "abc\x1E\x04",
         12,
         12},
        // The ECI designator is not part of the text.
        {"eci text", {"--eci=3"}, nullptr, 0, 0},
        {"reader programming", {"--init"}, nullptr, 0, 0},
    };
    for (const ZintCase& k : cases) {
        SCOPED_TRACE(k.data);
        bcrCCipherDMECC200 cipher;
        std::vector<uint8_t> text;
        ASSERT_EQ(DecodeZint(k.data, k.args, cipher, text), 0);
        EXPECT_EQ(AsString(text), k.expected ? k.expected : k.data);
        if (k.rows) {
            EXPECT_EQ(cipher.rows, k.rows);
            EXPECT_EQ(cipher.columns, k.columns);
        }
        EXPECT_EQ(cipher.errorsCorrected, 0);
        EXPECT_EQ(cipher.appendFlag, 0);
        EXPECT_EQ(cipher.fnc1, 0);
    }
    // Long texts and the largest size (two block lengths).
    for (const std::string& data : {longText, digits}) {
        bcrCCipherDMECC200 cipher;
        std::vector<uint8_t> text;
        ASSERT_EQ(DecodeZint(data, {"--vers=24"}, cipher, text), 0);
        EXPECT_EQ(AsString(text), data);
        EXPECT_EQ(cipher.rows, 144);
    }
}

TEST(DM200Decode, DmtxwriteSymbolsInEveryScheme) {
    struct Case {
        std::string data, scheme, size;
    };
    const Case cases[] = {
        {"ascii 1234 mixed Text!", "a", ""},
        {"ABC123 C40 MODE", "c", ""},
        {"C40 with lower case, punctuation; and more!", "c", ""},
        {"text mode lower case 99", "t", ""},
        {"TEXT MODE UPPER in text", "t", ""},
        {"X12*DATA>1234 ABC", "x", ""},
        {"X12 ODD LENGTH AB", "x", ""},
        {"EDIFACT DATA: 1234/5678", "e", ""},
        {"EDIFACT", "e", ""},
        {"EDI", "e", ""},
        {std::string("base 256 \x00\x01\xFF\x80 bytes", 19), "8", ""},
        {std::string(300, 'b'), "8", ""},
        {"C40 in 8x32", "c", "8x32"},
        {"text in 16x48 rectangle", "t", "16x48"},
        {"EDIFACT 12X36", "e", "12x36"},
        {std::string(600, 'Q'), "c", "132x132"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.scheme + " " + k.data.substr(0, 40));
        const ModuleMatrix m = Dmtx(k.data, k.scheme, k.size);
        ASSERT_FALSE(m.empty());
        ModuleGrid grid;
        ToGrid(m, grid);
        bcrCCipherDMECC200 cipher;
        std::vector<uint8_t> text;
        ASSERT_EQ(cipher.Decode(grid, text), 0);
        EXPECT_EQ(AsString(text), k.data);
    }
}

TEST(DM200Decode, FNC1AndStructuredAppend) {
    struct Case {
        std::string data;
        std::vector<std::string> args;
        std::string expected;
        int32_t fnc1;
        int32_t flag, index, count, fileId;
    };
    const Case cases[] = {
        {"[01]09501101530003", {"--gs1"}, "0109501101530003", 1, 0, 1, 1, 0},
        {"[10]AB12[21]XYZ", {"--gs1"}, "10AB12|21XYZ", 1, 0, 1, 1, 0},
        {"[10]AB12[21]XYZ", {"--gs1", "--gssep"}, "10AB12|21XYZ", 1, 0, 1, 1, 0},
        {"part two", {"--structapp=2,3,001002"}, "part two", 0, 1, 2, 3, 258},
        {"last of sixteen",
         {"--structapp=16,16,254254"},
         "last of sixteen",
         0,
         1,
         16,
         16,
         254 * 256 + 254},
        {"[01]09501101530003",
         {"--gs1", "--structapp=1,2,017001"},
         "0109501101530003",
         1,
         1,
         1,
         2,
         17 * 256 + 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.data);
        bcrCCipherDMECC200 cipher;
        std::vector<uint8_t> text;
        ASSERT_EQ(DecodeZint(k.data, k.args, cipher, text), 0);
        // A GS1 separator inside the data is an FNC1, written as GS.
        std::string got = AsString(text);
        std::string gs;
        for (char c : got) gs.push_back(c == '\x1D' ? '|' : c);
        EXPECT_EQ(gs, k.expected);
        EXPECT_EQ(cipher.fnc1, k.fnc1);
        EXPECT_EQ(cipher.appendFlag, k.flag);
        EXPECT_EQ(cipher.appendIndex, k.index);
        EXPECT_EQ(cipher.appendCount, k.count);
        EXPECT_EQ(cipher.appendFileId, k.fileId);
    }
}

// Module values far from the threshold or right next to it are all firm
// readings: none of them makes a codeword an erasure.
TEST(DM200Decode, ModuleValueScaleDoesNotMatter) {
    const ModuleMatrix m = Zint("scale", {"--vers=3"});
    for (int32_t magnitude : {1, 255, 70000, 2000000000}) {
        SCOPED_TRACE(magnitude);
        ModuleGrid grid;
        ToGrid(m, grid);
        for (uint32_t i = 0; i < grid.width * grid.height; ++i)
            grid.values[i] = grid.values[i] > 0 ? magnitude : -magnitude;
        bcrCCipherDMECC200 cipher;
        std::vector<uint8_t> text;
        ASSERT_EQ(cipher.Decode(grid, text), 0);
        EXPECT_EQ(AsString(text), "scale");
        EXPECT_EQ(cipher.erasuresCorrected, 0);
    }
}

// The same symbol in each quarter turn decodes the same, and the cipher
// reports the turn that brings it upright.
TEST(DM200Decode, EachQuarterTurn) {
    for (const auto& symbol :
         {Zint("turn me around", {}), Zint("RECT", {"--vers=26"}), Zint("rect", {"--vers=29"})}) {
        ModuleGrid upright;
        ToGrid(symbol, upright);
        for (int32_t t = 0; t < 4; ++t) {
            SCOPED_TRACE(t);
            ModuleGrid turned;
            ASSERT_EQ(TurnModuleGrid(upright, t, turned), 0);
            bcrCCipherDMECC200 cipher;
            std::vector<uint8_t> text;
            ASSERT_EQ(cipher.Decode(turned, text), 0);
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(cipher.turns, (4 - t) % 4);
            EXPECT_EQ(cipher.rows, static_cast<int32_t>(upright.height));
            EXPECT_EQ(cipher.columns, static_cast<int32_t>(upright.width));
        }
    }
}

// --- Correction margin ----------------------------------------------------------

// Damages codewords of an upright symbol: `errors` codewords inverted,
// `erasures` codewords with every module at exactly the threshold.
struct DamageCase {
    std::string data;
    std::vector<std::string> args;
    std::vector<int32_t> errors, erasures;
    bool decodes;
};

TEST(DM200Decode, CorrectionUpToTheMarginOnly) {
    const std::string big(1200, 'z');
    const DamageCase cases[] = {
        // 10 x 10, 5 check codewords, one held in reserve.
        {"123456", {}, {1, 5}, {}, true},
        {"123456", {}, {2}, {4, 7}, true},
        {"123456", {}, {2}, {4, 7, 8}, false},
        {"123456", {}, {1, 2, 3}, {}, false},
        {"123456", {}, {}, {1, 2, 3, 4}, true},
        {"123456", {}, {}, {1, 2, 3, 4, 5}, false},
        // 14 x 14, 10 check codewords, no reserve.
        {"ABCDEFGHIJ", {"--vers=3"}, {1, 3, 5, 7, 9}, {}, true},
        {"ABCDEFGHIJ", {"--vers=3"}, {1, 2, 3, 4, 5, 6}, {}, false},
        {"ABCDEFGHIJ", {"--vers=3"}, {1, 2}, {3, 4, 5, 6, 7, 8}, true},
        {"ABCDEFGHIJ", {"--vers=3"}, {1, 2}, {3, 4, 5, 6, 7, 8, 9}, false},
        // 144 x 144: errors spread over the ten interleaved blocks, 31 per
        // block is the capacity; blocks 8 and 9 are the short ones.
        {big, {"--vers=24"}, {9, 19, 29, 10, 20, 30, 1, 2, 2000, 2178}, {3, 13, 2177}, true},
    };
    for (const DamageCase& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.data.substr(0, 12) << " errors " << k.errors.size()
                                          << " erasures " << k.erasures.size());
        ModuleGrid grid;
        ToGrid(Zint(k.data, k.args), grid);
        bcrCCipherDMECC200 cipher;
        ASSERT_EQ(
            cipher.SetupSize(static_cast<int32_t>(grid.height), static_cast<int32_t>(grid.width)),
            0);
        for (int32_t cw : k.errors) {
            for (auto rc : CodewordModules(cipher, cw)) grid.At(rc.first, rc.second) *= -1;
        }
        for (int32_t cw : k.erasures) {
            for (auto rc : CodewordModules(cipher, cw)) grid.At(rc.first, rc.second) = 0;
        }
        std::vector<uint8_t> text;
        const int32_t status = cipher.Decode(grid, text);
        if (k.decodes) {
            ASSERT_EQ(status, 0);
            EXPECT_EQ(AsString(text), k.data);
            EXPECT_EQ(cipher.errorsCorrected, static_cast<int32_t>(k.errors.size()));
            EXPECT_EQ(cipher.erasuresCorrected, static_cast<int32_t>(k.erasures.size()));
        } else {
            EXPECT_EQ(status, 2);
            EXPECT_TRUE(text.empty());
        }
    }
}

// Errors within one 144 x 144 block beyond its 31 are refused even though
// every other block is clean.
TEST(DM200Decode, OneOverloadedBlockRejectsTheSymbol) {
    ModuleGrid grid;
    ToGrid(Zint(std::string(1200, 'z'), {"--vers=24"}), grid);
    bcrCCipherDMECC200 cipher;
    ASSERT_EQ(cipher.SetupSize(144, 144), 0);
    // Block 9 (a short block) takes codewords 10, 20, 30, ... (from 1).
    for (int32_t i = 0; i < 32; ++i) {
        for (auto rc : CodewordModules(cipher, 10 + 10 * i)) grid.At(rc.first, rc.second) *= -1;
    }
    std::vector<uint8_t> text;
    EXPECT_EQ(cipher.Decode(grid, text), 2);
    EXPECT_TRUE(text.empty());
}

// --- Bad grids -----------------------------------------------------------------

TEST(DM200Decode, BadGridsAreNotDecoded) {
    std::mt19937 rng(7);
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (const DMSymbolSize& s : kDMSymbolSizes) {
        sizes.push_back({s.rows, s.columns});
        sizes.push_back({s.columns, s.rows});
    }
    for (int32_t n : {1, 2, 7, 9, 11, 21, 28, 145, 150}) sizes.push_back({n, n});
    sizes.push_back({5, 200});
    for (auto [h, w] : sizes) {
        SCOPED_TRACE(::testing::Message() << h << " x " << w);
        ModuleGrid grid;
        ASSERT_EQ(grid.SetSize(w, h), 0);
        bcrCCipherDMECC200 cipher;
        std::vector<uint8_t> text;
        for (int32_t fill : {100, -100, 0}) {
            grid.Fill(fill);
            EXPECT_EQ(cipher.Decode(grid, text), 2) << fill;
            EXPECT_TRUE(text.empty());
        }
        for (int32_t trial = 0; trial < 3; ++trial) {
            for (uint32_t i = 0; i < grid.width * grid.height; ++i)
                grid.values[i] = int32_t(rng() % 201) - 100;
            EXPECT_EQ(cipher.Decode(grid, text), 2);
        }
        // A perfect finder with random contents.
        if (const DMSymbolSize* s = FindDMSymbolSize(h, w)) {
            std::vector<int32_t> cw(
                static_cast<size_t>(s->blocks * (s->dataPerBlock + s->ecPerBlock)));
            for (int32_t& v : cw) v = int32_t(rng() % 256);
            ModuleGrid framed;
            ToGrid(BuildSymbol(cipher, h, w, cw), framed);
            EXPECT_EQ(cipher.Decode(framed, text), 2);
        }
    }
    // A rectangle taller than wide once upright is not an ECC 200 size.
    bcrCCipherDMECC200 cipher;
    ModuleGrid upright;
    ToGrid(Zint("RECT", {"--vers=25"}), upright);
    // Transposed, the finder lies on the top and right of an 8 x 18 grid:
    // upright it would be 18 rows by 8 columns.
    ModuleGrid swapped;
    ASSERT_EQ(swapped.SetSize(8, 18), 0);
    for (uint32_t r = 0; r < 18; ++r)
        for (uint32_t c = 0; c < 8; ++c) swapped.At(r, c) = upright.At(c, r);
    std::vector<uint8_t> text;
    EXPECT_EQ(cipher.Decode(swapped, text), 2);
}

// Valid Reed-Solomon words with random data codewords in every size: the
// data decoder answers 0 or 2 and never reads past the data.
TEST(DM200Decode, RandomCorrectWordsDecodeSafely) {
    std::mt19937 rng(11);
    for (const DMSymbolSize& s : kDMSymbolSizes) {
        bcrCCipherDMECC200 cipher;
        ASSERT_EQ(cipher.SetupSize(s.rows, s.columns), 0);
        for (int32_t trial = 0; trial < 4; ++trial) {
            std::vector<int32_t> data(static_cast<size_t>(cipher.dataCodewords));
            // Bias towards latches so that every scheme is entered.
            for (int32_t& v : data)
                v = rng() % 4 == 0 ? 230 + int32_t(rng() % 12) : int32_t(rng() % 256);
            ModuleGrid grid;
            ToGrid(BuildSymbol(cipher, s.rows, s.columns, WithChecks(cipher, data)), grid);
            std::vector<uint8_t> text;
            const int32_t status = cipher.Decode(grid, text);
            EXPECT_TRUE(status == 0 || status == 2) << status;
        }
    }
}

}  // namespace
