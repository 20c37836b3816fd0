/*
 * Sets up and decodes QR Code Model 1 symbols from a table of fourteen versions. SetupVersion
 * picks the table row by size, copies the four levels' block structures, builds the layout and
 * only then selects the level, so SetLevel finds the new levels already filled in. BuildLayout
 * fixes the patterns first, so the codeword placement fills only the modules still unassigned.
 * CorrectCodewords reads the collected codewords as whole blocks and corrects each block with
 * erasures where the confidence is below 1.
 */
#include "decoder/qr/CipherQRModel1.h"

#include <new>

#include "bcr_types.h"

const QRModel1Version kQRModel1Versions[14] = {
    // version, symbol codewords, {blocks, data per block, ec per block} for L, M, Q, H
    {1, 26, {{1, 19, 7}, {1, 16, 10}, {1, 13, 13}, {1, 9, 17}}},
    {2, 46, {{1, 36, 10}, {1, 30, 16}, {1, 24, 22}, {1, 16, 30}}},
    {3, 72, {{1, 57, 15}, {1, 44, 28}, {1, 36, 36}, {1, 24, 48}}},
    {4, 100, {{1, 80, 20}, {1, 60, 40}, {1, 50, 50}, {1, 34, 66}}},
    {5, 134, {{1, 108, 26}, {1, 82, 52}, {1, 68, 66}, {2, 23, 44}}},
    {6, 170, {{1, 136, 34}, {2, 53, 32}, {2, 43, 42}, {2, 29, 56}}},
    {7, 212, {{1, 170, 42}, {2, 66, 40}, {2, 54, 52}, {3, 24, 46}}},
    {8, 256, {{2, 104, 24}, {2, 80, 48}, {2, 64, 64}, {3, 29, 56}}},
    {9, 306, {{2, 123, 30}, {2, 93, 60}, {3, 52, 50}, {3, 34, 68}}},
    {10, 358, {{2, 145, 34}, {2, 111, 68}, {3, 61, 58}, {4, 31, 58}}},
    {11, 416, {{2, 168, 40}, {4, 64, 40}, {4, 52, 52}, {5, 29, 54}}},
    {12, 476, {{2, 192, 46}, {4, 73, 46}, {4, 61, 58}, {5, 33, 62}}},
    {13, 542, {{3, 144, 36}, {4, 83, 52}, {4, 69, 66}, {6, 32, 58}}},
    {14, 610, {{3, 163, 40}, {4, 92, 60}, {5, 62, 60}, {6, 35, 66}}},
};

bcrCCipherQRModel1::bcrCCipherQRModel1() { SetupModel({1, 0x2825, 2, 21, 73, 4}); }

int32_t bcrCCipherQRModel1::SetupVersion(int32_t rowCount, int32_t columnCount, char newLevel) {
    if (!HasSize(rowCount, columnCount) || QRLevelIndex(newLevel) < 0) return BCR_ERR_INVALID_ARG;
    // HasSize allows only 21, 25, ..., 73, so the index runs from 0 to 13: 21 gives (21 - 17) / 4
    // - 1 = 0 and 73 gives 13.
    const QRModel1Version& v = kQRModel1Versions[(rowCount - 17) / 4 - 1];
    StartVersion(rowCount, v.version, v.totalCodewords, 0);
    for (int32_t i = 0; i < 4; ++i) {
        const QRModel1Level& l = v.levels[i];
        levels[i].blockCount = l.blocks;
        levels[i].ecPerBlock = l.ecPerBlock;
        levels[i].dataPerBlock.assign(static_cast<size_t>(l.blocks), l.dataPerBlock);
    }
    const int32_t status = BuildLayout();
    if (status != 0) return status;
    return SetLevel(newLevel);
}

int32_t bcrCCipherQRModel1::SetLevel(char newLevel) {
    const int32_t index = QRLevelIndex(newLevel);
    if (index < 0) return BCR_ERR_INVALID_ARG;
    SelectLevel(index, 4);  // codeword 1 carries only its four low bits
    return MakeCodec(ecPerBlock);
}

int32_t bcrCCipherQRModel1::BuildLayout() {
    const int32_t n = rows;
    StartSquareLayout();
    PlaceTimingAndDarkModule();

    PlaceFormatCopies(n);  // the same places as Model 2

    // Extension patterns: every four rows (columns) up from the bottom
    // right corner, a dark module on the edge beside a light one.
    for (int32_t h = n - 12; h > 9; h -= 8) {
        for (int32_t k = h; k < h + 4; ++k) {
            LayoutAt(k, n - 1) = BCR_QR_FIXED_DARK;
            LayoutAt(k, n - 2) = BCR_QR_FIXED_LIGHT;
            LayoutAt(n - 1, k) = BCR_QR_FIXED_DARK;
            LayoutAt(n - 2, k) = BCR_QR_FIXED_LIGHT;
        }
    }
    LayoutAt(n - 1, n - 1) = BCR_QR_FIXED_DARK;
    LayoutAt(n - 1, n - 2) = BCR_QR_FIXED_LIGHT;
    LayoutAt(n - 2, n - 1) = BCR_QR_FIXED_LIGHT;
    LayoutAt(n - 2, n - 2) = BCR_QR_FIXED_LIGHT;

    // Codeword bits, bottom to top through column groups, right to left
    // within a row; codeword 1 begins at bit 3.
    int32_t k = 1;
    // Starting at bit 3 gives codeword 1 only four modules, which matches the four bits SetLevel
    // leaves out of dataBits.
    int32_t bit = 3;
    // Walks the rows bottom to top and, within a row, the group's columns right to left, skipping
    // fixed modules; after bit 0 the next codeword starts at bit 7, and modules left over after
    // the last codeword become fixed light.
    auto placeGroup = [&](int32_t right, int32_t width) {
        for (int32_t r = n - 1; r >= 0; --r) {
            for (int32_t c = right; c > right - width; --c) {
                int32_t& cell = LayoutAt(r, c);
                if (cell != BCR_QR_UNASSIGNED) continue;
                if (k > totalCodewords) {
                    cell = BCR_QR_FIXED_LIGHT;
                    continue;
                }
                cell = 10 * k + bit;
                if (--bit < 0) {
                    bit = 7;
                    ++k;
                }
            }
        }
    };
    // Together the groups cover every column except 6; for n = 21 they are 20-19, 18-17, 16-13,
    // 12-9, 8-7, 5-4, 3-2 and 1-0.
    placeGroup(n - 1, 2);
    placeGroup(n - 3, 2);
    for (int32_t c = n - 8; c > 8; c -= 4) placeGroup(c + 3, 4);
    placeGroup(8, 2);
    placeGroup(5, 2);
    placeGroup(3, 2);
    placeGroup(1, 2);
    // k passes totalCodewords only once the last bit of the last codeword has a module.
    if (k <= totalCodewords) return BCR_ERR_INVALID_ARG;  // the table and the placement disagree
    return 0;
}

int32_t bcrCCipherQRModel1::CorrectCodewords(const uint8_t* codewords, const int32_t* confidences,
                                             int32_t count, std::vector<uint8_t>& data) {
    try {
        data.clear();
        if (!FitsLevel(codewords, confidences, count)) return BCR_ERR_INVALID_ARG;
        const int32_t perBlock = dataPerBlock[0];
        for (int32_t d : dataPerBlock) {
            if (d != perBlock) return BCR_ERR_INVALID_ARG;
        }
        if (blockCount * (perBlock + ecPerBlock) > count) return BCR_ERR_INVALID_ARG;

        // Not interleaved: the data codewords block after block, then the
        // check codewords block after block; codewords beyond are unused.
        const int32_t ecStart = blockCount * perBlock;
        data.assign(static_cast<size_t>(dataCodewords), 0);
        errorsCorrected = 0;
        erasuresCorrected = 0;
        std::vector<int32_t> word(static_cast<size_t>(perBlock + ecPerBlock));
        std::vector<int32_t> erased(word.size());
        for (int32_t b = 0; b < blockCount; ++b) {
            for (int32_t i = 0; i < perBlock + ecPerBlock; ++i) {
                const int32_t index =
                    i < perBlock ? b * perBlock + i : ecStart + b * ecPerBlock + (i - perBlock);
                // A low-confidence codeword goes in as value 0 with its position flagged, so the
                // codec treats it as an erasure.
                const bool erase = confidences[index] < 1;
                word[i] = erase ? 0 : codewords[index];
                erased[i] = erase ? 1 : 0;
            }
            // Block b writes its data at b × perBlock; a failing block discards everything.
            const int32_t status = CorrectBlock(word, erased, perBlock, data.data() + b * perBlock);
            if (status != 0) {
                data.clear();
                return status;
            }
        }
        return 0;
    } catch (const std::bad_alloc&) {
        data.clear();
        return BCR_ERR_NO_MEMORY;
    }
}
