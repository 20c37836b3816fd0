/*
 * Runs detection and decoding over several passes and searches through a PassSteps object,
 * collecting decoded records and, optionally, every region seen. RunPasses visits passes 4 down to
 * 1, running each search in turn. Each search detects regions, given the outlines of the records
 * decoded by the previous search, and decodes regions in order. A region whose centre falls inside
 * a record already read in the same search is skipped. RetryEnlarged repeats a whole read on
 * prepared copies of the image and maps their corners back, while ShiftCorners translates corners.
 */
#include "decoder/PassLoop.h"

#include "decoder/RetryImage.h"

namespace bcr {

namespace {

// Whether the centre of the region lies inside the quadrilateral of one of
// the records: a second region over a symbol already read (a part of it left
// to a weaker seed) would only read a part of it, or misread it.
bool OverRecord(const bcrDetectedInfo& region, const std::vector<DecodedRecord>& records) {
    int64_t sx = 0, sy = 0;
    for (const bcrPoint& p : region.corner) {
        sx += p.x;
        sy += p.y;
    }
    // The centre is the integer mean of the four corners, truncated toward zero.
    const int64_t cx = sx / 4, cy = sy / 4;
    for (const DecodedRecord& r : records) {
        // Twice the signed area, by the shoelace formula. It is zero for a record whose corners
        // are collinear or coincide.
        int64_t area = 0;
        for (int k = 0; k < 4; ++k) {
            const bcrPoint a = r.corner[k], b = r.corner[(k + 1) % 4];
            area += int64_t(a.x) * b.y - int64_t(b.x) * a.y;
        }
        if (area == 0) continue;  // no outline to lie in
        int positive = 0, negative = 0;
        // For the edge from a to b, the sign of this cross product tells which side of the edge
        // the centre lies on. A centre exactly on an edge counts on neither side.
        for (int k = 0; k < 4; ++k) {
            const bcrPoint a = r.corner[k], b = r.corner[(k + 1) % 4];
            const int64_t cross = int64_t(b.x - a.x) * (cy - a.y) - int64_t(b.y - a.y) * (cx - a.x);
            positive += cross > 0;
            negative += cross < 0;
        }
        // The centre lies on one side of all four edges; for example, the square (0,0), (10,0),
        // (10,10), (0,10) gives four positive products for centre (5,5).
        if (positive == 0 || negative == 0) return true;
    }
    return false;
}

// One search on one pass. `recent` holds the records decoded since the
// previous detection and receives this search's records.
int32_t RunSearch(PassSteps& steps, const PassSearch& search, int32_t pass, bool readAll,
                  std::vector<DecodedRecord>& recent, std::vector<DecodedRecord>& results,
                  std::vector<bcrDetectedInfo>* regionsSeen) {
    std::vector<bcrDetectedInfo> regions;
    // Detection sees the outlines of the records from the previous search before recent is
    // cleared. Any status other than found or not found ends the run.
    const int32_t detected = steps.Detect(search, pass, Outlines(recent), regions);
    if (detected != BCR_OK && detected != BCR_NOT_FOUND) return detected;
    if (steps.StopRequested()) return BCR_ERR_CANCELLED;
    // From here on, recent holds only this search's records, so OverRecord skips regions over
    // symbols read earlier in this same loop.
    recent.clear();
    if (regionsSeen) regionsSeen->insert(regionsSeen->end(), regions.begin(), regions.end());
    for (const bcrDetectedInfo& region : regions) {
        if (OverRecord(region, recent)) continue;
        std::vector<DecodedRecord> records;
        const int32_t decoded = steps.Decode(search, region, records);
        // Negative decode statuses end the run, while other non-OK statuses just move on to the
        // next region.
        if (decoded < 0) return decoded;
        if (decoded == BCR_OK) {
            recent.insert(recent.end(), records.begin(), records.end());
            results.insert(results.end(), records.begin(), records.end());
        }
        // Without read-all, the first region that yields records ends this search.
        if (!readAll && !recent.empty()) break;
    }
    return BCR_OK;
}

}  // namespace

int32_t RunPasses(PassSteps& steps, const std::vector<PassSearch>& searches, uint32_t options,
                  std::vector<DecodedRecord>& results, std::vector<bcrDetectedInfo>* regions) {
    const bool readAll = (options & BCR_OPT_READ_ALL) != 0;
    std::vector<DecodedRecord> recent;  // decoded since the last detection
    // recent carries over between searches and passes, so each detection sees what the search
    // before it decoded.
    for (int32_t pass = 4; pass >= 1; --pass) {
        for (const PassSearch& search : searches) {
            const int32_t status =
                RunSearch(steps, search, pass, readAll, recent, results, regions);
            if (status != BCR_OK) return status;
        }
        // The current pass finishes all its searches before this stop applies.
        if (!readAll && !results.empty()) break;
    }
    return BCR_OK;
}

int32_t RetryEnlarged(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                      int32_t (*poll)(), const ImageRead& readImage,
                      std::vector<DecodedRecord>& results, std::vector<bcrDetectedInfo>* regions) {
    // Returns at once when even the unframed layout yields no steps, which avoids scanning for
    // content.
    if (RetrySteps(width, height, false).empty()) return BCR_OK;
    const ContentBox content = FindContent(pixels, width, height, stride);
    const ContentBox whole{0, 0, width, height, -1};
    for (const RetryStep& step : RetrySteps(width, height, Framed(content, width, height))) {
        RetryImage copy;
        int32_t status = MakeRetryImage(pixels, width, height, stride,
                                        step.cropped ? content : whole, step, poll, copy);
        if (status != BCR_OK) return status;
        const size_t recordsBefore = results.size();
        const size_t regionsBefore = regions ? regions->size() : 0;
        status =
            readImage(copy.pixels.data(), copy.width, copy.height, copy.width, results, regions);
        // Only entries appended by this read are mapped back into the original image's
        // coordinates.
        for (size_t i = recordsBefore; i < results.size(); ++i)
            for (bcrPoint& p : results[i].corner) p = copy.ToOriginal(p, width, height);
        for (size_t i = regionsBefore; regions && i < regions->size(); ++i)
            for (bcrPoint& p : (*regions)[i].corner) p = copy.ToOriginal(p, width, height);
        // Stops at the first failing read, or as soon as results holds any record.
        if (status != BCR_OK || !results.empty()) return status;
    }
    return BCR_OK;
}

// Translates every corner of every record by (dx, dy); for example, (3, 4) with dx = 10 and dy = 0
// becomes (13, 4).
void ShiftCorners(std::vector<DecodedRecord>& records, int32_t dx, int32_t dy) {
    for (DecodedRecord& record : records) {
        for (bcrPoint& p : record.corner) {
            p.x += dx;
            p.y += dy;
        }
    }
}

void ShiftCorners(std::vector<bcrDetectedInfo>& regions, int32_t dx, int32_t dy) {
    for (bcrDetectedInfo& region : regions) {
        for (bcrPoint& p : region.corner) {
            p.x += dx;
            p.y += dy;
        }
    }
}

}  // namespace bcr
