// A minimal Model 2 encoder for tests that need bit streams no encoder at
// hand produces (FNC1 in second position, malformed data): the data
// codewords get their Reed-Solomon check codewords, are interleaved by block
// and placed with the cipher's own layout under a chosen mask.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/ecc/ReedSolomon.h"
#include "decoder/qr/CipherQRModel2.h"

// Called with i as the row and j as the column. True means the module is flipped. Every mask
// number other than 0 to 6 uses the last formula.
inline bool QRMaskBit(int mask, int i, int j) {
    switch (mask) {
        case 0:
            return (i + j) % 2 == 0;
        case 1:
            return i % 2 == 0;
        case 2:
            return j % 3 == 0;
        case 3:
            return (i + j) % 3 == 0;
        case 4:
            return (i / 2 + j / 3) % 2 == 0;
        case 5:
            return (i * j) % 2 + (i * j) % 3 == 0;
        case 6:
            return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        default:
            return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    }
}

// data: the data codewords (padded with 0xEC, 0x11 to the level's count).
inline bool EncodeQRForTest(int version, char level, int mask, std::vector<uint8_t> data,
                            ModuleGrid& grid) {
    bcrCCipherQRModel2 layout;
    // For example, version 1 gives n = 21.
    const int n = 17 + 4 * version;
    if (layout.SetupVersion(n, n, level) != 0) return false;
    if (static_cast<int>(data.size()) > layout.dataCodewords) return false;
    // Padding alternates 0xEC and 0x11, starting with 0xEC.
    for (int k = 0; static_cast<int>(data.size()) < layout.dataCodewords; ++k) {
        data.push_back(k % 2 == 0 ? 0xEC : 0x11);
    }
    bcrCReedSolomon rs(bcrRSCode::QR, layout.ecPerBlock);
    std::vector<std::vector<int32_t>> blocks;
    size_t offset = 0;
    // Data is split into blocks in order by dataPerBlock. Each encoded word holds the block's data
    // first and then its ecPerBlock check codewords, as the indexing below relies on.
    for (int32_t count : layout.dataPerBlock) {
        std::vector<int32_t> d(data.begin() + offset, data.begin() + offset + count);
        offset += count;
        std::vector<int32_t> word;
        if (rs.Encode(d.data(), count, word) != 0) return false;
        blocks.push_back(word);
    }
    std::vector<uint8_t> stream;
    int longest = 0;
    for (int32_t count : layout.dataPerBlock) longest = count > longest ? count : longest;
    // Data codewords are taken column by column across the blocks. A shorter block is skipped once
    // its data runs out.
    for (int i = 0; i < longest; ++i) {
        for (size_t b = 0; b < blocks.size(); ++b) {
            if (i < layout.dataPerBlock[b]) stream.push_back(static_cast<uint8_t>(blocks[b][i]));
        }
    }
    for (int i = 0; i < layout.ecPerBlock; ++i) {
        for (size_t b = 0; b < blocks.size(); ++b) {
            stream.push_back(static_cast<uint8_t>(blocks[b][layout.dataPerBlock[b] + i]));
        }
    }
    static const int kLevelBits[4] = {1, 0, 3, 2};  // L, M, Q, H
    // Two level bits above three mask bits; for example, L with mask 5 gives (1 << 3) | 5 = 13.
    const int data5 = (kLevelBits[QRLevelIndex(level)] << 3) | mask;
    int bch = data5 << 10;
    // Divides by the generator 0x537 from bit 14 down to bit 10. That clears the high five bits
    // and leaves the 10-bit BCH remainder.
    for (int bit = 14; bit >= 10; --bit) {
        if (bch & (1 << bit)) bch ^= 0x537 << (bit - 10);
    }
    const int format = ((data5 << 10) | bch) ^ 0x5412;

    grid.SetSize(n, n);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            // A codeword role encodes codeword role / 10 - 1 and bit role % 10, so role 25 is bit
            // 5 of codeword 1. Remainder modules start light before masking. Format roles use role
            // % 1000 as the bit of `format`.
            const int role = layout.layout[r * n + c];
            bool dark = false;
            if (role == BCR_QR_FIXED_DARK) {
                dark = true;
            } else if (role == BCR_QR_REMAINDER || (role >= 10 && role < BCR_QR_CODEWORD_LIMIT)) {
                if (role >= 10) dark = (stream[role / 10 - 1] >> (role % 10)) & 1;
                dark = dark != QRMaskBit(mask, r, c);
            } else if (role >= BCR_QR_FORMAT_COPY1 && role < BCR_QR_FORMAT_COPY2 + 15) {
                dark = (format >> (role % 1000)) & 1;
            }
            // Uses the same plus and minus 60 as the GridFromRows default.
            grid.At(r, c) = dark ? 60 : -60;
        }
    }
    return true;
}
