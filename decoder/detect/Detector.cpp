/*
 * Runs one detection pass over an image pyramid. The symbols decoded so far are painted out first.
 * Each wanted kind then searches one level: the pass number, or level 0 when level 1 is too small.
 * Its candidates are verified, and its accepted quadrilaterals become records. When the pass is at
 * most 1, matrix records are merged with the level-0 matrix finders' records, and each kind's list
 * is thinned of near duplicates. A strength per kind is kept in the pyramid between passes and can
 * switch a kind off for good. Records reach `out` only at the end, converted to level-0 pixels.
 */
#include "decoder/detect/Detector.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "decoder/detect/Cancellation.h"
#include "decoder/detect/ImagePyramid.h"
#include "decoder/detect/ImageSize.h"
#include "decoder/detect/LevelConversion.h"
#include "decoder/detect/MatrixFinders.h"

namespace {

// Per-axis distance in level-0 pixels, compared strictly. Centres 19 apart in both x and y are
// duplicates; centres 20 apart in either axis are not.
constexpr int32_t kDuplicateDistance = 20;

// A missing level counts as too small, so RunKind then falls back to level 0.
bool TooSmallToSearch(const bcrCGreyImage* level) {
    return !level || TooSmallForSymbols(level->Width(), level->Height());
}

// Each corner is mapped to level 0 before averaging. The int64 sums keep four coordinates from
// overflowing, and the division truncates toward zero.
bcrPointI CentreAtLevel0(const bcrDetectedInfo& r) {
    int64_t sx = 0, sy = 0;
    for (int k = 0; k < 4; ++k) {
        const bcrPointI p = ToLevel(r.corner[k].x, r.corner[k].y, r.level, 0);
        sx += p.x;
        sy += p.y;
    }
    return {static_cast<int32_t>(sx / 4), static_cast<int32_t>(sy / 4)};
}

// Whether p lies inside the convex quadrilateral q (either orientation).
bool InsideQuad(const bcrPointI q[4], bcrPointI p) {
    // Counts the edges the point lies left and right of. A point on an edge gives a zero cross
    // product and counts as inside. Example: for the square (0,0),(10,0),(10,10),(0,10) and p =
    // (15,5), the first edge gives +50 and the second -50, so p is outside.
    int positive = 0, negative = 0;
    for (int k = 0; k < 4; ++k) {
        const bcrPointI a = q[k], b = q[(k + 1) % 4];
        const int64_t cross = int64_t(b.x - a.x) * (p.y - a.y) - int64_t(b.y - a.y) * (p.x - a.x);
        if (cross > 0) ++positive;
        if (cross < 0) ++negative;
    }
    return positive == 0 || negative == 0;
}

// Whether the record's symbol was painted out on `painted` (level 1): both
// diagonals of its quadrilateral run through one flat grey there.
bool PaintedOut(const bcrDetectedInfo& r, const bcrCGreyImage& painted) {
    // Corners 0-2 and 1-3 are the diagonals. The corners are read as level-0 pixels, so this must
    // run before they are moved to another level. Only the 31 interior samples are read, so the
    // quadrilateral's border never counts. A sample off the level means the symbol is not painted.
    const int32_t w = painted.Width(), h = painted.Height();
    for (int d = 0; d < 2; ++d) {
        const bcrPointF a = ToLevelF(r.corner[d].x, r.corner[d].y, 0, 1);
        const bcrPointF b = ToLevelF(r.corner[d + 2].x, r.corner[d + 2].y, 0, 1);
        int32_t lo = 255, hi = 0;
        const int32_t steps = 32;
        for (int32_t i = 1; i < steps; ++i) {
            const int32_t x = static_cast<int32_t>(a.x + (b.x - a.x) * i / steps);
            const int32_t y = static_cast<int32_t>(a.y + (b.y - a.y) * i / steps);
            if (x < 0 || y < 0 || x >= w || y >= h) return false;
            const int32_t v = painted.At(x, y);
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        // A diagonal whose greys span more than 2 (say 120 to 123) still holds detail, so the
        // symbol is taken as present.
        if (hi - lo > 2) return false;
    }
    return true;
}

// The strength a kind carries into a pass: that of the strongest region of
// the previous pass that a decoded record lies in. A region that decoded
// nothing (text, or a faint symbol beside it) sets no bar for the next pass.
int32_t DecodedStrength(const std::vector<bcrCarriedRegion>& regions, const bcrDecodedInfo* decoded,
                        int32_t count) {
    // A null `decoded` or a count of 0 gives 0. Each decoded centre is the truncated mean of its
    // corners. The result is the highest strength of any region holding any of those centres;
    // RunKind stores the regions in level-0 pixels.
    int32_t strength = 0;
    for (int32_t i = 0; decoded && i < count; ++i) {
        int64_t sx = 0, sy = 0;
        for (const bcrPoint& p : decoded[i].corner) {
            sx += p.x;
            sy += p.y;
        }
        const bcrPointI centre{static_cast<int32_t>(sx / 4), static_cast<int32_t>(sy / 4)};
        for (const bcrCarriedRegion& r : regions) {
            const bcrPointI quad[4] = {r.corner[0], r.corner[1], r.corner[2], r.corner[3]};
            if (r.strength > strength && InsideQuad(quad, centre)) strength = r.strength;
        }
    }
    return strength;
}

}  // namespace

void bcrCDetector::MergeFinderRecords(std::vector<bcrDetectedInfo>& tileRecords,
                                      std::vector<bcrDetectedInfo>& finderRecords,
                                      const bcrCGreyImage* painted) {
    const size_t tileCount = tileRecords.size();
    // Only the tile records present on entry are compared. Finder records appended here are never
    // matched by later finder records, and a slot once replaced or dropped is not matched again.
    std::vector<bool> replaced(tileCount, false), dropped(tileCount, false);
    for (bcrDetectedInfo& f : finderRecords) {
        // Checked while the finder's corners are still in level-0 pixels, as PaintedOut needs.
        if (painted && !painted->IsEmpty() && PaintedOut(f, *painted)) continue;
        // Finder corners are level-0 pixels whatever level was searched.
        int64_t sx = 0, sy = 0;
        for (const bcrPoint& p : f.corner) {
            sx += p.x;
            sy += p.y;
        }
        const bcrPointI centre{static_cast<int32_t>(sx / 4), static_cast<int32_t>(sy / 4)};
        bcrPointI finderQuad[4];
        for (int k = 0; k < 4; ++k) finderQuad[k] = {f.corner[k].x, f.corner[k].y};
        // Moves the finder corners to the searched level to match the tile records; DetectPass
        // later moves every record back to level 0. The centre and finderQuad must be taken before
        // this, while the corners are still in level 0.
        ToLevelQuad(f.corner, 0, f.level);
        bool placed = false;
        for (size_t i = 0; i < tileCount; ++i) {
            if (replaced[i] || dropped[i]) continue;
            bcrPointI quad[4];
            for (int k = 0; k < 4; ++k)
                quad[k] = ToLevel(tileRecords[i].corner[k].x, tileRecords[i].corner[k].y,
                                  tileRecords[i].level, 0);
            // One symbol: either region's centre inside the other's quadrilateral.
            const bcrPointI tileCentre = CentreAtLevel0(tileRecords[i]);
            if (!InsideQuad(quad, centre) && !InsideQuad(finderQuad, tileCentre)) continue;
            // Further tile records around the same symbol would read it again.
            if (placed) {
                dropped[i] = true;
                continue;
            }
            tileRecords[i] = f;
            replaced[i] = true;
            placed = true;
        }
        if (!placed) tileRecords.push_back(f);
    }
    // Compacts in place and keeps the order. Records appended past tileCount are always kept.
    size_t kept = 0;
    for (size_t i = 0; i < tileRecords.size(); ++i)
        if (i >= tileCount || !dropped[i]) tileRecords[kept++] = tileRecords[i];
    tileRecords.resize(kept);
}

int32_t bcrCDetector::RunMatrixFinders(bcrCImagePyramid& pyramid,
                                       std::vector<bcrDetectedInfo>& list) {
    const bcrCGreyImage* image = pyramid.Level(0);
    // An empty level 0 leaves `list` unchanged. A finder failure also returns before merging, so
    // `list` is untouched then too.
    if (!image || image->IsEmpty()) return 0;
    std::vector<bcrDetectedInfo> found;
    // The pyramid measured level 0's blocks while it read level 0.
    const int32_t status =
        FindMatrixCandidates(*image, 0, finderFamilies, found, pyramid.BlockRanges());
    if (status != 0) return status;
    // Painting happens on level 1, so that is where PaintedOut looks. With a single level, no
    // finder record is dropped as painted.
    const bcrCGreyImage* painted = pyramid.LevelCount() > 1 ? pyramid.Level(1) : nullptr;
    MergeFinderRecords(list, found, painted);
    return 0;
}

int32_t bcrCDetector::PaintDecoded(const bcrDecodedInfo* decoded, int32_t count, int32_t pass,
                                   bcrCImagePyramid& pyramid) {
    // Pass 0, a null list or a non-positive count paints nothing.
    if (!decoded || count <= 0 || pass < 1) return 0;
    const bcrCGreyImage* level = pyramid.Level(pass);
    if (!level || level->IsEmpty()) return 0;
    bcrCHistogram grey;
    int32_t status = level->SampledGreyHistogram(2, grey, false);
    if (status != 0) return status;
    // The most frequent grey of level `pass` alone serves every painted quadrilateral. A negative
    // result means there is no peak, and nothing is painted.
    const int32_t background = grey.ArgMax(-1, -1);
    if (background < 0) return 0;
    for (int32_t i = 0; i < count; ++i) {
        bcrPointF corners[4];
        for (int k = 0; k < 4; ++k)
            corners[k] = ToLevelF(decoded[i].corner[k].x, decoded[i].corner[k].y, 0, pass);
        status = pyramid.PaintQuadrilateral(corners, static_cast<uint8_t>(background), pass, 1);
        // An invalid-argument result skips only that quadrilateral. Any other negative result
        // stops the loop, and the quadrilaterals before it stay painted.
        if (status < 0 && status != BCR_ERR_INVALID_ARG) return status;
    }
    return 0;
}

// Earlier records win, and a removed record suppresses nothing. So centres at x = 0, 15 and 30 on
// one row keep 0 and 30 and remove 15. Records may sit at different levels, so their centres are
// compared in level-0 pixels. The work grows with the square of the count.
void bcrCDetector::RemoveNearDuplicates(std::vector<bcrDetectedInfo>& records) {
    std::vector<bcrPointI> centres;
    centres.reserve(records.size());
    for (const bcrDetectedInfo& r : records) centres.push_back(CentreAtLevel0(r));
    size_t kept = 0;
    std::vector<bool> removed(records.size(), false);
    for (size_t i = 0; i < records.size(); ++i) {
        if (removed[i]) continue;
        for (size_t j = i + 1; j < records.size(); ++j) {
            if (removed[j]) continue;
            if (std::abs(centres[j].x - centres[i].x) < kDuplicateDistance &&
                std::abs(centres[j].y - centres[i].y) < kDuplicateDistance)
                removed[j] = true;
        }
    }
    for (size_t i = 0; i < records.size(); ++i)
        if (!removed[i]) records[kept++] = records[i];
    records.resize(kept);
}

int32_t bcrCDetector::SearchLevel(int32_t kind, int32_t level, bcrCImagePyramid& pyramid) {
    // Cleared first, so every early return leaves no candidates and zero strengths.
    candidates.clear();
    maxStrength = 0;
    maxAccepted = 0;
    const bcrCGreyImage* image = pyramid.Level(level);
    if (!image) return BCR_ERR_INVALID_ARG;
    // A level left empty by a small page, or too small for a 3 x 3
    // neighbourhood, holds no edges to measure.
    if (image->IsEmpty() || image->Stride() <= 0 || image->Width() < 3 || image->Height() < 3)
        return 0;
    settings = bcrLevelSettings::ForKind(kind);
    // The tile size follows the level's dimensions; the same call also sets settings.small.
    settings.tileSize = ChooseTileSize(image->Width(), image->Height(), &settings.small);
    // The statistics and directions of the level are kept with the page: a
    // level searched for one kind is not measured again for the other, also
    // when the kinds are asked for by separate calls. One fingerprint of the
    // level serves both checks: the pyramid's stamp of it, which changes
    // whenever the level is painted.
    bcrTileScratch* scratch = pyramid.ScanScratch();
    if (!scratch) return BCR_ERR_NO_MEMORY;
    // A new stamp is taken only when the pixels or the level differ from the kept ones. DetectPass
    // clears fingerprintPixels_ on each call, so the first kind of every pass takes a fresh stamp
    // and the second kind on the same level reuses it.
    if (fingerprintPixels_ != image->Pixels() || fingerprintLevel_ != level) {
        fingerprint_ = pyramid.LevelStamp(level);
        fingerprintPixels_ = image->Pixels();
        fingerprintLevel_ = level;
    }
    const uint64_t fingerprint = fingerprint_;
    int32_t status = ComputeLevelStatistics(*image, settings, *scratch, fingerprint);
    if (status != 0) return status;
    status = grid.Build(*image, settings.tileSize);
    if (status != 0) return status;
    status = grid.Scan(settings, SharedDirectionTables(), *scratch, &maxStrength, fingerprint);
    if (status < 0) return status;
    // The bar is half the carried strength, rounded down. With 100 carried, a level whose
    // strongest tile is 49 switches the kind off, while 50 keeps it; RunKind then stores -1. The
    // check comes before the status test, so a scan returning 1 can still switch the kind off.
    if (maxStrength < carriedStrength / 2) enabled = false;
    // Scan's 1 ends the level with no candidates and no error.
    if (status == 1) return 0;
    if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
    status = BuildCandidates(grid, settings, level, pyramid, estimator_, candidates, &maxAccepted);
    // A positive result from BuildCandidates counts as success.
    return status < 0 ? status : 0;
}

int32_t bcrCDetector::RunKind(int32_t kind, bcrCImagePyramid& pyramid,
                              std::vector<bcrDetectedInfo>& list) {
    // The list and this kind's carried regions are cleared first. A kind switched off (-1)
    // therefore returns an empty list and leaves no regions for DecodedStrength on the next pass.
    list.clear();
    std::vector<bcrCarriedRegion>& carried = pyramid.CarriedRegions(
        kind == BCR_KIND_MATRIX ? bcrCImagePyramid::kSlotMatrix : bcrCImagePyramid::kSlotLinear);
    carried.clear();
    if (carriedStrength == -1) return 0;
    enabled = true;
    int32_t level = pass;
    // Pass 1 falls back to level 0 when level 1 is missing or too small; every other pass searches
    // its own level.
    if (pass == 1 && TooSmallToSearch(pyramid.Level(1))) level = 0;
    searchedLevel = level;
    int32_t status = SearchLevel(kind, level, pyramid);
    if (status != 0) return status;
    if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
    const char letter = kind == BCR_KIND_MATRIX ? 'M' : 'L';
    for (auto& c : candidates) {
        if (c->rejection != BCR_REJECT_NONE) continue;
        const bcrCGreyImage* out = pyramid.Level(c->outputLevel);
        if (!out || out->IsEmpty()) continue;
        // There is one verifier per output level (0..4), set up again for this kind and image
        // before each use.
        bcrCRegionVerifier& v = verifiers[c->outputLevel];
        v.kind = kind;
        v.image = out;
        v.edgeThreshold = settings.gradientThreshold;
        status = v.Verify(*c);
        if (status < 0) return status;
        // 0 means accepted; a positive result rejects the candidate without an error.
        if (status == 0) {
            bcrCarriedRegion region;
            for (int k = 0; k < 4; ++k) region.corner[k] = c->corners[k];
            // Carried regions are kept in level-0 pixels, where DecodedStrength compares decoded
            // centres. The records below stay at the output level until DetectPass converts them.
            ToLevelQuad(region.corner, c->outputLevel, 0);
            for (const bcrCTile* t : c->tiles)
                region.strength = std::max(region.strength, t->strength);
            carried.push_back(region);
            for (const bcrQuadI& q : c->quadrilaterals) {
                bcrDetectedInfo r{};
                for (int k = 0; k < 4; ++k) r.corner[k] = {q.p[k].x, q.p[k].y};
                r.kind = letter;
                r.level = c->outputLevel;
                list.push_back(r);
            }
        }
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
    }
    // -1 switches the kind off. DetectPass stores it in the pyramid, and because it is not
    // positive it is never replaced by DecodedStrength on later passes.
    carriedStrength = enabled ? maxAccepted : -1;
    return 0;
}

int32_t bcrCDetector::DetectPass(bool linear, bool matrix, int32_t passNumber,
                                 std::vector<bcrDetectedInfo>& out, const bcrDecodedInfo* decoded,
                                 int32_t decodedCount, bcrCImagePyramid* pyramid) {
    if (!pyramid || passNumber < 0 || passNumber > 4) return BCR_ERR_INVALID_ARG;
    pass = passNumber;
    wantLinear = linear;
    wantMatrix = matrix;
    // The pass number and the wanted kinds are stored even when neither kind is wanted.
    if (!linear && !matrix) return 0;
    try {
        // The levels may have changed since the last call (painted here, or
        // a new page in the same pyramid): their fingerprints are made anew.
        fingerprintPixels_ = nullptr;
        // Painting comes before either search, so symbols already read are not found again.
        int32_t status = PaintDecoded(decoded, decodedCount, pass, *pyramid);
        if (status != 0) return status;
        std::vector<bcrDetectedInfo> matrixList, linearList;
        if (matrix) {
            carriedStrength = pyramid->CarriedMatrix();
            // A positive stored strength is replaced by that of the strongest previous region
            // holding a decoded record, or 0 when none does. Stored values of 0 and -1 stay as
            // they are.
            if (carriedStrength > 0)
                carriedStrength = DecodedStrength(
                    pyramid->CarriedRegions(bcrCImagePyramid::kSlotMatrix), decoded, decodedCount);
            status = RunKind(BCR_KIND_MATRIX, *pyramid, matrixList);
            if (status != 0) return status;
            pyramid->SetCarriedMatrix(carriedStrength);
            // The finders search the full resolution once, on the last pass.
            if (pass <= 1) {
                status = RunMatrixFinders(*pyramid, matrixList);
                if (status != 0) return status;
            }
            RemoveNearDuplicates(matrixList);
        }
        if (linear) {
            carriedStrength = pyramid->CarriedLinear();
            if (carriedStrength > 0)
                carriedStrength = DecodedStrength(
                    pyramid->CarriedRegions(bcrCImagePyramid::kSlotLinear), decoded, decodedCount);
            status = RunKind(BCR_KIND_LINEAR, *pyramid, linearList);
            if (status != 0) return status;
            pyramid->SetCarriedLinear(carriedStrength);
            RemoveNearDuplicates(linearList);
        }
        // The lists are appended only after every step has succeeded, matrix records first and
        // then linear. An error or cancellation returned earlier therefore leaves `out` unchanged.
        const size_t first = out.size();
        out.insert(out.end(), matrixList.begin(), matrixList.end());
        out.insert(out.end(), linearList.begin(), linearList.end());
        for (size_t i = first; i < out.size(); ++i) {
            // Tile records sit at their output levels and merged finder records at their searched
            // levels; this moves each to level 0.
            ToLevelQuad(out[i].corner, out[i].level, 0);
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
}
