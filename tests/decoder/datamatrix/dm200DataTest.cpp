// Data Matrix ECC 200 data encodation: the codeword streams of every scheme,
// the header codewords (structured append, macros, FNC1, ECI) and streams
// that are invalid or run past the data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/datamatrix/CipherDataMatrix200.h"

namespace {

using Stream = std::vector<int32_t>;

// Two codewords holding three C40 / Text / X12 values.
Stream Triple(int32_t a, int32_t b, int32_t c) {
    // Three values from 0 to 39 pack as v = a * 1600 + b * 40 + c + 1, high byte first, so the
    // largest, 39 39 39, gives 64000 and still fits in two codewords. Example: Triple(14, 15, 16)
    // is 23017, which splits into 89 and 233.
    const int32_t v = a * 1600 + b * 40 + c + 1;
    return {v / 256, v % 256};
}

// Base 256 codeword for a byte at 1-based data position p.
int32_t B256(int32_t byte, int32_t p) { return (byte + ((149 * p) % 255) + 1) % 256; }

// Three EDIFACT codewords holding four 6-bit values.
Stream Edifact(int32_t a, int32_t b, int32_t c, int32_t d) {
    // Four 6-bit values fill 24 bits and split into three bytes, high byte first. Example:
    // Edifact(31, 0, 0, 0) sets bits 18 to 22, so its first byte is 124 and the other two are 0.
    const int32_t bits = (a << 18) | (b << 12) | (c << 6) | d;
    return {(bits >> 16) & 0xFF, (bits >> 8) & 0xFF, bits & 0xFF};
}

// Joins the streams in the order given, so a latch codeword listed first stays ahead of the values
// it governs.
Stream Cat(std::initializer_list<Stream> parts) {
    Stream out;
    for (const Stream& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One codeword stream with the status DecodeData must return and the text it must leave behind.
struct DataCase {
    const char* name;
    Stream codewords;
    int32_t status;
    std::string text;
};

// Each int32_t codeword is narrowed to a byte, and every stream here keeps to 0..255. The text is
// copied even when the status is 2, so refused cases check what DecodeData left in its output,
// which the tests expect to be empty.
int32_t DecodeStream(const Stream& cw, bcrCCipherDMECC200& cipher, std::string& text) {
    std::vector<uint8_t> bytes(cw.begin(), cw.end());
    std::vector<uint8_t> out;
    const int32_t status = cipher.DecodeData(bytes.data(), static_cast<int32_t>(bytes.size()), out);
    text.assign(out.begin(), out.end());
    return status;
}

TEST(DM200Data, Schemes) {
    using S = std::string;
    // As the cases read, an ASCII codeword is the character plus 1 (66 is "A") and 130 to 229 are
    // digit pairs (142 is "12"). 230 latches C40, 231 Base 256, 238 X12, 239 Text and 240 EDIFACT,
    // and 254 returns to ASCII.
    const DataCase cases[] = {
        {"digit pair", {142}, 0, "12"},
        {"ascii letter", {66}, 0, "A"},
        {"digit pairs 00 and 99", {130, 229}, 0, "0099"},
        {"pad ends the data", {66, 129, 67}, 0, "A"},
        {"upper shift", {235, 66}, 0, "\xC1"},
        {"upper shift of 128", {235, 128}, 0, "\xFF"},
        {"upper shift at the end", {66, 235}, 2, ""},
        {"codewords that write nothing", {66, 0, 234, 236, 237, 242, 255, 67}, 0, "AB"},
        {"232 after a latch is data", {238, 232, 15}, 0, "X12"},
        {"C40: shift 2 FNC1 then a capital", Cat({{230}, Triple(1, 27, 14)}), 0,
         "\x83"
         "A"},
        {"C40 basic set", Cat({{230}, Triple(14, 3, 4), Triple(13, 39, 3), {254}, {66}}), 0,
         "A 09Z A"},
        {"C40 shift 1 and shift 3", Cat({{230}, Triple(0, 9, 2), Triple(1, 3, 0)}), 0,
         "\x09"
         "a"
         " "
         "\x00"},
        {"C40 upper shift", Cat({{230}, Triple(1, 30, 14)}), 0, "\xC1"},
        {"C40 upper shift into shift 2", Cat({{230}, Triple(1, 30, 1), Triple(0, 3, 3)}), 0,
         "\xA1  "},
        {"C40 undefined shift values", Cat({{230}, Triple(1, 28, 0), Triple(32, 3, 3)}), 0,
         "\xFF\xFF  "},
        {"C40 odd codeword left for ASCII", Cat({{230}, Triple(14, 15, 16), {66}}), 0, "ABCA"},
        {"C40 single codeword", {230, 66}, 0, "A"},
        {"C40 value above 39", {230, 255, 255}, 2, ""},
        {"C40 shift state ends with the segment",
         Cat({{230}, Triple(3, 3, 1), {254}, {230}, Triple(14, 3, 3)}), 0, "  A  "},
        {"Text swaps the letter cases", Cat({{239}, Triple(14, 2, 1), Triple(2, 26, 3)}), 0,
         "aAZ "},
        {"X12", Cat({{238}, Triple(14, 15, 16), Triple(0, 1, 2), Triple(3, 4, 13), {254}, {66}}), 0,
         "ABC\r*> 09A"},
        {"X12 value above 39", {238, 255, 255}, 2, ""},
        {"Base 256 with a length",
         {231, B256(3, 2), B256('a', 3), B256(0, 4), B256(255, 5), 66},
         0,
         S("a\x00\xFF"
           "A",
           4)},
        {"Base 256 to the end", {66, 231, B256(0, 3), B256('x', 4), B256('y', 5)}, 0, "Axy"},
        {"Base 256 running past the data", {231, B256(5, 2), B256('a', 3), B256('b', 4)}, 2, ""},
        {"Base 256 second length codeword missing", {231, B256(250, 2)}, 2, ""},
        {"EDIFACT four values and unlatch",
         Cat({{240}, Edifact(1, 2, 3, 32), Edifact(48, 57, 31, 0), {66}}), 0, "ABC 09A"},
        {"EDIFACT unlatch first", Cat({{240}, Edifact(1, 2, 3, 4), Edifact(31, 0, 0, 0)}), 0,
         "ABCD\x00\x00"},
        {"EDIFACT unlatch second", {240, 5, 240, 66}, 0, "AA"},
        {"EDIFACT short tail in ASCII", Cat({{240}, Edifact(1, 2, 3, 4), {66, 67}}), 0, "ABCDAB"},
        {"EDIFACT fewer than three", {240, 66, 67}, 0, "AB"},
        {"ECI designator skipped", {241, 27, 66}, 0, "A"},
        {"two-codeword ECI", {241, 130, 5, 66}, 0, "A"},
        {"ECI at the end", {66, 241}, 2, ""},
        {"ECI running past the data", {241, 200, 1}, 2, ""},
    };
    // Each case gets a new cipher so no latch or shift state carries over. A status mismatch is an
    // ASSERT, so it ends the whole test, not just that case.
    for (const DataCase& k : cases) {
        SCOPED_TRACE(k.name);
        bcrCCipherDMECC200 cipher;
        std::string text;
        ASSERT_EQ(DecodeStream(k.codewords, cipher, text), k.status);
        EXPECT_EQ(text, k.text);
    }
}

// The "EDIFACT unlatch first" case: after the unlatch codeword the rest of
// the group is ASCII (here two zero codewords, which write nothing).
// ECI designators of one, two and three codewords: their numbers and the
// text offsets where their data starts; one that makes no number is
// skipped unreported.
TEST(DM200Data, EciDesignators) {
    // Each expected ECI is a pair of its number and the text offset where its data starts. In {66,
    // 241, 130, 5, 67} the offset is 1 because "A" was written before the designator.
    const struct {
        Stream codewords;
        std::string text;
        std::vector<std::pair<int32_t, int32_t>> eci;
    } cases[] = {
        {{241, 27, 66}, "A", {{26, 0}}},
        {{66, 241, 130, 5, 67}, "AB", {{639, 1}}},
        {{241, 192, 1, 1, 241, 207, 63, 129}, "", {{16383, 0}, {999999, 0}}},
        {{241, 0, 66}, "A", {}},
    };
    for (const auto& k : cases) {
        bcrCCipherDMECC200 cipher;
        std::string text;
        // The size is checked before the loop so the loop never indexes past the reported ECI
        // list.
        ASSERT_EQ(DecodeStream(k.codewords, cipher, text), 0);
        EXPECT_EQ(text, k.text);
        ASSERT_EQ(cipher.eci.size(), k.eci.size());
        for (size_t i = 0; i < k.eci.size(); ++i) {
            EXPECT_EQ(cipher.eci[i].eci, k.eci[i].first);
            EXPECT_EQ(cipher.eci[i].offset, k.eci[i].second);
        }
    }
}

TEST(DM200Data, EdifactUnlatchLeavesTheRestToAscii) {
    bcrCCipherDMECC200 cipher;
    std::string text;
    // This stream only pins where the unlatch lands: index 4, after the latch and the first three
    // EDIFACT codewords.
    const Stream s = Cat({{240}, Edifact(1, 2, 3, 4), Edifact(31, 0, 0, 0)});
    // Edifact(31, 0, 0, 0) = 124, 0, 0: 124 is the unlatch, then ASCII 0 0.
    ASSERT_EQ(s[4], 124);
    // Here the unlatch 124 is followed by 67 and 68, which decode as ASCII "B" and "C", so the
    // text ends in "BC".
    ASSERT_EQ(DecodeStream(Cat({{240}, Edifact(1, 2, 3, 4), {124, 67, 68}}), cipher, text), 0);
    EXPECT_EQ(text, "ABCDBC");
}

// The header fields are compared only when decoding succeeds. Defaults of no FNC1, no append,
// index 1 of 1 and file id 0 are expected when there is no header.
TEST(DM200Data, HeadersAndFnc1) {
    struct Case {
        const char* name;
        Stream codewords;
        int32_t status;
        std::string text;
        int32_t fnc1, flag, index, count, fileId;
    };
    // Macro 05 and 06 codewords expand to these headers, and the data is followed by the
    // "\x1E\x04" trailer.
    const std::string m05 =
        "[)>\x1E"
        "05\x1D";
    const std::string m06 =
        "[)>\x1E"
        "06\x1D";
    // By these cases, the index is the high nibble plus 1 and the count is 17 minus the low
    // nibble, so 0x21 gives 3 of 16 and 0x0F gives 1 of 2. The file id is the next two codewords
    // as high * 256 + low. A low nibble of 0, or a file id byte of 0 or 255, is refused.
    const Case cases[] = {
        {"structured append 3 of 16", {233, 0x21, 1, 2, 66}, 0, "A", 0, 1, 3, 16, 258},
        {"structured append 1 of 2", {233, 0x0F, 254, 254}, 0, "", 0, 1, 1, 2, 65278},
        {"structured append with FNC1",
         {233, 0x0F, 9, 9, 232, 142},
         0,
         "12",
         1,
         1,
         1,
         2,
         9 * 256 + 9},
        {"append count nibble 0", {233, 0x20, 1, 2, 66}, 2, "", 0, 0, 1, 1, 0},
        {"append file id 0", {233, 0x21, 0, 2, 66}, 2, "", 0, 0, 1, 1, 0},
        {"append file id 255", {233, 0x21, 1, 255, 66}, 2, "", 0, 0, 1, 1, 0},
        {"append header cut short", {233, 0x21, 1}, 2, "", 0, 0, 1, 1, 0},
        {"macro 05", {236, 98, 99, 100}, 0, m05 + "abc\x1E\x04", 0, 0, 1, 1, 0},
        {"macro 06", {237, 98, 129}, 0, m06 + "a\x1E\x04", 0, 0, 1, 1, 0},
        {"FNC1 first", {232, 142, 66}, 0, "12A", 1, 0, 1, 1, 0},
        {"FNC1 second", {66, 232, 67}, 0, "AB", 2, 0, 1, 1, 0},
        {"FNC1 second after a digit pair", {142, 232, 66}, 0, "12A", 2, 0, 1, 1, 0},
        {"FNC1 elsewhere separates fields",
         {66, 67, 232, 68},
         0,
         "AB\x1D"
         "C",
         0,
         0,
         1,
         1,
         0},
        {"FNC1 first and as a separator",
         {232, 142, 232, 66},
         0,
         "12\x1D"
         "A",
         1,
         0,
         1,
         1,
         0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        bcrCCipherDMECC200 cipher;
        std::string text;
        ASSERT_EQ(DecodeStream(k.codewords, cipher, text), k.status);
        EXPECT_EQ(text, k.text);
        // Refused streams promise nothing about the header fields, so those checks are skipped.
        if (k.status != 0) continue;
        EXPECT_EQ(cipher.fnc1, k.fnc1);
        EXPECT_EQ(cipher.appendFlag, k.flag);
        EXPECT_EQ(cipher.appendIndex, k.index);
        EXPECT_EQ(cipher.appendCount, k.count);
        EXPECT_EQ(cipher.appendFileId, k.fileId);
    }
}

// A Base 256 field of 300 bytes takes a two-codeword length.
TEST(DM200Data, LongBase256Field) {
    // The length takes two codewords: 250 at position 2 and 50 at position 3 give (250 - 249) *
    // 250 + 50 = 300.
    Stream s = {231, B256(250, 2), B256(50, 3)};
    std::string want;
    for (int32_t i = 0; i < 300; ++i) {
        // Each byte is randomized with its 1-based position in the stream, which is the size
        // before the push plus 1.
        s.push_back(B256(i % 256, static_cast<int32_t>(s.size()) + 1));
        want.push_back(static_cast<char>(i % 256));
    }
    // A trailing 66 decodes as "A" only if the field stops exactly after its 300 bytes.
    s.push_back(66);
    bcrCCipherDMECC200 cipher;
    std::string text;
    ASSERT_EQ(DecodeStream(s, cipher, text), 0);
    EXPECT_EQ(text, want + "A");
    // One byte short of its length: refused.
    s.resize(s.size() - 2);
    EXPECT_EQ(DecodeStream(s, cipher, text), 2);
    EXPECT_TRUE(text.empty());
}

}  // namespace
