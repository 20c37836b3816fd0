// The QR Code cipher common to Model 1, Model 2 and Micro QR.
//
// The base class holds the symbol structure of the current version and level
// (layout map, block structure, format positions) and runs the pipeline that
// is the same for every model: orientation match, format information, mask
// removal, codeword collection with confidences, and the data decoding. The
// models supply the version set-up, the layout, the level's block structure
// and the de-interleaving with Reed-Solomon correction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/datamatrix/MatrixCipher.h"

class bcrCReedSolomon;

// Layout map values.
constexpr int32_t BCR_QR_UNASSIGNED = -1;
constexpr int32_t BCR_QR_FIXED_LIGHT = 0;
constexpr int32_t BCR_QR_FIXED_DARK = 1;
constexpr int32_t BCR_QR_REMAINDER = 2;  // data area, no codeword
// 10 x k + b: bit b (7 = most significant) of codeword k, k counted from 1.
constexpr int32_t BCR_QR_CODEWORD_LIMIT = 100000;
constexpr int32_t BCR_QR_FORMAT_COPY1 = 101000;  // + bit index
constexpr int32_t BCR_QR_FORMAT_COPY2 = 102000;  // + bit index
constexpr int32_t BCR_QR_VERSION_INFO = 200000;  // + bit index (+ 1000 for the second copy)

// Index of a level letter in the order L, M, Q, H; -1 for anything else.
int32_t QRLevelIndex(char level);

class bcrCCipherQR : public bcrCMatrixCipher {
public:
    ~bcrCCipherQR() override;

    int32_t SampleSymbol(const ModuleGrid& grid, ModuleGrid& symbol) override;
    int32_t DecodeSymbol(const ModuleGrid& symbol, std::vector<uint8_t>& text) override;

    // Version set-up for a size and level letter: 0, -4 for a size or level
    // this model does not have, -2 when the codec cannot be built. These
    // set-up steps let std::bad_alloc pass; SampleSymbol, DecodeSymbol and
    // construction turn it into -2 (or an invalid cipher).
    virtual int32_t SetupVersion(int32_t rowCount, int32_t columnCount, char level) = 0;
    // Selects a level's block structure and builds its Reed-Solomon codec.
    virtual int32_t SetLevel(char level) = 0;
    // Fills the layout map of the current version.
    virtual int32_t BuildLayout() = 0;
    // De-interleaves and corrects the codewords (count of them, with their
    // confidences) and writes the data codewords. 0, 2 uncorrectable or the
    // correction margin exhausted, negative errors.
    virtual int32_t CorrectCodewords(const uint8_t* codewords, const int32_t* confidences,
                                     int32_t count, std::vector<uint8_t>& data) = 0;

    // Turns the corrected data codewords into text and sets the
    // structured-append and FNC1 fields. 0 (the text may be empty), 2 for an
    // invalid bit stream, -1 for an unknown model.
    int32_t DecodeData(const uint8_t* data, int32_t count, std::vector<uint8_t>& text);

    // Model constants.
    int32_t model = 0;         // 1 Model 1, 2 Model 2, 3 Micro QR
    int32_t formatMask = 0;    // XORed onto the format bits as read
    int32_t formatCopies = 2;  // Micro QR carries one copy
    int32_t minSize = 0;       // sizes SampleSymbol accepts: minSize,
    int32_t maxSize = 0;       // minSize + sizeStep, ... up to maxSize
    int32_t sizeStep = 4;

    // Current version.
    int32_t version = 0;
    int32_t totalCodewords = 0;
    int32_t dataBits = 0;
    int32_t remainderBits = 0;

    // Block structure per level (index L, M, Q, H) and of the current level.
    struct LevelBlocks {
        int32_t blockCount = 0;
        int32_t ecPerBlock = 0;
        std::vector<int32_t> dataPerBlock;
    };
    LevelBlocks levels[4];
    char level = 'L';
    int32_t blockCount = 0;
    int32_t ecPerBlock = 0;
    std::vector<int32_t> dataPerBlock;
    int32_t dataCodewords = 0;

    // Character-count widths: numeric, alphanumeric, byte, kanji (0 = the
    // mode does not exist in this version).
    int32_t countWidths[4] = {0, 0, 0, 0};

    // One value per module, row-major (see the layout constants above).
    std::vector<int32_t> layout;
    // Row and column of each of the 15 format bits of each copy.
    int32_t formatRow[2][15] = {};
    int32_t formatColumn[2][15] = {};
    int32_t maskNumber = 0;

    std::unique_ptr<bcrCReedSolomon> codec;

protected:
    bcrCCipherQR();

    // What tells one model from another in the shared pipeline.
    struct ModelConstants {
        int32_t model;  // also the record variant
        int32_t formatMask;
        int32_t formatCopies;
        int32_t minSize;
        int32_t maxSize;
        int32_t sizeStep;
    };
    // Construction step of every model: takes the constants and sets the
    // cipher up for the smallest size at level L; `valid` tells whether that
    // succeeded (running out of memory leaves it cleared).
    void SetupModel(const ModelConstants& constants);
    // Whether rowCount x columnCount is a size of this model: square,
    // minSize to maxSize in steps of sizeStep.
    bool HasSize(int32_t rowCount, int32_t columnCount) const;
    // Starts a version: its size, number and codeword counts, and the
    // character-count widths of Model 1 and Model 2 symbols of that number.
    void StartVersion(int32_t size, int32_t versionNumber, int32_t codewords, int32_t remainder);
    // Makes levels[index] the current block structure; dataBits leaves out
    // `shortBits` (the half codeword some symbols carry).
    void SelectLevel(int32_t index, int32_t shortBits);

    // Turns a corrected 15-bit format word (mask already removed) into a
    // level letter and a mask number. 0, or 2 when the word does not fit the
    // symbol. Model 1 and Model 2 use the level bits 14-13 and mask bits
    // 12-10.
    virtual int32_t InterpretFormat(int32_t word, char* levelOut, int32_t* maskOut);
    // Whether mask `mask` inverts the module at (row, column).
    static bool MaskHolds(int32_t mask, int32_t row, int32_t column);

    // Whether CorrectCodewords has what the current level needs: both arrays,
    // `count` the symbol's codewords and one data count per block.
    bool FitsLevel(const uint8_t* codewords, const int32_t* confidences, int32_t count) const;
    // Builds the level's Reed-Solomon codec for GF(256), polynomial 0x11D,
    // generator 2, first root 0. 0, -2.
    int32_t MakeCodec(int32_t ecCodewords);
    // Decodes one block (data then check codewords) with erasures at the
    // flagged positions; adds the counts and applies the margin rule. 0, 2,
    // negative errors of the codec.
    int32_t CorrectBlock(std::vector<int32_t>& word, const std::vector<int32_t>& erased,
                         int32_t dataCount, uint8_t* dataOut);

    // Layout helpers.
    int32_t& LayoutAt(int32_t row, int32_t column) { return layout[row * columns + column]; }
    void PlaceFinder(int32_t top, int32_t left);
    // An unassigned Model 1 or Model 2 layout with its three finders.
    void StartSquareLayout();
    // The timing patterns along row and column 6 and the dark module beside
    // the bottom-left finder of a Model 1 or Model 2 layout.
    void PlaceTimingAndDarkModule();
    void PlaceTimingRow(int32_t row, int32_t from, int32_t to);
    void PlaceTimingColumn(int32_t column, int32_t from, int32_t to);
    // The two 15-bit format copies of an n x n Model 1 or Model 2 symbol.
    // Copy 1 around the top-left finder: bits 0-5 down column 8, bit 6 at
    // row 7, bit 7 at (8, 8), bit 8 at (8, 7), bits 9-14 along row 8 towards
    // column 0. Copy 2: bits 0-7 along row 8 from the right edge, bits 8-14
    // down column 8 to the bottom edge.
    void PlaceFormatCopies(int32_t n);
    // Assigns the codeword bits along column pairs from the right edge,
    // zigzagging up and down, skipping `skipColumn` (-1 none); codeword 1
    // begins at bit `firstBit`; the codewords listed in `shortCodewords`
    // (Micro QR's four-bit codewords; may be null) hold only bits 7 to 4.
    // Unassigned modules left over become remainder modules. Returns the
    // number of codeword modules placed.
    int32_t PlaceCodewordsZigzag(int32_t skipColumn, int32_t codewordCount, int32_t firstBit,
                                 const std::vector<int32_t>* shortCodewords);

private:
    int32_t ReadFormatCopy(const ModuleGrid& symbol, int32_t copy, int32_t* word) const;
};
