// Data Matrix ECC 000-140 cipher: placement grids and random stream, the
// convolutional coders and sequential decoding, the payload formats, and
// published symbols decoded in every orientation, whole and damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/datamatrix/CipherDataMatrix140.h"
#include "decoder/detect/Cancellation.h"
#include "tests/decoder/datamatrix/dm140Symbols.h"

namespace {

using bcrtest140::FromHex;
using bcrtest140::kLiteralSymbols;
using bcrtest140::Matrix;
using bcrtest140::Symbol;

// The data files of tests/decoder/datamatrix/data, found through the path
// the build compiles in.
std::string DataFile(const char* name) { return std::string(BCR_DM140_DATA_DIR) + "/" + name; }

// The symbol file: "symbol ECC FORMAT HEX" then the rows of the symbol.
std::vector<Symbol> ReferenceSymbols() {
    // Reads header lines of the form "symbol ECC FORMAT HEX", skipping blank lines and lines
    // starting with '#'; each other line is a row appended to the most recent symbol, and rows
    // before the first header are dropped. A missing file reads as no symbols, which the reference
    // test then reports through its count check.
    std::vector<Symbol> out;
    std::ifstream in(DataFile("dm140_symbols.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // rfind with position 0 only matches at the start, so this is a prefix test for "symbol ".
        if (line.rfind("symbol ", 0) == 0) {
            std::stringstream ss(line.substr(7));
            Symbol s{};
            ss >> s.ecc >> s.format >> s.hex;
            out.push_back(s);
        } else if (!out.empty()) {
            out.back().rows.push_back(line);
        }
    }
    return out;
}

// A quarter turn clockwise, `turns` times.
Matrix TurnClockwise(Matrix m, int turns) {
    for (int t = 0; t < turns; ++t) {
        // The result has w rows of h columns, so non-square input turns too. Each cell takes
        // r[i][j] = m[h-1-j][i]; for a 3 x 3 matrix, r[0][0] = m[2][0], so the bottom-left module
        // moves to the top-left.
        const size_t h = m.size(), w = m[0].size();
        Matrix r(w, std::string(h, '0'));
        for (size_t i = 0; i < w; ++i) {
            for (size_t j = 0; j < h; ++j) r[i][j] = m[h - 1 - j][i];
        }
        m = r;
    }
    return m;
}

void ToGrid(const Matrix& m, ModuleGrid& grid) {
    // SetSize takes the width (columns) first and the height second. Every character other than
    // '1' counts as light: '1' becomes +90 and anything else -90.
    ASSERT_EQ(grid.SetSize(static_cast<int32_t>(m[0].size()), static_cast<int32_t>(m.size())), 0);
    for (size_t r = 0; r < m.size(); ++r) {
        for (size_t c = 0; c < m[r].size(); ++c) grid.At(r, c) = m[r][c] == '1' ? 90 : -90;
    }
}

struct Result {
    int32_t status;
    std::string text;
    int32_t variant;
    int32_t turns;
};

Result DecodeMatrix(const Matrix& m) {
    ModuleGrid grid;
    ToGrid(m, grid);
    bcrCCipherDMECC000140 cipher;
    // Checks that the cipher came up usable before Decode runs. Decode fills text and sets variant
    // and turns, which are read back from the cipher afterwards.
    EXPECT_EQ(cipher.valid, 1);
    std::vector<uint8_t> text;
    const int32_t status = cipher.Decode(grid, text);
    return {status, std::string(text.begin(), text.end()), cipher.variant, cipher.turns};
}

// Stream bit held by each data-area module, by (row, column) of the whole
// symbol; -1 for the border.
int32_t StreamBitAt(int32_t size, int32_t row, int32_t column) {
    // The placement grid covers only the (size-2) x (size-2) interior, row by row, so symbol row 1
    // and column 1 map to grid index 0. For example, size 9 at (1, 1) gives grid[0], which is
    // stream bit 2 by the corner checks below. The border and sizes with no grid give -1.
    const uint16_t* grid = DM140PlacementGrid(size);
    if (grid == nullptr || row < 1 || column < 1 || row > size - 2 || column > size - 2) return -1;
    return grid[(row - 1) * (size - 2) + column - 1];
}

void Flip(Matrix& m, int32_t row, int32_t column) {
    char& c = m[static_cast<size_t>(row)][static_cast<size_t>(column)];
    c = c == '1' ? '0' : '1';
}

// Flips the modules holding the given stream bits.
void FlipStreamBits(Matrix& m, const std::vector<int32_t>& bits) {
    // The grid maps modules to bits, not bits to modules, so each bit is found by scanning the
    // whole interior. Each grid is a permutation, so a bit in range flips exactly one module, and
    // a bit out of range flips none.
    const int32_t size = static_cast<int32_t>(m.size());
    for (int32_t bit : bits) {
        for (int32_t r = 1; r < size - 1; ++r) {
            for (int32_t c = 1; c < size - 1; ++c) {
                if (StreamBitAt(size, r, c) == bit) Flip(m, r, c);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// An ECC 000 test encoder (no convolutional code): the payload fields, the
// zero fill, the random stream, the placement grid and the finder. Checked
// below against published ECC 000 symbols module for module.

void PushLsb(std::vector<uint8_t>& bits, uint32_t value, int32_t count) {
    // Puts the least significant bit first; PushLsb(2, 9) gives 0,1,0,0,0,0,0,0,0.
    for (int32_t i = 0; i < count; ++i) bits.push_back(static_cast<uint8_t>((value >> i) & 1));
}
void PushMsb(std::vector<uint8_t>& bits, uint32_t value, int32_t count) {
    // Puts the most significant bit first; PushMsb(5, 5) gives 0,0,1,0,1.
    for (int32_t i = count - 1; i >= 0; --i) bits.push_back(static_cast<uint8_t>((value >> i) & 1));
}

// Places ECC 000 payload bits (format, CRC, length, data) into a symbol.
Matrix PlaceEcc000(int32_t size, const std::vector<uint8_t>& payload) {
    const int32_t n = size - 2;
    // Seven fixed bits go ahead of the payload, which is why the damage tests count stream bits
    // from 7.
    std::vector<uint8_t> stream = {0, 1, 1, 1, 1, 1, 1};
    stream.insert(stream.end(), payload.begin(), payload.end());
    // Fills the rest of the n*n stream with zeros; payload bits beyond n*n - 7 would be cut off
    // here.
    stream.resize(static_cast<size_t>(n * n), 0);
    for (int32_t i = 0; i < n * n; ++i)
        stream[static_cast<size_t>(i)] ^= static_cast<uint8_t>(DM140RandomBit(i));
    Matrix m(static_cast<size_t>(size), std::string(static_cast<size_t>(size), '0'));
    const uint16_t* grid = DM140PlacementGrid(size);
    for (int32_t r = 0; r < size; ++r) {
        for (int32_t c = 0; c < size; ++c) {
            bool dark;
            // The finder uses a solid left column and a solid bottom row. The top row is dark on
            // even columns and the right column is dark on even rows. All other modules take the
            // stream bit named by the placement grid.
            if (c == 0 || r == size - 1)
                dark = true;
            else if (r == 0)
                dark = c % 2 == 0;
            else if (c == size - 1)
                dark = r % 2 == 0;
            else
                dark = stream[grid[(r - 1) * n + c - 1]] != 0;
            m[static_cast<size_t>(r)][static_cast<size_t>(c)] = dark ? '1' : '0';
        }
    }
    return m;
}

// Payload of 8-bit or 7-bit characters with a correct CRC, or with the CRC
// field given.
std::vector<uint8_t> BytePayload(int32_t format, const std::string& text,
                                 int32_t crcOverride = -1) {
    std::vector<uint8_t> bits;
    // Field order is format (5 bits, MSB first), CRC (16 bits, MSB first), length (9 bits, LSB
    // first), then the characters LSB first. For "Z" in format 5 that is 5 + 16 + 9 + 8 = 38 bits.
    PushMsb(bits, static_cast<uint32_t>(format), 5);
    const uint16_t crc = DM140Crc(format, reinterpret_cast<const uint8_t*>(text.data()),
                                  static_cast<int32_t>(text.size()));
    PushMsb(bits, crcOverride >= 0 ? static_cast<uint32_t>(crcOverride) : crc, 16);
    PushLsb(bits, static_cast<uint32_t>(text.size()), 9);
    // Format 4 packs each character into 7 bits and every other format uses 8, so in format 4 the
    // eighth bit of each character is dropped.
    for (char ch : text) PushLsb(bits, static_cast<uint8_t>(ch), format == 4 ? 7 : 8);
    return bits;
}

// ---------------------------------------------------------------------------
// SHA-256 (FIPS 180-4), for checking the random stream against its
// published hash.

std::string Sha256Hex(const std::string& message) {
    // These are the standard SHA-256 round constants and initial hash values.
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string m = message;
    const uint64_t bitLength = static_cast<uint64_t>(message.size()) * 8;
    m.push_back(static_cast<char>(0x80));
    while (m.size() % 64 != 56) m.push_back(0);
    // The message length in bits is appended big-endian.
    for (int i = 7; i >= 0; --i) m.push_back(static_cast<char>((bitLength >> (8 * i)) & 0xFF));
    auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (size_t block = 0; block < m.size(); block += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            w[i] = 0;
            for (int j = 0; j < 4; ++j)
                w[i] = (w[i] << 8) | static_cast<uint8_t>(m[block + 4 * i + j]);
        }
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 =
                hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const uint32_t t2 =
                (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
    }
    char out[65];
    // Each snprintf writes 8 hex digits and a terminator, and the next call overwrites that
    // terminator. The last terminator lands in out[64].
    for (int i = 0; i < 8; ++i) snprintf(out + 8 * i, 9, "%08x", h[i]);
    return out;
}

}  // namespace

namespace {

// Base formats for the test encoder: base, characters per group and bits of
// a group of 1 .. 6 characters, character set.
struct TestBase {
    // bits[i] is the width of a final group of i+1 characters, and zeros mark lengths beyond
    // perGroup. Base 11 needs 21 bits for six characters because 11^6 = 1771561 lies between 2^20
    // and 2^21.
    uint32_t base;
    size_t perGroup;
    int bits[6];
    const char* set;
};
const TestBase kTestBases[4] = {
    {11, 6, {4, 7, 11, 14, 18, 21}, " 0123456789"},
    {27, 5, {5, 10, 15, 20, 24, 0}, " ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {41, 4, {6, 11, 17, 22, 0, 0}, " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,-/"},
    {37, 4, {6, 11, 16, 21, 0, 0}, " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"},
};

std::vector<uint8_t> BasePayload(int32_t format, const std::string& text) {
    // The format number doubles as the table index, so only formats 0 to 3 have a base here.
    const TestBase& b = kTestBases[format];
    std::vector<uint8_t> bits;
    PushMsb(bits, static_cast<uint32_t>(format), 5);
    PushMsb(bits,
            DM140Crc(format, reinterpret_cast<const uint8_t*>(text.data()),
                     static_cast<int32_t>(text.size())),
            16);
    PushLsb(bits, static_cast<uint32_t>(text.size()), 9);
    for (size_t i = 0; i < text.size(); i += b.perGroup) {
        const std::string group = text.substr(i, b.perGroup);
        uint32_t value = 0;
        // Digits are taken from the last character back to the first, so the first character
        // becomes the least significant digit. For "12" in base 11, value = 3*11 + 2 = 35, sent in
        // the 7 bits of a two-character group.
        for (size_t j = group.size(); j-- > 0;)
            value = value * b.base + static_cast<uint32_t>(std::string(b.set).find(group[j]));
        // A short final group uses the width for its own length. "1234567" in base 11 is one
        // 21-bit group plus one 4-bit group.
        PushLsb(bits, value, b.bits[group.size() - 1]);
    }
    return bits;
}

std::vector<uint8_t> BitsOf(const std::string& s) {
    std::vector<uint8_t> v;
    for (char c : s) v.push_back(c == '1' ? 1 : 0);
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------

TEST(DM140Tables, RandomStreamMatchesItsPublishedHash) {
    std::string bits;
    // 2209 = 47 * 47 bits, the interior of the largest 49 x 49 symbol.
    for (int32_t i = 0; i < 2209; ++i) bits.push_back(DM140RandomBit(i) ? '1' : '0');
    EXPECT_EQ(Sha256Hex(bits), "0a2cda2a43eb77b610ced7c58d8194b51986cd6de3ba128e73c19208f1e24d86");
    EXPECT_EQ(kDM140MasterRandom[211], 0xBC);  // a circulating transcription reads BE
    // Indices past the stream, or negative ones, read as 0.
    EXPECT_EQ(DM140RandomBit(2209), 0);
    EXPECT_EQ(DM140RandomBit(-1), 0);
}

TEST(DM140Tables, PlacementGridsAreCornerAnchoredPermutations) {
    // Only odd sizes from 9 to 49 have a grid; these neighbours all return null.
    for (int32_t size : {7, 8, 10, 48, 50, 51})
        EXPECT_EQ(DM140PlacementGrid(size), nullptr) << size;
    for (int32_t size = 9; size <= 49; size += 2) {
        SCOPED_TRACE(size);
        const uint16_t* grid = DM140PlacementGrid(size);
        ASSERT_NE(grid, nullptr);
        const int32_t n = size - 2;
        std::vector<int> seen(static_cast<size_t>(n * n), 0);
        // Every entry must be below n*n and each value must occur exactly once, which makes each
        // grid a permutation of the stream bits.
        for (int32_t i = 0; i < n * n; ++i) {
            ASSERT_LT(grid[i], n * n);
            ++seen[grid[i]];
        }
        for (int v : seen) ASSERT_EQ(v, 1);
        // Stream bits 0 to 3 sit at the four corners of the interior, in the order the comments
        // give.
        EXPECT_EQ(grid[(n - 1) * n], 0);  // bottom-left
        EXPECT_EQ(grid[n - 1], 1);        // top-right
        EXPECT_EQ(grid[0], 2);            // top-left
        EXPECT_EQ(grid[n * n - 1], 3);    // bottom-right
    }
    // Rows of the published 9 x 9 and 11 x 11 grids.
    const uint16_t top9[7] = {2, 45, 10, 38, 24, 21, 1};
    const uint16_t bottom11[9] = {0, 72, 36, 18, 54, 9, 45, 27, 3};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(DM140PlacementGrid(9)[i], top9[i]);
    // Row 8 is the last row of the 9-wide interior of an 11 x 11 symbol, so it starts at index 72
    // with corner bit 0.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(DM140PlacementGrid(11)[8 * 9 + i], bottom11[i]);
}

TEST(DM140Tables, PlacementGridsEqualTheReferenceGrids) {
    // The file holds "grid SIZE" headers, each followed by rows of size-2 numbers. Every value is
    // compared with the built-in grid, and each row must be exactly size-2 wide.
    std::ifstream in(DataFile("dm140_placement.txt"));
    ASSERT_TRUE(in) << DataFile("dm140_placement.txt");
    std::string line;
    int32_t size = 0, row = 0, sizes = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("grid ", 0) == 0) {
            size = std::stoi(line.substr(5));
            row = 0;
            ++sizes;
            continue;
        }
        // A data row before any header leaves size at 0, which has no grid, so the assertion
        // fails.
        const uint16_t* grid = DM140PlacementGrid(size);
        ASSERT_NE(grid, nullptr) << size;
        std::stringstream ss(line);
        int v, column = 0;
        while (ss >> v) {
            ASSERT_EQ(grid[row * (size - 2) + column], v)
                << "size " << size << " row " << row << " column " << column;
            ++column;
        }
        ASSERT_EQ(column, size - 2);
        ++row;
    }
    // There are 21 headers, one for each odd size from 9 to 49.
    EXPECT_EQ(sizes, 21);
}

// The worked ECC 050 example of ISO/IEC 16022: "AB12-X" in base 41.
TEST(DM140Coders, PublishedEcc050ExampleEncodesAndDecodes) {
    const std::vector<uint8_t> unprotected =
        BitsOf("000101001101010101110011000000001001011110110011111011111111110");
    // 63 information bits plus 9 tail bits give 72 bits, encoded as 24 branches of 3 in and 4 out,
    // so 96 bits.
    const std::vector<uint8_t> protectedBits = BitsOf(
        "000010101011111110101010101000000100001101101000010100011000000011101010100110101001100001"
        "001010");
    std::vector<uint8_t> text;
    ASSERT_EQ(bcrCCipherDMECC000140::DecodePayload(unprotected, text), 0);
    EXPECT_EQ(std::string(text.begin(), text.end()), "AB12-X");
    EXPECT_EQ(DM140Crc(2, reinterpret_cast<const uint8_t*>("AB12-X"), 6), 0x9AAE);

    bcrCCoderECC050 coder;
    EXPECT_EQ(coder.TailBits(), 9);
    std::vector<uint8_t> input = unprotected;
    // Nine zero tail bits, as many as TailBits reports, push the registers back to 0, which the
    // State check below confirms.
    input.resize(input.size() + 9, 0);
    std::vector<uint8_t> encoded;
    for (size_t i = 0; i < input.size(); i += 3) {
        uint32_t out = 0;
        // Three information bits are packed low bit first per branch, and the four output bits are
        // unpacked low bit first.
        coder.Encode(input[i] | (input[i + 1] << 1) | (input[i + 2] << 2), &out);
        for (int j = 0; j < 4; ++j) encoded.push_back(static_cast<uint8_t>((out >> j) & 1));
    }
    EXPECT_EQ(encoded, protectedBits);
    EXPECT_EQ(coder.State(), 0u);  // the tail flushes the registers

    // Decoding, clean and with three scattered errors.
    for (const std::vector<int>& flips : {std::vector<int>{}, std::vector<int>{5, 41, 83}}) {
        std::vector<uint8_t> received = protectedBits;
        // Flips bits 5, 41 and 83 of the 96, at least 36 bits apart.
        for (int f : flips) received[static_cast<size_t>(f)] ^= 1;
        std::vector<uint8_t> decoded;
        bcrCCoderECC050 fresh;
        // The decoded stream must equal the whole 72-bit input, tail included.
        ASSERT_EQ(bcrCCipherDMECC000140::FanoDecode(fresh, received, decoded), 0);
        EXPECT_EQ(decoded, input);
    }
}

TEST(DM140Coders, PackedStateLayout) {
    bcrCCoderECC050 c050;
    uint32_t out = 0;
    c050.Encode(0x5, &out);  // u0 = 1 into A, u2 = 1 into C
    // 65 = 64 + 1: u0 lands in bit 0 and u2 in bit 6.
    EXPECT_EQ(c050.State(), 64u + 1u);
    c050.SetState(0x1FF);
    // SetState and State round-trip all nine bits of this coder's packed state.
    EXPECT_EQ(c050.State(), 0x1FFu);
    bcrCCoderECC080 c080;
    c080.Encode(0x2, &out);  // u1 into B
    // u1 alone gives bit 10. After the next branch it has moved up to bit 11, and the new u0 sits
    // in bit 0.
    EXPECT_EQ(c080.State(), 1024u);
    c080.Encode(0x1, &out);
    EXPECT_EQ(c080.State(), 2048u + 1u);
}

// Every coder: random information bits with the tail, an error every 61
// received bits, decoded back.
TEST(DM140Coders, FanoCorrectsScatteredErrorsAtEveryLevel) {
    bcrCCoderECC050 c050;
    bcrCCoderECC080 c080;
    bcrCCoderECC100 c100;
    bcrCCoderECC140 c140;
    bcrCCoderECC050140* coders[] = {&c050, &c080, &c100, &c140};
    std::mt19937 rng(7);
    for (bcrCCoderECC050140* coder : coders) {
        // The trace tag is n*10 + k; for example, 4 outputs and 3 inputs read as 43.
        SCOPED_TRACE(coder->n * 10 + coder->k);
        const int32_t k = coder->k, n = coder->n;
        std::vector<uint8_t> input;
        for (int i = 0; i < 240; ++i) input.push_back(static_cast<uint8_t>(rng() & 1));
        input.resize(input.size() + static_cast<size_t>(coder->TailBits()), 0);
        // Resets the shared coder, since it is also used as the decoder's coder below.
        coder->SetState(0);
        std::vector<uint8_t> received;
        for (size_t i = 0; i < input.size(); i += static_cast<size_t>(k)) {
            uint32_t u = 0, out = 0;
            for (int j = 0; j < k; ++j)
                u |= static_cast<uint32_t>(input[i + static_cast<size_t>(j)]) << j;
            coder->Encode(u, &out);
            for (int j = 0; j < n; ++j) received.push_back(static_cast<uint8_t>((out >> j) & 1));
        }
        // Flips received bits 17, 78, 139 and so on, one every 61 bits.
        for (size_t i = 17; i < received.size(); i += 61) received[i] ^= 1;
        std::vector<uint8_t> decoded;
        ASSERT_EQ(bcrCCipherDMECC000140::FanoDecode(*coder, received, decoded), 0);
        // The decoder ends as soon as a path reaches the last branch, so the
        // tail itself may come out wrong; the information bits may not.
        ASSERT_EQ(decoded.size(), input.size());
        EXPECT_TRUE(std::equal(input.begin(), input.begin() + 240, decoded.begin()));
    }
}

// A stream that matches no path ends at the work limit, and a stop request
// ends the search at once.
TEST(DM140Coders, FanoStopsOnHopelessStreamsAndOnCancel) {
    bcrCCoderECC050 c050;
    bcrCCoderECC080 c080;
    bcrCCoderECC100 c100;
    bcrCCoderECC140 c140;
    bcrCCoderECC050140* coders[] = {&c050, &c080, &c100, &c140};
    std::mt19937 rng(11);
    std::vector<uint8_t> received;
    // 2190 seeded random bits form a stream that no coder path follows. FanoDecode returns 2 and
    // leaves decoded empty.
    for (int i = 0; i < 2190; ++i) received.push_back(static_cast<uint8_t>(rng() & 1));
    std::vector<uint8_t> decoded;
    for (bcrCCoderECC050140* coder : coders) {
        EXPECT_EQ(bcrCCipherDMECC000140::FanoDecode(*coder, received, decoded), 2);
        EXPECT_TRUE(decoded.empty());
    }
    // LibraryControl().stopped is a global flag, so it is cleared before the check. A failing
    // expectation then cannot leave later tests stopped.
    bcr::LibraryControl().stopped = 1;
    const int32_t status = bcrCCipherDMECC000140::FanoDecode(c100, received, decoded);
    bcr::LibraryControl().stopped = 0;
    EXPECT_EQ(status, -14);
}

// ---------------------------------------------------------------------------

// The symbol in each quarter turn decodes to its text, level and turn.
void ExpectDecodesInEveryTurn(const Symbol& s) {
    for (int turn = 0; turn < 4; ++turn) {
        // Tags each failure with the level, format, side and number of quarter turns.
        SCOPED_TRACE(::testing::Message() << "ECC " << s.ecc << " format " << s.format << " size "
                                          << s.rows.size() << " turn " << turn);
        const Result r = DecodeMatrix(TurnClockwise(s.rows, turn));
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.text, FromHex(s.hex));
        EXPECT_EQ(r.variant, s.ecc);
        // The reported turns must equal the number of clockwise quarter turns applied.
        EXPECT_EQ(r.turns, turn);
    }
}

TEST(DM140Symbols, LiteralSymbolsDecodeInEveryTurn) {
    for (const Symbol& s : kLiteralSymbols) ExpectDecodesInEveryTurn(s);
}

TEST(DM140Symbols, ReferenceSymbolsDecodeInEveryTurn) {
    const std::vector<Symbol> symbols = ReferenceSymbols();
    // A missing or unreadable file reads as zero symbols, and the message names the path.
    ASSERT_EQ(symbols.size(), 32u) << DataFile("dm140_symbols.txt");
    for (const Symbol& s : symbols) ExpectDecodesInEveryTurn(s);
}

// The test encoder reproduces the published ECC 000 symbol module for
// module, so the symbols it makes below are genuine ECC 000 symbols.
TEST(DM140Symbols, TestEncoderReproducesPublishedEcc000Symbol) {
    // Entry 1 of the literal symbols must be ECC 000 (asserted). The encoder rebuilds it as a 13 x
    // 13 symbol from its format and text.
    const Symbol& hello = kLiteralSymbols[1];
    ASSERT_EQ(hello.ecc, 0);
    EXPECT_EQ(PlaceEcc000(13, BasePayload(hello.format, FromHex(hello.hex))), hello.rows);
}

TEST(DM140Symbols, SizeAndShapeChecks) {
    // The smallest size decodes; even sizes, sizes outside 9 .. 49 and
    // rectangles are rejected.
    const Result small = DecodeMatrix(PlaceEcc000(9, BytePayload(5, "Z")));
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(small.text, "Z");
    EXPECT_EQ(small.variant, 0);
    // The shapes are an even 10 x 10, a 7 x 7 below the range, a 51 x 51 above it, and a rectangle
    // of 11 rows by 13 columns.
    const Matrix shapes[] = {
        Matrix(10, std::string(10, '1')),
        Matrix(7, "1010101"),
        Matrix(51, std::string(51, '1')),
        Matrix(11, std::string(13, '1')),
    };
    for (const Matrix& m : shapes)
        EXPECT_EQ(DecodeMatrix(m).status, 2) << m.size() << " x " << m[0].size();
    // A grid without a finder.
    Matrix blank(13, std::string(13, '0'));
    // All modules are light, so no finder can be found in any turn.
    EXPECT_EQ(DecodeMatrix(blank).status, 2);
}

TEST(DM140Symbols, InvalidContentIsRejected) {
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        int32_t status;
    };
    // A base 11 group of six characters at and beyond its largest value: 11^6
    // would read as six spaces, so its CRC is made for those.
    auto base11 = [](uint32_t value, const std::string& crcText) {
        // Format 0 with length 6 and one 21-bit group. 1771560 = 11^6 - 1 has digit 10 in all six
        // places, and index 10 of " 0123456789" is '9'.
        std::vector<uint8_t> bits;
        PushMsb(bits, 0, 5);
        PushMsb(bits, DM140Crc(0, reinterpret_cast<const uint8_t*>(crcText.data()), 6), 16);
        PushLsb(bits, 6, 9);
        PushLsb(bits, value, 21);
        return bits;
    };
    std::vector<uint8_t> format6 = BytePayload(5, "AB");
    // BytePayload(5, ...) starts with 00101; changing bits 2 to 4 turns it into 00110, format 6.
    format6[2] = 1, format6[3] = 1, format6[4] = 0;  // format field 00110
    std::vector<uint8_t> longLength = BytePayload(5, "AB");
    // Bits 21 to 29 are the length field, after 5 format and 16 CRC bits.
    for (int i = 21; i < 30; ++i) longLength[static_cast<size_t>(i)] = 1;  // 511 characters
    const Case cases[] = {
        {"valid 8-bit", BytePayload(5, "AB"), 0},
        {"valid 7-bit", BytePayload(4, "a~"), 0},
        {"largest base 11 group", base11(1771560, "999999"), 0},
        {"base 11 group 1771561", base11(1771561, "      "), 2},
        {"format 6", format6, 2},
        {"CRC mismatch", BytePayload(5, "AB", 0x1234), 2},
        {"length beyond the symbol", longLength, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case is placed in a 13 x 13 symbol, and a rejected case must leave the text empty.
        const Result r = DecodeMatrix(PlaceEcc000(13, c.payload));
        EXPECT_EQ(r.status, c.status);
        if (c.status != 0) {
            EXPECT_EQ(r.text, "");
        }
    }
}

TEST(DM140Symbols, PayloadLengthBoundaries) {
    // Seven base 11 characters take a full group of 21 bits and a group of 4.
    std::vector<uint8_t> bits = BasePayload(0, "1234567");
    // A 30-bit header plus 21 + 4 data bits.
    ASSERT_EQ(bits.size(), 30u + 25u);
    std::vector<uint8_t> text;
    EXPECT_EQ(bcrCCipherDMECC000140::DecodePayload(bits, text), 0);
    EXPECT_EQ(std::string(text.begin(), text.end()), "1234567");
    bits.pop_back();
    // One bit short of the last 4-bit group fails with status 2 and clears the text.
    EXPECT_EQ(bcrCCipherDMECC000140::DecodePayload(bits, text), 2);
    EXPECT_TRUE(text.empty());
    bits.resize(29);
    // 29 bits cannot hold the 30-bit header.
    EXPECT_EQ(bcrCCipherDMECC000140::DecodePayload(bits, text), 2);
}

// ---------------------------------------------------------------------------

TEST(DM140Damage, FewFlipsAreCorrectedAboveEcc000) {
    for (const Symbol& s : kLiteralSymbols) {
        // ECC 000 has no convolutional code to correct flips, so it is skipped here and covered by
        // the CRC test below.
        if (s.ecc == 0) continue;
        SCOPED_TRACE(::testing::Message() << "ECC " << s.ecc);
        Matrix m = s.rows;
        // Flips the modules that hold stream bits 24 and 57.
        FlipStreamBits(m, {24, 57});
        const Result r = DecodeMatrix(m);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.text, FromHex(s.hex));
    }
}

TEST(DM140Damage, Ecc000FlipIsCaughtByTheCrc) {
    const Symbol& s = kLiteralSymbols[1];
    Matrix m = s.rows;
    // Skips the 7 leading stream bits and the 30 header bits (5 + 16 + 9) to reach the fourth data
    // bit. The decoded text then no longer matches the CRC.
    FlipStreamBits(m, {7 + 30 + 3});
    const Result r = DecodeMatrix(m);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.text, "");
}

TEST(DM140Damage, UnknownHeaderIsRejected) {
    Matrix m = kLiteralSymbols[0].rows;  // ECC 050
    // Flipping stream bit 10 of an ECC 050 symbol must make the decode fail with status 2.
    FlipStreamBits(m, {10});
    EXPECT_EQ(DecodeMatrix(m).status, 2);
}

// Many flipped modules outside the header: the decoder gives up (work limit,
// format, group range or CRC) and never returns a wrong text.
TEST(DM140Damage, HeavyDamageIsRejected) {
    std::vector<Symbol> symbols(std::begin(kLiteralSymbols), std::end(kLiteralSymbols));
    for (const Symbol& s : symbols) {
        const int32_t size = static_cast<int32_t>(s.rows.size());
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(::testing::Message() << "ECC " << s.ecc << " seed " << seed);
            std::mt19937 rng(seed);
            Matrix m = s.rows;
            for (int32_t r = 1; r < size - 1; ++r) {
                for (int32_t c = 1; c < size - 1; ++c) {
                    const int32_t bit = StreamBitAt(size, r, c);
                    // Stream bits 0 to 18 are kept, and each later module flips with a 35 percent
                    // chance under four fixed seeds.
                    if (bit >= 19 && rng() % 100 < 35) Flip(m, r, c);
                }
            }
            const Result r = DecodeMatrix(m);
            // Each damaged symbol must fail with status 2 and empty text.
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.text, "");
        }
    }
}
