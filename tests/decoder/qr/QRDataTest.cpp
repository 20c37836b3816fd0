// QR Code data decoding from hand-built bit streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/qr/CipherQRModel2.h"

namespace {

// Appends fields most significant bit first and pads to `bytes` codewords
// with zero bits.
class Bits {
public:
    // Writes the low `width` bits of `value`, highest first, and drops any higher bits; for
    // example Put(67, 7) appends 1000011.
    Bits& Put(uint32_t value, int32_t width) {
        for (int32_t i = width - 1; i >= 0; --i) bits_.push_back((value >> i) & 1);
        return *this;
    }
    // Bit i goes into byte i / 8 at mask 0x80 >> (i % 8). Bits past `bytes` * 8 are dropped, and
    // bytes with no bits stay zero, so a stream that stops early reads on as zero bits, which is
    // the 4-bit terminator mode 0.
    std::vector<uint8_t> Bytes(size_t bytes) const {
        std::vector<uint8_t> out(bytes, 0);
        for (size_t i = 0; i < bits_.size() && i / 8 < bytes; ++i) {
            if (bits_[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
        return out;
    }
    size_t Size() const { return bits_.size(); }

private:
    // One int per bit, each 0 or 1, in the order Put wrote them.
    std::vector<int> bits_;
};

// One decode and its expected result. The text, FNC1, structured-append and ECI fields are checked
// only when status is 0. Their defaults are the values the decoder is expected to report when the
// stream sets nothing.
struct DataCase {
    const char* what;
    Bits bits;
    // Bits() is packed to exactly this many bytes, so a small count cuts off the later bits.
    int32_t codewords;  // data codewords handed to the decoder
    int32_t status;
    std::string text;
    int32_t fnc1 = 0;
    int32_t append[3] = {0, 1, 1};  // flag, index, count
    int32_t parity = 0;
    // Each mark holds a designator and the text length at the point where it appeared.
    std::vector<bcrEciMark> eci = {};  // designators and their text offsets
};

// Version 1 widths: numeric 10, alphanumeric 9, byte 8, kanji 8.
std::vector<DataCase> Cases() {
    std::vector<DataCase> c;
    // Count 8 takes three 10-bit groups and one 7-bit pair. The group 12 must come out as "012",
    // so each group keeps its leading zeros.
    c.push_back({"numeric groups of three, then two",
                 Bits().Put(1, 4).Put(8, 10).Put(12, 10).Put(345, 10).Put(67, 7).Put(0, 4), 19, 0,
                 "01234567"});
    // Count 4 is one group of three (999) and one 4-bit single digit (9).
    c.push_back({"numeric single final digit", Bits().Put(1, 4).Put(4, 10).Put(999, 10).Put(9, 4),
                 19, 0, "9999"});
    // 1000 fits in 10 bits but is not a three-digit group, so the decode returns status 2.
    c.push_back(
        {"numeric group of 1000 rejects", Bits().Put(1, 4).Put(3, 10).Put(1000, 10), 19, 2, ""});
    // 100 fits in 7 bits but is more than two digits.
    c.push_back(
        {"numeric pair of 100 rejects", Bits().Put(1, 4).Put(2, 10).Put(100, 7), 19, 2, ""});
    // A 4-bit single digit can reach 15, but only 0 to 9 are accepted.
    c.push_back({"numeric single digit above 9 rejects", Bits().Put(1, 4).Put(1, 10).Put(10, 4), 19,
                 2, ""});
    // Count 3 in 9 bits. An 11-bit pair is first * 45 + second, so 486 gives 10 ('A') and 36
    // (space). The 6-bit single 44 is ':'.
    c.push_back({"alphanumeric pair and single",
                 Bits().Put(2, 4).Put(3, 9).Put(10 * 45 + 36, 11).Put(44, 6).Put(0, 4), 19, 0,
                 "A :"});
    // 2025 = 45 * 45 is the smallest value that no pair of symbols 0..44 can give, since the
    // largest is 44 * 45 + 44 = 2024.
    c.push_back(
        {"alphanumeric pair 2025 rejects", Bits().Put(2, 4).Put(2, 9).Put(2025, 11), 19, 2, ""});
    // 45 is one past the last single symbol, 44.
    c.push_back(
        {"alphanumeric single 45 rejects", Bits().Put(2, 4).Put(1, 9).Put(45, 6), 19, 2, ""});
    // Mode 4 copies bytes as they are, 0x00 included, so the expected string is built with an
    // explicit length of 3.
    c.push_back({"byte values pass unchanged",
                 Bits().Put(4, 4).Put(3, 8).Put(0x00, 8).Put(0xE9, 8).Put(0xFF, 8).Put(0, 4), 19, 0,
                 std::string("\x00\xE9\xFF", 3)});
    // 19 codewords hold 152 bits. Less the 12-bit header, 140 bits remain, under the 160 bits that
    // 20 bytes need.
    c.push_back({"byte count beyond the data rejects", Bits().Put(4, 4).Put(20, 8).Put(0x41, 8), 19,
                 2, ""});
    // Each 13-bit value is split as high = v / 0xC0 and low = v % 0xC0. For 0x1740 that gives
    // 0x1F00; adding 0x8140 gives 0xA040, which is past 0x9FFC, so 0xC140 is added instead and the
    // result is E0 40. Value 0 gives 81 40.
    c.push_back({"kanji 0 and 0x1740 give Shift JIS pairs",
                 Bits().Put(8, 4).Put(2, 8).Put(0, 13).Put(0x1740, 13).Put(0, 4), 19, 0,
                 "\x81\x40\xE0\x40"});
    // 12 characters need 156 bits, but 9 codewords hold only 72.
    c.push_back(
        {"kanji running out of data rejects", Bits().Put(8, 4).Put(12, 8).Put(1, 13), 9, 2, ""});
    // The numeric pair 42 takes 7 bits. The byte segment follows straight after it.
    c.push_back({"segments concatenate without separators",
                 Bits().Put(1, 4).Put(2, 10).Put(42, 7).Put(4, 4).Put(1, 8).Put('x', 8).Put(0, 4),
                 19, 0, "42x"});
    // The second byte segment has count 0, so decoding stops there and the third segment ('b') is
    // never read.
    c.push_back(
        {"a count of 0 ends the data",
         Bits().Put(4, 4).Put(1, 8).Put('a', 8).Put(4, 4).Put(0, 8).Put(4, 4).Put(1, 8).Put('b', 8),
         19, 0, "a"});
    // After the 0000 terminator, the pad bytes 0xEC and 0x11 are not read as modes.
    c.push_back({"terminator ends the data before the padding",
                 Bits().Put(4, 4).Put(1, 8).Put('z', 8).Put(0, 4).Put(0xEC, 8).Put(0x11, 8), 19, 0,
                 "z"});
    // Each of these 4-bit modes is passed over with no payload read.
    c.push_back({"modes 6 and 10 to 15 are skipped",
                 Bits().Put(6, 4).Put(10, 4).Put(15, 4).Put(4, 4).Put(1, 8).Put('q', 8).Put(0, 4),
                 19, 0, "q"});
    // ECI designators of one, two and three bytes: noted with the offset of
    // the data they govern, the bytes left as they are.
    {
        // Mode 7 with a first byte whose top bit is 0 is a one-byte designator. Its offset is 0
        // because no text exists yet.
        DataCase d{"ECI one byte", Bits().Put(7, 4).Put(26, 8).Put(4, 4).Put(1, 8).Put('q', 8), 19,
                   0, "q"};
        d.eci = {{26, 0}};
        c.push_back(d);
    }
    {
        DataCase d{"ECI after a segment",
                   Bits()
                       .Put(4, 4)
                       .Put(1, 8)
                       .Put('q', 8)
                       .Put(7, 4)
                       .Put(3, 8)
                       .Put(4, 4)
                       .Put(1, 8)
                       .Put(0xE9, 8)
                       .Put(0, 4),
                   19, 0, "q\xe9"};
        // Offset 1 because 'q' was already in the text. The 0xE9 after ECI 3 is still copied
        // unchanged.
        d.eci = {{3, 1}};
        c.push_back(d);
    }
    {
        // 0x83 starts with bits 10, so it is two bytes: 0x03E8 = 1000. 0xCF starts with 110, so it
        // is three bytes: 0x0F423F = 999999.
        DataCase d{
            "ECI two and three bytes",
            Bits().Put(7, 4).Put(0x83, 8).Put(0xE8, 8).Put(7, 4).Put(0xCF, 8).Put(0x423F, 16), 19,
            0, ""};
        d.eci = {{1000, 0}, {999999, 0}};
        c.push_back(d);
    }
    // A first byte starting with bits 111 has no designator form.
    c.push_back({"ECI designator of four bytes rejects", Bits().Put(7, 4).Put(0xE0, 8).Put(0, 24),
                 19, 2, ""});
    // Three bytes 0xDF FF FF give 0x1FFFFF = 2097151, which is past the 999999 limit.
    c.push_back(
        {"ECI above 999999 rejects", Bits().Put(7, 4).Put(0xDF, 8).Put(0xFFFF, 16), 19, 2, ""});
    {
        // The 4-bit fields 4 and 6 come out as index 5 and count 7, so the decoder stores each
        // field plus one. The 8-bit parity 0xA5 is kept as it is.
        DataCase d{"structured append first",
                   Bits()
                       .Put(3, 4)
                       .Put(4, 4)
                       .Put(6, 4)
                       .Put(0xA5, 8)
                       .Put(4, 4)
                       .Put(2, 8)
                       .Put('o', 8)
                       .Put('k', 8)
                       .Put(0, 4),
                   19, 0, "ok"};
        d.append[0] = 1;
        d.append[1] = 5;
        d.append[2] = 7;
        d.parity = 0xA5;
        c.push_back(d);
    }
    // Structured append is accepted only as the first mode of the stream.
    c.push_back({"structured append as second segment rejects",
                 Bits().Put(4, 4).Put(1, 8).Put('o', 8).Put(3, 4).Put(4, 4).Put(6, 4).Put(0xA5, 8),
                 19, 2, ""});
    // One codeword is 8 bits, and the header needs 4 + 4 + 4 + 8 = 20.
    c.push_back(
        {"structured append cut short rejects", Bits().Put(3, 4).Put(4, 4).Put(6, 4), 1, 2, ""});
    {
        // Mode 5 sets fnc1 to 1. The numeric pair with value 1 then decodes as "01".
        DataCase d{"FNC1 first position", Bits().Put(5, 4).Put(1, 4).Put(2, 10).Put(1, 7).Put(0, 4),
                   19, 0, "01"};
        d.fnc1 = 1;
        c.push_back(d);
    }
    {
        // Mode 9 sets fnc1 to 2. Its 8-bit application indicator 37 is read but not added to the
        // text.
        DataCase d{"FNC1 second position skips its application indicator",
                   Bits().Put(9, 4).Put(37, 8).Put(4, 4).Put(1, 8).Put('A', 8).Put(0, 4), 19, 0,
                   "A"};
        d.fnc1 = 2;
        c.push_back(d);
    }
    {
        // Fields 0, 1 and parity 9 become index 1, count 2 and parity 9. FNC1 is still accepted
        // after structured append.
        DataCase d{"FNC1 after structured append",
                   Bits()
                       .Put(3, 4)
                       .Put(0, 4)
                       .Put(1, 4)
                       .Put(9, 8)
                       .Put(9, 4)
                       .Put(65, 8)
                       .Put(4, 4)
                       .Put(1, 8)
                       .Put('B', 8)
                       .Put(0, 4),
                   19, 0, "B"};
        d.fnc1 = 2;
        d.append[0] = 1;
        d.append[1] = 1;
        d.append[2] = 2;
        d.parity = 9;
        c.push_back(d);
    }
    c.push_back({"FNC1 after a data segment rejects",
                 Bits().Put(4, 4).Put(1, 8).Put('B', 8).Put(5, 4), 19, 2, ""});
    // A stream of only the terminator succeeds with empty text.
    c.push_back({"empty text", Bits().Put(0, 4), 19, 0, ""});
    // A segment that begins in the last three codewords is still decoded:
    // dropping it would lose data that the symbol holds.
    c.push_back({"segment in the last codewords",
                 Bits().Put(4, 4).Put(1, 8).Put('a', 8).Put(1, 4).Put(1, 10).Put(7, 4), 5, 0,
                 "a7"});
    // Fewer than four bits left: the terminator may be left out.
    c.push_back({"symbol filled without terminator",
                 Bits().Put(4, 4).Put(2, 8).Put('h', 8).Put('i', 8), 4, 0, "hi"});
    return c;
}

// A new decoder for each case keeps state from leaking between cases. An ASSERT failure ends the
// whole test, so the remaining cases are not run.
TEST(QRDataDecoding, BitStreams) {
    for (const DataCase& k : Cases()) {
        SCOPED_TRACE(k.what);
        bcrCCipherQRModel2 cipher;  // version 1
        const std::vector<uint8_t> data = k.bits.Bytes(static_cast<size_t>(k.codewords));
        std::vector<uint8_t> text;
        ASSERT_EQ(cipher.DecodeData(data.data(), k.codewords, text), k.status);
        // For rejected streams only the status is compared.
        if (k.status != 0) continue;
        EXPECT_EQ(std::string(text.begin(), text.end()), k.text);
        EXPECT_EQ(cipher.fnc1, k.fnc1);
        EXPECT_EQ(cipher.appendFlag, k.append[0]);
        EXPECT_EQ(cipher.appendIndex, k.append[1]);
        EXPECT_EQ(cipher.appendCount, k.append[2]);
        EXPECT_EQ(cipher.appendParity, k.parity);
        // The sizes must match before the loop indexes both lists.
        ASSERT_EQ(cipher.eci.size(), k.eci.size());
        for (size_t i = 0; i < k.eci.size(); ++i) {
            EXPECT_EQ(cipher.eci[i].eci, k.eci[i].eci);
            EXPECT_EQ(cipher.eci[i].offset, k.eci[i].offset);
        }
    }
}

// Side 53 is version 9 and side 57 is version 10 (side = 17 + 4 * version), which brackets the
// switch from 8-bit to 16-bit byte counts. Sides 121 and 125 are versions 26 and 27.
TEST(QRDataDecoding, CountWidthsFollowTheVersionGroup) {
    // The same byte segment with a 16-bit count (versions 10 to 40).
    struct Case {
        int32_t size;
        int32_t width;
    };
    for (const Case& k : {Case{53, 8}, Case{57, 16}, Case{121, 16}, Case{125, 16}}) {
        bcrCCipherQRModel2 cipher;
        ASSERT_EQ(cipher.SetupVersion(k.size, k.size, 'L'), 0);
        const std::vector<uint8_t> data =
            Bits().Put(4, 4).Put(2, k.width).Put('o', 8).Put('k', 8).Put(0, 4).Bytes(30);
        std::vector<uint8_t> text;
        // Each symbol is given the same 30 codewords, whatever its version.
        ASSERT_EQ(cipher.DecodeData(data.data(), 30, text), 0) << k.size;
        EXPECT_EQ(std::string(text.begin(), text.end()), "ok");
    }
    // Numeric counts: 10, 12, 14 bits.
    for (const Case& k : {Case{21, 10}, Case{57, 12}, Case{125, 14}}) {
        bcrCCipherQRModel2 cipher;
        // Sides 21, 57 and 125 are versions 1, 10 and 27, which take 10-, 12- and 14-bit numeric
        // counts.
        ASSERT_EQ(cipher.SetupVersion(k.size, k.size, 'L'), 0);
        const std::vector<uint8_t> data =
            Bits().Put(1, 4).Put(3, k.width).Put(905, 10).Put(0, 4).Bytes(30);
        std::vector<uint8_t> text;
        ASSERT_EQ(cipher.DecodeData(data.data(), 30, text), 0) << k.size;
        EXPECT_EQ(std::string(text.begin(), text.end()), "905");
    }
}

// The first decode sets structured append (index 1, count 3, parity 7) and FNC1 first position.
// The second decode must bring every one of them back to its default.
TEST(QRDataDecoding, StateIsResetBetweenDecodes) {
    bcrCCipherQRModel2 cipher;
    std::vector<uint8_t> text;
    const std::vector<uint8_t> first =
        Bits().Put(3, 4).Put(1, 4).Put(2, 4).Put(7, 8).Put(5, 4).Put(0, 4).Bytes(19);
    ASSERT_EQ(cipher.DecodeData(first.data(), 19, text), 0);
    EXPECT_EQ(cipher.appendFlag, 1);
    EXPECT_EQ(cipher.fnc1, 1);
    // No terminator is written, but the zero padding from Bytes supplies one.
    const std::vector<uint8_t> second = Bits().Put(4, 4).Put(1, 8).Put('x', 8).Bytes(19);
    ASSERT_EQ(cipher.DecodeData(second.data(), 19, text), 0);
    EXPECT_EQ(cipher.appendFlag, 0);
    EXPECT_EQ(cipher.appendIndex, 1);
    EXPECT_EQ(cipher.appendCount, 1);
    EXPECT_EQ(cipher.appendParity, 0);
    EXPECT_EQ(cipher.fnc1, 0);
}

TEST(QRDataDecoding, UnknownModelIsAnError) {
    bcrCCipherQRModel2 cipher;
    cipher.model = 9;
    const std::vector<uint8_t> data = Bits().Put(0, 4).Bytes(19);
    std::vector<uint8_t> text;
    // Only the model field differs from a fresh decoder, so the -1 comes from the model check
    // itself.
    EXPECT_EQ(cipher.DecodeData(data.data(), 19, text), -1);
}

}  // namespace
