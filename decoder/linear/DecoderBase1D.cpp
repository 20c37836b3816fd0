// Shared parts of the linear decoders: reading direction and module range.
#include "decoder/linear/DecoderBase1D.h"

#include <new>

#include "decoder/Status.h"

bcrCDecoderBase1D::bcrCDecoderBase1D(int32_t symbology, const char* symbologyName)
    : code(symbology), name(symbologyName) {}

bcrCDecoderBase1D::~bcrCDecoderBase1D() = default;

// Returns null for an empty list as well as when the work buffer cannot grow.
const int32_t* bcrCDecoderBase1D::Mirrored(const int32_t* p, int32_t n) {
    if (p == nullptr || n <= 0) return nullptr;
    try {
        // The work buffer only grows and is reused across calls, so a pointer returned earlier may
        // not survive a later call that enlarges it.
        if (mirrored_.size() < static_cast<size_t>(n)) mirrored_.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Measures every edge back from the last one, so the mirrored list starts at 0 and rises; for
    // example p = {10, 14, 30} gives {0, 16, 20}.
    for (int32_t i = 0; i < n; ++i) mirrored_[i] = p[n - 1] - p[n - 1 - i];
    return mirrored_.data();
}

const int32_t* bcrCDecoderBase1D::Directed(const int32_t* p, int32_t n, int32_t reverse) {
    return reverse ? Mirrored(p, n) : p;
}

int32_t bcrCDecoderBase1D::ChooseDirection(double forwardScore, double backwardScore) {
    // The strict comparison gives ties to the backward direction, so two zero scores leave
    // reversed = 1, guardScore = 0 and return kNotThisKind.
    if (backwardScore < forwardScore) {
        reversed = 0;
        guardScore = static_cast<int32_t>(forwardScore);
    } else {
        reversed = 1;
        guardScore = static_cast<int32_t>(backwardScore);
    }
    return guardScore > 0 ? 0 : bcr::kNotThisKind;
}

void bcrCDecoderBase1D::ResetModuleRange() {
    moduleWidth = 0;
    minModuleWidth = 0;
    maxModuleWidth = 0;
    moduleRangeSet_ = false;
}

void bcrCDecoderBase1D::TrackModuleWidth(double width) {
    moduleWidth = width;
    // The first width after ResetModuleRange becomes both bounds, so a zero width does not linger
    // as the minimum.
    if (!moduleRangeSet_) {
        moduleRangeSet_ = true;
        minModuleWidth = width;
        maxModuleWidth = width;
        return;
    }
    if (width < minModuleWidth) minModuleWidth = width;
    if (width > maxModuleWidth) maxModuleWidth = width;
}

bool bcrCDecoderBase1D::ModuleSpreadExceeded() const {
    // With moduleSpread 2 and a smallest width of 3, a largest width of 6 passes but 6.5 fails.
    return moduleSpread * minModuleWidth < maxModuleWidth;
}
