/*
 * Describes the four Micro QR sizes and plugs them into the shared QR decoding path of
 * bcrCCipherQR. SetupVersion picks a row of the version table from the symbol size, fills the
 * per-level block tables and character-count widths, then calls SetLevel. SetLevel fixes the
 * level, rebuilds the module layout and creates the Reed-Solomon codec, so it must run before any
 * decode. InterpretFormat turns a corrected format word into level and mask, and CorrectCodewords
 * corrects the single block with erasures and returns the data codewords.
 */
#include "decoder/qr/CipherMicroQR.h"

#include <new>

#include "bcr_types.h"
#include "decoder/Status.h"

using bcr::kNotThisKind;

// Indexed by (size - 9) / 2 - 1, so rows 0 to 3 are sizes 11, 13, 15 and 17. A zero data count
// marks a level the version lacks.
const QRMicroVersion kQRMicroVersions[4] = {
    // version, size, total codewords, four-bit last data codeword,
    // {data, ec} for L, M, Q, count widths
    {1, 11, 5, true, {{3, 2}, {0, 0}, {0, 0}}, {3, 0, 0, 0}},
    {2, 13, 10, false, {{5, 5}, {4, 6}, {0, 0}}, {4, 3, 0, 0}},
    {3, 15, 17, true, {{11, 6}, {9, 8}, {0, 0}}, {5, 4, 4, 3}},
    {4, 17, 24, false, {{16, 8}, {14, 10}, {10, 14}}, {6, 5, 5, 4}},
};

// Model 3 selects the Micro QR branches of DecodeData. The base class then runs SetupVersion at
// the smallest size and level L to set `valid`.
bcrCCipherQRMicro::bcrCCipherQRMicro() { SetupModel({3, 0x4445, 1, 11, 17, 2}); }

int32_t bcrCCipherQRMicro::SetupVersion(int32_t rowCount, int32_t columnCount, char newLevel) {
    const int32_t index = QRLevelIndex(newLevel);
    if (!HasSize(rowCount, columnCount) || index < 0 || index > 2) return BCR_ERR_INVALID_ARG;
    // Size 11 gives (11 - 9) / 2 - 1 = 0, which is M1, and size 17 gives 3, which is M4. HasSize
    // has already limited rowCount to the accepted sizes.
    const QRMicroVersion& v = kQRMicroVersions[(rowCount - 9) / 2 - 1];
    if (v.levels[index].dataCodewords == 0) return BCR_ERR_INVALID_ARG;
    StartVersion(rowCount, v.version, v.totalCodewords, 0);
    // All four level slots are cleared, including H, which Micro QR never fills. This stops a
    // level left over from a larger symbol from passing the blockCount check in SetLevel.
    for (int32_t i = 0; i < 4; ++i) {
        levels[i].blockCount = 0;
        levels[i].ecPerBlock = 0;
        levels[i].dataPerBlock.clear();
        if (i < 3 && v.levels[i].dataCodewords > 0) {
            levels[i].blockCount = 1;
            levels[i].ecPerBlock = v.levels[i].ecCodewords;
            levels[i].dataPerBlock.assign(1, v.levels[i].dataCodewords);
        }
        // Overwrites the band widths that StartVersion just set. A zero here makes DecodeData
        // reject that mode, as M1 does for alphanumeric, byte and kanji.
        countWidths[i] = v.countWidths[i];
    }
    return SetLevel(newLevel);
}

int32_t bcrCCipherQRMicro::SetLevel(char newLevel) {
    const int32_t index = QRLevelIndex(newLevel);
    if (index < 0 || levels[index].blockCount != 1) return BCR_ERR_INVALID_ARG;
    // For M1 and M3 the last data codeword carries only four bits, so dataBits drops by 4. M1 at
    // L: 5 - 2 = 3 data codewords and 8 * 3 - 4 = 20 bits.
    SelectLevel(index, kQRMicroVersions[version - 1].shortLastData ? 4 : 0);
    const int32_t status = BuildLayout();
    if (status != 0) return status;
    return MakeCodec(ecPerBlock);
}

int32_t bcrCCipherQRMicro::BuildLayout() {
    const int32_t n = rows;
    // Needs dataCodewords from SelectLevel, because the four-bit codeword's position depends on
    // the level.
    layout.assign(static_cast<size_t>(n) * static_cast<size_t>(n), BCR_QR_UNASSIGNED);
    PlaceFinder(0, 0);
    // Timing runs along row 0 and down column 0 from index 8. The finder and its clipped separator
    // fill indices 0 to 7.
    PlaceTimingRow(0, 8, n - 1);
    PlaceTimingColumn(0, 8, n - 1);

    // One format copy: bits 0-6 down column 8 from row 1, bits 7-14
    // along row 8 from column 8 to column 1.
    for (int32_t bit = 0; bit < 15; ++bit) {
        // Bit 0 lands at (1, 8) and bit 6 at (7, 8). Bit 7 is at (8, 8) and bit 14 at (8, 1). Both
        // copy tables get the same cells, so either copy index reads this one copy.
        const int32_t r = bit < 7 ? bit + 1 : 8;
        const int32_t c = bit < 7 ? 8 : 15 - bit;
        formatRow[0][bit] = r;
        formatColumn[0][bit] = c;
        formatRow[1][bit] = r;
        formatColumn[1][bit] = c;
        LayoutAt(r, c) = BCR_QR_FORMAT_COPY1 + bit;
    }

    std::vector<int32_t> shortCodewords;
    // The last data codeword, numbered from 1, is marked short, so the zigzag gives it only bits 7
    // to 4.
    if (kQRMicroVersions[version - 1].shortLastData && dataCodewords > 0) {
        shortCodewords.push_back(dataCodewords);
    }
    // Skip column -1 means no column is skipped. Column 0 is timing and is already assigned.
    PlaceCodewordsZigzag(-1, totalCodewords, 7, &shortCodewords);
    return 0;
}

int32_t bcrCCipherQRMicro::InterpretFormat(int32_t word, char* levelOut, int32_t* maskOut) {
    static const int32_t kVersionOfSymbol[8] = {1, 2, 2, 3, 3, 4, 4, 4};
    static const char kLevelOfSymbol[8] = {'L', 'L', 'M', 'L', 'M', 'L', 'M', 'Q'};
    static const int32_t kMasks[4] = {1, 4, 6, 7};
    // Bits 14 to 12 name version and level together, so a word whose version differs from the
    // sampled size is rejected. Number 7, for example, is M4 at level Q.
    const int32_t symbolNumber = (word >> 12) & 7;
    if (kVersionOfSymbol[symbolNumber] != version) return kNotThisKind;
    *levelOut = kLevelOfSymbol[symbolNumber];
    *maskOut = kMasks[(word >> 10) & 3];
    return 0;
}

int32_t bcrCCipherQRMicro::CorrectCodewords(const uint8_t* codewords, const int32_t* confidences,
                                            int32_t count, std::vector<uint8_t>& data) {
    try {
        data.clear();
        if (!FitsLevel(codewords, confidences, count) || blockCount != 1 ||
            dataCodewords + ecPerBlock != count) {
            return BCR_ERR_INVALID_ARG;
        }
        std::vector<int32_t> word(static_cast<size_t>(count));
        std::vector<int32_t> erased(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            // DecodeSymbol gives 0 for codewords with an unreadable module or no measurable
            // magnitude. These become erasures with value 0, which the decoder may replace.
            const bool erase = confidences[i] < 1;
            word[i] = erase ? 0 : codewords[i];
            erased[i] = erase ? 1 : 0;
        }
        data.assign(static_cast<size_t>(dataCodewords), 0);
        // Reset here because CorrectBlock adds to the counters rather than setting them.
        errorsCorrected = 0;
        erasuresCorrected = 0;
        const int32_t status = CorrectBlock(word, erased, dataCodewords, data.data());
        if (status != 0) data.clear();
        return status;
    } catch (const std::bad_alloc&) {
        data.clear();
        return BCR_ERR_NO_MEMORY;
    }
}
