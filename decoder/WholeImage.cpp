// Whole-image decoding: the decoder builds its own pyramid over the page (or a
// copy of the search rectangle), runs the detection passes 4, 3, 2, 1 and
// decodes every region found, returning all records in page coordinates. A
// small image that reads nothing is read once more enlarged.
#include <cstdlib>
#include <new>

#include "decoder/DecodeEntry.h"
#include "decoder/RetryImage.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/detect/Detector.h"
#include "decoder/detect/ImagePyramid.h"
#include "decoder/detect/MatrixFinders.h"

namespace bcr {

namespace {

// Passes 4, 3, 2, 1 over a built pyramid; the records go to `all` (which
// owns their texts). BCR_ERR_CANCELLED when a stop was seen, else 0; throws
// std::bad_alloc.
int32_t RunPasses(bcrCImagePyramid& pyramid, const std::vector<int32_t>& codes, uint32_t options,
                  std::vector<bcrDecodedInfo>& all) {
    bool wantLinear = false, wantMatrix = false;
    for (int32_t c : codes) {
        if (c == BCR_SYM_DATAMATRIX || c == BCR_SYM_QR)
            wantMatrix = true;
        else
            wantLinear = true;
    }
    const bool readAll = (options & BCR_OPT_READ_ALL) != 0;
    std::vector<bcrDecodedInfo> current;  // this pass's records (texts shared with `all`)
    std::vector<bcrDetectedInfo> regions;
    bcrCDetector detector;
    detector.options = options;
    detector.finderFamilies = MatrixFinderFamilies(codes);
    bool stopped = false, done = false;
    for (int32_t pass = 4; pass >= 1 && !done && !stopped; --pass) {
        regions.clear();
        // A failing pass yields no regions; a stop ends the search (every
        // later step would see it too).
        int32_t status = detector.DetectPass(wantLinear, wantMatrix, pass, regions, current.data(),
                                             static_cast<int32_t>(current.size()), &pyramid);
        if (status == BCR_ERR_CANCELLED) stopped = true;
        current.clear();
        for (const bcrDetectedInfo& region : regions) {
            if (stopped) break;
            std::vector<bcrDecodedInfo> records;
            status = DecodeRegionMode(region, codes, options, &pyramid, records);
            if (status == 0) {
                current.insert(current.end(), records.begin(), records.end());
                try {
                    all.insert(all.end(), records.begin(), records.end());
                } catch (...) {
                    FreeRecordTexts(records);
                    throw;
                }
            } else {
                FreeRecordTexts(records);
                if (status == BCR_ERR_CANCELLED) stopped = true;
            }
            if (!readAll && !all.empty()) {
                done = true;
                break;
            }
        }
    }
    return stopped ? BCR_ERR_CANCELLED : 0;
}

// Reads a small image again enlarged (see RetryImage.h) when the passes read
// nothing; records come back in the image's coordinates.
int32_t RetryEnlarged(const uint8_t* pixels, int32_t w, int32_t h, int32_t stride,
                      const std::vector<int32_t>& codes, uint32_t options,
                      std::vector<bcrDecodedInfo>& all) {
    if (RetrySteps(w, h, false).empty()) return 0;
    const ContentBox content = FindContent(pixels, w, h, stride);
    const ContentBox whole{0, 0, w, h, -1};
    for (const RetryStep& step : RetrySteps(w, h, Framed(content, w, h))) {
        RetryImage copy;
        int32_t status = MakeRetryImage(pixels, w, h, stride, step.cropped ? content : whole, step,
                                        bcrPollCancel, copy);
        if (status != 0) return status;
        bcrCImagePyramid pyramid;
        status = pyramid.Build(copy.pixels.data(), copy.width, copy.height, copy.width, 0, 0, 0, 0);
        if (status != 0) return status;
        const size_t before = all.size();
        status = RunPasses(pyramid, codes, options, all);
        for (size_t i = before; i < all.size(); ++i)
            for (bcrPoint& p : all[i].corner) p = copy.ToOriginal(p, w, h);
        if (status != 0 || !all.empty()) return status;
    }
    return 0;
}

}  // namespace

int32_t DecodeWholeImage(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                         const bcrDetectedInfo& area, const std::vector<int32_t>& codes,
                         uint32_t options, std::vector<bcrDecodedInfo>& results) {
    const int32_t x0 = area.corner[0].x, y0 = area.corner[0].y;
    const int32_t x2 = area.corner[2].x, y2 = area.corner[2].y;
    std::vector<bcrDecodedInfo> all;  // owns the texts
    try {
        bcrCImagePyramid pyramid;
        int32_t status = pyramid.Build(pixels, width, height, stride, x0, y0, x2, y2);
        if (status != 0) return status;
        status = RunPasses(pyramid, codes, options, all);
        if (status == 0 && all.empty()) {
            const bool whole = x0 == 0 && y0 == 0 && x2 == 0 && y2 == 0;
            const int32_t w = whole ? width : x2 - x0, h = whole ? height : y2 - y0;
            RetryEnlarged(pixels + intptr_t(y0) * stride + x0, w, h, stride, codes, options, all);
        }
    } catch (const std::bad_alloc&) {
        FreeRecordTexts(all);
        return BCR_ERR_NO_MEMORY;
    }
    if (all.empty()) return BCR_NOT_FOUND;
    // Records found in a copy of the rectangle are handed back in page
    // coordinates.
    for (bcrDecodedInfo& r : all) {
        for (bcrPoint& p : r.corner) {
            p.x += x0;
            p.y += y0;
        }
    }
    try {
        results.insert(results.end(), all.begin(), all.end());
    } catch (const std::bad_alloc&) {
        FreeRecordTexts(all);
        return BCR_ERR_NO_MEMORY;
    }
    return BCR_OK;
}

}  // namespace bcr
