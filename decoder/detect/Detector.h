// The detection driver: one pass over one pyramid level finds linear and/or
// matrix regions, after painting out the symbols decoded in the previous
// pass, and returns them as bcrDetectedInfo records in level-0 pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "bcr_types.h"
#include "decoder/detect/Candidate.h"
#include "decoder/detect/MatrixFinders.h"
#include "decoder/detect/ModuleEstimator.h"
#include "decoder/detect/RegionVerifier.h"
#include "decoder/detect/Tile.h"
#include "decoder/detect/TileGrid.h"

class bcrCImagePyramid;

class bcrCDetector {
public:
    bcrCDetector() = default;
    bcrCDetector(const bcrCDetector&) = delete;
    bcrCDetector& operator=(const bcrCDetector&) = delete;

    // Runs pass `pass` (the pyramid level searched, 4 coarsest .. 0) for the
    // wanted kinds and appends the matrix regions, then the linear regions,
    // to `out` with corners in level-0 pixels. The records decoded since the
    // previous pass are painted out of levels 1..pass first. Each kind's
    // strength is carried between passes in the pyramid's slots: the
    // strongest tile of the previous pass's verified regions that hold one of
    // the decoded records (0 when none does); a kind whose strongest tile
    // falls below half of it is switched off for the later passes.
    // 0 (zero or more records appended), -4 for pass outside 0..4 or a
    // missing pyramid, -2, -14 (nothing appended on failure).
    int32_t DetectPass(bool wantLinear, bool wantMatrix, int32_t pass,
                       std::vector<bcrDetectedInfo>& out, const bcrDecodedInfo* decoded,
                       int32_t decodedCount, bcrCImagePyramid* pyramid);

    // Paints the decoded symbols' quadrilaterals with the page background
    // (the most frequent grey of level `pass`) on levels 1..pass.
    static int32_t PaintDecoded(const bcrDecodedInfo* decoded, int32_t count, int32_t pass,
                                bcrCImagePyramid& pyramid);
    // Removes every record whose level-0 centre lies within 20 pixels in both
    // x and y of an earlier record's centre.
    static void RemoveNearDuplicates(std::vector<bcrDetectedInfo>& records);
    // Merges the matrix finders' records (corners in level-0 pixels) into the
    // tile records of this pass (corners at their own levels): a finder
    // record and a tile record hold one symbol when either's centre lies
    // inside the other's quadrilateral; the finder record then takes the
    // first such tile record's place (its corners are exact, the tile's
    // rough) and further such tile records are dropped; the other finder
    // records follow the tile records. Finder records whose symbol was
    // painted out on `painted` (level 1; null: none) are dropped.
    static void MergeFinderRecords(std::vector<bcrDetectedInfo>& tileRecords,
                                   std::vector<bcrDetectedInfo>& finderRecords,
                                   const bcrCGreyImage* painted);

    // State of the current pass and kind.
    int32_t pass = 0;
    int32_t carriedStrength = 0;  // -1 switches the kind off
    bool enabled = true;
    int32_t maxAccepted = 0;
    int32_t maxStrength = 0;
    bool wantLinear = false;
    bool wantMatrix = false;
    uint32_t options = 0;  // stored for the caller; no bit changes detection
    // The matrix finder families (MatrixFinders.h) of the codes asked for;
    // a caller that does not know the codes leaves both.
    uint32_t finderFamilies = BCR_FINDER_ALL;
    int32_t searchedLevel = -1;  // the level the last kind searched

    bcrLevelSettings settings;
    bcrCTileGrid grid;
    bcrCandidateList candidates;
    bcrCRegionVerifier verifiers[5];

private:
    // One kind on the current pass: regions at their output levels.
    int32_t RunKind(int32_t kind, bcrCImagePyramid& pyramid, std::vector<bcrDetectedInfo>& list);
    // Tiles and candidates of one level; 0 (candidates may be empty) or negative.
    int32_t SearchLevel(int32_t kind, int32_t level, bcrCImagePyramid& pyramid);
    // The matrix finders on the last pass (level 0), merged into `list`.
    int32_t RunMatrixFinders(bcrCImagePyramid& pyramid, std::vector<bcrDetectedInfo>& list);

    bcrCModuleEstimator estimator_;
    // The fingerprint of the level the pass's first kind searched, for the
    // second kind of the same pass: nothing paints the levels between them.
    const uint8_t* fingerprintPixels_ = nullptr;  // null: none kept
    int32_t fingerprintLevel_ = -1;
    uint64_t fingerprint_ = 0;
};
