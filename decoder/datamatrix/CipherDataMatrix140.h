// Data Matrix ECC 000-140: the older symbols of odd size 9 x 9 to 49 x 49.
//
// The data area holds a bit stream, not codewords: it is read through a
// fixed module placement grid, un-randomised with the master random bit
// stream and, above ECC 000, decoded from a convolutional code by
// sequential (Fano) decoding. The decoded bits carry a format identifier,
// a CRC-16, a length and the characters in one of six encodings.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/datamatrix/CipherDataMatrix.h"

// ---------------------------------------------------------------------------
// Tables.

// Smallest and largest symbol side; every odd side between them exists.
constexpr int32_t BCR_DM140_MIN_SIZE = 9;
constexpr int32_t BCR_DM140_MAX_SIZE = 49;

// The placement grid of a symbol side: (side - 2)^2 entries, row-major with
// the top row of the data area first; entry (row, column) is the index of the
// stream bit that module holds. Null for a side that does not exist or whose
// grid failed its checks (a permutation with bits 0, 1, 2, 3 at the
// bottom-left, top-right, top-left and bottom-right corners, and the known
// checksum of the grid).
const uint16_t* DM140PlacementGrid(int32_t size);

// Bit i (0 .. 2208) of the master random bit stream, 0 beyond it.
int32_t DM140RandomBit(int32_t i);

// The master random stream as stored: bytes read most significant bit first.
extern const uint8_t kDM140MasterRandom[280];

// CRC-16 (polynomial 0x1021, register starting at 0, no final inversion) of
// the bytes (format + 1), 0 and the characters, each byte fed least
// significant bit first.
uint16_t DM140Crc(int32_t format, const uint8_t* text, int32_t length);

// ---------------------------------------------------------------------------
// Convolutional coders of ECC 050 to ECC 140.

class bcrCCoderECC050140 {
public:
    virtual ~bcrCCoderECC050140() = default;
    // Outputs the branch's n bits (bit j of *output is output bit j) for
    // the k input bits (bit j of input is u_j) and shifts the registers.
    virtual void Encode(uint32_t input, uint32_t* output) = 0;
    // The state an encoder keeps between branches; for these coders it is
    // the packed state.
    virtual uint32_t ReducedState() const { return State(); }
    // All register bits packed into one integer.
    virtual uint32_t State() const = 0;
    // Loads the registers from a packed state.
    virtual void SetState(uint32_t state) = 0;
    // Branch-metric penalty for an output bit that differs from the received one.
    virtual int32_t MismatchPenalty() const = 0;
    // The Fano threshold step.
    virtual int32_t ThresholdStep() const = 0;
    // Zero input bits an encoder appends to flush the registers.
    virtual int32_t TailBits() const = 0;

    int32_t k = 1;  // input bits per branch
    int32_t n = 2;  // output bits per branch

protected:
    bcrCCoderECC050140() = default;
};

class bcrCCoderECC050 : public bcrCCoderECC050140 {
public:
    bcrCCoderECC050() { k = 3, n = 4; }
    void Encode(uint32_t input, uint32_t* output) override;
    uint32_t State() const override { return c_ * 64 + b_ * 8 + a_; }
    void SetState(uint32_t state) override;
    int32_t MismatchPenalty() const override { return 31; }
    int32_t ThresholdStep() const override { return 20; }
    int32_t TailBits() const override { return 9; }

private:
    uint32_t a_ = 0, b_ = 0, c_ = 0;  // 3 bits each
};

class bcrCCoderECC080 : public bcrCCoderECC050140 {
public:
    bcrCCoderECC080() { k = 2, n = 3; }
    void Encode(uint32_t input, uint32_t* output) override;
    uint32_t State() const override { return b_ * 1024 + a_; }
    void SetState(uint32_t state) override;
    int32_t MismatchPenalty() const override { return 16; }
    int32_t ThresholdStep() const override { return 11; }
    int32_t TailBits() const override { return 22; }

private:
    uint32_t a_ = 0;  // 10 bits
    uint32_t b_ = 0;  // 11 bits
};

class bcrCCoderECC100 : public bcrCCoderECC050140 {
public:
    bcrCCoderECC100() { k = 1, n = 2; }
    void Encode(uint32_t input, uint32_t* output) override;
    uint32_t State() const override { return a_; }
    void SetState(uint32_t state) override { a_ = state & 0x7FFF; }
    int32_t MismatchPenalty() const override { return 8; }
    int32_t ThresholdStep() const override { return 6; }
    int32_t TailBits() const override { return 15; }

private:
    uint32_t a_ = 0;  // 15 bits
};

class bcrCCoderECC140 : public bcrCCoderECC050140 {
public:
    bcrCCoderECC140() { k = 1, n = 4; }
    void Encode(uint32_t input, uint32_t* output) override;
    uint32_t State() const override { return a_; }
    void SetState(uint32_t state) override { a_ = state & 0x1FFF; }
    int32_t MismatchPenalty() const override { return 4; }
    int32_t ThresholdStep() const override { return 1; }
    int32_t TailBits() const override { return 13; }

private:
    uint32_t a_ = 0;  // 13 bits
};

// ---------------------------------------------------------------------------
// The cipher.

class bcrCCipherDMECC000140 : public bcrCCipherDM {
public:
    // Starts with the 9 x 9 size; `valid` is cleared when its placement grid
    // fails its checks.
    bcrCCipherDMECC000140();

    int32_t Decode(const ModuleGrid& grid, std::vector<uint8_t>& text) override;
    // Size check (square, odd, 9 to 49) and orientation by the finder:
    // writes the upright grid and sets turns, rows and columns. 0, 2, -2.
    int32_t SampleSymbol(const ModuleGrid& grid, ModuleGrid& symbol) override;
    // Decodes an upright grid: placement, un-randomising, header, Fano
    // decoding, payload fields and CRC. 0 with the text and `variant` set to
    // the ECC level, 2 not decodable, -2, -14.
    int32_t DecodeSymbol(const ModuleGrid& symbol, std::vector<uint8_t>& text) override;

    // Sequential decoding of floor(received.size() / n) branches (one bit
    // per element, 0 or 1). `decoded` receives k bits per branch. 0; 2 when
    // the work limit is reached before the end; -14 cancelled; -2.
    static int32_t FanoDecode(bcrCCoderECC050140& coder, const std::vector<uint8_t>& received,
                              std::vector<uint8_t>& decoded);

    // Turns the payload bits (format, CRC, length, characters) into text. 0,
    // 2 for an unknown format, an out-of-range group, a short payload or a
    // CRC mismatch.
    static int32_t DecodePayload(const std::vector<uint8_t>& payload, std::vector<uint8_t>& text);

    // The most node moves FanoDecode makes per branch before it gives up
    // (plus a fixed allowance); a stream that matches no path would
    // otherwise keep the threshold falling for a very long time.
    static constexpr int64_t kFanoMovesPerBranch = 400;
    static constexpr int64_t kFanoMovesBase = 20000;

    int32_t dataSize = 7;                 // side of the data area
    const uint16_t* placement = nullptr;  // grid of the current size
    int32_t eccLevel = 0;                 // 0, 50, 80, 100 or 140

private:
    static int32_t ReadPayload(const std::vector<uint8_t>& payload, std::vector<uint8_t>& text);
    int32_t SetupSize(int32_t size);
};
