/*
 * Reads ECC 000-140 Data Matrix symbols. Each odd size has a placement grid, generated once by a
 * rule and checked against a stored checksum. DecodeSymbol uses the grid to turn the module values
 * into a bit stream and XORs that stream with the master random bits. It then reads a 19-bit
 * header that chooses either uncoded data or one of four convolutional coders. Coded data goes
 * through FanoDecode, which drives the chosen coder. ReadPayload then unpacks the characters and
 * checks the CRC. SetupSize must run before the placement pointer and dataSize are used.
 */
#include "decoder/datamatrix/CipherDataMatrix140.h"

#include <cstddef>
#include <new>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/detect/Cancellation.h"

using bcr::kNotThisKind;

// ---------------------------------------------------------------------------
// Master random bit stream (ISO/IEC 16022, ECC 000-140): 2209 bits, most
// significant bit of each byte first; bits past 2208 are never used and the
// stored bytes beyond them are zero.
const uint8_t kDM140MasterRandom[280] = {
    0x05, 0xFF, 0xC7, 0x31, 0x88, 0xA8, 0x83, 0x9C, 0x64, 0x87, 0x9F, 0x64, 0xB3, 0xE0, 0x4D, 0x9C,
    0x80, 0x29, 0x3A, 0x90, 0xB3, 0x8B, 0x9E, 0x90, 0x45, 0xBF, 0xF5, 0x68, 0x4B, 0x08, 0xCF, 0x44,
    0xB8, 0xD4, 0x4C, 0x5B, 0xA0, 0xAB, 0x72, 0x52, 0x1C, 0xE4, 0xD2, 0x74, 0xA4, 0xDA, 0x8A, 0x08,
    0xFA, 0xA7, 0xC7, 0xDD, 0x00, 0x30, 0xA9, 0xE6, 0x64, 0xAB, 0xD5, 0x8B, 0xED, 0x9C, 0x79, 0xF8,
    0x08, 0xD1, 0x8B, 0xC6, 0x22, 0x64, 0x0B, 0x33, 0x43, 0xD0, 0x80, 0xD4, 0x44, 0x95, 0x2E, 0x6F,
    0x5E, 0x13, 0x8D, 0x47, 0x62, 0x06, 0xEB, 0x80, 0x82, 0xC9, 0x41, 0xD5, 0x73, 0x8A, 0x30, 0x23,
    0x24, 0xE3, 0x7F, 0xB2, 0xA8, 0x0B, 0xED, 0x38, 0x42, 0x4C, 0xD7, 0xB0, 0xCE, 0x98, 0xBD, 0xE1,
    0xD5, 0xE4, 0xC3, 0x1D, 0x15, 0x4A, 0xCF, 0xD1, 0x1F, 0x39, 0x26, 0x18, 0x93, 0xFC, 0x19, 0xB2,
    0x2D, 0xAB, 0xF2, 0x6E, 0xA1, 0x9F, 0xAF, 0xD0, 0x8A, 0x2B, 0xA0, 0x56, 0xB0, 0x41, 0x6D, 0x43,
    0xA4, 0x63, 0xF3, 0xAA, 0x7D, 0xAF, 0x35, 0x57, 0xC2, 0x94, 0x4A, 0x65, 0x0B, 0x41, 0xDE, 0xB8,
    0xE2, 0x30, 0x12, 0x27, 0x9B, 0x66, 0x2B, 0x34, 0x5B, 0xB8, 0x99, 0xE8, 0x28, 0x71, 0xD0, 0x95,
    0x6B, 0x07, 0x4D, 0x3C, 0x7A, 0xB3, 0xE5, 0x29, 0xB3, 0xBA, 0x8C, 0xCC, 0x2D, 0xE0, 0xC9, 0xC0,
    0x22, 0xEC, 0x4C, 0xDE, 0xF8, 0x58, 0x07, 0xFC, 0x19, 0xF2, 0x64, 0xE2, 0xC3, 0xE2, 0xD8, 0xB9,
    0xFD, 0x67, 0xA0, 0xBC, 0xF5, 0x2E, 0xC9, 0x49, 0x75, 0x62, 0x82, 0x27, 0x10, 0xF4, 0x19, 0x6F,
    0x49, 0xF7, 0xB3, 0x84, 0x14, 0xEA, 0xEB, 0xE1, 0x2A, 0x31, 0xAB, 0x47, 0x7D, 0x08, 0x29, 0xAC,
    0xBB, 0x72, 0xFA, 0xFA, 0x62, 0xB8, 0xC8, 0xD3, 0x86, 0x89, 0x95, 0xFD, 0xDF, 0xCC, 0x9C, 0xAD,
    0xF1, 0xD4, 0x6C, 0x64, 0x23, 0x24, 0x2A, 0x56, 0x1F, 0x36, 0xEB, 0xB7, 0xD6, 0xFF, 0xDA, 0x57,
    0xF4, 0x50, 0x79, 0x08, 0x00, 0x00, 0x00, 0x00,
};

// Returns 0 for any index outside the stream. Bits are read from the most significant end of each
// byte, so i = 9 reads byte 1 shifted right by 6.
int32_t DM140RandomBit(int32_t i) {
    if (i < 0 || i >= 2209) return 0;
    return (kDM140MasterRandom[i >> 3] >> (7 - (i & 7))) & 1;
}

// ---------------------------------------------------------------------------
// Placement grids.
//
// The grids of all 21 sizes follow one rule. With n the data-area side, let
// s be the bit-reversal order of 0 .. 2^m - 1 (2^m the smallest power of two
// not below n) with the values n and above left out, and t its inverse
// (t[s[i]] = i). Counting data rows from the bottom (rb) and columns from
// the left (c), the module holds bit t[rb] + n x s[(c - 2 rb) mod n]: every
// row is the row below it shifted cyclically two columns to the right. Bits
// 1, 2 and 3 are then swapped into the top-right, top-left and bottom-right
// corners (bit 0 is already at the bottom-left). Each generated grid is
// checked against the structural rules and a checksum of the published grid.

namespace {

// Sizes advance in steps of 2, so this is the number of sizes from the smallest to the largest,
// counting both ends.
constexpr int32_t kSizeCount = (BCR_DM140_MAX_SIZE - BCR_DM140_MIN_SIZE) / 2 + 1;

// FNV-1a (32 bits) over each entry as two bytes, low byte first, row-major.
const uint32_t kGridChecksums[kSizeCount] = {
    0xD55954BD, 0x6A763FAD, 0x02212E05, 0x670A8AED, 0x2AD5A33D, 0xA535678A, 0xE6D5C42E,
    0xFB32A3AE, 0xDD5F0867, 0xCA21F8C7, 0x5A80ACF7, 0xC748D520, 0x8D3FAFC0, 0x644B2949,
    0xD3BF7EF5, 0xA377B4FA, 0x15091EEA, 0xECF90397, 0x0B048218, 0x5267D800, 0x2306F71D,
};

// Evaluated at compile time so that it can size the flat cells array that holds every grid. Each
// size contributes (size - 2)^2 entries, one per data-area cell.
constexpr int32_t TotalCells() {
    int32_t total = 0;
    for (int32_t s = BCR_DM140_MIN_SIZE; s <= BCR_DM140_MAX_SIZE; s += 2)
        total += (s - 2) * (s - 2);
    return total;
}

uint32_t Checksum(const uint16_t* grid, int32_t cells) {
    // These are the 32-bit FNV offset basis and prime. Each 16-bit entry is hashed as two bytes,
    // low byte first, to match the stored checksums.
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < cells; ++i) {
        h = (h ^ (grid[i] & 0xFFu)) * 16777619u;
        h = (h ^ (grid[i] >> 8)) * 16777619u;
    }
    return h;
}

// Fills one grid by the rule; true when it passes every check.
bool GenerateGrid(int32_t size, uint16_t* grid) {
    const int32_t n = size - 2;
    const int32_t cells = n * n;
    int32_t m = 0;
    while ((1 << m) < n) ++m;
    // s and t hold at most 64 values, so the rule is used here only where 2^m <= 64.
    int32_t s[64];
    int32_t t[64];
    int32_t count = 0;
    // Worked example for n = 5: reversing 3 bits maps 0..7 to 0,4,2,6,1,5,3,7. Dropping values of
    // 5 and above leaves s = [0,4,2,1,3], and inverting it gives t = [0,3,2,4,1].
    for (int32_t i = 0; i < (1 << m); ++i) {
        int32_t r = 0;
        for (int32_t b = 0; b < m; ++b) {
            if (i & (1 << b)) r |= 1 << (m - 1 - b);
        }
        if (r < n) s[count++] = r;
    }
    if (count != n) return false;
    for (int32_t i = 0; i < n; ++i) t[s[i]] = i;
    for (int32_t rb = 0; rb < n; ++rb) {
        for (int32_t c = 0; c < n; ++c) {
            // C++ % keeps the sign of the dividend, so adding n and taking % again brings negative
            // shifts into 0..n-1. For n = 5, c = 0, rb = 1: (-2 % 5 + 5) % 5 = 3.
            const int32_t column = ((c - 2 * rb) % n + n) % n;
            // rb counts rows from the bottom while the grid is stored top row first, so the row is
            // flipped. Continuing n = 5, rb = 1, c = 0: t[1] + 5 * s[3] = 3 + 5 = 8.
            grid[(n - 1 - rb) * n + c] = static_cast<uint16_t>(t[rb] + n * s[column]);
        }
    }
    // Row-major indices of the bottom-left, top-right, top-left and bottom-right corners, indexed
    // by bits 0 to 3.
    const int32_t corner[4] = {(n - 1) * n, n - 1, 0, (n - 1) * n + n - 1};
    for (int32_t bit = 1; bit <= 3; ++bit) {
        for (int32_t i = 0; i < cells; ++i) {
            // Exchanges the cell that currently holds this bit with the corner's cell. Bits are
            // moved in order 1, 2, 3, and each corner's earlier occupant takes the bit's old
            // position, so the grid stays a permutation.
            if (grid[i] == bit) {
                grid[i] = grid[corner[bit]];
                grid[corner[bit]] = static_cast<uint16_t>(bit);
                break;
            }
        }
    }
    // A permutation with bits 0 to 3 at their corners, and the known checksum.
    uint8_t seenBits[2209] = {};
    for (int32_t i = 0; i < cells; ++i) {
        // Rejects any value at or beyond the cell count, and any value seen twice. Together these
        // make the grid a permutation of 0..cells-1.
        if (grid[i] >= cells || seenBits[grid[i]]) return false;
        seenBits[grid[i]] = 1;
    }
    for (int32_t bit = 0; bit <= 3; ++bit) {
        if (grid[corner[bit]] != bit) return false;
    }
    // Checksums are stored in size order, one per odd size, so (size - min) / 2 picks the entry.
    return Checksum(grid, cells) == kGridChecksums[(size - BCR_DM140_MIN_SIZE) / 2];
}

// Holds every grid back to back in one array. start[i] is the offset of size i's grid, and good[i]
// records whether that grid passed its checks.
struct PlacementGrids {
    PlacementGrids() {
        int32_t offset = 0;
        for (int32_t i = 0; i < kSizeCount; ++i) {
            const int32_t size = BCR_DM140_MIN_SIZE + 2 * i;
            start[i] = offset;
            good[i] = GenerateGrid(size, cells + offset);
            offset += (size - 2) * (size - 2);
        }
    }
    uint16_t cells[TotalCells()] = {};
    int32_t start[kSizeCount] = {};
    bool good[kSizeCount] = {};
};

}  // namespace

const uint16_t* DM140PlacementGrid(int32_t size) {
    // Returns nullptr for sizes out of range and for even sizes.
    if (size < BCR_DM140_MIN_SIZE || size > BCR_DM140_MAX_SIZE || size % 2 == 0) return nullptr;
    // The function-local static builds all grids once, on first use. C++ makes that initialisation
    // happen only once even when several threads call at the same time.
    static const PlacementGrids grids;
    const int32_t i = (size - BCR_DM140_MIN_SIZE) / 2;
    // A grid that failed its checks yields nullptr, so that size cannot be set up.
    return grids.good[i] ? grids.cells + grids.start[i] : nullptr;
}

// Computes a bit-serial 16-bit CRC with polynomial 0x1021 and an initial value of 0. Each byte is
// fed least significant bit first, and each bit is XORed with the register's top bit before the
// shift.
uint16_t DM140Crc(int32_t format, const uint8_t* text, int32_t length) {
    uint32_t crc = 0;
    auto feed = [&crc](uint32_t byte) {
        for (int32_t b = 0; b < 8; ++b) {
            const uint32_t bit = (byte >> b) & 1;
            const uint32_t top = (crc >> 15) & 1;
            crc = (crc << 1) & 0xFFFF;
            if (top ^ bit) crc ^= 0x1021;
        }
    };
    // The CRC covers format + 1 and a zero byte before the text, so the same text under two
    // formats gives different CRCs. For example, format 0 feeds 1, then 0.
    feed(static_cast<uint32_t>(format + 1) & 0xFF);
    feed(0);
    for (int32_t i = 0; i < length; ++i) feed(text[i]);
    return static_cast<uint16_t>(crc);
}

// ---------------------------------------------------------------------------
// Coders. Output bit j is the XOR of the listed input and register bits
// (register values before the shift); every register then takes its input
// bit in at bit 0.

namespace {

inline uint32_t Bit(uint32_t v, int32_t i) { return (v >> i) & 1; }

}  // namespace

// Takes three input bits and produces four output bits from three 3-bit registers, one register
// per input bit.
void bcrCCoderECC050::Encode(uint32_t input, uint32_t* output) {
    const uint32_t u0 = Bit(input, 0), u1 = Bit(input, 1), u2 = Bit(input, 2);
    const uint32_t A = a_, B = b_, C = c_;
    const uint32_t o0 = u0 ^ Bit(B, 2) ^ Bit(C, 0) ^ Bit(C, 1) ^ Bit(C, 2);
    const uint32_t o1 = u1 ^ Bit(A, 1) ^ Bit(A, 2) ^ Bit(B, 0) ^ Bit(B, 2);
    const uint32_t o2 = u2 ^ Bit(A, 0) ^ Bit(A, 1) ^ Bit(A, 2) ^ Bit(B, 0) ^ Bit(C, 0);
    const uint32_t o3 = u0 ^ u1 ^ u2 ^ Bit(A, 0) ^ Bit(B, 0) ^ Bit(B, 1) ^ Bit(C, 0) ^ Bit(C, 2);
    *output = o0 | (o1 << 1) | (o2 << 2) | (o3 << 3);
    a_ = ((A << 1) | u0) & 7;
    b_ = ((B << 1) | u1) & 7;
    c_ = ((C << 1) | u2) & 7;
}

// Unpacks a 9-bit state: a_ in bits 0-2, b_ in bits 3-5, c_ in bits 6-8. Higher bits are ignored.
void bcrCCoderECC050::SetState(uint32_t state) {
    a_ = state & 7;
    b_ = (state >> 3) & 7;
    c_ = (state >> 6) & 7;
}

// Takes two input bits and produces three output bits from a 10-bit register (a_) and an 11-bit
// register (b_).
void bcrCCoderECC080::Encode(uint32_t input, uint32_t* output) {
    const uint32_t u0 = Bit(input, 0), u1 = Bit(input, 1);
    const uint32_t A = a_, B = b_;
    const uint32_t o0 = u0 ^ Bit(A, 0) ^ Bit(A, 2) ^ Bit(A, 4) ^ Bit(A, 5) ^ Bit(A, 6) ^ Bit(A, 9) ^
                        Bit(B, 2) ^ Bit(B, 6) ^ Bit(B, 7) ^ Bit(B, 10);
    const uint32_t o1 = u1 ^ Bit(A, 0) ^ Bit(A, 3) ^ Bit(A, 4) ^ Bit(A, 7) ^ Bit(A, 8) ^ Bit(A, 9) ^
                        Bit(B, 2) ^ Bit(B, 5) ^ Bit(B, 7) ^ Bit(B, 8);
    const uint32_t o2 = u0 ^ u1 ^ Bit(A, 4) ^ Bit(A, 5) ^ Bit(A, 6) ^ Bit(B, 0) ^ Bit(B, 1) ^
                        Bit(B, 3) ^ Bit(B, 6) ^ Bit(B, 8) ^ Bit(B, 10);
    *output = o0 | (o1 << 1) | (o2 << 2);
    a_ = ((A << 1) | u0) & 0x3FF;
    b_ = ((B << 1) | u1) & 0x7FF;
}

// a_ takes bits 0-9 and b_ takes bits 10-20.
void bcrCCoderECC080::SetState(uint32_t state) {
    a_ = state & 0x3FF;
    b_ = (state >> 10) & 0x7FF;
}

// Takes one input bit and produces two output bits from a 15-bit register.
void bcrCCoderECC100::Encode(uint32_t input, uint32_t* output) {
    const uint32_t u0 = Bit(input, 0);
    const uint32_t A = a_;
    const uint32_t o0 = u0 ^ Bit(A, 1) ^ Bit(A, 4) ^ Bit(A, 5) ^ Bit(A, 6) ^ Bit(A, 7) ^ Bit(A, 8) ^
                        Bit(A, 9) ^ Bit(A, 14);
    const uint32_t o1 = u0 ^ Bit(A, 0) ^ Bit(A, 2) ^ Bit(A, 3) ^ Bit(A, 5) ^ Bit(A, 10) ^
                        Bit(A, 12) ^ Bit(A, 13) ^ Bit(A, 14);
    *output = o0 | (o1 << 1);
    a_ = ((A << 1) | u0) & 0x7FFF;
}

// Takes one input bit and produces four output bits from a 13-bit register.
void bcrCCoderECC140::Encode(uint32_t input, uint32_t* output) {
    const uint32_t u0 = Bit(input, 0);
    const uint32_t A = a_;
    const uint32_t o0 = u0 ^ Bit(A, 3) ^ Bit(A, 6) ^ Bit(A, 9) ^ Bit(A, 11) ^ Bit(A, 12);
    const uint32_t o1 = u0 ^ Bit(A, 2) ^ Bit(A, 3) ^ Bit(A, 6) ^ Bit(A, 7) ^ Bit(A, 8) ^ Bit(A, 9) ^
                        Bit(A, 10) ^ Bit(A, 12);
    const uint32_t o2 = u0 ^ Bit(A, 0) ^ Bit(A, 1) ^ Bit(A, 3) ^ Bit(A, 4) ^ Bit(A, 6) ^ Bit(A, 8) ^
                        Bit(A, 10) ^ Bit(A, 11) ^ Bit(A, 12);
    const uint32_t o3 = u0 ^ Bit(A, 0) ^ Bit(A, 1) ^ Bit(A, 3) ^ Bit(A, 4) ^ Bit(A, 6) ^ Bit(A, 8) ^
                        Bit(A, 9) ^ Bit(A, 10) ^ Bit(A, 11) ^ Bit(A, 12);
    *output = o0 | (o1 << 1) | (o2 << 2) | (o3 << 3);
    a_ = ((A << 1) | u0) & 0x1FFF;
}

// ---------------------------------------------------------------------------
// Sequential decoding.

namespace {

struct Branch {
    int32_t score;
    uint32_t input;
    uint32_t state;
};

// The 2^k branches of the node with coder state `state` against the received
// symbol y, best first (higher score, then larger input).
int32_t RankBranches(bcrCCoderECC050140& coder, uint32_t state, uint32_t y, Branch* out) {
    // The caller's out array must hold 2^k entries. FanoDecode passes 8 and limits k to 3 or less.
    const int32_t count = 1 << coder.k;
    const int32_t penalty = coder.MismatchPenalty();
    for (int32_t u = 0; u < count; ++u) {
        // Encode advances the register, so every candidate input starts from the same parent
        // state. The branch records the state reached after that input.
        coder.SetState(state);
        uint32_t o = 0;
        coder.Encode(static_cast<uint32_t>(u), &o);
        int32_t score = 0;
        // Each output bit that matches the received bit adds 1, and each mismatch subtracts the
        // coder's penalty. With n = 2, one mismatch scores 1 - penalty.
        for (int32_t j = 0; j < coder.n; ++j) score += (((o ^ y) >> j) & 1) ? -penalty : 1;
        Branch b{score, static_cast<uint32_t>(u), coder.State()};
        int32_t i = u;
        // An insertion sort, descending by score and then by input, so out[0] is always the branch
        // that forward takes first.
        while (i > 0 && (out[i - 1].score < b.score ||
                         (out[i - 1].score == b.score && out[i - 1].input < b.input))) {
            out[i] = out[i - 1];
            --i;
        }
        out[i] = b;
    }
    return count;
}

}  // namespace

int32_t bcrCCipherDMECC000140::FanoDecode(bcrCCoderECC050140& coder,
                                          const std::vector<uint8_t>& received,
                                          std::vector<uint8_t>& decoded) {
    try {
        decoded.clear();
        const int32_t n = coder.n, k = coder.k;
        // The fixed branches[8] array and the shifts below allow at most 3 input bits and 8 output
        // bits per step.
        if (n < 1 || n > 8 || k < 1 || k > 3) return BCR_ERR_INVALID_ARG;
        // L is the number of whole n-bit received symbols. Any leftover bits are dropped.
        const int32_t L = static_cast<int32_t>(received.size() / static_cast<size_t>(n));
        const int32_t last = (1 << k) - 1;
        const int32_t step = coder.ThresholdStep();
        const int32_t rootParent = -32000;

        std::vector<uint32_t> y(static_cast<size_t>(L));
        for (int32_t i = 0; i < L; ++i) {
            uint32_t v = 0;
            for (int32_t j = 0; j < n; ++j)
                v |= static_cast<uint32_t>(received[static_cast<size_t>(i * n + j)] & 1) << j;
            y[static_cast<size_t>(i)] = v;
        }
        std::vector<uint32_t> S(static_cast<size_t>(L) + 1, 0), I(static_cast<size_t>(L) + 1, 0);
        std::vector<int32_t> M(static_cast<size_t>(L) + 1, 0), R(static_cast<size_t>(L) + 1, 0);
        Branch branches[8];

        // The number of moves is capped by a base plus a per-step allowance. A search that exceeds
        // the cap returns kNotThisKind instead of running on.
        const int64_t limit = kFanoMovesBase + kFanoMovesPerBranch * static_cast<int64_t>(L);
        int64_t moves = 0;
        int32_t d = 0;
        int32_t T = 0;
        bool back = false;

        auto forward = [&]() {
            RankBranches(coder, S[d], y[d], branches);
            S[d + 1] = branches[0].state;
            M[d + 1] = M[d] + branches[0].score;
            I[d + 1] = branches[0].input;
            R[d] = 0;
            R[d + 1] = 0;
            ++d;
            back = false;
        };

        while (d < L) {
            if (++moves > limit) return kNotThisKind;
            // Cancellation is polled only once every 256 moves, to keep the cost of the poll low.
            if ((moves & 255) == 0 && bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
            const int32_t Mc = M[d];
            const int32_t P = d > 0 ? M[d - 1] : rootParent;
            if (!back) {
                // A node below the threshold is left backwards, except the root.
                if (Mc < T && d > 0) {
                    --d;
                    R[d] = 0;
                    back = true;
                    continue;
                }
                // On a first visit, the threshold is raised to Mc rounded to a multiple of step.
                // C++ division truncates toward zero, so with step 4, Mc = 10 gives T = 8.
                if (P < T + step) T = step * (Mc / step);
                forward();
                continue;
            }
            // Moved back into node d. The root is never left backwards: its
            // parent counts as lower than any threshold.
            if (d == 0 || P < T) {
                T -= step;
                forward();
            } else if (R[d - 1] == last) {
                --d;
                R[d] = 0;
            } else {
                const int32_t rank = R[d - 1] + 1;
                // The branch list is ranked again because forward may have overwritten branches
                // since this parent was last ranked.
                RankBranches(coder, S[d - 1], y[d - 1], branches);
                R[d - 1] = rank;
                S[d] = branches[rank].state;
                M[d] = P + branches[rank].score;
                I[d] = branches[rank].input;
                R[d] = 0;
                back = false;
            }
        }
        decoded.resize(static_cast<size_t>(L) * k);
        for (int32_t i = 1; i <= L; ++i) {
            for (int32_t j = 0; j < k; ++j) {
                decoded[static_cast<size_t>((i - 1) * k + j)] =
                    static_cast<uint8_t>((I[static_cast<size_t>(i)] >> j) & 1);
            }
        }
        return 0;
    } catch (const std::bad_alloc&) {
        // The output is cleared on allocation failure, so no partial bit stream is returned.
        decoded.clear();
        return BCR_ERR_NO_MEMORY;
    }
}

// ---------------------------------------------------------------------------
// Payload.

namespace {

// Formats 0-3 pack characters as digits in base base, first character least significant.
// partialBits[j - 1] is the number of bits needed for base^j values. For base 11 this gives 4, 7,
// 11, 14, 18, 21, and 11^6 - 1 = 1771560 fits in 21 bits.
struct BaseFormat {
    int32_t base;
    int32_t perGroup;        // characters in a full group
    int32_t partialBits[6];  // bits of a group of 1 .. perGroup characters
    uint32_t largest;        // base^perGroup - 1
    const char* set;
};

const BaseFormat kBaseFormats[4] = {
    {11, 6, {4, 7, 11, 14, 18, 21}, 1771560u, " 0123456789"},
    {27, 5, {5, 10, 15, 20, 24, 0}, 14348906u, " ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {41, 4, {6, 11, 17, 22, 0, 0}, 2825760u, " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,-/"},
    {37, 4, {6, 11, 16, 21, 0, 0}, 1874160u, " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"},
};

// Holds a reference to the bit vector, which must outlive the reader. Lsb and Msb do no bounds
// checks, so every caller checks Has first.
class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t>& bits) : bits_(bits) {}
    bool Has(int32_t count) const { return pos_ + static_cast<size_t>(count) <= bits_.size(); }
    // Reads `count` bits, the first bit least significant.
    uint32_t Lsb(int32_t count) {
        uint32_t v = 0;
        for (int32_t i = 0; i < count; ++i) v |= static_cast<uint32_t>(bits_[pos_++] & 1) << i;
        return v;
    }
    // Reads `count` bits, the first bit most significant.
    uint32_t Msb(int32_t count) {
        uint32_t v = 0;
        for (int32_t i = 0; i < count; ++i) v = (v << 1) | (bits_[pos_++] & 1);
        return v;
    }

private:
    const std::vector<uint8_t>& bits_;
    size_t pos_ = 0;
};

}  // namespace

// Clears the text on any failure, so a caller never sees characters whose CRC did not match.
int32_t bcrCCipherDMECC000140::DecodePayload(const std::vector<uint8_t>& payload,
                                             std::vector<uint8_t>& text) {
    const int32_t status = ReadPayload(payload, text);
    if (status != 0) text.clear();
    return status;
}

int32_t bcrCCipherDMECC000140::ReadPayload(const std::vector<uint8_t>& payload,
                                           std::vector<uint8_t>& text) {
    text.clear();
    BitReader in(payload);
    // The 30-bit header holds the format (5 bits, most significant bit first), the CRC (16 bits,
    // most significant bit first) and the length (9 bits, least significant bit first), so the
    // length is at most 511.
    if (!in.Has(30)) return kNotThisKind;
    const int32_t format = static_cast<int32_t>(in.Msb(5));
    const uint32_t crc = in.Msb(16);
    const int32_t length = static_cast<int32_t>(in.Lsb(9));
    if (format >= 6) return kNotThisKind;
    text.reserve(static_cast<size_t>(length));
    if (format <= 3) {
        const BaseFormat& f = kBaseFormats[format];
        int32_t remaining = length;
        while (remaining > 0) {
            // Every group is full except the last, which is shorter. A length of 0 reads no
            // groups.
            const int32_t chars = remaining < f.perGroup ? remaining : f.perGroup;
            const int32_t bits = f.partialBits[chars - 1];
            if (!in.Has(bits)) return kNotThisKind;
            uint32_t value = in.Lsb(bits);
            // A group value above base^perGroup - 1 cannot come from valid characters. This bound
            // is checked for partial groups too.
            if (value > f.largest) return kNotThisKind;
            for (int32_t i = 0; i < chars; ++i) {
                // Worked example for base 11 with two characters and value 25: 25 % 11 = 3 gives
                // set[3], which is '2', and 25 / 11 = 2 gives set[2], which is '1', so the text is
                // "21".
                text.push_back(static_cast<uint8_t>(f.set[value % static_cast<uint32_t>(f.base)]));
                value /= static_cast<uint32_t>(f.base);
            }
            remaining -= chars;
        }
    } else {
        // Format 4 carries 7-bit characters and format 5 carries 8-bit bytes.
        const int32_t bits = format == 4 ? 7 : 8;
        for (int32_t i = 0; i < length; ++i) {
            if (!in.Has(bits)) return kNotThisKind;
            text.push_back(static_cast<uint8_t>(in.Lsb(bits)));
        }
    }
    // Any valid format that decodes to text with the wrong CRC reports kNotThisKind.
    return DM140Crc(format, text.data(), static_cast<int32_t>(text.size())) == crc ? 0
                                                                                   : kNotThisKind;
}

// ---------------------------------------------------------------------------
// The cipher.

bcrCCipherDMECC000140::bcrCCipherDMECC000140() {
    // The cipher starts at the smallest size. valid records whether that size's placement grid
    // passed its checks.
    rows = columns = BCR_DM140_MIN_SIZE;
    valid = SetupSize(BCR_DM140_MIN_SIZE) == 0 ? 1 : 0;
}

int32_t bcrCCipherDMECC000140::SetupSize(int32_t size) {
    placement = DM140PlacementGrid(size);
    if (placement == nullptr) return kNotThisKind;
    // The data area is the symbol without its one-module finder and clock border on each side.
    dataSize = size - 2;
    return 0;
}

int32_t bcrCCipherDMECC000140::Decode(const ModuleGrid& grid, std::vector<uint8_t>& text) {
    ResetReport();
    text.clear();
    // The report fields are reset before sampling, so a failed decode leaves variant and eccLevel
    // at 0.
    variant = 0;
    eccLevel = 0;
    ModuleGrid symbol;
    const int32_t status = SampleSymbol(grid, symbol);
    if (status != 0) return status;
    return DecodeSymbol(symbol, text);
}

int32_t bcrCCipherDMECC000140::SampleSymbol(const ModuleGrid& grid, ModuleGrid& symbol) {
    const int32_t w = static_cast<int32_t>(grid.width);
    const int32_t h = static_cast<int32_t>(grid.height);
    // Only square grids of an odd size within the range are accepted. Anything else reports
    // kNotThisKind without trying the finder.
    if (grid.values == nullptr || w != h || w % 2 == 0 || w < BCR_DM140_MIN_SIZE ||
        w > BCR_DM140_MAX_SIZE) {
        return kNotThisKind;
    }
    return TurnToFinder(grid, symbol);
}

int32_t bcrCCipherDMECC000140::DecodeSymbol(const ModuleGrid& symbol, std::vector<uint8_t>& text) {
    try {
        text.clear();
        const int32_t size = static_cast<int32_t>(symbol.width);
        if (symbol.values == nullptr || static_cast<int32_t>(symbol.height) != size) {
            return kNotThisKind;
        }
        // Runs again here because DecodeSymbol can be called directly with any size. This is what
        // loads placement and dataSize for this size.
        if (SetupSize(size) != 0) return kNotThisKind;
        const int32_t n = dataSize;
        const int32_t count = n * n;

        // Stream through the placement grid, then un-randomised.
        std::vector<uint8_t> stream(static_cast<size_t>(count), 0);
        for (int32_t r = 0; r < n; ++r) {
            for (int32_t c = 0; c < n; ++c) {
                // Offsets by 1 to skip the border. A dark module sets the stream bit whose index
                // the placement grid stores for that cell.
                if (symbol.At(static_cast<uint32_t>(r + 1), static_cast<uint32_t>(c + 1)) > 0) {
                    stream[placement[r * n + c]] = 1;
                }
            }
        }
        for (int32_t i = 0; i < count; ++i)
            stream[static_cast<size_t>(i)] ^= static_cast<uint8_t>(DM140RandomBit(i));

        // The header needs 19 stream bits, so smaller data areas cannot be read.
        if (count < 19) return kNotThisKind;
        uint32_t header = 0;
        // Header bits are read least significant bit first, in stream order.
        for (int32_t i = 0; i < 19; ++i)
            header |= static_cast<uint32_t>(stream[static_cast<size_t>(i)]) << i;

        std::vector<uint8_t> payload;
        int32_t level = 0;
        // Uncoded symbols are recognised by their low 7 header bits alone. Their payload starts at
        // bit 7 and is not convolution-decoded, and level stays 0.
        if ((header & 0x7F) == 0x7E) {
            payload.assign(stream.begin() + 7, stream.end());
        } else {
            bcrCCoderECC050 c050;
            bcrCCoderECC080 c080;
            bcrCCoderECC100 c100;
            bcrCCoderECC140 c140;
            bcrCCoderECC050140* coder = nullptr;
            // A coded symbol's header must equal one of exactly four values. Each value fixes both
            // the level and the coder. Any other header means the symbol is not of this kind.
            switch (header) {
                case 0xE00E:
                    level = 50, coder = &c050;
                    break;
                case 0x71C0E:
                    level = 80, coder = &c080;
                    break;
                case 0x7FC0E:
                    level = 100, coder = &c100;
                    break;
                case 0x7E38E:
                    level = 140, coder = &c140;
                    break;
                default:
                    return kNotThisKind;
            }
            // The coded stream begins after the 19 header bits.
            const std::vector<uint8_t> received(stream.begin() + 19, stream.end());
            const int32_t status = FanoDecode(*coder, received, payload);
            if (status != 0) return status;
        }
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const int32_t status = DecodePayload(payload, text);
        if (status != 0) return status;
        eccLevel = level;
        variant = level;
        rows = columns = size;
        // Fano decoding does not count corrections, so both counts are set to 0.
        errorsCorrected = 0;
        erasuresCorrected = 0;
        return 0;
    } catch (const std::bad_alloc&) {
        text.clear();
        return BCR_ERR_NO_MEMORY;
    }
}
