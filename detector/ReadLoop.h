// The read of a page through the exported functions of the detector and
// decoder libraries, on the shared pass loop (decoder/PassLoop.h): regions of
// each kind detected on pyramid levels 4, 3, 2, 1, each region decoded in
// region mode, the records of one detection handed to the next so they are
// painted out. Shared by the detector library's bcrReadSymbols and the reader
// plug-in.
#pragma once

#include <cstdint>
#include <vector>

#include "bcr_types.h"
#include "decoder/DecodedRecord.h"

// The state of one read. The first field is the holder of the search context
// that bcrDetectSymbols fills (its address is passed as the holder).
struct bcrReaderState {
    void* context = nullptr;
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    uint32_t options = 0;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;   // all zero: the whole page
    std::vector<int32_t> linearCodes;         // 1, 3..9 in the order given
    std::vector<int32_t> matrixCodes;         // 2, 10
    std::vector<bcrDetectedInfo> regions;     // every region detected
    std::vector<bcr::DecodedRecord> results;  // every record

    bcrReaderState() = default;
    bcrReaderState(const bcrReaderState&) = delete;
    bcrReaderState& operator=(const bcrReaderState&) = delete;
    // Deletes a search context still held.
    ~bcrReaderState();
};

// The matrixWanted byte of bcrDetectSymbols for a list of matrix codes. Any
// non-zero byte asks for matrix regions; a byte with the top bit set also
// names the finder families wanted in its low bits (BCR_FINDER_QR,
// BCR_FINDER_DATAMATRIX), so that a read of one family runs that family's finder only.
// A byte without the top bit, or with no family bit, runs every finder.
constexpr uint8_t kMatrixWantedNamed = 0x80;
uint8_t MatrixWantedByte(const std::vector<int32_t>& matrixCodes);
// The finder families (MatrixFinders.h bits) a matrixWanted byte asks for.
uint32_t FinderFamiliesWanted(uint8_t matrixWanted);

// Splits wanted codes into the state's linear (1, 3..9) and matrix (2, 10)
// lists. BCR_ERR_UNSUPPORTED for any other code (lists left as far as they
// got).
int32_t SplitCodes(bcrReaderState& state, const int32_t* codes, int32_t count);

// Runs passes 4, 3, 2, 1 (see above); a page that reads nothing and is small
// is read again enlarged. poll, when not null, is called after every
// detection and ends the read with BCR_ERR_CANCELLED when it reports a stop.
// When the rectangle is not all zero its corner is added to every region and
// result. The search context is deleted, and the holder field cleared, on
// every exit. BCR_OK, or the status that ended the loop (a detection status
// other than BCR_OK and BCR_NOT_FOUND, a negative decode status,
// BCR_ERR_CANCELLED).
int32_t ReadLoop(bcrReaderState& state, int32_t (*poll)());
