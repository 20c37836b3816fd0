// The options of bcrread that set bits of the options word, shared with the
// Python package (each becomes a keyword named after the option).
#pragma once

#include <cstdint>

#include "bcr_types.h"

namespace bcrread {

// Options that set one bit of the options word.
struct BitOption {
    const char* name;
    uint32_t bit;
};
inline constexpr BitOption kBitOptions[] = {
    {"--refine-linear", BCR_OPT_REFINE_LINEAR},
    {"--flip-vertical", BCR_OPT_FLIP_VERTICAL},
    {"--code128-fnc-bytes", BCR_OPT_CODE128_FNC_BYTES},
    {"--code39-no-full-ascii", BCR_OPT_CODE39_NO_FULL_ASCII},
    {"--code39-check", BCR_OPT_CODE39_CHECK},
};

// Options that set a check mode 0..15 in a field of the options word.
struct CheckOption {
    const char* name;
    int shift;
};
inline constexpr CheckOption kCheckOptions[] = {
    {"--codabar-check", BCR_OPT_CODABAR_CHECK_SHIFT},
    {"--ind2of5-check", BCR_OPT_IND2OF5_CHECK_SHIFT},
    {"--itf-check", BCR_OPT_ITF_CHECK_SHIFT},
};

}  // namespace bcrread
