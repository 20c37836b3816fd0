// The interface of every matrix cipher (Data Matrix and QR Code families).
//
// A cipher is a pure function of a sampled module grid: it never sees an
// image. The matrix reader builds one cipher per family and variant, hands it
// the grid and, on success, reads the reported fields below into the decoded
// record. A family adds its own operations in a derived class (QR Code:
// bcrCCipherQR; the Data Matrix families derive their own base the same way).
//
// Statuses: 0 success; 2 (kNotThisKind in decoder/Status.h) the grid is not
// a symbol of this cipher or does not decode; negative values are the
// BCR_ERR_* codes of bcr_types.h.
#pragma once

#include <cstdint>
#include <vector>

#include "bcr_types.h"
#include "decoder/datamatrix/ModuleGrid.h"

class bcrCMatrixCipher {
public:
    virtual ~bcrCMatrixCipher() = default;

    // Encodes text into a module grid. The decoders never use it; a cipher
    // without an encoder answers -1.
    virtual int32_t Encode(const uint8_t* text, int32_t length, ModuleGrid& grid);
    // Checks the grid's size, finds its orientation and writes the upright
    // symbol grid. 0, 2 not a symbol of this cipher, negative errors.
    virtual int32_t SampleSymbol(const ModuleGrid& grid, ModuleGrid& symbol) = 0;
    // Decodes an upright symbol grid into text. 0, 2, negative errors.
    virtual int32_t DecodeSymbol(const ModuleGrid& symbol, std::vector<uint8_t>& text) = 0;
    // SampleSymbol then DecodeSymbol. 0 with the text, 2, negative errors.
    virtual int32_t Decode(const ModuleGrid& grid, std::vector<uint8_t>& text);

    // Set by construction: 1 when the cipher is usable.
    uint8_t valid = 0;

    // What a successful decode reports.
    int32_t variant = 0;  // record variant: 200 or the ECC level (Data Matrix), model (QR)
    int32_t turns = 0;    // quarter turns counter-clockwise applied by SampleSymbol
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t errorsCorrected = 0;
    int32_t erasuresCorrected = 0;
    uint8_t appendFlag = 0;    // structured append present
    int32_t appendIndex = 1;   // 1-based position
    int32_t appendCount = 1;   // total symbols
    int32_t appendFileId = 0;  // Data Matrix file identification
    uint8_t appendParity = 0;  // QR parity byte
    int32_t fnc1 = 0;          // 0 none, 1 first position, 2 second position
    // ECI designators with the text offsets where their data starts, and
    // BCR_TEXT_* flags (QR: a Kanji segment was read).
    std::vector<bcrEciMark> eci;
    uint32_t textFlags = 0;

protected:
    bcrCMatrixCipher() = default;
    void ResetReport();
};

// Quarter turns of a square or rectangular grid. Turn 0 copies, 1 turns a
// quarter counter-clockwise, 2 a half turn, 3 a quarter clockwise. 0 or -2.
int32_t TurnModuleGrid(const ModuleGrid& source, int32_t turn, ModuleGrid& out);
