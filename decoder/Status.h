// Statuses that pass between the parts of the libraries and never reach a
// caller. The statuses a caller sees (BCR_OK, BCR_NOT_FOUND, BCR_ERR_*) are
// in include/bcr_types.h; use those names wherever one of them is meant.
// Each part keeps its own names in its own section below.
#pragma once

#include <cstdint>

namespace bcr {

// ---- Shared by every reader ----------------------------------------------

// The region or the widths hold no symbol of the kind asked for.
constexpr int32_t kNotThisKind = 2;

// ---- Detection and image work (detect/) ----------------------------------

// ---- Linear readers and ciphers (linear/) --------------------------------

// No linear decoder found its start and stop patterns on the edges.
constexpr int32_t kNoGuardPattern = 10;
// A check-digit mode that has no algorithm.
constexpr int32_t kUnknownCheckMode = -1;
// An encoder was given data its symbology cannot hold: a character it has
// no value for, or more than its largest symbol takes.
constexpr int32_t kNotEncodable = -5;
// No scan line kept enough edges to be combined.
constexpr int32_t kNoScanLines = -1;

// ---- Stacked reader and cipher (pdf417/) ---------------------------------

// Too few scan lines show a start or a stop pattern.
constexpr int32_t kNoStartOrStopPattern = 10;
// A byte run whose length its latch codeword does not allow.
constexpr int32_t kMalformedByteRun = -1;

// ---- Matrix readers, ciphers and error correction (datamatrix/, qr/, ecc/)

// Reed-Solomon decoding: more damage than the check symbols can correct.
constexpr int32_t kUncorrectable = 1;

// A matrix region image below 30 x 30 pixels, or a region without width or
// height: nothing to locate in it.
constexpr int32_t kMatrixRegionUnusable = 1;

// Galois field set-up: the element tried does not generate the field.
constexpr int32_t kNotPrimitive = 1;

// Module-grid demodulation: no Data Matrix finder and clock tracks, so the
// grid is sought by periodicity instead. Never returned by Demodulate.
constexpr int32_t kNoDataMatrixStructure = 1000;

// ---- Entries, whole-image reading and the detector library --------------

// Region location (decoder/Locator.*, decoder/LocateLinear.cpp): the input
// cannot be used (a profile too short for its guards, positions out of
// range, a side of length 0, corners of a linear symbol not in order).
constexpr int32_t kLocatorUnusable = 2;
// Linear location: the region image is below 30 x 30 pixels.
constexpr int32_t kLocatorImageTooSmall = 1;

}  // namespace bcr
