/*
 * Sets up and decodes QR Code Model 2 symbols, versions 1 to 40, from a table giving for each
 * version the codeword and remainder counts, the two block groups of each level and the alignment
 * centres. SetupVersion picks the row by size, expands each level's groups into per-block data
 * counts, builds the layout and then selects the level. BuildLayout places alignment, timing,
 * format and version modules before the zigzag placement, which fills only the modules still
 * unassigned. CorrectCodewords undoes the round-robin interleaving into per-block words with
 * erasures, corrects each block and joins their data in block order.
 */
#include "decoder/qr/CipherQRModel2.h"

#include <new>

#include "bcr_types.h"
#include "decoder/ecc/ReedSolomon.h"

// clang-format off
const QRModel2Version kQRModel2Versions[40] = {
    // version, total codewords, remainder bits,
    // {ec per block, blocks 1, data 1, blocks 2, data 2} for L, M, Q, H,
    // alignment centre count, centres
    {1, 26, 0, {{7, 1, 19, 0, 0}, {10, 1, 16, 0, 0}, {13, 1, 13, 0, 0}, {17, 1, 9, 0, 0}}, 0, {}},
    {2, 44, 7, {{10, 1, 34, 0, 0}, {16, 1, 28, 0, 0}, {22, 1, 22, 0, 0}, {28, 1, 16, 0, 0}}, 2, {6, 18}},
    {3, 70, 7, {{15, 1, 55, 0, 0}, {26, 1, 44, 0, 0}, {18, 2, 17, 0, 0}, {22, 2, 13, 0, 0}}, 2, {6, 22}},
    {4, 100, 7, {{20, 1, 80, 0, 0}, {18, 2, 32, 0, 0}, {26, 2, 24, 0, 0}, {16, 4, 9, 0, 0}}, 2, {6, 26}},
    {5, 134, 7, {{26, 1, 108, 0, 0}, {24, 2, 43, 0, 0}, {18, 2, 15, 2, 16}, {22, 2, 11, 2, 12}}, 2, {6, 30}},
    {6, 172, 7, {{18, 2, 68, 0, 0}, {16, 4, 27, 0, 0}, {24, 4, 19, 0, 0}, {28, 4, 15, 0, 0}}, 2, {6, 34}},
    {7, 196, 0, {{20, 2, 78, 0, 0}, {18, 4, 31, 0, 0}, {18, 2, 14, 4, 15}, {26, 4, 13, 1, 14}}, 3, {6, 22, 38}},
    {8, 242, 0, {{24, 2, 97, 0, 0}, {22, 2, 38, 2, 39}, {22, 4, 18, 2, 19}, {26, 4, 14, 2, 15}}, 3, {6, 24, 42}},
    {9, 292, 0, {{30, 2, 116, 0, 0}, {22, 3, 36, 2, 37}, {20, 4, 16, 4, 17}, {24, 4, 12, 4, 13}}, 3, {6, 26, 46}},
    {10, 346, 0, {{18, 2, 68, 2, 69}, {26, 4, 43, 1, 44}, {24, 6, 19, 2, 20}, {28, 6, 15, 2, 16}}, 3, {6, 28, 50}},
    {11, 404, 0, {{20, 4, 81, 0, 0}, {30, 1, 50, 4, 51}, {28, 4, 22, 4, 23}, {24, 3, 12, 8, 13}}, 3, {6, 30, 54}},
    {12, 466, 0, {{24, 2, 92, 2, 93}, {22, 6, 36, 2, 37}, {26, 4, 20, 6, 21}, {28, 7, 14, 4, 15}}, 3, {6, 32, 58}},
    {13, 532, 0, {{26, 4, 107, 0, 0}, {22, 8, 37, 1, 38}, {24, 8, 20, 4, 21}, {22, 12, 11, 4, 12}}, 3, {6, 34, 62}},
    {14, 581, 3, {{30, 3, 115, 1, 116}, {24, 4, 40, 5, 41}, {20, 11, 16, 5, 17}, {24, 11, 12, 5, 13}}, 4, {6, 26, 46, 66}},
    {15, 655, 3, {{22, 5, 87, 1, 88}, {24, 5, 41, 5, 42}, {30, 5, 24, 7, 25}, {24, 11, 12, 7, 13}}, 4, {6, 26, 48, 70}},
    {16, 733, 3, {{24, 5, 98, 1, 99}, {28, 7, 45, 3, 46}, {24, 15, 19, 2, 20}, {30, 3, 15, 13, 16}}, 4, {6, 26, 50, 74}},
    {17, 815, 3, {{28, 1, 107, 5, 108}, {28, 10, 46, 1, 47}, {28, 1, 22, 15, 23}, {28, 2, 14, 17, 15}}, 4, {6, 30, 54, 78}},
    {18, 901, 3, {{30, 5, 120, 1, 121}, {26, 9, 43, 4, 44}, {28, 17, 22, 1, 23}, {28, 2, 14, 19, 15}}, 4, {6, 30, 56, 82}},
    {19, 991, 3, {{28, 3, 113, 4, 114}, {26, 3, 44, 11, 45}, {26, 17, 21, 4, 22}, {26, 9, 13, 16, 14}}, 4, {6, 30, 58, 86}},
    {20, 1085, 3, {{28, 3, 107, 5, 108}, {26, 3, 41, 13, 42}, {30, 15, 24, 5, 25}, {28, 15, 15, 10, 16}}, 4, {6, 34, 62, 90}},
    {21, 1156, 4, {{28, 4, 116, 4, 117}, {26, 17, 42, 0, 0}, {28, 17, 22, 6, 23}, {30, 19, 16, 6, 17}}, 5, {6, 28, 50, 72, 94}},
    {22, 1258, 4, {{28, 2, 111, 7, 112}, {28, 17, 46, 0, 0}, {30, 7, 24, 16, 25}, {24, 34, 13, 0, 0}}, 5, {6, 26, 50, 74, 98}},
    {23, 1364, 4, {{30, 4, 121, 5, 122}, {28, 4, 47, 14, 48}, {30, 11, 24, 14, 25}, {30, 16, 15, 14, 16}}, 5, {6, 30, 54, 78, 102}},
    {24, 1474, 4, {{30, 6, 117, 4, 118}, {28, 6, 45, 14, 46}, {30, 11, 24, 16, 25}, {30, 30, 16, 2, 17}}, 5, {6, 28, 54, 80, 106}},
    {25, 1588, 4, {{26, 8, 106, 4, 107}, {28, 8, 47, 13, 48}, {30, 7, 24, 22, 25}, {30, 22, 15, 13, 16}}, 5, {6, 32, 58, 84, 110}},
    {26, 1706, 4, {{28, 10, 114, 2, 115}, {28, 19, 46, 4, 47}, {28, 28, 22, 6, 23}, {30, 33, 16, 4, 17}}, 5, {6, 30, 58, 86, 114}},
    {27, 1828, 4, {{30, 8, 122, 4, 123}, {28, 22, 45, 3, 46}, {30, 8, 23, 26, 24}, {30, 12, 15, 28, 16}}, 5, {6, 34, 62, 90, 118}},
    {28, 1921, 3, {{30, 3, 117, 10, 118}, {28, 3, 45, 23, 46}, {30, 4, 24, 31, 25}, {30, 11, 15, 31, 16}}, 6, {6, 26, 50, 74, 98, 122}},
    {29, 2051, 3, {{30, 7, 116, 7, 117}, {28, 21, 45, 7, 46}, {30, 1, 23, 37, 24}, {30, 19, 15, 26, 16}}, 6, {6, 30, 54, 78, 102, 126}},
    {30, 2185, 3, {{30, 5, 115, 10, 116}, {28, 19, 47, 10, 48}, {30, 15, 24, 25, 25}, {30, 23, 15, 25, 16}}, 6, {6, 26, 52, 78, 104, 130}},
    {31, 2323, 3, {{30, 13, 115, 3, 116}, {28, 2, 46, 29, 47}, {30, 42, 24, 1, 25}, {30, 23, 15, 28, 16}}, 6, {6, 30, 56, 82, 108, 134}},
    {32, 2465, 3, {{30, 17, 115, 0, 0}, {28, 10, 46, 23, 47}, {30, 10, 24, 35, 25}, {30, 19, 15, 35, 16}}, 6, {6, 34, 60, 86, 112, 138}},
    {33, 2611, 3, {{30, 17, 115, 1, 116}, {28, 14, 46, 21, 47}, {30, 29, 24, 19, 25}, {30, 11, 15, 46, 16}}, 6, {6, 30, 58, 86, 114, 142}},
    {34, 2761, 3, {{30, 13, 115, 6, 116}, {28, 14, 46, 23, 47}, {30, 44, 24, 7, 25}, {30, 59, 16, 1, 17}}, 6, {6, 34, 62, 90, 118, 146}},
    {35, 2876, 0, {{30, 12, 121, 7, 122}, {28, 12, 47, 26, 48}, {30, 39, 24, 14, 25}, {30, 22, 15, 41, 16}}, 7, {6, 30, 54, 78, 102, 126, 150}},
    {36, 3034, 0, {{30, 6, 121, 14, 122}, {28, 6, 47, 34, 48}, {30, 46, 24, 10, 25}, {30, 2, 15, 64, 16}}, 7, {6, 24, 50, 76, 102, 128, 154}},
    {37, 3196, 0, {{30, 17, 122, 4, 123}, {28, 29, 46, 14, 47}, {30, 49, 24, 10, 25}, {30, 24, 15, 46, 16}}, 7, {6, 28, 54, 80, 106, 132, 158}},
    {38, 3362, 0, {{30, 4, 122, 18, 123}, {28, 13, 46, 32, 47}, {30, 48, 24, 14, 25}, {30, 42, 15, 32, 16}}, 7, {6, 32, 58, 84, 110, 136, 162}},
    {39, 3532, 0, {{30, 20, 117, 4, 118}, {28, 40, 47, 7, 48}, {30, 43, 24, 22, 25}, {30, 10, 15, 67, 16}}, 7, {6, 26, 54, 82, 110, 138, 166}},
    {40, 3706, 0, {{30, 19, 118, 6, 119}, {28, 18, 47, 31, 48}, {30, 34, 24, 34, 25}, {30, 20, 15, 61, 16}}, 7, {6, 30, 58, 86, 114, 142, 170}},
};
// clang-format on

bcrCCipherQRModel2::bcrCCipherQRModel2() { SetupModel({2, 0x5412, 2, 21, 177, 4}); }

int32_t bcrCCipherQRModel2::SetupVersion(int32_t rowCount, int32_t columnCount, char newLevel) {
    if (!HasSize(rowCount, columnCount) || QRLevelIndex(newLevel) < 0) return BCR_ERR_INVALID_ARG;
    // HasSize limits the size to 21, 25, ..., 177, so the index runs from 0 to 39.
    const QRModel2Version& v = kQRModel2Versions[(rowCount - 17) / 4 - 1];
    StartVersion(rowCount, v.version, v.totalCodewords, v.remainderBits);
    for (int32_t i = 0; i < 4; ++i) {
        const QRModel2Level& l = v.levels[i];
        // Shorter blocks come first: version 5 level Q becomes data counts {15, 15, 16, 16} with
        // 18 check codewords each, 62 + 72 = 134 codewords.
        levels[i].blockCount = l.blocks1 + l.blocks2;
        levels[i].ecPerBlock = l.ecPerBlock;
        levels[i].dataPerBlock.assign(static_cast<size_t>(l.blocks1), l.data1);
        levels[i].dataPerBlock.insert(levels[i].dataPerBlock.end(), static_cast<size_t>(l.blocks2),
                                      l.data2);
    }
    // BuildLayout uses the version and totalCodewords set by StartVersion, and SetLevel copies
    // from the levels filled above, so both have to come after them.
    const int32_t status = BuildLayout();
    if (status != 0) return status;
    return SetLevel(newLevel);
}

int32_t bcrCCipherQRModel2::SetLevel(char newLevel) {
    const int32_t index = QRLevelIndex(newLevel);
    if (index < 0) return BCR_ERR_INVALID_ARG;
    // No half codeword in Model 2, so dataBits keeps every data bit; the codec is rebuilt for the
    // level's check-codeword count.
    SelectLevel(index, 0);
    return MakeCodec(ecPerBlock);
}

int32_t bcrCCipherQRModel2::BuildLayout() {
    const int32_t n = rows;
    StartSquareLayout();

    // Alignment patterns go in before the timing patterns: the centres on
    // row 6 and column 6 (versions 7 and up) lie on the timing patterns,
    // whose modules the alignment pattern repeats. Only a centre inside a
    // finder pattern is skipped.
    const QRModel2Version& v = kQRModel2Versions[version - 1];
    // Every pair of centres is tried. For version 2 (n = 25, centres 6 and 18) the pairs (6, 6),
    // (6, 18) and (18, 6) fall inside finders and are skipped, which leaves one pattern centred at
    // (18, 18).
    for (int32_t a = 0; a < v.alignmentCount; ++a) {
        for (int32_t b = 0; b < v.alignmentCount; ++b) {
            const int32_t cr = v.alignment[a];
            const int32_t cc = v.alignment[b];
            if (LayoutAt(cr, cc) != BCR_QR_UNASSIGNED) continue;
            for (int32_t dr = -2; dr <= 2; ++dr) {
                for (int32_t dc = -2; dc <= 2; ++dc) {
                    // A 5 x 5 pattern: dark outer ring and dark centre, with a light ring between
                    // them.
                    const bool dark =
                        dr == -2 || dr == 2 || dc == -2 || dc == 2 || (dr == 0 && dc == 0);
                    LayoutAt(cr + dr, cc + dc) = dark ? BCR_QR_FIXED_DARK : BCR_QR_FIXED_LIGHT;
                }
            }
        }
    }
    PlaceTimingAndDarkModule();

    PlaceFormatCopies(n);

    // Version information (versions 7 and up): bit k at (n - 11 + k mod 3,
    // k div 3) below-left and at the transposed place above-right.
    if (version >= 7) {
        for (int32_t k = 0; k < 18; ++k) {
            LayoutAt(n - 11 + k % 3, k / 3) = BCR_QR_VERSION_INFO + k;
            LayoutAt(k / 3, n - 11 + k % 3) = BCR_QR_VERSION_INFO + 1000 + k;
        }
    }

    // Column 6 is skipped as the vertical timing column; codeword 1 starts at bit 7, so every
    // codeword has eight modules, and no codeword is short.
    PlaceCodewordsZigzag(6, totalCodewords, 7, nullptr);
    return 0;
}

int32_t bcrCCipherQRModel2::CorrectCodewords(const uint8_t* codewords, const int32_t* confidences,
                                             int32_t count, std::vector<uint8_t>& data) {
    try {
        data.clear();
        if (!FitsLevel(codewords, confidences, count)) return BCR_ERR_INVALID_ARG;
        int32_t longest = 0;
        int32_t dataTotal = 0;
        // longest gives the number of data rounds below, and dataTotal gives the size of the
        // output.
        for (int32_t d : dataPerBlock) {
            if (d > longest) longest = d;
            dataTotal += d;
        }
        // The interleaved blocks must fit in count; codewords past them are never read.
        if (dataTotal + blockCount * ecPerBlock > count) return BCR_ERR_INVALID_ARG;

        // Words of each block: data codewords round-robin (shorter blocks
        // drop out of the last round), then the check codewords the same way.
        std::vector<std::vector<int32_t>> words(static_cast<size_t>(blockCount));
        std::vector<std::vector<int32_t>> erased(static_cast<size_t>(blockCount));
        for (int32_t b = 0; b < blockCount; ++b) {
            words[b].reserve(static_cast<size_t>(dataPerBlock[b] + ecPerBlock));
            erased[b].reserve(static_cast<size_t>(dataPerBlock[b] + ecPerBlock));
        }
        int32_t index = 0;
        // Reads the next codeword in symbol order into block b; a confidence below 1 stores 0 and
        // flags the position as an erasure.
        auto take = [&](int32_t b) {
            const bool erase = confidences[index] < 1;
            words[b].push_back(erase ? 0 : codewords[index]);
            erased[b].push_back(erase ? 1 : 0);
            ++index;
        };
        // Version 5 level Q, data counts {15, 15, 16, 16}: rounds 0 to 14 take one codeword for
        // each of the four blocks (60), and round 15 takes one only for the two 16-codeword
        // blocks, so the data ends at index 62.
        for (int32_t round = 0; round < longest; ++round) {
            for (int32_t b = 0; b < blockCount; ++b) {
                if (round < dataPerBlock[b]) take(b);
            }
        }
        // Every block has the same number of check codewords, so each round takes one for every
        // block; in the example 18 rounds of four read indices 62 to 133.
        for (int32_t round = 0; round < ecPerBlock; ++round) {
            for (int32_t b = 0; b < blockCount; ++b) take(b);
        }

        data.assign(static_cast<size_t>(dataTotal), 0);
        // CorrectBlock adds its counts to these, so they are cleared once and summed over all
        // blocks.
        errorsCorrected = 0;
        erasuresCorrected = 0;
        int32_t offset = 0;
        // Each block's corrected data goes right after the previous block's, so data holds the
        // message in block order; a failing block empties it.
        for (int32_t b = 0; b < blockCount; ++b) {
            const int32_t status =
                CorrectBlock(words[b], erased[b], dataPerBlock[b], data.data() + offset);
            if (status != 0) {
                data.clear();
                return status;
            }
            offset += dataPerBlock[b];
        }
        return 0;
    } catch (const std::bad_alloc&) {
        data.clear();
        return BCR_ERR_NO_MEMORY;
    }
}
