// QR Code Model 1 and Micro QR ciphers: structure tables, Micro QR symbols
// made by zint and qrencode, the published Model 1 sample, Model 1 symbols
// built here from the symbol structure, and Micro QR read from pages in region
// and whole-image mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bcr_types.h"
#include "decoder/detect/ImagePyramid.h"
#include "decoder/qr/CipherMicroQR.h"
#include "decoder/qr/CipherQRModel1.h"
#include "decoder/qr/CipherQRModel2.h"
#include "decoder/qr/QRTestEncoder.h"
#include "parvel.h"
#include "support/TestPages.h"
#include "tests/decoder/qr/Model1Sample.h"

namespace {

using Rows = std::vector<std::string>;

std::string AsString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

void GridFromRows(const Rows& rows, ModuleGrid& grid, int32_t magnitude = 60) {
    const int32_t h = static_cast<int32_t>(rows.size());
    const int32_t w = h ? static_cast<int32_t>(rows[0].size()) : 0;
    grid.SetSize(w, h);
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) grid.At(r, c) = rows[r][c] == '1' ? magnitude : -magnitude;
    }
}

// Turned t quarters counter-clockwise: result (r, c) is the module at (c, n-1-r).
Rows TurnRows(const Rows& rows, int32_t t) {
    Rows cur = rows;
    for (int32_t k = 0; k < t; ++k) {
        const size_t n = cur.size();
        Rows next(n, std::string(n, '0'));
        for (size_t r = 0; r < n; ++r) {
            for (size_t c = 0; c < n; ++c) next[r][c] = cur[c][n - 1 - r];
        }
        cur = next;
    }
    return cur;
}

// Format word: 5 data bits and their BCH(15,5) check bits (generator 0x537).
int32_t FormatWord(int32_t data) {
    int32_t v = data << 10;
    for (int32_t bit = 14; bit >= 10; --bit) {
        if (v & (1 << bit)) v ^= 0x537 << (bit - 10);
    }
    return (data << 10) | v;
}

// --- Structure tables ---------------------------------------------------------

// Codeword modules, and whether every module got a role.
int32_t CodewordModules(const bcrCCipherQR& cipher, bool* allAssigned) {
    int32_t count = 0;
    *allAssigned = true;
    for (int32_t role : cipher.layout) {
        if (role >= 10 && role < BCR_QR_CODEWORD_LIMIT) ++count;
        if (role == BCR_QR_UNASSIGNED) *allAssigned = false;
    }
    return count;
}

TEST(QRModel1Structure, TableFitsThePlacementOfEveryVersion) {
    bcrCCipherQRModel1 cipher;
    ASSERT_EQ(cipher.valid, 1);
    for (int32_t v = 1; v <= 14; ++v) {
        SCOPED_TRACE(v);
        const QRModel1Version& t = kQRModel1Versions[v - 1];
        ASSERT_EQ(t.version, v);
        const int32_t size = 17 + 4 * v;
        ASSERT_EQ(cipher.SetupVersion(size, size, 'H'), 0);
        EXPECT_EQ(cipher.version, v);
        bool allAssigned = false;
        // Codeword 1 has only its four low bits in the symbol, and the
        // placement has no leftover modules.
        EXPECT_EQ(CodewordModules(cipher, &allAssigned), 8 * t.totalCodewords - 4);
        EXPECT_TRUE(allAssigned);
        for (int32_t li = 0; li < 4; ++li) {
            const QRModel1Level& l = t.levels[li];
            const int32_t used = l.blocks * (l.dataPerBlock + l.ecPerBlock);
            // Blocks cover the symbol, leaving at most four codewords unused.
            EXPECT_LE(used, t.totalCodewords) << "LMQH"[li];
            EXPECT_GE(used, t.totalCodewords - 4) << "LMQH"[li];
            EXPECT_LE(l.dataPerBlock + l.ecPerBlock, 255);
            EXPECT_GE(l.ecPerBlock, 2);
            // Stronger levels never carry more data.
            if (li > 0) {
                const QRModel1Level& p = t.levels[li - 1];
                EXPECT_LT(l.blocks * l.dataPerBlock, p.blocks * p.dataPerBlock) << "LMQH"[li];
            }
        }
    }
}

TEST(QRMicroStructure, TableFitsThePlacementOfEveryVersionAndLevel) {
    bcrCCipherQRMicro cipher;
    ASSERT_EQ(cipher.valid, 1);
    const char* kLevels[4] = {"L", "LM", "LM", "LMQ"};
    for (int32_t v = 1; v <= 4; ++v) {
        const QRMicroVersion& t = kQRMicroVersions[v - 1];
        ASSERT_EQ(t.version, v);
        ASSERT_EQ(t.size, 9 + 2 * v);
        for (const char* l = "LMQH"; *l; ++l) {
            SCOPED_TRACE(std::string("M") + std::to_string(v) + *l);
            const bool exists = std::strchr(kLevels[v - 1], *l) != nullptr;
            const int32_t status = cipher.SetupVersion(t.size, t.size, *l);
            if (!exists) {
                EXPECT_EQ(status, -4);
                continue;
            }
            ASSERT_EQ(status, 0);
            const QRMicroLevel& lv = t.levels[QRLevelIndex(*l)];
            EXPECT_EQ(lv.dataCodewords + lv.ecCodewords, t.totalCodewords);
            EXPECT_EQ(cipher.dataCodewords, lv.dataCodewords);
            bool allAssigned = false;
            EXPECT_EQ(CodewordModules(cipher, &allAssigned),
                      8 * t.totalCodewords - (t.shortLastData ? 4 : 0));
            EXPECT_TRUE(allAssigned);
            // The symbol's data area is exactly its codeword modules.
            const int32_t functionModules = 8 * 8 + 2 * (t.size - 8) + 15;
            EXPECT_EQ(t.size * t.size - functionModules, CodewordModules(cipher, &allAssigned));
        }
    }
    // Model 2 sizes and even sizes are not Micro QR.
    for (int32_t size : {9, 12, 19, 21})
        EXPECT_EQ(cipher.SetupVersion(size, size, 'L'), -4) << size;
    EXPECT_EQ(cipher.SetupVersion(13, 15, 'L'), -4);
}

// --- Micro QR from other encoders ------------------------------------------------

struct MicroCase {
    std::string input;     // handed to the encoder
    std::string expected;  // decoded bytes (kanji as Shift JIS)
    int32_t minVersion;    // the first version with the modes it needs
    bool kanji;
};

const MicroCase kMicroCases[] = {
    {"31415", "31415", 1, false},
    {"MQR-7", "MQR-7", 2, false},
    {"Mq r", "Mq r", 3, false},
    {"\xE7\x82\xB9\xE8\x8C\x97", "\x93\x5F\xE4\xAA", 3, true},  // two kanji
    {"AB1234567x", "AB1234567x", 4, false},                     // mixed modes
};

struct MicroSymbol {
    std::string name;
    Rows rows;
    std::string text;
    int32_t version;
    char level;
};

std::vector<MicroSymbol> MakeMicroSymbols() {
    std::vector<MicroSymbol> out;
    const char* kLevels[4] = {"L", "LM", "LM", "LMQ"};
    for (int32_t v = 1; v <= 4; ++v) {
        for (const char* l = kLevels[v - 1]; *l; ++l) {
            for (const MicroCase& c : kMicroCases) {
                if (c.minVersion > v) continue;
                if (v == 2 && *l == 'M' && c.input.size() > 5) continue;
                const std::string tag = "M" + std::to_string(v) + *l + " " + c.expected;
                const int secure = static_cast<int>(std::strchr("LMQ", *l) - "LMQ") + 1;
                out.push_back({"zint " + tag,
                               bcrtest::ZintModules(97, c.input,
                                                    {"--vers=" + std::to_string(v),
                                                     "--secure=" + std::to_string(secure)}),
                               c.expected, v, *l});
                std::vector<std::string> args{"-M", "-v", std::to_string(v), "-l",
                                              std::string(1, *l)};
                if (c.kanji) args.push_back("-k");
                out.push_back({"qrencode " + tag,
                               bcrtest::QrencodeModules(c.kanji ? c.expected : c.input, args),
                               c.expected, v, *l});
            }
        }
    }
    return out;
}

const std::vector<MicroSymbol>& MicroSymbols() {
    static const std::vector<MicroSymbol> all = MakeMicroSymbols();
    return all;
}

TEST(QRMicroDecode, EveryVersionLevelAndModeFromBothEncodersInEachTurn) {
    ASSERT_FALSE(MicroSymbols().empty());
    for (const MicroSymbol& s : MicroSymbols()) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(s.rows.size(), static_cast<size_t>(9 + 2 * s.version)) << "encoder output";
        for (int32_t t = 0; t < 4; ++t) {
            SCOPED_TRACE(t);
            ModuleGrid grid;
            GridFromRows(TurnRows(s.rows, t), grid);
            bcrCCipherQRMicro cipher;
            ASSERT_EQ(cipher.valid, 1);
            std::vector<uint8_t> text;
            ASSERT_EQ(cipher.Decode(grid, text), 0);
            EXPECT_EQ(AsString(text), s.text);
            EXPECT_EQ(cipher.version, s.version);
            EXPECT_EQ(cipher.level, s.level);
            EXPECT_EQ(cipher.turns, (4 - t) % 4);
            EXPECT_EQ(cipher.variant, 3);
            EXPECT_EQ(cipher.errorsCorrected + cipher.erasuresCorrected, 0);
            EXPECT_EQ(cipher.appendFlag, 0);
            EXPECT_EQ(cipher.fnc1, 0);
        }
    }
}

// Value of codeword k as the clean symbol carries it (mask removed).
int32_t CodewordValue(const bcrCCipherQR& cipher, const Rows& rows, int32_t k) {
    int32_t value = 0;
    const int32_t n = static_cast<int32_t>(rows.size());
    for (int32_t i = 0; i < n * n; ++i) {
        const int32_t role = cipher.layout[static_cast<size_t>(i)];
        if (role < 10 || role >= BCR_QR_CODEWORD_LIMIT || role / 10 != k) continue;
        bool dark = rows[i / n][i % n] == '1';
        if (QRMaskBit(cipher.maskNumber, i / n, i % n)) dark = !dark;
        if (dark) value |= 1 << (role % 10);
    }
    return value;
}

// Modules of codeword k (1-based) in the cipher's layout for the symbol's level.
std::vector<int32_t> ModulesOf(const bcrCCipherQR& cipher, int32_t k) {
    std::vector<int32_t> cells;
    for (size_t i = 0; i < cipher.layout.size(); ++i) {
        const int32_t role = cipher.layout[i];
        if (role >= 10 && role < BCR_QR_CODEWORD_LIMIT && role / 10 == k)
            cells.push_back(static_cast<int32_t>(i));
    }
    return cells;
}

TEST(QRMicroDecode, CorrectsUpToTheMarginAndRefusesOneMore) {
    // Errors allowed: 2 x errors + 2 <= check codewords; erasures: + 2 <= check codewords.
    for (const MicroSymbol& s : MicroSymbols()) {
        if (s.name.rfind("zint", 0) != 0) continue;
        SCOPED_TRACE(s.name);
        bcrCCipherQRMicro layoutOf;
        ModuleGrid clean;
        GridFromRows(s.rows, clean);
        std::vector<uint8_t> text;
        ASSERT_EQ(layoutOf.Decode(clean, text), 0);
        const int32_t ec = layoutOf.ecPerBlock;
        for (const bool erase : {false, true}) {
            const int32_t capacity = erase ? ec - 2 : (ec - 2) / 2;
            for (int32_t damaged = capacity; damaged <= capacity + 1; ++damaged) {
                SCOPED_TRACE(std::string(erase ? "erasures " : "errors ") +
                             std::to_string(damaged));
                ModuleGrid grid;
                GridFromRows(s.rows, grid);
                // Spread the damage over data and check codewords. An erased
                // codeword whose value is 0 needs no correction and does not
                // count, so erasures go to non-zero codewords only.
                int32_t k = 0;
                for (int32_t d = 0; d < damaged; ++d) {
                    do {
                        k = k % layoutOf.totalCodewords + 1;
                    } while (erase && CodewordValue(layoutOf, s.rows, k) == 0);
                    for (int32_t cell : ModulesOf(layoutOf, k)) {
                        int32_t& value = grid.values[cell];
                        value = erase ? 0 : -value;
                    }
                }
                bcrCCipherQRMicro cipher;
                const int32_t status = cipher.Decode(grid, text);
                if (damaged > capacity) {
                    EXPECT_EQ(status, 2);
                    continue;
                }
                ASSERT_EQ(status, 0);
                EXPECT_EQ(AsString(text), s.text);
                EXPECT_EQ(erase ? cipher.erasuresCorrected : cipher.errorsCorrected, damaged);
            }
        }
    }
}

TEST(QRMicroDecode, FormatThatDisagreesWithTheSizeIsRefused) {
    // An M4 symbol whose format names symbol number 3 (an M3 symbol) and an
    // M1 symbol that names M2; then the same symbols with their own number
    // rewritten to prove the rewrite itself is sound.
    struct Case {
        int32_t version;
        char level;
        int32_t symbolNumber;
        int32_t expected;
    };
    const Case cases[] = {
        {4, 'L', 3, 2}, {4, 'L', 5, 0}, {1, 'L', 1, 2}, {1, 'L', 0, 0}, {3, 'M', 6, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.symbolNumber);
        const int secure = static_cast<int>(std::strchr("LMQ", k.level) - "LMQ") + 1;
        const Rows rows = bcrtest::ZintModules(
            97, "12",
            {"--vers=" + std::to_string(k.version), "--secure=" + std::to_string(secure)});
        ASSERT_FALSE(rows.empty());
        ModuleGrid grid;
        GridFromRows(rows, grid);
        bcrCCipherQRMicro cipher;
        std::vector<uint8_t> text;
        ASSERT_EQ(cipher.Decode(grid, text), 0);
        const int32_t maskBits = (cipher.maskNumber == 1) ? 0
                                 : cipher.maskNumber == 4 ? 1
                                 : cipher.maskNumber == 6 ? 2
                                                          : 3;
        const int32_t word = FormatWord((k.symbolNumber << 2) | maskBits) ^ 0x4445;
        for (int32_t bit = 0; bit < 15; ++bit) {
            grid.At(cipher.formatRow[0][bit], cipher.formatColumn[0][bit]) =
                (word >> bit) & 1 ? 60 : -60;
        }
        bcrCCipherQRMicro again;
        EXPECT_EQ(again.Decode(grid, text), k.expected);
    }
}

TEST(QRMicroDecode, OtherModelsAndShapesAreRefused) {
    // A Model 2 version 1 symbol has no Micro QR size; Micro QR symbols fail the
    // Model 1 and Model 2 size checks.
    const Rows qr = bcrtest::ZintModules(58, "HELLO", {"--vers=1"});
    ASSERT_EQ(qr.size(), 21u);
    ModuleGrid grid;
    GridFromRows(qr, grid);
    std::vector<uint8_t> text;
    EXPECT_EQ(bcrCCipherQRMicro().Decode(grid, text), 2);
    for (const MicroSymbol& s : MicroSymbols()) {
        GridFromRows(s.rows, grid);
        EXPECT_EQ(bcrCCipherQRModel1().Decode(grid, text), 2) << s.name;
        EXPECT_EQ(bcrCCipherQRModel2().Decode(grid, text), 2) << s.name;
    }
    // A Micro QR symbol cut to a non-square grid.
    Rows cut = MicroSymbols().back().rows;
    cut.pop_back();
    GridFromRows(cut, grid);
    EXPECT_EQ(bcrCCipherQRMicro().Decode(grid, text), 2);
}

// --- Model 1 ------------------------------------------------------------------------

TEST(QRModel1Decode, PublishedSampleInEachTurn) {
    for (int32_t t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        ModuleGrid grid;
        GridFromRows(TurnRows(kQRModel1Sample, t), grid);
        bcrCCipherQRModel1 cipher;
        ASSERT_EQ(cipher.valid, 1);
        std::vector<uint8_t> text;
        ASSERT_EQ(cipher.Decode(grid, text), 0);
        EXPECT_EQ(AsString(text), "QR Code Model 1 ");
        EXPECT_EQ(cipher.level, 'M');
        EXPECT_EQ(cipher.maskNumber, 5);
        EXPECT_EQ(cipher.version, 2);
        EXPECT_EQ(cipher.turns, (4 - t) % 4);
        EXPECT_EQ(cipher.variant, 1);
        EXPECT_EQ(cipher.rows, 25);
        // Neither other model takes it.
        EXPECT_EQ(bcrCCipherQRModel2().Decode(grid, text), 2);
        EXPECT_EQ(bcrCCipherQRMicro().Decode(grid, text), 2);
    }
}

TEST(QRModel1Decode, Model2SymbolsFailTheModel1FormatCheck) {
    for (int v : {1, 2, 3, 7}) {
        SCOPED_TRACE(v);
        const Rows rows = bcrtest::ZintModules(58, "MODEL 2", {"--vers=" + std::to_string(v)});
        ASSERT_EQ(rows.size(), static_cast<size_t>(17 + 4 * v));
        ModuleGrid grid;
        GridFromRows(rows, grid);
        std::vector<uint8_t> text;
        EXPECT_EQ(bcrCCipherQRModel1().Decode(grid, text), 2);
        ASSERT_EQ(bcrCCipherQRModel2().Decode(grid, text), 0);
        EXPECT_EQ(AsString(text), "MODEL 2");
    }
}

// A small Model 1 encoder built from the symbol structure: byte-mode data,
// Reed-Solomon check codewords over GF(256)/0x11D with roots 2^0.., blocks in
// sequence, the mask applied to codeword modules, both format copies.
struct GF256 {
    int exp[512], log[256];
    GF256() {
        int x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = x;
            log[x] = i;
            x <<= 1;
            if (x & 0x100) x ^= 0x11D;
        }
        for (int i = 255; i < 512; ++i) exp[i] = exp[i - 255];
    }
    int Mul(int a, int b) const { return a && b ? exp[log[a] + log[b]] : 0; }
};

std::vector<int> CheckCodewords(const std::vector<int>& data, int ec) {
    static const GF256 gf;
    std::vector<int> g{1};  // generator: product of (x - 2^i), i = 0..ec-1
    for (int i = 0; i < ec; ++i) {
        std::vector<int> next(g.size() + 1, 0);
        for (size_t j = 0; j < g.size(); ++j) {
            next[j] ^= g[j];
            next[j + 1] ^= gf.Mul(g[j], gf.exp[i]);
        }
        g = next;
    }
    std::vector<int> rem(static_cast<size_t>(ec), 0);
    for (int d : data) {
        const int f = d ^ rem[0];
        rem.erase(rem.begin());
        rem.push_back(0);
        for (int j = 0; j < ec; ++j) rem[j] ^= gf.Mul(f, g[j + 1]);
    }
    return rem;
}

Rows EncodeModel1(int version, char level, int mask, const std::string& text) {
    bcrCCipherQRModel1 layout;
    const int n = 17 + 4 * version;
    if (layout.SetupVersion(n, n, level) != 0) return {};
    const QRModel1Level& l = kQRModel1Versions[version - 1].levels[QRLevelIndex(level)];
    // Bit stream after the four absent high bits of codeword 1: byte mode,
    // count, the bytes, terminator; then pad codewords.
    std::vector<int> bits(4, 0);
    auto put = [&](int value, int width) {
        for (int b = width - 1; b >= 0; --b) bits.push_back((value >> b) & 1);
    };
    put(4, 4);
    put(static_cast<int>(text.size()), version <= 9 ? 8 : 16);
    for (unsigned char ch : text) put(ch, 8);
    put(0, 4);
    while (bits.size() % 8) bits.push_back(0);
    std::vector<int> data;
    for (size_t i = 0; i < bits.size(); i += 8) {
        int v = 0;
        for (int b = 0; b < 8; ++b) v = (v << 1) | bits[i + b];
        data.push_back(v);
    }
    const int dataTotal = l.blocks * l.dataPerBlock;
    if (static_cast<int>(data.size()) > dataTotal) return {};
    for (int pad = 0; static_cast<int>(data.size()) < dataTotal; ++pad)
        data.push_back(pad % 2 ? 0x11 : 0xEC);
    std::vector<int> stream = data;
    for (int b = 0; b < l.blocks; ++b) {
        const std::vector<int> block(data.begin() + b * l.dataPerBlock,
                                     data.begin() + (b + 1) * l.dataPerBlock);
        const std::vector<int> check = CheckCodewords(block, l.ecPerBlock);
        stream.insert(stream.end(), check.begin(), check.end());
    }
    stream.resize(static_cast<size_t>(layout.totalCodewords), 0);  // unused codewords

    Rows rows(static_cast<size_t>(n), std::string(static_cast<size_t>(n), '0'));
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const int role = layout.layout[static_cast<size_t>(r * n + c)];
            bool dark = role == BCR_QR_FIXED_DARK;
            if (role >= 10 && role < BCR_QR_CODEWORD_LIMIT) {
                dark = ((stream[static_cast<size_t>(role / 10 - 1)] >> (role % 10)) & 1) != 0;
                if (QRMaskBit(mask, r, c)) dark = !dark;
            }
            rows[r][c] = dark ? '1' : '0';
        }
    }
    static const int kLevelBits[4] = {1, 0, 3, 2};  // L, M, Q, H
    const int word = FormatWord((kLevelBits[QRLevelIndex(level)] << 3) | mask) ^ 0x2825;
    for (int copy = 0; copy < 2; ++copy) {
        for (int bit = 0; bit < 15; ++bit) {
            rows[layout.formatRow[copy][bit]][layout.formatColumn[copy][bit]] =
                (word >> bit) & 1 ? '1' : '0';
        }
    }
    return rows;
}

TEST(QRModel1Decode, SymbolsBuiltFromTheStructure) {
    struct Case {
        int version;
        char level;
        int mask;
        std::string text;
    };
    const Case cases[] = {
        {2, 'M', 5, "QR Code Model 1 "},  // the published sample's content
        {1, 'L', 0, "Model 1"},
        {5, 'H', 3, "two blocks of 23 data codewords"},
        {7, 'H', 6, "3 blocks, 2 codewords left unused at the end"},
        {10, 'Q', 2, "version 10: sixteen-bit byte count"},
        {14, 'H', 7, "the largest Model 1 symbol, 73 x 73"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.version);
        const Rows rows = EncodeModel1(k.version, k.level, k.mask, k.text);
        ASSERT_FALSE(rows.empty());
        if (k.version == 2) {
            EXPECT_EQ(rows, kQRModel1Sample);  // the encoder and the layout reproduce the sample
        }
        for (int32_t t : {0, 3}) {
            ModuleGrid grid;
            GridFromRows(TurnRows(rows, t), grid);
            bcrCCipherQRModel1 cipher;
            std::vector<uint8_t> text;
            ASSERT_EQ(cipher.Decode(grid, text), 0) << t;
            EXPECT_EQ(AsString(text), k.text);
            EXPECT_EQ(cipher.level, k.level);
            EXPECT_EQ(cipher.blockCount,
                      kQRModel1Versions[k.version - 1].levels[QRLevelIndex(k.level)].blocks);
        }
    }
}

TEST(QRModel1Decode, NonInterleavedBlocksCorrectIndependently) {
    // Version 7-H: three blocks of 24 + 46 and two unused codewords at the
    // end. Each block takes 22 errors at the margin (2 x 22 + 2 = 46); a 23rd
    // in one block is refused. The unused codewords are never read.
    const Rows rows = EncodeModel1(7, 'H', 1, "three separate blocks");
    ASSERT_FALSE(rows.empty());
    bcrCCipherQRModel1 layoutOf;
    ASSERT_EQ(layoutOf.SetupVersion(45, 45, 'H'), 0);
    for (const int32_t extra : {0, 1}) {
        ModuleGrid grid;
        GridFromRows(rows, grid);
        for (int32_t k : {211, 212}) {
            for (int32_t cell : ModulesOf(layoutOf, k)) grid.values[cell] = -grid.values[cell];
        }
        for (int32_t b = 0; b < 3; ++b) {
            // Block b: data codewords 24b+1..24b+24, check codewords 72+46b+1...
            const int32_t count = 22 + (b == 1 ? extra : 0);
            for (int32_t e = 0; e < count; ++e) {
                const int32_t k = e < 12 ? 24 * b + 1 + e * 2 : 72 + 46 * b + 1 + (e - 12) * 3;
                for (int32_t cell : ModulesOf(layoutOf, k)) grid.values[cell] = -grid.values[cell];
            }
        }
        bcrCCipherQRModel1 cipher;
        std::vector<uint8_t> text;
        const int32_t status = cipher.Decode(grid, text);
        if (extra) {
            EXPECT_EQ(status, 2);
        } else {
            ASSERT_EQ(status, 0);
            EXPECT_EQ(AsString(text), "three separate blocks");
            EXPECT_EQ(cipher.errorsCorrected, 66);
        }
    }
}

// --- Whole pages ----------------------------------------------------------------------

struct PageCase {
    int version;
    char level;
    std::string text;
    double module;
    double angle;
    bool inverse;
};

const PageCase kPageCases[] = {
    {1, 'L', "12345", 8, 0, false},          {1, 'L', "908", 6, 30, true},
    {2, 'L', "MICRO", 5, 0, false},          {2, 'M', "AB12", 4, 90, false},
    {3, 'M', "Mq r", 4, 17, false},          {3, 'L', "page 3", 3, 0, true},
    {4, 'L', "Micro QR page", 3, 45, false}, {4, 'Q', "M4Q", 6, 200, true},
    {4, 'M', "ABCDEF1234", 8, 300, false},   {2, 'L', "42", 3, 0, false},
    {4, 'L', "Micro QR 7px", 7, 0, false},   {3, 'L', "12345678", 5, 135, true},
};

struct PagePlaced {
    bcrtest::Page page;
    bcrtest::Quad quad;
};

PagePlaced Place(const PageCase& k) {
    PagePlaced out;
    const int secure = static_cast<int>(std::strchr("LMQ", k.level) - "LMQ") + 1;
    const Rows rows = bcrtest::ZintModules(
        97, k.text, {"--vers=" + std::to_string(k.version), "--secure=" + std::to_string(secure)});
    if (rows.empty()) return out;
    out.page = bcrtest::BlankPage(400, 300);
    bcrtest::Placement where;
    where.cx = 190.4;
    where.cy = 140.7;
    where.moduleSize = k.module;
    where.angleDeg = k.angle;
    where.lightOnDark = k.inverse;
    where.quietZone = 2;
    out.quad = bcrtest::DrawModules(out.page, rows, where);
    return out;
}

void ExpectMicroRecord(int32_t status, const bcrDecodedInfo* list, int32_t count,
                       const PageCase& k) {
    ASSERT_EQ(status, BCR_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].symbology, BCR_SYM_QR);
    EXPECT_EQ(list[0].variant, 3);
    EXPECT_EQ(std::string(list[0].text, static_cast<size_t>(list[0].textLength)), k.text);
    EXPECT_EQ(list[0].symbolInfo[2], 9 + 2 * k.version);
    EXPECT_EQ(list[0].appendFlag, 0);
    EXPECT_EQ(list[0].fnc1Mode, 0);
}

const int32_t kQRCode[1] = {BCR_SYM_QR};

TEST(QRMicroPage, ReadInRegionMode) {
    // The region as detection would hand it: the symbol's quadrilateral with a
    // few pixels of margin.
    for (const PageCase& k : kPageCases) {
        SCOPED_TRACE(k.text + " module " + std::to_string(k.module) + " angle " +
                     std::to_string(k.angle));
        PagePlaced placed = Place(k);
        ASSERT_FALSE(placed.page.pixels.empty());
        bcrCImagePyramid pyramid;
        ASSERT_EQ(pyramid.Build(placed.page.pixels.data(), placed.page.width, placed.page.height,
                                placed.page.width, 0, 0, 0, 0),
                  0);
        bcrDetectedInfo region{};
        const bcrtest::Point centre = placed.quad.Centre();
        for (int i = 0; i < 4; ++i) {
            const double dx = placed.quad.p[i].x - centre.x, dy = placed.quad.p[i].y - centre.y;
            const double l = std::hypot(dx, dy);
            region.corner[i] = {static_cast<int32_t>(std::lround(placed.quad.p[i].x + 5 * dx / l)),
                                static_cast<int32_t>(std::lround(placed.quad.p[i].y + 5 * dy / l))};
        }
        region.kind = 'M';
        region.level = 0;
        bcrDecodedInfo* list = nullptr;
        int32_t count = 0;
        const int32_t status =
            bcrDecodeSymbols(placed.page.pixels.data(), placed.page.width, placed.page.height,
                             placed.page.width, kQRCode, 1, region, 0, &list, &count, &pyramid);
        ExpectMicroRecord(status, list, count, k);
        bcrDeleteDecodedInfoList(list, count);
    }
}

// Whole-image mode: the page is searched by the detection passes (levels 4 to
// 1, 40-pixel tiles), which find a Micro QR symbol only when it covers enough
// tiles of level 1 (half resolution) with two clear edge directions. Symbols
// of 11 to 17 modules at 3 to 5 pixels per module, and many at 30 degrees, are
// too small for that and are listed as not detected: for them the call must
// still never return anything but the right text or nothing. A region that
// is found is read (the same symbols all decode in region mode above).
TEST(QRMicroPage, ReadFromWholePages) {
    struct WholeCase {
        PageCase symbol;
        bool detected;
    };
    const WholeCase cases[] = {
        {{1, 'L', "12345", 7, 0, true}, true},
        {{2, 'M', "AB12", 6, 90, true}, true},
        {{3, 'M', "Mq r", 6, 0, false}, true},
        {{3, 'L', "page 3", 10, 30, true}, true},
        {{3, 'L', "12345678", 8, 180, false}, true},
        {{4, 'L', "Micro QR page", 4, 0, true}, true},
        {{4, 'Q', "M4Q", 6, 200, true}, true},
        {{4, 'M', "ABCDEF1234", 9, 30, true}, true},
        {{4, 'L', "Micro QR 7px", 7, 0, false}, true},
        // Not detected: too few level-1 tiles.
        {{1, 'L', "12345", 3, 0, false}, false},
        {{2, 'L', "MICRO", 4, 0, false}, false},
        {{3, 'M', "Mq r", 5, 30, false}, false},
        {{4, 'L', "Micro QR page", 3, 45, false}, false},
        {{1, 'L', "908", 8, 30, false}, false},
        // Missed or found depending on the content and the position against
        // the tile grid.
        {{1, 'L', "908", 10, 30, true}, false},
        {{2, 'L', "MICRO", 8, 0, false}, false},
    };
    for (const WholeCase& w : cases) {
        const PageCase& k = w.symbol;
        SCOPED_TRACE(k.text + " module " + std::to_string(k.module) + " angle " +
                     std::to_string(k.angle));
        PagePlaced placed = Place(k);
        ASSERT_FALSE(placed.page.pixels.empty());
        const bcrDetectedInfo whole{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 'M', 0};
        bcrDecodedInfo* list = nullptr;
        int32_t count = 0;
        const int32_t status =
            bcrDecodeSymbols(placed.page.pixels.data(), placed.page.width, placed.page.height,
                             placed.page.width, kQRCode, 1, whole, 0, &list, &count, nullptr);
        if (w.detected || status == BCR_OK) {
            ExpectMicroRecord(status, list, count, k);
        } else {
            EXPECT_EQ(status, BCR_NOT_FOUND);
        }
        bcrDeleteDecodedInfoList(list, count);
    }
}

}  // namespace
