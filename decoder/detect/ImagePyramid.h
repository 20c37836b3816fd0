// The five-level image pyramid of one page, built once per request, and the
// values carried between detection passes. It is also the search context that
// the detector library hands to the decoder library (a void* in the C API).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/detect/Geometry.h"
#include "decoder/detect/GreyImage.h"

class bcrCBlockRanges;
struct bcrTileScratch;

// A region that a detection pass accepted and verified, kept for the next
// pass: its box in level-0 pixels and its strongest tile.
struct bcrCarriedRegion {
    bcrPointI corner[4];
    int32_t strength = 0;
};

class bcrCImagePyramid {
public:
    static constexpr int32_t kLevelCount = 5;
    static constexpr int32_t kSlotLinear = 0;
    static constexpr int32_t kSlotMatrix = 1;

    bcrCImagePyramid();
    ~bcrCImagePyramid();
    bcrCImagePyramid(const bcrCImagePyramid&) = delete;
    bcrCImagePyramid& operator=(const bcrCImagePyramid&) = delete;

    // Level 0 borrows image's pixels when x0 = y0 = x1 = y1 = 0, else is a copy
    // of the rectangle (CopyRegion); levels 1..4 are reduced from it (owned),
    // all in one pass over level 0 that also measures the grey range of its
    // blocks for the matrix finders (BlockRanges).
    // Resets both carried slots. 0, -4 (null/empty image, bad rectangle), -2,
    // -14; on failure the levels built so far stay and the pyramid is discarded.
    // A level too small to reduce (a side of 0) is an empty image.
    int32_t Build(const bcrCGreyImage* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // Same from a raw buffer (wrapped, never written except by explicit paints
    // of owned levels).
    int32_t Build(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t x0,
                  int32_t y0, int32_t x1, int32_t y1);

    // The image of level k (0..4), or null when k is outside or not built.
    bcrCGreyImage* Level(int32_t k);
    const bcrCGreyImage* Level(int32_t k) const;
    // Number of levels built (5 after a successful Build).
    int32_t LevelCount() const { return built_; }
    // The darkest and lightest grey of each block of level 0, measured by
    // Build; null after a failed Build or once level 0 has been painted.
    const bcrCBlockRanges* BlockRanges() const { return blockRanges_.get(); }

    // Fills the quadrilateral given at level b on levels first..b (b = -1: the
    // last level; first = -1: level 0) with v, converting the corners with
    // ToLevelF and rounding them (+0.5, truncated). A borrowed level 0 (the
    // caller's page) is never written; painting an owned one drops its block
    // ranges. 0, -4 for bad levels.
    int32_t PaintQuadrilateral(const bcrPointF corners[4], uint8_t v, int32_t b, int32_t first);

    // A value that changes whenever level k's pixels may have changed (a
    // Build, a paint over the level) and is never given again, by which the
    // level scans' kept state recognises a level it measured: the levels are
    // written only by Build and PaintQuadrilateral. 0 for k outside or not
    // built.
    uint64_t LevelStamp(int32_t k) const {
        return k >= 0 && k < kLevelCount && k < built_ ? stamps_[k] : 0;
    }

    // The two values carried from one detection pass to the next (start at 0).
    int32_t Carried(int32_t slot) const;
    void SetCarried(int32_t slot, int32_t value);
    int32_t CarriedLinear() const { return carried_[kSlotLinear]; }
    int32_t CarriedMatrix() const { return carried_[kSlotMatrix]; }
    void SetCarriedLinear(int32_t v) { carried_[kSlotLinear] = v; }
    void SetCarriedMatrix(int32_t v) { carried_[kSlotMatrix] = v; }
    // The regions behind a slot's value: those of the kind that the last
    // pass accepted and verified (emptied by Build).
    std::vector<bcrCarriedRegion>& CarriedRegions(int32_t slot) {
        return carriedRegions_[slot == kSlotMatrix ? kSlotMatrix : kSlotLinear];
    }

    // The level scans' working state (statistics and edge directions of the
    // level searched last), kept with the page so that the detection calls
    // of one page share it whichever kind each asks for; made on first use
    // and dropped by Build. Null when it cannot be allocated.
    bcrTileScratch* ScanScratch();

private:
    // Levels 1..4 and the block ranges of level 0; 0, -2 or -14.
    int32_t ReduceLevels();

    bcrCGreyImage levels_[kLevelCount];
    int32_t built_ = 0;
    int32_t carried_[2] = {0, 0};
    std::vector<bcrCarriedRegion> carriedRegions_[2];
    uint64_t stamps_[kLevelCount] = {};
    std::unique_ptr<bcrTileScratch> scanScratch_;
    std::unique_ptr<bcrCBlockRanges> blockRanges_;
};

// The reductions Build makes, each on its own (Build makes them row by row
// in one pass): level 1 from level 0 (3 x 3 binomial around odd pixels) and
// each further level (2 x 2 mean). dst is allocated with an aligned stride.
// 0, -2, -4 (result would be empty), -14.
int32_t ReduceBinomial(const bcrCGreyImage& src, bcrCGreyImage& dst);
int32_t ReduceBox(const bcrCGreyImage& src, bcrCGreyImage& dst);
