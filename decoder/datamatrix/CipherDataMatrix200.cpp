#include "decoder/datamatrix/CipherDataMatrix200.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/ecc/ReedSolomon.h"

using bcr::kUncorrectable;

using bcr::kNotThisKind;

// ECC 200 symbol attributes: size, data regions, region data size,
// interleaved blocks, data and error-correction codewords per block; the
// squares and rectangles of ISO/IEC 16022, then the rectangular extension of
// ISO/IEC 21471 (one block each).
const DMSymbolSize kDMSymbolSizes[kDMSymbolSizeCount] = {
    {10, 10, 1, 1, 8, 8, 1, 3, 5},        {12, 12, 1, 1, 10, 10, 1, 5, 7},
    {14, 14, 1, 1, 12, 12, 1, 8, 10},     {16, 16, 1, 1, 14, 14, 1, 12, 12},
    {18, 18, 1, 1, 16, 16, 1, 18, 14},    {20, 20, 1, 1, 18, 18, 1, 22, 18},
    {22, 22, 1, 1, 20, 20, 1, 30, 20},    {24, 24, 1, 1, 22, 22, 1, 36, 24},
    {26, 26, 1, 1, 24, 24, 1, 44, 28},    {32, 32, 2, 2, 14, 14, 1, 62, 36},
    {36, 36, 2, 2, 16, 16, 1, 86, 42},    {40, 40, 2, 2, 18, 18, 1, 114, 48},
    {44, 44, 2, 2, 20, 20, 1, 144, 56},   {48, 48, 2, 2, 22, 22, 1, 174, 68},
    {52, 52, 2, 2, 24, 24, 2, 102, 42},   {64, 64, 4, 4, 14, 14, 2, 140, 56},
    {72, 72, 4, 4, 16, 16, 4, 92, 36},    {80, 80, 4, 4, 18, 18, 4, 114, 48},
    {88, 88, 4, 4, 20, 20, 4, 144, 56},   {96, 96, 4, 4, 22, 22, 4, 174, 68},
    {104, 104, 4, 4, 24, 24, 6, 136, 56}, {120, 120, 6, 6, 18, 18, 6, 175, 68},
    {132, 132, 6, 6, 20, 20, 8, 163, 62}, {144, 144, 6, 6, 22, 22, 10, 156, 62},
    {8, 18, 1, 1, 6, 16, 1, 5, 7},        {8, 32, 1, 2, 6, 14, 1, 10, 11},
    {12, 26, 1, 1, 10, 24, 1, 16, 14},    {12, 36, 1, 2, 10, 16, 1, 22, 18},
    {16, 36, 1, 2, 14, 16, 1, 32, 24},    {16, 48, 1, 2, 14, 22, 1, 49, 28},
    {8, 48, 1, 2, 6, 22, 1, 18, 15},      {8, 64, 1, 4, 6, 14, 1, 24, 18},
    {8, 80, 1, 4, 6, 18, 1, 32, 22},      {8, 96, 1, 4, 6, 22, 1, 38, 28},
    {8, 120, 1, 6, 6, 18, 1, 49, 32},     {8, 144, 1, 6, 6, 22, 1, 63, 36},
    {12, 64, 1, 4, 10, 14, 1, 43, 27},    {12, 88, 1, 4, 10, 20, 1, 64, 36},
    {16, 64, 1, 4, 14, 14, 1, 62, 36},    {20, 36, 1, 2, 18, 16, 1, 44, 28},
    {20, 44, 1, 2, 18, 20, 1, 56, 34},    {20, 64, 1, 4, 18, 14, 1, 84, 42},
    {22, 48, 1, 2, 20, 22, 1, 72, 38},    {24, 48, 1, 2, 22, 22, 1, 80, 41},
    {24, 64, 1, 4, 22, 14, 1, 108, 46},   {26, 40, 1, 2, 24, 18, 1, 70, 38},
    {26, 48, 1, 2, 24, 22, 1, 90, 42},    {26, 64, 1, 4, 24, 14, 1, 118, 50},
};

const DMSymbolSize* FindDMSymbolSize(int32_t rows, int32_t columns) {
    for (const DMSymbolSize& s : kDMSymbolSizes) {
        if (s.rows == rows && s.columns == columns) return &s;
    }
    return nullptr;
}

namespace {

// The ECC 200 placement walk over the mapping matrix.
class Placer {
public:
    Placer(int32_t nrow, int32_t ncol, std::vector<int32_t>& map)
        : nrow_(nrow), ncol_(ncol), map_(map) {}

    int32_t Run() {
        int32_t chr = 1;
        int32_t row = 4;
        int32_t col = 0;
        do {
            if (row == nrow_ && col == 0) Corner1(chr++);
            if (row == nrow_ - 2 && col == 0 && ncol_ % 4 != 0) Corner2(chr++);
            if (row == nrow_ - 2 && col == 0 && ncol_ % 8 == 4) Corner3(chr++);
            if (row == nrow_ + 4 && col == 2 && ncol_ % 8 == 0) Corner4(chr++);
            // Upward and to the right.
            do {
                if (row < nrow_ && col >= 0 && Free(row, col)) Utah(row, col, chr++);
                row -= 2;
                col += 2;
            } while (row >= 0 && col < ncol_);
            row += 1;
            col += 3;
            // Downward and to the left.
            do {
                if (row >= 0 && col < ncol_ && Free(row, col)) Utah(row, col, chr++);
                row += 2;
                col -= 2;
            } while (row < nrow_ && col >= 0);
            row += 3;
            col += 1;
        } while (row < nrow_ || col < ncol_);

        // An unfilled bottom-right corner holds a fixed checker of 2 x 2.
        const size_t last = static_cast<size_t>(nrow_) * ncol_ - 1;
        if (map_[last] < 0) {
            map_[last] = BCR_DM_FIXED_DARK;
            map_[last - ncol_ - 1] = BCR_DM_FIXED_DARK;
        }
        for (int32_t& v : map_) {
            if (v < 0) v = BCR_DM_FIXED_LIGHT;
        }
        return chr - 1;
    }

private:
    bool Free(int32_t row, int32_t col) const {
        return map_[static_cast<size_t>(row) * ncol_ + col] < 0;
    }

    void Module(int32_t row, int32_t col, int32_t chr, int32_t bit) {
        if (row < 0) {
            row += nrow_;
            col += 4 - ((nrow_ + 4) % 8);
        }
        if (col < 0) {
            col += ncol_;
            row += 4 - ((ncol_ + 4) % 8);
        }
        // A shape wrapped off the left edge runs past the bottom in two
        // extension sizes (26 x 40 and 26 x 48): it continues from the top.
        // No other size reaches this.
        if (row >= nrow_) row -= nrow_;
        if (row < 0 || row >= nrow_ || col < 0 || col >= ncol_) return;
        map_[static_cast<size_t>(row) * ncol_ + col] = 10 * chr + bit;
    }

    // The standard eight-module shape whose last bit sits at (row, col).
    void Utah(int32_t row, int32_t col, int32_t chr) {
        Module(row - 2, col - 2, chr, 1);
        Module(row - 2, col - 1, chr, 2);
        Module(row - 1, col - 2, chr, 3);
        Module(row - 1, col - 1, chr, 4);
        Module(row - 1, col, chr, 5);
        Module(row, col - 2, chr, 6);
        Module(row, col - 1, chr, 7);
        Module(row, col, chr, 8);
    }

    // One of the four corner shapes: cell b-1 holds bit b; a negative
    // coordinate counts from the far edge (-1 the last row or column).
    using CornerCells = int8_t[8][2];
    void Corner(const CornerCells& cells, int32_t chr) {
        for (int32_t b = 0; b < 8; ++b) {
            const int32_t row = cells[b][0] < 0 ? nrow_ + cells[b][0] : cells[b][0];
            const int32_t col = cells[b][1] < 0 ? ncol_ + cells[b][1] : cells[b][1];
            Module(row, col, chr, b + 1);
        }
    }
    void Corner1(int32_t chr) {
        static const CornerCells kCells = {{-1, 0}, {-1, 1}, {-1, 2}, {0, -2},
                                           {0, -1}, {1, -1}, {2, -1}, {3, -1}};
        Corner(kCells, chr);
    }
    void Corner2(int32_t chr) {
        static const CornerCells kCells = {{-3, 0}, {-2, 0}, {-1, 0}, {0, -4},
                                           {0, -3}, {0, -2}, {0, -1}, {1, -1}};
        Corner(kCells, chr);
    }
    void Corner3(int32_t chr) {
        static const CornerCells kCells = {{-3, 0}, {-2, 0}, {-1, 0}, {0, -2},
                                           {0, -1}, {1, -1}, {2, -1}, {3, -1}};
        Corner(kCells, chr);
    }
    void Corner4(int32_t chr) {
        static const CornerCells kCells = {{-1, 0}, {-1, -1}, {0, -3}, {0, -2},
                                           {0, -1}, {1, -3},  {1, -2}, {1, -1}};
        Corner(kCells, chr);
    }

    int32_t nrow_;
    int32_t ncol_;
    std::vector<int32_t>& map_;
};

// Un-randomises a Base 256 codeword at 1-based data position p.
uint8_t Unrandomise255(uint8_t codeword, int32_t p) {
    const int32_t r = ((149 * p) % 255) + 1;
    int32_t v = codeword - r;
    if (v < 0) v += 256;
    return static_cast<uint8_t>(v);
}

const uint8_t kMacro05[7] = {0x5B, 0x29, 0x3E, 0x1E, 0x30, 0x35, 0x1D};
const uint8_t kMacro06[7] = {0x5B, 0x29, 0x3E, 0x1E, 0x30, 0x36, 0x1D};
// Shift 2 of C40 and Text: values 0 to 26.
const char kC40Punctuation[] = "!\"#$%&'()*+,-./:;<=>?@[\\]^_";

// The C40 / Text value interpreter; its shift state lives for one segment.
class C40Decoder {
public:
    C40Decoder(bool text, std::vector<uint8_t>& out) : text_(text), out_(out) {}

    // false for a value the basic set does not have (above 39).
    bool Put(int32_t v) {
        int32_t byte = -1;
        switch (shift_) {
            case 0:
                if (v <= 2) {
                    shift_ = v + 1;
                    return true;
                }
                if (v > 39) return false;
                if (v == 3) {
                    byte = ' ';
                } else if (v <= 13) {
                    byte = '0' + (v - 4);
                } else {
                    byte = (text_ ? 'a' : 'A') + (v - 14);
                }
                break;
            case 1:
                byte = v <= 31 ? v : 255;
                break;
            case 2:
                if (v <= 26) {
                    byte = static_cast<uint8_t>(kC40Punctuation[v]);
                } else if (v == 27) {
                    byte = 131;  // FNC1
                } else if (v == 30) {
                    upper_ = true;
                    shift_ = 0;
                    return true;
                } else {
                    byte = 255;
                }
                break;
            default:
                if (v == 0) {
                    byte = '`';
                } else if (v <= 26) {
                    byte = (text_ ? 'A' : 'a') + (v - 1);
                } else if (v <= 30) {
                    byte = "{|}~"[v - 27];
                } else if (v == 31) {
                    byte = 0x7F;
                } else {
                    byte = 255;
                }
                break;
        }
        shift_ = 0;
        if (upper_) {
            byte = (byte + 128) & 0xFF;
            upper_ = false;
        }
        out_.push_back(static_cast<uint8_t>(byte));
        return true;
    }

private:
    bool text_;
    std::vector<uint8_t>& out_;
    int32_t shift_ = 0;
    bool upper_ = false;
};

bool PutX12(int32_t v, std::vector<uint8_t>& out) {
    if (v > 39) return false;
    uint8_t byte;
    if (v == 0) {
        byte = '\r';
    } else if (v == 1) {
        byte = '*';
    } else if (v == 2) {
        byte = '>';
    } else if (v == 3) {
        byte = ' ';
    } else if (v <= 13) {
        byte = static_cast<uint8_t>('0' + (v - 4));
    } else {
        byte = static_cast<uint8_t>('A' + (v - 14));
    }
    out.push_back(byte);
    return true;
}

// The encodation scheme a data codeword stream is in; kDone after padding.
enum class Scheme { kAscii, kC40, kText, kX12, kEdifact, kBase256, kDone };

// The data codewords being decoded and the position of the next one.
struct CodewordStream {
    std::vector<uint8_t> d;
    int32_t count;
    int32_t pos;
};

// The ECI number of the one to three codewords of a designator at d[pos]
// (their count from the first: up to 127 one, up to 191 two, else three).
int32_t EciNumber(const std::vector<uint8_t>& d, int32_t pos, int32_t length) {
    const int32_t c1 = d[pos];
    if (length == 1) return c1 - 1;
    if (length == 2) return (c1 - 128) * 254 + (d[pos + 1] - 1) + 127;
    return (c1 - 192) * 64516 + (d[pos + 1] - 1) * 254 + (d[pos + 2] - 1) + 16383;
}

// One ASCII codeword: its text, or the scheme it latches to; an ECI
// designator is added to `eci` with the text offset it starts at. 0, or
// kNotThisKind when an upper shift or an ECI designator runs past the end.
int32_t DecodeAsciiCodeword(CodewordStream& in, Scheme& scheme, std::vector<uint8_t>& text,
                            std::vector<bcrEciMark>& eci) {
    const std::vector<uint8_t>& d = in.d;
    int32_t& pos = in.pos;
    const int32_t count = in.count;
    const int32_t c = d[pos++];
    if (c >= 1 && c <= 128) {
        text.push_back(static_cast<uint8_t>(c - 1));
    } else if (c == 129) {
        scheme = Scheme::kDone;  // padding
    } else if (c >= 130 && c <= 229) {
        text.push_back(static_cast<uint8_t>('0' + (c - 130) / 10));
        text.push_back(static_cast<uint8_t>('0' + (c - 130) % 10));
    } else if (c == 230) {
        scheme = Scheme::kC40;
    } else if (c == 239) {
        scheme = Scheme::kText;
    } else if (c == 238) {
        scheme = Scheme::kX12;
    } else if (c == 231) {
        scheme = Scheme::kBase256;
    } else if (c == 240) {
        scheme = Scheme::kEdifact;
    } else if (c == 235) {
        // Upper shift of the next codeword.
        if (pos >= count) return kNotThisKind;
        text.push_back(static_cast<uint8_t>((d[pos++] - 1 + 128) & 0xFF));
    } else if (c == 241) {
        // ECI designator: one, two or three codewords, not part of the text.
        if (pos >= count) return kNotThisKind;
        const int32_t e = d[pos];
        const int32_t length = e <= 127 ? 1 : (e <= 191 ? 2 : 3);
        if (pos + length > count) return kNotThisKind;
        // Codewords outside 1 .. 254 make no number: skipped unreported.
        bool wellFormed = e != 0;
        for (int32_t k = 1; k < length; ++k) wellFormed &= d[pos + k] != 0 && d[pos + k] != 255;
        if (wellFormed)
            eci.push_back({EciNumber(d, pos, length), static_cast<int32_t>(text.size())});
        pos += length;
    } else if (c == 232) {
        // FNC1 after the first positions: a field separator.
        text.push_back(0x1D);
    }
    // 0, 233, 234, 236, 237 and 242 to 255 write nothing.
    return 0;
}

// A C40, Text or X12 segment: codeword pairs of three values up to an
// unlatch (254) or the last whole pair. A segment shorter than one pair is
// left to ASCII. 0, or kNotThisKind for a value the set does not have.
int32_t DecodeTriplets(CodewordStream& in, Scheme scheme, std::vector<uint8_t>& text) {
    const std::vector<uint8_t>& d = in.d;
    const int32_t start = in.pos;
    int32_t end = start;
    while (end + 1 < in.count && d[end] != 254) end += 2;
    if (end - start < 2) return 0;
    C40Decoder c40(scheme == Scheme::kText, text);
    for (int32_t i = start; i < end; i += 2) {
        const int32_t v = d[i] * 256 + d[i + 1] - 1;
        const int32_t values[3] = {v / 1600, (v / 40) % 40, v % 40};
        for (int32_t value : values) {
            const bool ok = scheme == Scheme::kX12 ? PutX12(value, text) : c40.Put(value);
            if (!ok) return kNotThisKind;
        }
    }
    in.pos = end;
    return 0;
}

// A Base 256 segment: its length field, then that many un-randomised bytes
// (length 0: to the end of the data). 0, or kNotThisKind when the length
// field or the bytes run past the data.
int32_t DecodeBase256(CodewordStream& in, std::vector<uint8_t>& text) {
    const std::vector<uint8_t>& d = in.d;
    int32_t& pos = in.pos;
    const int32_t count = in.count;
    const int32_t lengthCode = Unrandomise255(d[pos], pos + 1);
    ++pos;
    int32_t length;
    if (lengthCode == 0) {
        length = count - pos;
    } else if (lengthCode <= 249) {
        length = lengthCode;
    } else {
        if (pos >= count) return kNotThisKind;
        length = (lengthCode - 249) * 250 + Unrandomise255(d[pos], pos + 1);
        ++pos;
    }
    if (length > count - pos) return kNotThisKind;  // runs past the data
    for (int32_t i = 0; i < length; ++i, ++pos) text.push_back(Unrandomise255(d[pos], pos + 1));
    return 0;
}

// An EDIFACT segment: groups of three codewords holding four six-bit
// values, up to the unlatch value 31 (whose group ends after the codeword
// that holds it) or the last whole group.
void DecodeEdifact(CodewordStream& in, std::vector<uint8_t>& text) {
    const std::vector<uint8_t>& d = in.d;
    int32_t& pos = in.pos;
    const int32_t groups = (in.count - pos) / 3;
    bool unlatched = false;
    for (int32_t g = 0; g < groups && !unlatched; ++g) {
        const int32_t bits = (d[pos] << 16) | (d[pos + 1] << 8) | d[pos + 2];
        int32_t consumed = 3;
        for (int32_t j = 0; j < 4; ++j) {
            const int32_t v = (bits >> (18 - 6 * j)) & 0x3F;
            if (v == 31) {
                unlatched = true;
                consumed = j == 0 ? 1 : (j == 1 ? 2 : 3);
                break;
            }
            text.push_back(static_cast<uint8_t>((v & 0x20) ? v : (v | 0x40)));
        }
        pos += consumed;
    }
}

}  // namespace

int32_t BuildDMPlacement(int32_t nrow, int32_t ncol, std::vector<int32_t>& map) {
    try {
        map.clear();
        if (nrow < 6 || ncol < 6) return BCR_ERR_INVALID_ARG;
        map.assign(static_cast<size_t>(nrow) * ncol, -1);
        Placer placer(nrow, ncol, map);
        return placer.Run();
    } catch (const std::bad_alloc&) {
        map.clear();
        return BCR_ERR_NO_MEMORY;
    }
}

bcrCCipherDMECC200::bcrCCipherDMECC200() {
    variant = 200;
    SetupSize(10, 10);
}

bcrCCipherDMECC200::~bcrCCipherDMECC200() = default;

int32_t bcrCCipherDMECC200::SetupSize(int32_t rowCount, int32_t columnCount) {
    const DMSymbolSize* size = FindDMSymbolSize(rowCount, columnCount);
    if (size == nullptr) {
        valid = 0;
        return kNotThisKind;
    }
    try {
        if (rows != rowCount || columns != columnCount || placement.empty()) {
            const int32_t nrow = size->regionsVertical * size->regionRows;
            const int32_t ncol = size->regionsHorizontal * size->regionColumns;
            const int32_t placed = BuildDMPlacement(nrow, ncol, placement);
            if (placed < 0) {
                valid = 0;
                return placed;
            }
            rows = rowCount;
            columns = columnCount;
            regions = size->regionsVertical * size->regionsHorizontal;
            mappingRows = nrow;
            mappingColumns = ncol;
            regionDataHeight = size->regionRows;
            regionDataWidth = size->regionColumns;
            interleavedBlocks = size->blocks;
            dataPerBlock = size->dataPerBlock;
            ecPerBlock = size->ecPerBlock;
            const int32_t shortBlocks = (rowCount == 144) ? 2 : 0;
            totalCodewords = interleavedBlocks * (dataPerBlock + ecPerBlock) - shortBlocks;
            dataCodewords = interleavedBlocks * dataPerBlock - shortBlocks;
        }
        if (!codec || codecEc_ != ecPerBlock) {
            codec.reset();
            codecEc_ = 0;
            int32_t status = 0;
            codec = bcrMakeReedSolomon(bcrRSCode::DataMatrix, ecPerBlock, &status);
            if (!codec) {
                valid = 0;
                return status == 0 ? BCR_ERR_NO_MEMORY : status;
            }
            codecEc_ = ecPerBlock;
        }
        valid = 1;
        return 0;
    } catch (const std::bad_alloc&) {
        valid = 0;
        return BCR_ERR_NO_MEMORY;
    }
}

int32_t bcrCCipherDMECC200::Decode(const ModuleGrid& grid, std::vector<uint8_t>& text) {
    text.clear();
    ResetReport();
    variant = 200;
    ModuleGrid symbol;
    int32_t status = SampleSymbol(grid, symbol);
    if (status != 0) return status;
    status = SetupSize(rows, columns);
    if (status != 0) return status;
    return DecodeSymbol(symbol, text);
}

int32_t bcrCCipherDMECC200::SampleSymbol(const ModuleGrid& grid, ModuleGrid& symbol) {
    const int32_t w = static_cast<int32_t>(grid.width);
    const int32_t h = static_cast<int32_t>(grid.height);
    if (grid.values == nullptr ||
        (FindDMSymbolSize(h, w) == nullptr && FindDMSymbolSize(w, h) == nullptr)) {
        return kNotThisKind;
    }
    const int32_t status = TurnToFinder(grid, symbol);
    if (status != 0) return status;
    placement.clear();  // the tables follow the oriented size
    return 0;
}

int32_t bcrCCipherDMECC200::DecodeSymbol(const ModuleGrid& symbol, std::vector<uint8_t>& text) {
    try {
        text.clear();
        errorsCorrected = 0;
        erasuresCorrected = 0;
        if (symbol.values == nullptr) return kNotThisKind;
        const int32_t h = static_cast<int32_t>(symbol.height);
        const int32_t w = static_cast<int32_t>(symbol.width);
        if (h != rows || w != columns || placement.empty() || !codec) {
            const int32_t status = SetupSize(h, w);
            if (status != 0) return status;
        }
        if (mappingRows <= 0 || mappingColumns <= 0 ||
            static_cast<int32_t>(placement.size()) != mappingRows * mappingColumns) {
            return BCR_ERR_INVALID_ARG;
        }

        // Codeword bits of the mapping matrix (the symbol without its finder,
        // clock tracks and alignment patterns), with the harmonic-mean
        // confidence of each codeword's modules.
        const int32_t count = (mappingRows * mappingColumns + 7) / 8;
        if (count != totalCodewords && count != totalCodewords + 1) return BCR_ERR_INVALID_ARG;
        std::vector<int32_t> codewords(static_cast<size_t>(count) + 1, 0);
        std::vector<int64_t> sums(static_cast<size_t>(count) + 1, 0);
        std::vector<uint8_t> unreliable(static_cast<size_t>(count) + 1, 0);
        for (int32_t mr = 0; mr < mappingRows; ++mr) {
            const int32_t r =
                1 + (mr / regionDataHeight) * (regionDataHeight + 2) + mr % regionDataHeight;
            for (int32_t mc = 0; mc < mappingColumns; ++mc) {
                const int32_t role = placement[static_cast<size_t>(mr) * mappingColumns + mc];
                if (role < 10) continue;
                const int32_t c =
                    1 + (mc / regionDataWidth) * (regionDataWidth + 2) + mc % regionDataWidth;
                if (r >= h || c >= w) return BCR_ERR_INVALID_ARG;
                const int32_t k = role / 10;
                const int32_t b = role % 10;
                if (k > count || b < 1 || b > 8) return BCR_ERR_INVALID_ARG;
                const int32_t value = symbol.At(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
                if (value > 0) codewords[k] |= 1 << (8 - b);
                if (value == 0) {
                    unreliable[k] = 1;
                } else {
                    sums[k] += 65536 / std::llabs(static_cast<int64_t>(value));
                }
            }
        }
        std::vector<int32_t> confidences(static_cast<size_t>(totalCodewords), 0);
        std::vector<int32_t> word(static_cast<size_t>(totalCodewords), 0);
        for (int32_t k = 1; k <= totalCodewords; ++k) {
            word[k - 1] = codewords[k];
            if (unreliable[k]) {
                confidences[k - 1] = 0;
            } else if (sums[k] == 0) {
                confidences[k - 1] = 524288;  // every module far from the threshold
            } else {
                confidences[k - 1] = static_cast<int32_t>(524288 / sums[k]);
            }
        }

        int32_t status = CorrectCodewords(word, confidences);
        if (status != 0) return status;

        std::vector<uint8_t> data(static_cast<size_t>(dataCodewords));
        for (int32_t i = 0; i < dataCodewords; ++i) data[i] = static_cast<uint8_t>(word[i]);
        status = DecodeData(data.data(), dataCodewords, text);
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

int32_t bcrCCipherDMECC200::CorrectCodewords(std::vector<int32_t>& codewords,
                                             const std::vector<int32_t>& confidences) {
    const int32_t blocks = interleavedBlocks;
    const int32_t total = static_cast<int32_t>(codewords.size());
    if (blocks <= 0 || !codec || total != totalCodewords) return BCR_ERR_INVALID_ARG;
    // Symbols whose blocks are so short that two codewords of check power
    // decide: they keep one codeword in reserve against miscorrection.
    const bool smallSymbol = (rows == 10 && columns == 10) || (rows == 12 && columns == 12) ||
                             (rows == 8 && columns == 18) || (rows == 8 && columns == 32);
    const int32_t reserve = smallSymbol ? 1 : 0;

    std::vector<int32_t> word;
    std::vector<int32_t> erased;
    std::vector<int32_t> corrected;
    std::vector<int32_t> errorValues;
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t cancel = bcrPollCancel();
        if (cancel != 0) return cancel;
        // Block b holds codewords b, b + blocks, b + 2 x blocks, ...
        word.clear();
        erased.clear();
        for (int32_t p = b; p < total; p += blocks) {
            const bool erase = confidences[p] < 1;
            word.push_back(erase ? 0 : codewords[p]);
            erased.push_back(erase ? 1 : 0);
        }
        const int32_t n = static_cast<int32_t>(word.size());
        if (n <= ecPerBlock) return BCR_ERR_INVALID_ARG;
        const int32_t status =
            codec->DecodeWithErasures(word.data(), erased.data(), n, corrected, errorValues);
        if (status == kUncorrectable) return kNotThisKind;
        if (status != 0) return status;
        if (static_cast<int32_t>(errorValues.size()) != n ||
            static_cast<int32_t>(corrected.size()) != n - ecPerBlock) {
            return BCR_ERR_INVALID_ARG;
        }
        int32_t errors = 0;
        int32_t erasures = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (erased[i]) {
                ++erasures;
            } else if (errorValues[i] != 0) {
                ++errors;
            }
        }
        if (2 * errors + erasures + reserve > ecPerBlock) return kNotThisKind;
        errorsCorrected += errors;
        erasuresCorrected += erasures;
        // Write the corrected block back in place (the check codewords are
        // corrected by the same error values).
        for (int32_t i = 0, p = b; p < total; ++i, p += blocks) {
            codewords[p] = i < n - ecPerBlock ? corrected[i] : (word[i] ^ errorValues[i]);
        }
    }
    // A symbol of nothing but zero codewords (a blank grid) is not a symbol.
    int32_t zeros = 0;
    for (int32_t v : codewords) {
        if (v == 0) ++zeros;
    }
    if (zeros == total) return kNotThisKind;
    return 0;
}

int32_t bcrCCipherDMECC200::DecodeData(const uint8_t* input, int32_t count,
                                       std::vector<uint8_t>& text) {
    int32_t status;
    try {
        status = DecodeStream(input, count, text);
    } catch (const std::bad_alloc&) {
        status = BCR_ERR_NO_MEMORY;
    }
    if (status != 0) {
        text.clear();
        ClearDataResults();
    }
    return status;
}

void bcrCCipherDMECC200::ClearDataResults() {
    appendFlag = 0;
    appendIndex = 1;
    appendCount = 1;
    appendFileId = 0;
    fnc1 = 0;
    eci.clear();
}

int32_t bcrCCipherDMECC200::ReadStreamHeader(std::vector<uint8_t>& d, int32_t* pos, bool* macro,
                                             std::vector<uint8_t>& text) {
    const int32_t count = static_cast<int32_t>(d.size());
    if (d[0] == 236 || d[0] == 237) {
        // Macro 05 / 06 header.
        const uint8_t* header = d[0] == 236 ? kMacro05 : kMacro06;
        text.insert(text.end(), header, header + 7);
        *macro = true;
        *pos = 1;
    } else if (d[0] == 233) {
        // Structured append: position, total and file identification.
        if (count < 4) return kNotThisKind;
        if ((d[1] & 0x0F) == 0) return kNotThisKind;
        if (d[2] < 1 || d[2] > 254 || d[3] < 1 || d[3] > 254) return kNotThisKind;
        appendFlag = 1;
        appendIndex = d[1] / 16 + 1;
        appendCount = 17 - (d[1] % 16);
        appendFileId = d[2] * 256 + d[3];
        *pos = 4;
    }
    // FNC1 in first position, or in second position after one ASCII data
    // codeword (a letter or a digit pair); neither is written. A 232 after a
    // latch belongs to the latched scheme's data.
    const auto asciiData = [](int32_t c) { return (c >= 1 && c <= 128) || (c >= 130 && c <= 229); };
    if (*pos < count && d[*pos] == 232) {
        fnc1 = 1;
        ++*pos;
    } else if (*pos + 1 < count && d[*pos + 1] == 232 && asciiData(d[*pos])) {
        fnc1 = 2;
        d[*pos + 1] = d[*pos];
        ++*pos;
    }
    return 0;
}

int32_t bcrCCipherDMECC200::DecodeStream(const uint8_t* input, int32_t count,
                                         std::vector<uint8_t>& text) {
    text.clear();
    ClearDataResults();
    if (input == nullptr || count <= 0) return count == 0 ? 0 : kNotThisKind;
    CodewordStream in{std::vector<uint8_t>(input, input + count), count, 0};
    bool macro = false;
    int32_t status = ReadStreamHeader(in.d, &in.pos, &macro, text);
    if (status != 0) return status;

    Scheme scheme = Scheme::kAscii;
    while (in.pos < count && scheme != Scheme::kDone) {
        switch (scheme) {
            case Scheme::kAscii:
                status = DecodeAsciiCodeword(in, scheme, text, eci);
                break;
            case Scheme::kC40:
            case Scheme::kText:
            case Scheme::kX12:
                status = DecodeTriplets(in, scheme, text);
                scheme = Scheme::kAscii;
                break;
            case Scheme::kBase256:
                status = DecodeBase256(in, text);
                scheme = Scheme::kAscii;
                break;
            case Scheme::kEdifact:
                DecodeEdifact(in, text);
                scheme = Scheme::kAscii;
                break;
            case Scheme::kDone:
                break;
        }
        if (status != 0) return status;
    }
    if (macro) {
        text.push_back(0x1E);
        text.push_back(0x04);
    }
    return 0;
}
