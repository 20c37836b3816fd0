// PDF417 codeword decoding and encoding.
#include "decoder/pdf417/CipherPDF417.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/detect/BigInt.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/pdf417/Pdf417Tables.h"

namespace {

// The function codewords used below; data values are 0 .. 899. A latch (900, 901, 902 or 924) sets
// the compaction mode of the codewords after it.
constexpr int32_t kTextLatch = 900;
constexpr int32_t kByteLatch = 901;
constexpr int32_t kNumericLatch = 902;
constexpr int32_t kByteShift = 913;
constexpr int32_t kReaderInit = 921;
constexpr int32_t kByteLatch6 = 924;
constexpr int32_t kMacroBlock = 928;

// Parameter codewords that follow an ECI designator.
int32_t EciParameterCount(int32_t w) { return w == 926 ? 2 : (w == 925 || w == 927) ? 1 : 0; }

// The ECI number of the designator at v[i] (its parameters present): 927
// gives 0 .. 899, 926 gives 900 .. 810899, 925 gives 810900 .. 811799.
int32_t EciNumber(const int32_t* v, int32_t i) {
    if (v[i] == 927) return v[i + 1];
    // Example: 926 with the parameters 0 and 5 gives (0 + 1) * 900 + 5 = 905. Callers pass i only
    // when all parameters lie inside the run.
    if (v[i] == 926) return (v[i + 1] + 1) * 900 + v[i + 2];
    return 810900 + v[i + 1];
}

// Maps the clusters 0, 3 and 6 to the first index of kPdf417Widths and kPdf417Distances. Any other
// cluster gives -1, so both lookups return -1.
int32_t ClusterIndex(int32_t cluster) {
    return cluster == 0 ? 0 : cluster == 3 ? 1 : cluster == 6 ? 2 : -1;
}

// Only these four latches end a text-mode run in DecodeData. Byte shift, ECI and the other
// function codewords stay in the run for DecodeText.
bool IsModeCodeword(int32_t w) {
    return w == kTextLatch || w == kByteLatch || w == kNumericLatch || w == kByteLatch6;
}

// The length descriptor (0, set later), the byte compaction latch (924 for
// a multiple of six bytes, else 901) and the bytes: every six as five
// base-900 codewords, the rest one codeword each.
std::vector<int32_t> ByteCompaction(const uint8_t* data, int32_t length) {
    std::vector<int32_t> cw;
    // Placeholder only; Encode writes the real descriptor once the padded size is known.
    cw.push_back(0);
    // The length > 0 test keeps an empty input on 901, since 0 % 6 == 0 would otherwise select 924
    // for no bytes.
    cw.push_back(length % 6 == 0 && length > 0 ? kByteLatch6 : kByteLatch);
    int32_t i = 0;
    for (; i + 6 <= length; i += 6) {
        // Six bytes are at most 2^48 - 1, which is below 900^5, so five base-900 digits always
        // hold them. group[0] gets the most significant digit.
        uint64_t value = 0;
        for (int32_t j = 0; j < 6; ++j) value = (value << 8) | data[i + j];
        int32_t group[5];
        for (int32_t j = 4; j >= 0; --j) {
            group[j] = static_cast<int32_t>(value % 900);
            value /= 900;
        }
        cw.insert(cw.end(), group, group + 5);
    }
    // The last one to five bytes go out one codeword each, as values 0 .. 255.
    for (; i < length; ++i) cw.push_back(data[i]);
    return cw;
}

// The number of check codewords for `dataCount` codewords when no level is
// asked for.
int32_t DefaultCheckCount(int32_t dataCount) {
    // Counts data codewords with the length descriptor included. Every result is a power of two,
    // so Encode can turn it back into an exact level. Example: 41 data codewords give 16 checks,
    // which is level 3.
    const int32_t t = dataCount;
    return t <= 40    ? 8
           : t <= 160 ? 16
           : t <= 320 ? 32
           : t <= 852 ? 64
           : t <= 884 ? 32
           : t <= 900 ? 16
           : t <= 908 ? 8
           : t <= 912 ? 4
                      : 2;
}

// The rows of signed element widths: start pattern, left indicator, the
// codewords of the row, right indicator, stop pattern.
void WriteRows(const std::vector<int32_t>& word, int32_t r, int32_t c, int32_t rowsParam,
               int32_t levelParam, std::vector<std::vector<int32_t>>& rows) {
    // Start and stop pattern widths in modules. They sum to 17 and 18, and the stop pattern has
    // nine elements.
    static const int32_t kStart[8] = {8, 1, 1, 1, 1, 1, 1, 3};
    static const int32_t kStop[9] = {7, 1, 1, 3, 1, 1, 1, 2, 1};
    rows.resize(r);
    for (int32_t y = 0; y < r; ++y) {
        std::vector<int32_t>& row = rows[y];
        // k picks the cluster table (clusters 0, 3, 6 at index 0, 1, 2) and cycles with the row. x
        // is the row-group base 30 * (y / 3) that every indicator adds.
        const int32_t k = y % 3, x = (y / 3) * 30;
        // Each indicator holds one of three parameters: rows, level or columns - 1. The two sides
        // rotate, so every group of three rows carries all three on both sides. Example: row 4 (k
        // = 1, x = 30) with rowsParam 3 and levelParam 9 gives left 39 and right 33.
        const int32_t left = k == 0 ? x + rowsParam : k == 1 ? x + levelParam : x + c - 1;
        const int32_t right = k == 0 ? x + c - 1 : k == 1 ? x + rowsParam : x + levelParam;
        // Bars (even element index) are positive and spaces negative; DecodeRows takes the
        // absolute value.
        for (int32_t e = 0; e < 8; ++e) row.push_back(e % 2 ? -kStart[e] : kStart[e]);
        auto put = [&](int32_t value) {
            const uint32_t p = kPdf417Widths[k][value];
            for (int32_t e = 0; e < 8; ++e) {
                // Element e is the nibble at bit 28 - 4e, so the first element is the top digit.
                const int32_t w = int32_t(p >> (28 - 4 * e)) & 15;
                row.push_back(e % 2 ? -w : w);
            }
        };
        put(left);
        // word holds r * c codewords row-major, data first and then the check codewords. Each row
        // becomes 8 + 8(c + 2) + 9 = 8c + 33 elements, which is 1 mod 8 as DecodeRows requires.
        for (int32_t j = 0; j < c; ++j) put(word[size_t(y) * c + j]);
        put(right);
        for (int32_t e = 0; e < 9; ++e) row.push_back(e % 2 ? -kStop[e] : kStop[e]);
    }
}

}  // namespace

int32_t bcrCCodewordMatrix::Resize(int32_t r, int32_t c) {
    // The size fields are zeroed first, so a failed allocation leaves an empty matrix whose fields
    // match the cleared vectors.
    rows = columns = 0;
    try {
        // Every cell starts unread (929). Cells the reader never sets become erasures in
        // DecodeMatrix.
        values.assign(size_t(std::max(r, 0)) * size_t(std::max(c, 0)), BCR_PDF417_UNREAD);
        confidences.assign(values.size(), 0);
    } catch (const std::bad_alloc&) {
        values.clear();
        confidences.clear();
        return BCR_ERR_NO_MEMORY;
    }
    rows = r;
    columns = c;
    return 0;
}

int32_t bcrPdf417LookupWidths(int32_t cluster, uint32_t packed) {
    const int32_t k = ClusterIndex(cluster);
    if (k < 0) return -1;
    const uint32_t* table = kPdf417Widths[k];
    // Linear scan of all 929 values; the first match wins, and a pattern missing from the
    // cluster's table gives -1.
    for (int32_t v = 0; v < 929; ++v)
        if (table[v] == packed) return v;
    return -1;
}

int32_t bcrPdf417LookupDistances(int32_t cluster, uint32_t packedSix) {
    const int32_t k = ClusterIndex(cluster);
    if (k < 0) return -1;
    const uint32_t* table = kPdf417Distances[k];
    for (int32_t v = 0; v < 929; ++v)
        if ((table[v] >> 4) == packedSix) return v;
    return -1;
}

int32_t bcrCCipherPDF417::DecodeMatrix(const bcrCCodewordMatrix& matrix,
                                       std::vector<uint8_t>& text) {
    // Outputs and counters are reset first, so a rejected matrix leaves nothing from an earlier
    // call.
    text.clear();
    errorsCorrected = 0;
    erasuresFilled = 0;
    byteModeSeen = false;
    const int32_t r = matrix.rows, n = matrix.columns;
    // columns includes both indicator columns, so 3 .. 32 gives 1 .. 30 data columns. Data plus
    // check codewords may not exceed 928.
    if (r < 3 || r > 90 || n < 2 || n > 32) return bcr::kNotThisKind;
    if (matrix.values.size() != size_t(r) * size_t(n)) return bcr::kNotThisKind;
    const int32_t c = n - 2;
    const int32_t total = r * c;
    if (total > 928) return bcr::kNotThisKind;

    // Check codewords: from the error-correction level in the left indicator
    // of row 1, or from the length descriptor when that indicator is 0 (or
    // unread).
    int32_t checks;
    const int32_t left1 = matrix.At(1, 0);
    if (left1 > 0 && left1 < BCR_PDF417_UNREAD) {
        // Row 1's left indicator is 3 * level + (rows - 1) % 3. Dividing by 3 gives the level, and
        // the check count is 2^(level + 1). Example: a value of 9 gives level 3 and 16 checks.
        checks = 1 << ((left1 % 30) / 3 + 1);
        // At least two non-check codewords must remain: the length descriptor and one more.
        if (checks + 2 > total) return bcr::kNotThisKind;
    } else {
        const int32_t d = matrix.At(0, 1);
        if (d < 1 || d > 926 || d + 2 > total) return bcr::kNotThisKind;
        // Fallback: the descriptor at row 0, column 1 counts the data codewords, and the rest of
        // the word is check codewords.
        checks = total - d;
    }

    std::vector<int32_t> word(total), flags(total, 0), data, errors;
    int32_t erased = 0;
    for (int32_t y = 0, i = 0; y < r; ++y) {
        for (int32_t x = 1; x <= c; ++x, ++i) {
            const int32_t v = matrix.At(y, x);
            // Negative or unread cells become erasures with value 0.
            if (v < 0 || v >= BCR_PDF417_UNREAD) {
                word[i] = 0;
                flags[i] = 1;
            } else {
                word[i] = v;
            }
        }
    }
    // The length descriptor is forced to the count the check total implies and marked as read, so
    // the codec never has to restore it. In the fallback branch this is d itself.
    word[0] = total - checks;
    flags[0] = 0;
    for (int32_t f : flags) erased += f;
    // More erasures than check codewords can never be filled.
    if (erased > checks) return bcr::kNotThisKind;

    // A new codec is built on each call because the check count depends on the symbol. Nothrow new
    // turns allocation failure into a status.
    codec.reset(new (std::nothrow) bcrCReedSolomon(bcrRSCode::PDF417, checks));
    if (!codec) {
        valid = false;
        return BCR_ERR_NO_MEMORY;
    }
    if (!codec->IsValid()) {
        const int32_t st = codec->Status();
        codec.reset();
        if (st == BCR_ERR_NO_MEMORY) valid = false;
        // A non-negative failure status from the codec is reported as out of memory.
        return st < 0 ? st : BCR_ERR_NO_MEMORY;
    }
    int32_t status;
    if (confidenceMode) {
        // confidenceMatrix has the full matrix shape, indicators included, so it is indexed with y
        // * n + x and n the full width.
        if (confidenceMatrix.size() != matrix.values.size()) return BCR_ERR_INVALID_ARG;
        std::vector<int32_t> conf(total), outFlags;
        for (int32_t y = 0, i = 0; y < r; ++y)
            for (int32_t x = 1; x <= c; ++x, ++i)
                conf[i] = flags[i] ? 0 : std::max(1, confidenceMatrix[size_t(y) * n + x]);
        // The forced length descriptor gets the same fixed 128 that FillIndicators gives the
        // indicators.
        conf[0] = 128;
        status = codec->DecodeByConfidence(word.data(), conf.data(), total, data, errors, outFlags);
        if (status == 0)
            for (int32_t i = 0; i < total; ++i) flags[i] = flags[i] || outFlags[i];
    } else {
        status = codec->DecodeWithErasures(word.data(), flags.data(), total, data, errors);
    }
    if (status < 0) return status;
    // A positive codec status means the word could not be corrected.
    if (status != 0) return bcr::kNotThisKind;
    const int32_t length = data.empty() ? 0 : data[0];
    // The length descriptor must stay inside the data part of the word.
    if (length < 1 || length > total - checks) return bcr::kNotThisKind;

    int32_t filled = 0, corrected = 0;
    for (int32_t i = 0; i < total; ++i) {
        if (flags[i])
            ++filled;
        else if (errors[i] != 0)
            ++corrected;
    }
    // Keeps two check codewords of margin beyond the correction limit, counting an erasure as one
    // and an error as two. Example: with 16 checks, 6 errors pass (12 + 2 = 14) but 7 are rejected
    // (16).
    if (filled + 2 * corrected + 2 > checks) return bcr::kNotThisKind;
    erasuresFilled = filled;
    errorsCorrected = corrected;
    status = DecodeData(data.data(), static_cast<int32_t>(data.size()), text);
    // On any failure the text is cleared, so partial output is never returned.
    if (status != 0) text.clear();
    return status;
}

int32_t bcrCCipherPDF417::DecodeRows(const std::vector<std::vector<int32_t>>& rows,
                                     std::vector<uint8_t>& text) {
    text.clear();
    const int32_t r = static_cast<int32_t>(rows.size());
    if (r < 3 || r > 90) return bcr::kNotThisKind;
    const int32_t n = static_cast<int32_t>(rows[0].size());
    // A row is 8 start elements, 8 per matrix column (indicators included) and 9 stop elements: 8m
    // + 17. So 41 gives m = 3 (one data column) and 273 gives m = 32.
    if (n <= 40 || n > 273 || n % 8 != 1) return bcr::kNotThisKind;
    for (const auto& row : rows)
        if (static_cast<int32_t>(row.size()) != n) return bcr::kNotThisKind;
    // Example: n = 41 gives 41 / 8 - 2 = 3 matrix columns: the left indicator, one data column and
    // the right indicator.
    const int32_t c = n / 8 - 2;
    bcrCCodewordMatrix matrix;
    if (matrix.Resize(r, c) != 0) return BCR_ERR_NO_MEMORY;
    for (int32_t i = 0; i < r; ++i) {
        // Rows cycle through clusters 0, 3 and 6.
        const int32_t cluster = 3 * (i % 3);
        for (int32_t j = 0; j < c; ++j) {
            uint32_t packed = 0;
            int32_t sum = 0;
            bool ok = true;
            for (int32_t e = 0; e < 8; ++e) {
                // Matrix column j starts after the 8 start-pattern elements; signs are dropped.
                const int32_t w = std::abs(rows[i][8 + 8 * j + e]);
                if (w == 0 || w > 6) ok = false;
                packed = (packed << 4) | uint32_t(w & 15);
                sum += w;
            }
            // A codeword spans 17 modules in elements of width 1 .. 6. Any other group stays
            // unread and becomes an erasure.
            if (!ok || sum != 17) continue;
            const int32_t b1 = packed >> 28, b2 = (packed >> 20) & 15, b3 = (packed >> 12) & 15,
                          b4 = (packed >> 4) & 15;
            // b1 .. b4 are the bar widths (elements 0, 2, 4, 6). Their alternating sum mod 9 must
            // equal the row's cluster, or the group stays unread.
            if ((b1 - b2 + b3 - b4 + 9) % 9 != cluster) continue;
            const int32_t v = bcrPdf417LookupWidths(cluster, packed);
            if (v >= 0) matrix.At(i, j) = v;
        }
    }
    // Indicators are looked up like data codewords, so DecodeMatrix reads the level from them.
    return DecodeMatrix(matrix, text);
}

int32_t bcrCCipherPDF417::DecodeData(const int32_t* v, int32_t count, std::vector<uint8_t>& text) {
    eci.clear();
    if (v == nullptr || count < 1) return bcr::kNotThisKind;
    const int32_t d = v[0];
    if (d < 1 || d > count) return bcr::kNotThisKind;
    int32_t index = 1;
    // A reader-initialisation codeword directly after the length descriptor is skipped and
    // produces no output.
    if (d > 1 && v[1] == kReaderInit) index = 2;
    // A macro control block closes the data: what follows 928 is no text.
    int32_t dataEnd = d;
    for (int32_t i = index; i < d; ++i) {
        if (v[i] == kMacroBlock) {
            dataEnd = i;
            break;
        }
    }
    // Data starts in text compaction until a latch says otherwise.
    int32_t mode = kTextLatch;
    while (index < dataEnd) {
        // Cancellation is checked once per run.
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        // Byte and numeric runs end at any function codeword (900 and
        // above); text handles its own (byte shift, silent others).
        const bool valuesOnly = mode != kTextLatch;
        int32_t end = index;
        while (end < dataEnd && !IsModeCodeword(v[end]) && !(valuesOnly && v[end] >= 900)) ++end;
        if (end > index) {
            int32_t status;
            if (mode == kTextLatch) {
                status = DecodeText(v, index, end, text);
            } else if (mode == kNumericLatch) {
                status = DecodeNumeric(v, index, end, text);
            } else {
                byteModeSeen = true;
                status = DecodeBytes(v, index, end, mode, text);
            }
            if (status != 0) return status;
        }
        index = end;
        // A function codeword in the last data position has nothing after it, so decoding ends.
        if (index >= dataEnd - 1) break;
        if (IsModeCodeword(v[index])) {
            mode = v[index];
            ++index;
        } else if (EciParameterCount(v[index]) > 0) {
            // An ECI inside a byte or numeric run: noted and skipped with its
            // parameters, the run goes on in the same mode.
            const int32_t parameters = EciParameterCount(v[index]);
            // The ECI is recorded only when its parameters lie before dataEnd. index still moves
            // past them, which can pass dataEnd and end the loop.
            if (index + parameters < dataEnd)
                eci.push_back({EciNumber(v, index), static_cast<int32_t>(text.size())});
            index += 1 + parameters;
        } else {
            // Any other function codeword ends the run; text follows.
            mode = kTextLatch;
            ++index;
        }
    }
    return 0;
}

int32_t bcrCCipherPDF417::DecodeText(const int32_t* v, int32_t begin, int32_t end,
                                     std::vector<uint8_t>& text) {
    enum { kAlpha, kLower, kMixed, kPunct };
    static const uint8_t* const kTables[4] = {kPdf417Alpha, kPdf417Lower, kPdf417Mixed,
                                              kPdf417Punctuation};
    int32_t mode = kAlpha;
    int32_t shift = -1;  // sub-mode of the next value only, or -1
    for (int32_t i = begin; i < end; ++i) {
        const int32_t w = v[i];
        // ECI parameters are data values; skipping them keeps them from becoming characters.
        if (EciParameterCount(w) > 0) {
            // An ECI designator: noted and skipped with its parameters; the
            // sub-mode goes on.
            const int32_t parameters = EciParameterCount(w);
            if (i + parameters < end)
                eci.push_back({EciNumber(v, i), static_cast<int32_t>(text.size())});
            i += parameters;
            continue;
        }
        if (w == kByteShift) {
            if (i + 1 < end) {
                // The shifted byte is the next codeword's low eight bits. A byte shift as the
                // run's last codeword outputs nothing.
                text.push_back(static_cast<uint8_t>(v[i + 1] & 0xFF));
                ++i;
            }
            // A byte shift also cancels any pending one-value sub-mode shift.
            shift = -1;
            continue;
        }
        // Codewords of 900 and above (macro, ECI) carry no characters here.
        if (w < 0 || w >= 900) continue;
        // A text codeword packs two values as 30 * high + low, so 37 gives 1, then 7. Values 900
        // and above were skipped, so high is at most 29.
        const int32_t values[2] = {w / 30, w % 30};
        for (int32_t h = 0; h < 2; ++h) {
            const int32_t x = values[h];
            // A shift to punctuation just before a byte shift pads the codeword.
            if (h == 1 && x == 29 && i + 1 < end && v[i + 1] == kByteShift) continue;
            const int32_t current = shift >= 0 ? shift : mode;
            const bool shifted = shift >= 0;
            shift = -1;
            // A table entry of 0 marks a latch or a shift, not a character.
            const uint8_t ch = kTables[current][x];
            if (ch != 0) {
                text.push_back(ch);
                continue;
            }
            switch (current) {
                case kAlpha:
                    // In alpha, 27 latches to lower and 28 to mixed; any other zero entry shifts
                    // to punctuation for one value.
                    if (x == 27)
                        mode = kLower;
                    else if (x == 28)
                        mode = kMixed;
                    else
                        shift = kPunct;
                    break;
                case kLower:
                    // In lower, 27 is a one-value shift to alpha, not a latch.
                    if (x == 27)
                        shift = kAlpha;
                    else if (x == 28)
                        mode = kMixed;
                    else
                        shift = kPunct;
                    break;
                case kMixed:
                    // In mixed, 25 latches to punctuation; zero entries other than 25, 27 and 28
                    // shift to punctuation for one value.
                    if (x == 25)
                        mode = kPunct;
                    else if (x == 27)
                        mode = kLower;
                    else if (x == 28)
                        mode = kAlpha;
                    else
                        shift = kPunct;
                    break;
                default:  // punctuation: 29 latches to alpha
                    // A latch value met under a one-value punctuation shift does not latch; the
                    // previous mode resumes.
                    if (!shifted) mode = kAlpha;
                    break;
            }
            // A latch or shift read under a one-value shift only ends the shift.
            if (shifted && shift >= 0) shift = -1;
        }
    }
    return 0;
}

int32_t bcrCCipherPDF417::DecodeBytes(const int32_t* v, int32_t begin, int32_t end, int32_t mode,
                                      std::vector<uint8_t>& text) {
    // A 924 run must be whole groups of five. For 901 the last 1 .. 5 codewords are single bytes,
    // so a multiple of five still leaves five. Example: 901 with 12 codewords gives k = 2, so 2
    // groups (12 bytes) plus 2 single bytes. With 10 codewords, k becomes 5: 1 group (6 bytes)
    // plus 5 single bytes.
    const int32_t m = end - begin;
    int32_t k = m % 5;
    if (mode == kByteLatch6 && k != 0) return bcr::kMalformedByteRun;
    if (mode == kByteLatch && k == 0) k = 5;
    const int32_t groups = (m - k) / 5;
    int32_t i = begin;
    for (int32_t g = 0; g < groups; ++g, i += 5) {
        uint64_t value = 0;
        // Negative values are read as 0.
        for (int32_t j = 0; j < 5; ++j) value = value * 900 + uint64_t(std::max(v[i + j], 0));
        // A group above 48 bits cannot come from six bytes, so the symbol is rejected.
        if (value >> 48) return bcr::kNotThisKind;
        // Most significant byte first, matching ByteCompaction.
        for (int32_t b = 5; b >= 0; --b) text.push_back(static_cast<uint8_t>(value >> (8 * b)));
    }
    for (; i < end; ++i) text.push_back(static_cast<uint8_t>(v[i] & 0xFF));
    return 0;
}

int32_t bcrCCipherPDF417::DecodeNumeric(const int32_t* v, int32_t begin, int32_t end,
                                        std::vector<uint8_t>& text) {
    bcrCBigInt value;
    std::string digits;
    // Groups of up to 15 codewords, each read as a base-900 number. 900^15 is below 10^45, so a
    // valid group has at most 45 decimal digits.
    for (int32_t i = begin; i < end; i += 15) {
        const int32_t stop = std::min(end, i + 15);
        int32_t status = value.SetSmall(0);
        for (int32_t j = i; j < stop && status == 0; ++j) {
            status = value.MultiplySmall(value, 900);
            if (status == 0) status = value.AddSmall(value, std::max(v[j], 0));
        }
        if (status == 0) status = value.ToDecimal(digits);
        if (status == BCR_ERR_NO_MEMORY) return BCR_ERR_NO_MEMORY;
        if (status != 0) return bcr::kNotThisKind;
        // The group's digits follow a leading 1; anything else is not a
        // numeric group.
        if (digits.size() < 2 || digits.size() > 45 || digits[0] != '1') return bcr::kNotThisKind;
        // The leading '1' is dropped; only the digits after it are text.
        text.insert(text.end(), digits.begin() + 1, digits.end());
    }
    return 0;
}

int32_t bcrCCipherPDF417::Encode(const uint8_t* data, int32_t length,
                                 std::vector<std::vector<int32_t>>& rows, int32_t* flags) {
    rows.clear();
    if (flags) *flags = 0;
    // Only upper bounds are checked here. A negative level selects the default, and ChooseSize
    // treats any non-positive row or column request as automatic.
    if (length < 0 || (data == nullptr && length > 0)) return BCR_ERR_INVALID_ARG;
    if (requestedLevel > 8 || requestedRows > 90 || requestedColumns > 30)
        return BCR_ERR_INVALID_ARG;
    std::vector<int32_t> cw;
    try {
        cw = ByteCompaction(data, length);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
    const int32_t dataCount = static_cast<int32_t>(cw.size());
    const int32_t checks =
        requestedLevel >= 0 ? 1 << (requestedLevel + 1) : DefaultCheckCount(dataCount);
    if (dataCount + checks > 928) return bcr::kNotEncodable;
    int32_t level = 0;
    while ((2 << level) < checks) ++level;
    int32_t r, c;
    if (!ChooseSize(dataCount + checks, &r, &c)) return bcr::kNotEncodable;

    std::vector<int32_t> word;
    try {
        // Pads the grid with 900, a text latch that yields no characters when decoded.
        cw.resize(size_t(r) * c - checks, kTextLatch);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    // The length descriptor counts every non-check codeword, padding included. This is the total -
    // checks that DecodeMatrix forces.
    cw[0] = r * c - checks;
    bcrCReedSolomon rs(bcrRSCode::PDF417, checks);
    if (!rs.IsValid())
        return rs.Status() == BCR_ERR_NO_MEMORY ? BCR_ERR_NO_MEMORY : bcr::kNotEncodable;
    int32_t status = rs.Encode(cw.data(), static_cast<int32_t>(cw.size()), word);
    // An encoder failure is reported as kNotEncodable; other statuses pass through.
    if (status != 0) return status == BCR_ERR_FAILED ? bcr::kNotEncodable : status;
    if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
    try {
        // Indicator parameters are (r - 1) / 3 and 3 * level + (r - 1) % 3, the values
        // ExtractByRows reads back. Example: r = 10 at level 3 gives 3 and 9.
        WriteRows(word, r, c, (r - 1) / 3, 3 * level + (r - 1) % 3, rows);
    } catch (const std::bad_alloc&) {
        rows.clear();
        return BCR_ERR_NO_MEMORY;
    }
    return 0;
}

bool bcrCCipherPDF417::ChooseSize(int32_t needed, int32_t* rows, int32_t* columns) const {
    int32_t r, c;
    if (requestedRows > 0 || requestedColumns > 0) {
        c = requestedColumns > 0 ? requestedColumns
                                 : std::max(1, (needed + requestedRows - 1) / requestedRows);
        r = requestedRows > 0 ? requestedRows : std::max(3, (needed + c - 1) / c);
        if (r < 3 || r > 90 || c < 1 || c > 30 || r * c < needed || r * c > 928) return false;
    } else {
        // The most nearly square symbol at the module width and row height.
        r = c = -1;
        double best = 0;
        for (int32_t cols = 1; cols <= 30; ++cols) {
            const int32_t rr = std::max(3, (needed + cols - 1) / cols);
            if (rr > 90 || rr * cols > 928) continue;
            // Width is 17 modules per codeword plus 69 for the start (17), the stop (18) and two
            // indicators (34), times moduleWidth. It is compared against rr * rowHeight.
            const double diff = std::fabs((17.0 * cols + 69) * moduleWidth - rr * rowHeight);
            // Only a strictly smaller difference replaces the best, so ties keep the fewer
            // columns.
            if (r < 0 || diff < best) {
                best = diff;
                r = rr;
                c = cols;
            }
        }
        if (r < 0) return false;
    }
    *rows = r;
    *columns = c;
    return true;
}
