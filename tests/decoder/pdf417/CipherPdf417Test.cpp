// The PDF417 tables and the PDF417 cipher: codewords of zint symbols through
// the compaction modes, error and erasure correction, and the encoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "decoder/pdf417/CipherPDF417.h"
#include "decoder/pdf417/Pdf417Tables.h"
#include "tests/decoder/pdf417/Pdf417TestUtil.h"

namespace {

using pdftest::Text;
using pdftest::ToMatrix;
using pdftest::ZintRows;

// Raw bytes as zint escapes (used with --binary --esc).
std::string Esc(const std::string& raw) {
    // Printable ASCII other than backslash passes through. Every other byte, backslash included,
    // becomes a \xHH escape that zint reads back under --esc; 0xE9 becomes the four characters
    // \xE9.
    std::string out;
    char buf[8];
    for (unsigned char ch : raw) {
        if (ch >= 0x20 && ch < 0x7F && ch != '\\') {
            out += char(ch);
        } else {
            std::snprintf(buf, sizeof buf, "\\x%02X", ch);
            out += buf;
        }
    }
    return out;
}
const std::vector<std::string> kBinary = {"--binary", "--esc"};

// Eight 4-bit element widths are packed with the first in the top nibble: 0x31111136 gives 3, 1,
// 1, 1, 1, 1, 3, 6 for i = 0..7.
int32_t Digit(uint32_t packed, int32_t i) { return int32_t(packed >> (28 - 4 * i)) & 15; }

// Every entry of table k must hold eight elements of 1 to 6 modules summing to 17. It must also
// fall in cluster 3k and be found again by bcrPdf417LookupWidths in that cluster only.
TEST(Pdf417Tables, PatternsFollowTheStructuralRules) {
    std::set<uint32_t> all;
    for (int32_t k = 0; k < 3; ++k) {
        for (int32_t v = 0; v < 929; ++v) {
            const uint32_t p = kPdf417Widths[k][v];
            int32_t sum = 0;
            for (int32_t i = 0; i < 8; ++i) {
                ASSERT_GE(Digit(p, i), 1) << k << " " << v;
                ASSERT_LE(Digit(p, i), 6) << k << " " << v;
                sum += Digit(p, i);
            }
            EXPECT_EQ(sum, 17) << k << " " << v;
            // For 0x51111125 this is (5 - 1 + 1 - 2 + 9) % 9 = 3, cluster 3. With 17 modules in
            // all, the alternating sum cannot fall below -9, so adding 9 keeps % from seeing a
            // negative value.
            const int32_t cluster = (Digit(p, 0) - Digit(p, 2) + Digit(p, 4) - Digit(p, 6) + 9) % 9;
            EXPECT_EQ(cluster, 3 * k) << v;
            all.insert(p);
            // The distance table belongs to the same pattern.
            const uint32_t d = kPdf417Distances[k][v];
            // Distances hold the seven sums of neighbouring widths, the first in bits 24..27:
            // 0x31111136 gives 4, 2, 2, 2, 2, 4, 9.
            for (int32_t i = 0; i < 7; ++i)
                EXPECT_EQ(int32_t(d >> (24 - 4 * i)) & 15, Digit(p, i) + Digit(p, i + 1));
            EXPECT_EQ(bcrPdf417LookupWidths(3 * k, p), v);
        }
    }
    // 3 x 929 distinct values means no pattern repeats within a cluster or across the three.
    EXPECT_EQ(all.size(), 3u * 929u);
    // Published first entries of the standard's table.
    EXPECT_EQ(kPdf417Widths[0][0], 0x31111136u);
    EXPECT_EQ(kPdf417Widths[1][0], 0x51111125u);
    EXPECT_EQ(kPdf417Widths[2][0], 0x21111155u);
    // A pattern looked up in a cluster other than its own is not found.
    EXPECT_EQ(bcrPdf417LookupWidths(1, 0x31111136u), -1);
    EXPECT_EQ(bcrPdf417LookupWidths(0, 0x51111125u), -1);
}

TEST(Pdf417Tables, TextSubModes) {
    const std::string alpha(reinterpret_cast<const char*>(kPdf417Alpha), 27);
    EXPECT_EQ(alpha, "ABCDEFGHIJKLMNOPQRSTUVWXYZ ");
    const std::string lower(reinterpret_cast<const char*>(kPdf417Lower), 27);
    EXPECT_EQ(lower, "abcdefghijklmnopqrstuvwxyz ");
    const std::string mixed(reinterpret_cast<const char*>(kPdf417Mixed), 25);
    EXPECT_EQ(mixed, "0123456789&\r\t,:#-.$/+%*=^");
    const std::string punct(reinterpret_cast<const char*>(kPdf417Punctuation), 29);
    EXPECT_EQ(punct, ";<>@[\\]_`~!\r\t,:\n-.$/\"|*()?{}'");
    // Past the printable entries the tables hold 0, except the mixed table's space at 26.
    for (const uint8_t* t : {kPdf417Alpha, kPdf417Lower})
        for (int i = 27; i < 30; ++i) EXPECT_EQ(t[i], 0);
    EXPECT_EQ(kPdf417Mixed[25], 0);
    EXPECT_EQ(kPdf417Mixed[26], ' ');
    EXPECT_EQ(kPdf417Punctuation[29], 0);
}

struct ZintCase {
    const char* name;
    std::string data;
    std::vector<std::string> args;
    std::string expected;  // empty: the data itself
};

// Symbols made by zint, read through the cluster tables and decoded.
TEST(Pdf417Cipher, DecodesZintSymbols) {
    // Deterministic digits 0, 7, 4, 2, ...; the full 130 run past the 44 digits that one numeric
    // group holds.
    std::string digits;
    for (int i = 0; i < 130; ++i) digits += char('0' + (i * 7 + i / 3) % 10);
    std::string bytes13;
    // All 13 bytes lie between 0x80 and 0xEC, so Esc escapes each of them.
    for (int i = 0; i < 13; ++i) bytes13 += char(0x80 + i * 9);
    // 748 bytes: 124 groups of six and a tail of four single bytes.
    std::string bytes748;
    // A linear congruential sequence that keeps the top byte of each state.
    for (uint32_t i = 0, x = 7; i < 748; ++i)
        bytes748 += char((x = x * 1103515245u + 12345u) >> 24);
    // The cases cover each text sub-mode and its shifts, numeric runs, byte runs around the
    // six-byte group size, a structured-append macro block, NUL bytes, and extreme column counts
    // and error levels.
    const std::vector<ZintCase> cases = {
        {"upper", "HELLO WORLD", {}, ""},
        {"lower and shifts", "hello World and More", {}, ""},
        {"mixed", "Abc 123-45.6/7+8%9*=^&#$:,", {}, ""},
        {"punctuation", "x;<>@[\\]_`~!\"|()?{}'", {}, ""},
        {"control", "Line1\r\nLine2\tEnd", {}, ""},
        {"numeric 13", "1234567890123", {}, ""},
        {"numeric 44", digits.substr(0, 44), {}, ""},
        {"numeric 130", digits, {}, ""},
        {"mixed modes", "PART-" + digits.substr(0, 30) + " qty 5 ok", {}, ""},
        {"bytes 1", Esc("\xE9"), kBinary, "\xE9"},
        {"bytes 5", Esc("\xC0\xC1\xC2\xC3\xC4"), kBinary, "\xC0\xC1\xC2\xC3\xC4"},
        {"bytes 6", Esc("\xC0\xC1\xC2\xC3\xC4\xC5"), kBinary, "\xC0\xC1\xC2\xC3\xC4\xC5"},
        {"bytes 12", Esc(bytes13.substr(0, 12)), kBinary, bytes13.substr(0, 12)},
        {"bytes 13", Esc(bytes13), kBinary, bytes13},
        {"text with byte",
         Esc("ab\xE9"
             "cd"),
         kBinary,
         "ab\xE9"
         "cd"},
        {"bytes 748", Esc(bytes748), kBinary, bytes748},
        {"bytes 748 macro", Esc(bytes748), {"--binary", "--esc", "--structapp=1,2,4711"}, bytes748},
        {"zero bytes", Esc(std::string("A\0\1B", 4)), kBinary, std::string("A\0\1B", 4)},
        {"2 columns level 0", "Level zero", {"--cols=2", "--secure=0"}, ""},
        {"7 columns level 5", "Seven columns here", {"--cols=7", "--secure=5"}, ""},
        {"30 columns", "wide", {"--cols=30"}, ""},
    };
    for (const ZintCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = ZintRows(c.data, c.args);
        ASSERT_FALSE(rows.empty());
        bcrCCipherPDF417 cipher;
        std::vector<uint8_t> text;
        // DecodeRows takes zint's element rows as they are, and an undamaged symbol must decode
        // with no corrections.
        ASSERT_EQ(cipher.DecodeRows(rows, text), 0);
        EXPECT_EQ(Text(text), c.expected.empty() ? c.data : c.expected);
        EXPECT_EQ(cipher.errorsCorrected, 0);
        EXPECT_EQ(cipher.erasuresFilled, 0);
    }
}

TEST(Pdf417Cipher, ByteModeFlag) {
    bcrCCipherPDF417 cipher;
    std::vector<uint8_t> text;
    // The same cipher is reused, so the second call shows that byteModeSeen is cleared for each
    // decode.
    ASSERT_EQ(cipher.DecodeRows(ZintRows(Esc("\xC0\xC1\xC2"), kBinary), text), 0);
    EXPECT_TRUE(cipher.byteModeSeen);
    ASSERT_EQ(cipher.DecodeRows(ZintRows("ABC", {}), text), 0);
    EXPECT_FALSE(cipher.byteModeSeen);
}

// Damage within and beyond the correction capacity of a level-3 symbol
// (16 check codewords; two are always kept in reserve).
TEST(Pdf417Cipher, ErrorsAndErasures) {
    // Each erasure uses one and each error two of the 14 usable check codewords. So 14 erasures
    // pass and 15 fail, and 7 errors pass and 8 fail. Mixed, 4 + 2*5 = 14 passes, 5 + 2*5 = 15
    // fails and 2 + 2*6 = 14 passes.
    const std::string data = "Damaged symbols are corrected up to the margin";
    const auto rows = ZintRows(data, {"--cols=4", "--secure=3"});
    ASSERT_FALSE(rows.empty());
    const bcrCCodewordMatrix clean = ToMatrix(rows);
    struct Case {
        int erasures, errors;
        bool ok;
    } cases[] = {{0, 0, true},   {14, 0, true}, {15, 0, false}, {16, 0, false},
                 {17, 0, false}, {0, 7, true},  {0, 8, false},  {4, 5, true},
                 {5, 5, false},  {2, 6, true},  {0, 1, true},   {1, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.erasures << " erasures, " << c.errors << " errors");
        bcrCCodewordMatrix m = clean;
        // k runs from 1 to columns - 2, so neither the first nor the last matrix column is ever
        // damaged.
        const int32_t cols = m.columns - 2;
        // Damage spread over the data area, never the length descriptor.
        int32_t cell = 1;
        auto next = [&](int32_t& r, int32_t& k) {
            // The cell index steps by 7 round the data cells. Index 0 is row 0's first data cell,
            // which holds the length descriptor, so it is turned into 1.
            cell = (cell + 7) % (m.rows * cols);
            if (cell == 0) cell = 1;
            r = cell / cols;
            k = cell % cols + 1;
        };
        for (int i = 0; i < c.erasures; ++i) {
            int32_t r, k;
            next(r, k);
            m.At(r, k) = BCR_PDF417_UNREAD;
        }
        for (int i = 0; i < c.errors; ++i) {
            int32_t r, k;
            next(r, k);
            // Adding 100 + i modulo 929 always yields a different codeword value, so the cell
            // holds a wrong value rather than an erasure.
            m.At(r, k) = (m.At(r, k) + 100 + i) % 929;
        }
        bcrCCipherPDF417 cipher;
        std::vector<uint8_t> text;
        const int32_t st = cipher.DecodeMatrix(m, text);
        if (c.ok) {
            ASSERT_EQ(st, 0);
            EXPECT_EQ(Text(text), data);
            EXPECT_EQ(cipher.erasuresFilled, c.erasures);
            EXPECT_EQ(cipher.errorsCorrected, c.errors);
        } else {
            // Failure reports 2 and must leave text empty.
            EXPECT_EQ(st, 2);
            EXPECT_TRUE(text.empty());
        }
    }
}

// A damaged length descriptor is replaced by the value the shape implies.
TEST(Pdf417Cipher, LengthDescriptorFromTheShape) {
    const auto rows = ZintRows("descriptor", {"--cols=3", "--secure=2"});
    bcrCCodewordMatrix m = ToMatrix(rows);
    // An unread cell, a wrong value and 0 each decode without a single counted erasure or error.
    for (int32_t v : {BCR_PDF417_UNREAD, 5, 0}) {
        m.At(0, 1) = v;
        bcrCCipherPDF417 cipher;
        std::vector<uint8_t> text;
        ASSERT_EQ(cipher.DecodeMatrix(m, text), 0) << v;
        EXPECT_EQ(Text(text), "descriptor");
        EXPECT_EQ(cipher.erasuresFilled + cipher.errorsCorrected, 0);
    }
}

// With a row-1 indicator of 0 (level 0, rows = 3k + 1) the check count
// comes from the length descriptor.
TEST(Pdf417Cipher, CheckCountFromTheLengthDescriptor) {
    const auto rows = ZintRows("AB", {"--rows=4", "--secure=0"});
    bcrCCodewordMatrix m = ToMatrix(rows);
    ASSERT_EQ(m.rows, 4);
    ASSERT_EQ(m.At(1, 0), 0);
    bcrCCipherPDF417 cipher;
    std::vector<uint8_t> text;
    ASSERT_EQ(cipher.DecodeMatrix(m, text), 0);
    EXPECT_EQ(Text(text), "AB");
    // Once the descriptor is unread, or set to 927, decoding fails with 2.
    m.At(0, 1) = BCR_PDF417_UNREAD;  // nothing left to size the code
    EXPECT_EQ(cipher.DecodeMatrix(m, text), 2);
    m.At(0, 1) = 927;
    EXPECT_EQ(cipher.DecodeMatrix(m, text), 2);
}

TEST(Pdf417Cipher, RejectsBadShapes) {
    bcrCCipherPDF417 cipher;
    std::vector<uint8_t> text;
    auto rows = ZintRows("shape", {"--cols=2"});
    // Each malformed shape fails with 2: a row one element short, fewer than three rows, no rows,
    // 91 rows, 33 matrix columns (31 between the two outer ones), and 90 x 11 = 990 data cells.
    ASSERT_GE(rows.size(), 3u);
    auto shortRow = rows;
    shortRow[1].pop_back();
    EXPECT_EQ(cipher.DecodeRows(shortRow, text), 2);
    auto twoRows = rows;
    twoRows.resize(2);
    EXPECT_EQ(cipher.DecodeRows(twoRows, text), 2);
    EXPECT_EQ(cipher.DecodeRows({}, text), 2);
    bcrCCodewordMatrix m;
    m.Resize(91, 3);
    EXPECT_EQ(cipher.DecodeMatrix(m, text), 2);
    m.Resize(30, 33);
    EXPECT_EQ(cipher.DecodeMatrix(m, text), 2);
    m.Resize(90, 13);  // 990 data cells
    EXPECT_EQ(cipher.DecodeMatrix(m, text), 2);
    // An element of 7 modules is no codeword: the cell becomes an erasure.
    auto wide = rows;
    wide[2][17] = 7;
    // The symbol decodes anyway, with the bad cell counted as one filled erasure.
    ASSERT_EQ(cipher.DecodeRows(wide, text), 0);
    EXPECT_EQ(Text(text), "shape");
    EXPECT_EQ(cipher.erasuresFilled, 1);
}

// Codeword sequences of the compaction modes (length descriptor first).
TEST(Pdf417Cipher, DataDecoding) {
    // The group carries a leading 1 ahead of its 44 digits, so the expected text is n44 without
    // its first character. The case {902, 5} shows that a group without it fails.
    std::string n44 = "1";
    for (int i = 0; i < 44; ++i) n44 += char('0' + (i * 3) % 10);
    // The base-900 digits of n44 (1 followed by 44 digits) as 15 codewords.
    std::vector<int32_t> group;
    {
        // Repeated long division of the decimal digits by 900, each remainder put in front. For
        // 1234 the first pass gives quotient 1 and remainder 334, the next gives 0 and remainder
        // 1, so the group is 1, 334.
        std::vector<int> dec;
        for (char ch : n44) dec.push_back(ch - '0');
        while (!(dec.size() == 1 && dec[0] == 0) && !dec.empty()) {
            std::vector<int> q;
            int rem = 0;
            for (int d : dec) {
                rem = rem * 10 + d;
                if (!q.empty() || rem / 900) q.push_back(rem / 900);
                rem %= 900;
            }
            group.insert(group.begin(), rem);
            dec = q.empty() ? std::vector<int>{0} : q;
        }
    }
    ASSERT_EQ(group.size(), 15u);
    struct Case {
        const char* name;
        std::vector<int32_t> body;
        int32_t status;
        std::string text;
        std::vector<bcrEciMark> eci = {};  // designators and their text offsets
    };
    // 902 latches numeric compaction ahead of the 15-codeword group.
    std::vector<int32_t> numeric = {902};
    numeric.insert(numeric.end(), group.begin(), group.end());
    // Text codewords pack two values as 30 * first + second. In "lower shift alpha", 27 is A and
    // then a lower latch, 1 * 30 + 27 is b and then a one-character alpha shift, and 2 * 30 + 3
    // gives C and d.
    const std::vector<Case> cases = {
        {"A B", {1}, 0, "AB"},
        {"alpha latch lower", {7 * 30 + 27, 0 * 30 + 1}, 0, "Hab"},
        {"lower shift alpha", {27, 1 * 30 + 27, 2 * 30 + 3}, 0, "AbCd"},
        {"punct shift", {0 * 30 + 29, 10 * 30 + 1}, 0, "A!B"},
        {"mixed latch punct", {28 * 30 + 1, 25 * 30 + 3, 29 * 30 + 2}, 0, "1@C"},
        {"byte shift",
         {1 * 30 + 29, 913, 0xE9, 2 * 30 + 3},
         0,
         "B\xE9"
         "CD"},
        {"reader init skipped", {921, 1}, 0, "AB"},
        {"macro control block ends the data", {1, 928, 1, 2, 922}, 0, "AB"},
        {"macro block ends a byte run",
         {901, 0, 0, 0, 0, 65, 66, 67, 928, 1, 2, 923, 0, 5, 922},
         0,
         std::string("\0\0\0\0\0A", 6) + "BC"},
        {"ECI inside a byte run", {901, 65, 927, 3, 66}, 0, "AB", {{3, 1}}},
        // In text compaction the designator's parameters are no characters,
        // and the sub-mode goes on after it.
        {"ECIs in text",
         {927, 26, 1, 926, 0, 5, 27, 925, 7, 1},
         0,
         "ABAab",
         {{26, 0}, {905, 2}, {810907, 3}}},
        {"ECI in a numeric run", {902, 11, 927, 20, 11}, 0, "11", {{20, 1}}},
        {"ECI cut short by the end", {1, 927}, 0, "AB"},
        {"numeric run ends at a function codeword", {902, 11, 903, 1}, 0, "1AB"},
        {"901 five bytes", {901, 65, 66, 67, 68, 69}, 0, "ABCDE"},
        {"924 six bytes", {924, 0, 0, 0, 4, 96}, 0, std::string("\0\0\0\0\x0e\x70", 6)},
        {"924 seven codewords", {924, 1, 2, 3, 4, 5, 6, 7}, -1, ""},
        {"901 group and rest", {901, 0, 0, 0, 0, 65, 66}, 0, std::string("\0\0\0\0\0A", 6) + "B"},
        {"byte group too large", {924, 899, 899, 899, 899, 899}, 2, ""},
        {"numeric 44 digits", numeric, 0, n44.substr(1)},
        {"numeric then text", {902, 11, 900, 1}, 0, "1AB"},
        {"numeric group without its leading 1", {902, 5}, 2, ""},
        {"trailing latch", {1, 900}, 0, "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The length descriptor counts itself and the body, so the single-codeword body {1} gives
        // 2.
        std::vector<int32_t> v = {int32_t(c.body.size() + 1)};
        v.insert(v.end(), c.body.begin(), c.body.end());
        bcrCCipherPDF417 cipher;
        std::vector<uint8_t> text;
        EXPECT_EQ(cipher.DecodeData(v.data(), int32_t(v.size()), text), c.status);
        if (c.status == 0) {
            EXPECT_EQ(Text(text), c.text);
            ASSERT_EQ(cipher.eci.size(), c.eci.size());
            for (size_t i = 0; i < c.eci.size(); ++i) {
                EXPECT_EQ(cipher.eci[i].eci, c.eci[i].eci);
                EXPECT_EQ(cipher.eci[i].offset, c.eci[i].offset);
            }
        }
    }
}

// Random matrices never decode into a false success that overruns anything.
TEST(Pdf417Cipher, RandomMatrices) {
    // Shapes run from 3 x 3 to 22 x 10, and values span -1 to 929, so cells outside 0..928 appear.
    // Odd rounds also force the row-1 indicator to 0..29.
    uint32_t seed = 99;
    auto next = [&]() { return seed = seed * 1103515245u + 12345u; };
    for (int t = 0; t < 300; ++t) {
        bcrCCodewordMatrix m;
        m.Resize(3 + int(next() % 20), 3 + int(next() % 8));
        for (int32_t& v : m.values) v = int32_t((next() >> 8) % 931) - 1;
        if (t % 2) m.At(1, 0) = int32_t(next() % 30);
        bcrCCipherPDF417 cipher;
        std::vector<uint8_t> text;
        const int32_t st = cipher.DecodeMatrix(m, text);
        // Only 0, 2 and -1 may come back, and any failure leaves text empty.
        EXPECT_TRUE(st == 0 || st == 2 || st == -1) << st;
        if (st != 0) {
            EXPECT_TRUE(text.empty());
        }
    }
}

TEST(Pdf417Cipher, EncodeRoundTrip) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    // -1 leaves the level, rows or columns to the encoder. The cases include empty data, every
    // byte value, level 0, level 8 and a fixed 10 x 4 shape.
    const struct {
        std::string data;
        int level, rows, cols;
    } cases[] = {{"", -1, -1, -1},
                 {"x", -1, -1, -1},
                 {"sixsix", 0, -1, -1},
                 {all, -1, -1, -1},
                 {all.substr(0, 40), 8, -1, -1},
                 {"fixed size", 2, 10, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.size());
        bcrCCipherPDF417 enc;
        enc.requestedLevel = c.level;
        enc.requestedRows = c.rows;
        enc.requestedColumns = c.cols;
        std::vector<std::vector<int32_t>> rows;
        ASSERT_EQ(enc.Encode(reinterpret_cast<const uint8_t*>(c.data.data()),
                             int32_t(c.data.size()), rows, nullptr),
                  0);
        if (c.rows > 0) {
            EXPECT_EQ(int(rows.size()), c.rows);
            // A row holds 8 elements each for the start pattern, the two row indicators and each
            // data codeword, plus the stop pattern's ninth. So 4 columns give 8 * 8 + 1 = 65.
            EXPECT_EQ(int(rows[0].size()), 8 * (c.cols + 4) + 1);
        }
        bcrCCipherPDF417 dec;
        std::vector<uint8_t> text;
        ASSERT_EQ(dec.DecodeRows(rows, text), 0);
        EXPECT_EQ(Text(text), c.data);
    }
    bcrCCipherPDF417 enc;
    std::vector<std::vector<int32_t>> rows;
    const std::string big(1200, 'x');
    // 1200 bytes fit no shape, and 100 bytes do not fit 3 rows by 1 column; both give -5.
    EXPECT_EQ(enc.Encode(reinterpret_cast<const uint8_t*>(big.data()), int32_t(big.size()), rows,
                         nullptr),
              -5);
    enc.requestedRows = 3;
    enc.requestedColumns = 1;
    EXPECT_EQ(enc.Encode(reinterpret_cast<const uint8_t*>(all.data()), 100, rows, nullptr), -5);
    // Nor does a row count that needs more than 30 columns, or a column
    // count that needs more than 90 rows.
    const struct { int rows, cols; } tooLarge[] = {{3, -1}, {-1, 2}};
    for (const auto& size : tooLarge) {
        enc.requestedRows = size.rows;
        enc.requestedColumns = size.cols;
        // Each too-large request returns -5 and leaves rows empty.
        EXPECT_EQ(enc.Encode(reinterpret_cast<const uint8_t*>(all.data()), 200, rows, nullptr), -5)
            << size.rows << " x " << size.cols;
        EXPECT_TRUE(rows.empty());
    }
}

}  // namespace
