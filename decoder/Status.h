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




// ---- Stacked reader and cipher (pdf417/) ---------------------------------




// ---- Matrix readers, ciphers and error correction (datamatrix/, qr/, ecc/)

// A matrix region image below 30 x 30 pixels, or a region without width or
// height: nothing to locate in it.
constexpr int32_t kMatrixRegionUnusable = 1;




// ---- Entries, whole-image reading and the detector library --------------




}  // namespace bcr
