/*
 * Decodes a QR-family symbol from a grid of signed module values, where a positive value means
 * dark and the magnitude gives confidence. SampleSymbol finds the rotation whose fixed modules
 * best match the layout and turns the grid. DecodeSymbol then reads and corrects the format
 * information, calls the virtual SetLevel to rebuild layout and codec, and collects each
 * codeword's bits and confidence through the layout roles. It then passes them to CorrectCodewords
 * and DecodeData. The layout encodes every module's role, with 10 * k + b for bit b of codeword k.
 * That layout, the level tables, the count widths and the codec are shared state set by
 * SetupVersion and SetLevel, which must run first. DecodeData parses the mode segments into text
 * and records structured-append, FNC1 and ECI details.
 */
#include "decoder/qr/CipherQR.h"

#include <cstdlib>
#include <new>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/ecc/ReedSolomon.h"

using bcr::kNotThisKind;
using bcr::kUncorrectable;

namespace {

// The 32 valid format codewords: 5 data bits followed by the 10 check bits of
// the BCH(15,5) code with generator x^10 + x^8 + x^5 + x^4 + x^2 + x + 1.
int32_t FormatCodeword(int32_t data) {
    // Polynomial long division. Each set bit from 14 down to 10 XORs in the generator shifted
    // under it, leaving a remainder in bits 0 to 9. Data 1: 0x400 ^ 0x537 = 0x137, giving codeword
    // 0x537.
    int32_t value = data << 10;
    for (int32_t bit = 14; bit >= 10; --bit) {
        if (value & (1 << bit)) value ^= 0x537 << (bit - 10);
    }
    return (data << 10) | value;
}

int32_t PopCount(int32_t v) {
    int32_t n = 0;
    // Each pass clears the lowest set bit, so it loops once per set bit.
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

// Nearest valid format codeword (the first among equals); -1 when the
// distance is 3 or more.
int32_t CorrectFormatWord(int32_t word) {
    int32_t best = -1;
    int32_t bestDistance = 99;
    for (int32_t d = 0; d < 32; ++d) {
        const int32_t candidate = FormatCodeword(d);
        const int32_t distance = PopCount(candidate ^ word);
        // The strict comparison keeps the earliest candidate on a tie.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    // Accepts words with at most two flipped bits.
    return bestDistance >= 3 ? -1 : best;
}

// The 45 characters of alphanumeric mode, indexed by character value.
const char kAlphanumeric[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

// Most significant bit first over `count` bytes.
class BitReader {
public:
    // startBit is the first bit read in byte 0, counted from bit 7 down. A value below 7 skips the
    // higher bits.
    BitReader(const uint8_t* data, int32_t count, int32_t startBit)
        : data_(data), count_(count), bitPos_(startBit) {}
    int32_t BytePos() const { return bytePos_; }
    // Bits left before the end of the data.
    int64_t Remaining() const {
        if (bytePos_ >= count_) return 0;
        // Example: 3 bytes at byte 0, bit 7 gives 2 * 8 + 7 + 1 = 24 bits.
        return static_cast<int64_t>(count_ - bytePos_ - 1) * 8 + bitPos_ + 1;
    }
    // Reads n (0..31) bits; false when the read starts at or runs past the end.
    bool Read(int32_t n, int32_t* value) {
        if (n < 0 || n > 31 || Remaining() < n || (n > 0 && bytePos_ >= count_)) return false;
        int32_t v = 0;
        for (int32_t i = 0; i < n; ++i) {
            // Takes bits most significant first. Stepping below bit 0 moves to bit 7 of the next
            // byte.
            v = (v << 1) | ((data_[bytePos_] >> bitPos_) & 1);
            if (--bitPos_ < 0) {
                bitPos_ = 7;
                ++bytePos_;
            }
        }
        *value = v;
        return true;
    }

private:
    const uint8_t* data_;
    int32_t count_;
    int32_t bytePos_ = 0;
    int32_t bitPos_;
};

}  // namespace

// Case-insensitive. Characters outside L, M, Q and H give a negative status, which callers reject.
int32_t QRLevelIndex(char level) {
    switch (level) {
        case 'L':
        case 'l':
            return 0;
        case 'M':
        case 'm':
            return 1;
        case 'Q':
        case 'q':
            return kNotThisKind;
        case 'H':
        case 'h':
            return 3;
        default:
            return BCR_ERR_FAILED;
    }
}

bcrCCipherQR::bcrCCipherQR() = default;
bcrCCipherQR::~bcrCCipherQR() = default;

void bcrCCipherQR::SetupModel(const ModelConstants& constants) {
    model = constants.model;
    // variant is set from the model field as well.
    variant = constants.model;
    formatMask = constants.formatMask;
    formatCopies = constants.formatCopies;
    minSize = constants.minSize;
    maxSize = constants.maxSize;
    sizeStep = constants.sizeStep;
    try {
        // Virtual, so this reaches the subclass's SetupVersion when a subclass constructor calls
        // it. valid is 1 only if the smallest size at level L builds.
        valid = SetupVersion(minSize, minSize, 'L') == 0 ? 1 : 0;
    } catch (const std::bad_alloc&) {
        valid = 0;
    }
}

bool bcrCCipherQR::HasSize(int32_t rowCount, int32_t columnCount) const {
    // Example with sizes 11 to 17 in steps of 2: 13 passes, while 12 and 19 fail. A nonpositive
    // step rejects every size rather than dividing by zero.
    return rowCount == columnCount && rowCount >= minSize && rowCount <= maxSize && sizeStep > 0 &&
           (rowCount - minSize) % sizeStep == 0;
}

void bcrCCipherQR::StartVersion(int32_t size, int32_t versionNumber, int32_t codewords,
                                int32_t remainder) {
    rows = size;
    columns = size;
    version = versionNumber;
    totalCodewords = codewords;
    remainderBits = remainder;
    static const int32_t kCountWidths[3][4] = {{10, 9, 8, 8}, {12, 11, 16, 10}, {14, 13, 16, 12}};
    // Versions 1 to 9, 10 to 26 and 27 to 40 use widening count fields, in the order numeric,
    // alphanumeric, byte, kanji. Version 10 gives 12 numeric bits.
    const int32_t band = version <= 9 ? 0 : (version <= 26 ? 1 : 2);
    for (int32_t mode = 0; mode < 4; ++mode) countWidths[mode] = kCountWidths[band][mode];
}

void bcrCCipherQR::SelectLevel(int32_t index, int32_t shortBits) {
    const LevelBlocks& blocks = levels[index];
    level = "LMQH"[index];
    blockCount = blocks.blockCount;
    ecPerBlock = blocks.ecPerBlock;
    dataPerBlock = blocks.dataPerBlock;
    // Example: 26 total codewords with 1 block of 7 error-correction codewords leaves 19 data
    // codewords.
    dataCodewords = totalCodewords - blockCount * ecPerBlock;
    dataBits = 8 * dataCodewords - shortBits;
}

// i is the row and j the column. True means the module is inverted. Unknown mask numbers invert
// nothing.
bool bcrCCipherQR::MaskHolds(int32_t mask, int32_t i, int32_t j) {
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
        case 7:
            return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
        default:
            return false;
    }
}

int32_t bcrCCipherQR::SampleSymbol(const ModuleGrid& grid, ModuleGrid& symbol) {
    try {
        turns = 0;
        const int32_t size = static_cast<int32_t>(grid.width);
        // Rejects grids with no values and sizes this model lacks, so the loops below stay inside
        // the grid.
        if (grid.values == nullptr || !HasSize(size, static_cast<int32_t>(grid.height))) {
            return kNotThisKind;
        }
        // Builds the layout for this size. Only its fixed light and dark roles are used here.
        const int32_t status = SetupVersion(size, size, 'L');
        if (status != 0) return status;

        // Agreement of the fixed modules with each of the four turns.
        int32_t fixedCount = 0;
        int32_t agree[4] = {0, 0, 0, 0};
        const int32_t n = size;
        for (int32_t r = 0; r < n; ++r) {
            for (int32_t c = 0; c < n; ++c) {
                const int32_t expected = layout[r * n + c];
                if (expected != BCR_QR_FIXED_LIGHT && expected != BCR_QR_FIXED_DARK) continue;
                ++fixedCount;
                // Grid positions that land on (r, c) after each turn.
                const int32_t values[4] = {
                    grid.At(r, c),
                    grid.At(c, n - 1 - r),
                    grid.At(n - 1 - r, n - 1 - c),
                    grid.At(n - 1 - c, r),
                };
                for (int32_t t = 0; t < 4; ++t) {
                    const bool dark = values[t] > 0;
                    if (dark == (expected == BCR_QR_FIXED_DARK)) ++agree[t];
                }
            }
        }
        // A turn needs strictly more than 80% agreement and must strictly beat every other turn.
        // With 100 fixed modules it needs at least 81. A tie rejects the grid.
        const int32_t needed = fixedCount * 80 / 100;
        for (int32_t t = 0; t < 4; ++t) {
            if (agree[t] <= needed) continue;
            bool best = true;
            for (int32_t o = 0; o < 4; ++o) {
                if (o != t && agree[o] >= agree[t]) best = false;
            }
            if (!best) continue;
            turns = t;
            return TurnModuleGrid(grid, t, symbol);
        }
        return kNotThisKind;
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
}

int32_t bcrCCipherQR::ReadFormatCopy(const ModuleGrid& symbol, int32_t copy, int32_t* word) const {
    int32_t raw = 0;
    for (int32_t bit = 0; bit < 15; ++bit) {
        const int32_t r = formatRow[copy][bit];
        const int32_t c = formatColumn[copy][bit];
        // Only strictly positive samples count as dark. Zero reads as light.
        if (symbol.At(static_cast<uint32_t>(r), static_cast<uint32_t>(c)) > 0) raw |= 1 << bit;
    }
    *word = CorrectFormatWord(raw ^ formatMask);
    return *word < 0 ? kNotThisKind : 0;
}

int32_t bcrCCipherQR::InterpretFormat(int32_t word, char* levelOut, int32_t* maskOut) {
    // Bits 14 and 13 map 00 to M, 01 to L, 10 to H and 11 to Q. Bits 12 to 10 give the mask
    // number.
    static const char kLevels[4] = {'M', 'L', 'H', 'Q'};
    *levelOut = kLevels[(word >> 13) & 3];
    *maskOut = (word >> 10) & 7;
    return 0;
}

int32_t bcrCCipherQR::DecodeSymbol(const ModuleGrid& symbol, std::vector<uint8_t>& text) {
    try {
        text.clear();
        ResetReport();
        // The layout must match the grid, so SampleSymbol or SetupVersion at this size has to run
        // first.
        if (symbol.values == nullptr || static_cast<int32_t>(symbol.width) != columns ||
            static_cast<int32_t>(symbol.height) != rows ||
            layout.size() != static_cast<size_t>(rows) * static_cast<size_t>(columns)) {
            return BCR_ERR_INVALID_ARG;
        }

        // Format information: the first copy unless only the second reads;
        // two copies that read as different words reject the symbol.
        int32_t first = -1;
        int32_t second = -1;
        const bool firstOk = ReadFormatCopy(symbol, 0, &first) == 0;
        // With one copy the second is never read, and the first must succeed on its own.
        const bool secondOk = formatCopies > 1 && ReadFormatCopy(symbol, 1, &second) == 0;
        int32_t word;
        if (!firstOk) {
            if (!secondOk) return kNotThisKind;
            word = second;
        } else {
            if (secondOk && second != first) return kNotThisKind;
            word = first;
        }
        char newLevel = 'L';
        int32_t status = InterpretFormat(word, &newLevel, &maskNumber);
        if (status != 0) return status;
        // Rebuilds layout and codec for the level read, and can fail for a level this version
        // lacks.
        status = SetLevel(newLevel);
        if (status != 0) return status;

        // Unmask codeword and remainder modules; collect codeword bits and
        // the harmonic-mean confidence of each codeword's modules.
        const int32_t count = totalCodewords;
        // Codewords are numbered from 1 in the layout roles, so slot 0 is unused. Hence the extra
        // slot here and the +1 pointer below.
        std::vector<uint8_t> codewords(static_cast<size_t>(count) + 1, 0);
        std::vector<int32_t> sums(static_cast<size_t>(count) + 1, 0);
        std::vector<uint8_t> unreliable(static_cast<size_t>(count) + 1, 0);
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < columns; ++c) {
                const int32_t role = layout[r * columns + c];
                if (role <= 1 || role > BCR_QR_CODEWORD_LIMIT) continue;
                int32_t value = symbol.At(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
                // Unmasking flips the sign, so value > 0 still means dark after removing the mask.
                if (MaskHolds(maskNumber, r, c)) value = -value;
                if (role < 10) continue;
                // Example: role 57 is bit 7 of codeword 5.
                const int32_t k = role / 10;
                const int32_t b = role % 10;
                if (k > count) continue;
                if (value > 0) codewords[k] |= static_cast<uint8_t>(1 << b);
                // A zero sample makes the whole codeword unreliable, which gives it confidence 0.
                if (value == 0) {
                    unreliable[k] = 1;
                } else {
                    // Widening before llabs keeps the most negative int32 from overflowing.
                    // Magnitudes above 65536 add 0.
                    const int64_t magnitude = std::llabs(static_cast<int64_t>(value));
                    sums[k] += static_cast<int32_t>(65536 / magnitude);
                }
            }
        }
        std::vector<int32_t> confidences(static_cast<size_t>(count), 0);
        for (int32_t k = 1; k <= count; ++k) {
            // 524288 is 8 * 65536, so eight modules give their harmonic-mean magnitude. Eight
            // modules of magnitude 4 sum to 131072, giving 4. Four such modules of a short
            // codeword give 8.
            confidences[k - 1] = (!unreliable[k] && sums[k] > 0) ? 524288 / sums[k] : 0;
        }

        std::vector<uint8_t> data;
        status = CorrectCodewords(codewords.data() + 1, confidences.data(), count, data);
        if (status != 0) return status;
        status = DecodeData(data.data(), static_cast<int32_t>(data.size()), text);
        if (status != 0) {
            text.clear();
            return status;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        text.clear();
        return BCR_ERR_NO_MEMORY;
    }
}

bool bcrCCipherQR::FitsLevel(const uint8_t* codewords, const int32_t* confidences,
                             int32_t count) const {
    // Preconditions for every CorrectCodewords: inputs present, the count equal to the layout's
    // codewords, and one data size per block.
    return codewords != nullptr && confidences != nullptr && count == totalCodewords &&
           blockCount > 0 && static_cast<int32_t>(dataPerBlock.size()) == blockCount;
}

int32_t bcrCCipherQR::MakeCodec(int32_t ecCodewords) {
    codec.reset();
    int32_t status = 0;
    codec = bcrMakeReedSolomon(bcrRSCode::QR, ecCodewords, &status);
    // If the factory returns nothing and reports no status, this is treated as out of memory.
    if (!codec) return status != 0 ? status : BCR_ERR_NO_MEMORY;
    return 0;
}

int32_t bcrCCipherQR::CorrectBlock(std::vector<int32_t>& word, const std::vector<int32_t>& erased,
                                   int32_t dataCount, uint8_t* dataOut) {
    const int32_t n = static_cast<int32_t>(word.size());
    if (!codec || n != dataCount + ecPerBlock) return BCR_ERR_INVALID_ARG;
    std::vector<int32_t> corrected;
    std::vector<int32_t> errorValues;
    const int32_t status =
        codec->DecodeWithErasures(word.data(), erased.data(), n, corrected, errorValues);
    // An uncorrectable word is reported as not a symbol of this kind rather than as a failure.
    if (status == kUncorrectable) return kNotThisKind;
    if (status != 0) return status;
    int32_t errors = 0;
    int32_t erasures = 0;
    // The codec must report one error value per position and return at least the data codewords.
    if (static_cast<int32_t>(errorValues.size()) != n ||
        static_cast<int32_t>(corrected.size()) < dataCount) {
        return BCR_ERR_INVALID_ARG;
    }
    for (int32_t i = 0; i < n; ++i) {
        // A nonzero error value at an erased position counts as an erasure, anywhere else as an
        // error.
        if (errorValues[i] == 0) continue;
        if (erased[i]) {
            ++erasures;
        } else {
            ++errors;
        }
    }
    // Keep two codewords of the code's power in reserve against
    // miscorrection.
    if (2 * errors + erasures + 2 > ecPerBlock) return kNotThisKind;
    errorsCorrected += errors;
    erasuresCorrected += erasures;
    for (int32_t i = 0; i < dataCount; ++i) dataOut[i] = static_cast<uint8_t>(corrected[i]);
    return 0;
}

void bcrCCipherQR::PlaceFinder(int32_t top, int32_t left) {
    // The 7 x 7 pattern and its one-module light separator, clipped to the
    // symbol.
    for (int32_t dr = -1; dr <= 7; ++dr) {
        for (int32_t dc = -1; dc <= 7; ++dc) {
            const int32_t r = top + dr;
            const int32_t c = left + dc;
            // Clipping drops the parts of the separator, at offsets -1 and 7, that fall outside
            // the symbol.
            if (r < 0 || r >= rows || c < 0 || c >= columns) continue;
            int32_t value = BCR_QR_FIXED_LIGHT;
            if (dr >= 0 && dr <= 6 && dc >= 0 && dc <= 6) {
                const bool ring = dr == 0 || dr == 6 || dc == 0 || dc == 6;
                const bool core = dr >= 2 && dr <= 4 && dc >= 2 && dc <= 4;
                // Dark outer ring, light ring, dark 3 x 3 core.
                value = (ring || core) ? BCR_QR_FIXED_DARK : BCR_QR_FIXED_LIGHT;
            }
            LayoutAt(r, c) = value;
        }
    }
}

void bcrCCipherQR::StartSquareLayout() {
    const int32_t n = rows;
    layout.assign(static_cast<size_t>(n) * static_cast<size_t>(n), BCR_QR_UNASSIGNED);
    PlaceFinder(0, 0);
    // A finder at n - 7 puts its far separator at n, which clipping drops. Only the separator side
    // facing the data stays.
    PlaceFinder(0, n - 7);
    PlaceFinder(n - 7, 0);
}

void bcrCCipherQR::PlaceTimingAndDarkModule() {
    const int32_t n = rows;
    // Row and column 6 between the finders, from index 8 to n - 9.
    PlaceTimingRow(6, 8, n - 9);
    PlaceTimingColumn(6, 8, n - 9);
    LayoutAt(n - 8, 8) = BCR_QR_FIXED_DARK;
}

void bcrCCipherQR::PlaceTimingRow(int32_t row, int32_t from, int32_t to) {
    for (int32_t c = from; c <= to; ++c) {
        // Even indices are dark. In Micro QR, row 0 starts at column 8 with a dark module.
        LayoutAt(row, c) = (c % 2 == 0) ? BCR_QR_FIXED_DARK : BCR_QR_FIXED_LIGHT;
    }
}

void bcrCCipherQR::PlaceTimingColumn(int32_t column, int32_t from, int32_t to) {
    for (int32_t r = from; r <= to; ++r) {
        LayoutAt(r, column) = (r % 2 == 0) ? BCR_QR_FIXED_DARK : BCR_QR_FIXED_LIGHT;
    }
}

void bcrCCipherQR::PlaceFormatCopies(int32_t n) {
    for (int32_t bit = 0; bit < 15; ++bit) {
        int32_t r1 = 8, c1 = 8;
        // Copy 1 runs down column 8 over rows 0 to 5 and 7, then along row 8 over columns 8, 7 and
        // 5 to 0. Row 6 and column 6 are left free for the timing patterns.
        if (bit < 6)
            r1 = bit;
        else if (bit == 6)
            r1 = 7;
        else if (bit == 8)
            c1 = 7;
        else if (bit > 8)
            c1 = 14 - bit;
        // Copy 2 runs along row 8 from column n - 1 to n - 8 for bits 0 to 7, then down column 8
        // from row n - 7 to n - 1 for bits 8 to 14.
        const int32_t r2 = bit < 8 ? 8 : n - 15 + bit;
        const int32_t c2 = bit < 8 ? n - 1 - bit : 8;
        formatRow[0][bit] = r1;
        formatColumn[0][bit] = c1;
        formatRow[1][bit] = r2;
        formatColumn[1][bit] = c2;
        LayoutAt(r1, c1) = BCR_QR_FORMAT_COPY1 + bit;
        LayoutAt(r2, c2) = BCR_QR_FORMAT_COPY2 + bit;
    }
}

int32_t bcrCCipherQR::PlaceCodewordsZigzag(int32_t skipColumn, int32_t codewordCount,
                                           int32_t firstBit,
                                           const std::vector<int32_t>* shortCodewords) {
    int32_t k = 1;
    int32_t bit = firstBit;
    int32_t placed = 0;
    bool upwards = true;
    // Codewords in this list end at bit 4, so they use four modules instead of eight.
    auto isShort = [&](int32_t codeword) {
        if (shortCodewords == nullptr) return false;
        for (int32_t s : *shortCodewords) {
            if (s == codeword) return true;
        }
        return false;
    };
    // Two-column strips from the right, alternating up and down. Reaching skipColumn shifts the
    // strip left by one, so a timing column at 6 makes the pairs (5, 4), (3, 2), (1, 0).
    for (int32_t right = columns - 1; right > 0; right -= 2) {
        if (right == skipColumn) --right;
        for (int32_t step = 0; step < rows; ++step) {
            const int32_t r = upwards ? rows - 1 - step : step;
            for (int32_t dc = 0; dc < 2; ++dc) {
                const int32_t c = right - dc;
                if (c < 0) continue;
                int32_t& cell = LayoutAt(r, c);
                // Modules with a role already set are passed over without using a bit.
                if (cell != BCR_QR_UNASSIGNED) continue;
                if (k > codewordCount) {
                    cell = BCR_QR_REMAINDER;
                    continue;
                }
                // Bits go from firstBit downward, most significant first, and then the next
                // codeword starts at bit 7.
                cell = 10 * k + bit;
                ++placed;
                const int32_t lastBit = isShort(k) ? 4 : 0;
                if (--bit < lastBit) {
                    bit = 7;
                    ++k;
                }
            }
        }
        upwards = !upwards;
    }
    for (int32_t& cell : layout) {
        // Catches modules the strips never reached.
        if (cell == BCR_QR_UNASSIGNED) cell = BCR_QR_REMAINDER;
    }
    return placed;
}

namespace {

// Numeric characters: three digits in 10 bits, a last pair in 7, a last
// digit in 4. False for a group out of range or cut short.
bool ReadNumeric(BitReader& reader, int32_t n, std::vector<uint8_t>& text) {
    int32_t v = 0;
    for (; n >= 3; n -= 3) {
        // Three digits in 10 bits. 123 reads as "123", and a value of 1000 or more is rejected.
        if (!reader.Read(10, &v) || v >= 1000) return false;
        text.push_back(static_cast<uint8_t>('0' + v / 100));
        text.push_back(static_cast<uint8_t>('0' + v / 10 % 10));
        text.push_back(static_cast<uint8_t>('0' + v % 10));
    }
    if (n == 2) {
        if (!reader.Read(7, &v) || v >= 100) return false;
        text.push_back(static_cast<uint8_t>('0' + v / 10));
        text.push_back(static_cast<uint8_t>('0' + v % 10));
    } else if (n == 1) {
        if (!reader.Read(4, &v) || v > 9) return false;
        text.push_back(static_cast<uint8_t>('0' + v));
    }
    return true;
}

// Alphanumeric characters: pairs in 11 bits, a last one in 6.
bool ReadAlphanumeric(BitReader& reader, int32_t n, std::vector<uint8_t>& text) {
    int32_t v = 0;
    for (; n >= 2; n -= 2) {
        // A pair is 45 * first + second, so "AB" is 45 * 10 + 11 = 461. The largest is 44 * 45 +
        // 44 = 2024.
        if (!reader.Read(11, &v) || v > 2024) return false;
        text.push_back(static_cast<uint8_t>(kAlphanumeric[v / 45]));
        text.push_back(static_cast<uint8_t>(kAlphanumeric[v % 45]));
    }
    if (n == 1) {
        if (!reader.Read(6, &v) || v > 44) return false;
        text.push_back(static_cast<uint8_t>(kAlphanumeric[v]));
    }
    return true;
}

// Bytes, 8 bits each.
bool ReadBytes(BitReader& reader, int32_t n, std::vector<uint8_t>& text) {
    int32_t v = 0;
    for (; n > 0; --n) {
        if (!reader.Read(8, &v)) return false;
        text.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// Kanji characters, 13 bits each, written as Shift JIS byte pairs.
bool ReadKanji(BitReader& reader, int32_t n, std::vector<uint8_t>& text) {
    int32_t v = 0;
    for (; n > 0; --n) {
        if (!reader.Read(13, &v)) return false;
        // Splits the value into a high part of 192 steps and a low byte, then adds the Shift JIS
        // base. Value 192 gives 0x100 + 0x8140 = 0x8240.
        int32_t w = (v / 192) * 256 + v % 192;
        w += (w < 0x1F00) ? 0x8140 : 0xC140;
        text.push_back(static_cast<uint8_t>(w >> 8));
        text.push_back(static_cast<uint8_t>(w & 0xFF));
    }
    return true;
}

// n characters of the mode with character-count index modeIndex.
bool ReadCharacters(BitReader& reader, int32_t modeIndex, int32_t n, std::vector<uint8_t>& text) {
    switch (modeIndex) {
        case 0:
            return ReadNumeric(reader, n, text);
        case 1:
            return ReadAlphanumeric(reader, n, text);
        case 2:
            return ReadBytes(reader, n, text);
        // Only index 3 reaches here from CharacterModeIndex.
        default:
            return ReadKanji(reader, n, text);
    }
}

// An ECI designator of one, two or three bytes: leading bit 0 gives 7
// value bits, 10 gives 14, 110 gives 21. False when cut short or when the
// first byte starts with 111.
bool ReadEciDesignator(BitReader& reader, int32_t* value) {
    int32_t first = 0;
    if (!reader.Read(8, &first)) return false;
    int32_t more = 0;
    if ((first & 0x80) == 0) {
        *value = first;
    } else if ((first & 0xC0) == 0x80) {
        if (!reader.Read(8, &more)) return false;
        *value = ((first & 0x3F) << 8) | more;
    } else if ((first & 0xE0) == 0xC0) {
        if (!reader.Read(16, &more)) return false;
        *value = ((first & 0x1F) << 16) | more;
    } else {
        return false;
    }
    // ECI values range from 0 to 999999.
    return *value <= 999999;
}

// The character-count index (0 numeric, 1 alphanumeric, 2 byte, 3 kanji)
// of a character mode indicator; -1 for the other indicators.
int32_t CharacterModeIndex(int32_t mode) {
    switch (mode) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 4:
            return 2;
        case 8:
            return 3;
        default:
            return -1;
    }
}

}  // namespace

int32_t bcrCCipherQR::DecodeData(const uint8_t* data, int32_t count, std::vector<uint8_t>& text) {
    try {
        text.clear();
        // Clears the report before any early return, so a failed or empty decode leaves no stale
        // details.
        appendFlag = 0;
        appendIndex = 1;
        appendCount = 1;
        appendParity = 0;
        fnc1 = 0;
        eci.clear();
        textFlags = 0;
        if (model != 1 && model != 2 && model != 3) return BCR_ERR_FAILED;
        // Empty data is a success with empty text.
        if (count <= 0 || data == nullptr) return 0;

        // Model 1 starts at bit 3 of the first byte, skipping its top four bits.
        BitReader reader(data, count, model == 1 ? 3 : 7);
        // Mode indicator width and the shortest terminator.
        const int32_t modeBits = model == 3 ? version - 1 : 4;
        const int32_t terminatorBits = model == 3 ? 3 + 2 * (version - 1) : 4;
        // The byte position after the first mode indicator: 1 for model 1 because of its start
        // bit, 0 otherwise. Header modes must end there.
        const int32_t headerLimit = model == 1 ? 1 : 0;
        bool appendRead = false;

        while (reader.BytePos() < count) {
            // The data ends when no mode indicator fits any more: a symbol
            // filled to its last bits may leave the terminator out. A segment
            // that starts in the last codewords is read like any other (its
            // own reads fail when it is cut short).
            if (reader.Remaining() < terminatorBits) break;
            int32_t mode = 0;
            if (!reader.Read(modeBits, &mode)) return kNotThisKind;
            const int32_t afterMode = reader.BytePos();
            if (model == 3) {
                // Micro QR: 0 numeric, 1 alphanumeric, 2 byte, 3 kanji.
                static const int32_t kMicroModes[4] = {1, 2, 4, 8};
                // After this mapping, Micro data never sees mode 0. It ends through a zero count
                // or too few remaining bits.
                if (mode > 3) return kNotThisKind;
                mode = kMicroModes[mode];
            }
            if (mode == 0) return 0;  // terminator
            if (mode == 7) {
                // ECI designator: the data that follows is in that character
                // set; the text keeps the bytes as they are.
                int32_t value = 0;
                // Accepted only for model 2. The designator is stored with the text length at
                // which its character set takes effect.
                if (model != 2 || !ReadEciDesignator(reader, &value)) return kNotThisKind;
                eci.push_back({value, static_cast<int32_t>(text.size())});
                continue;
            }
            if (mode == 3) {
                // Structured append: position, total, parity.
                if (afterMode > headerLimit) return kNotThisKind;
                int32_t position = 0, total = 0, parity = 0;
                if (!reader.Read(4, &position) || !reader.Read(4, &total) ||
                    !reader.Read(8, &parity)) {
                    return kNotThisKind;
                }
                appendFlag = 1;
                appendIndex = position + 1;
                appendCount = total + 1;
                appendParity = static_cast<uint8_t>(parity);
                appendRead = true;
                continue;
            }
            if (mode == 5 || mode == 9) {
                // FNC1 in first position (5) or second position (9, with its
                // application indicator), only at the start of the data.
                if (appendRead ? afterMode != 3 : afterMode > headerLimit) return kNotThisKind;
                int32_t indicator = 0;
                if (mode == 9 && !reader.Read(8, &indicator)) return kNotThisKind;
                fnc1 = mode == 9 ? 2 : 1;
                continue;
            }
            const int32_t modeIndex = CharacterModeIndex(mode);
            if (modeIndex < 0) continue;  // 6 and 10..15 carry nothing
            const int32_t width = countWidths[modeIndex];
            if (width <= 0) return kNotThisKind;
            int32_t n = 0;
            // A count field cut short by the end of the data rejects the symbol.
            if (!reader.Read(width, &n)) return kNotThisKind;
            // A zero count ends the data, just as a terminator does.
            if (n == 0) return 0;
            if (!ReadCharacters(reader, modeIndex, n, text)) return kNotThisKind;
            if (mode == 8) textFlags |= BCR_TEXT_QR_KANJI;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        text.clear();
        return BCR_ERR_NO_MEMORY;
    }
}
