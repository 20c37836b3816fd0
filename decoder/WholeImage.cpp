// Whole-image decoding: the decoder builds its own pyramid over the page (or a
// copy of the search rectangle), runs the detection passes 4, 3, 2, 1 and
// decodes every region found, returning all records in page coordinates. A
// small image that reads nothing is read once more enlarged.
#include "decoder/DecodeEntry.h"
#include "decoder/PassLoop.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/detect/Detector.h"
#include "decoder/detect/ImagePyramid.h"
#include "decoder/detect/MatrixFinders.h"

namespace bcr {

namespace {

// The pass loop's steps over a pyramid built by this library: one detection
// per pass for every kind wanted. A failing detection yields the regions it
// found (none, usually) and a failing region counts as nothing read; only a
// stop ends the loop (every later step would see it too).
class PyramidSteps : public PassSteps {
public:
    PyramidSteps(bcrCImagePyramid& pyramid, uint32_t options)
        : pyramid_(pyramid), options_(options) {
        detector_.options = options;
    }

    int32_t Detect(const PassSearch& search, int32_t pass,
                   const std::vector<bcrDecodedInfo>& painted,
                   std::vector<bcrDetectedInfo>& regions) override {
        detector_.finderFamilies = MatrixFinderFamilies(search.codes);
        const int32_t status =
            detector_.DetectPass(search.linear, search.matrix, pass, regions, painted.data(),
                                 static_cast<int32_t>(painted.size()), &pyramid_);
        return status == BCR_ERR_CANCELLED ? status : BCR_OK;
    }

    int32_t Decode(const PassSearch& search, const bcrDetectedInfo& region,
                   std::vector<DecodedRecord>& records) override {
        const int32_t status = DecodeRegionMode(region, search.codes, options_, &pyramid_, records);
        return status < 0 && status != BCR_ERR_CANCELLED ? BCR_NOT_FOUND : status;
    }

private:
    bcrCImagePyramid& pyramid_;
    uint32_t options_;
    bcrCDetector detector_;
};

// The one search of a pass: every kind the codes ask for.
PassSearch SearchFor(const std::vector<int32_t>& codes) {
    PassSearch search;
    for (int32_t code : codes) {
        if (code == BCR_SYM_DATAMATRIX || code == BCR_SYM_QR)
            search.matrix = true;
        else
            search.linear = true;
    }
    search.codes = codes;
    return search;
}

// Passes 4, 3, 2, 1 over a built pyramid; BCR_ERR_CANCELLED when a stop was
// seen, else BCR_OK.
int32_t ReadPyramid(bcrCImagePyramid& pyramid, const std::vector<int32_t>& codes, uint32_t options,
                    std::vector<DecodedRecord>& results) {
    PyramidSteps steps(pyramid, options);
    return RunPasses(steps, {SearchFor(codes)}, options, results, nullptr);
}

// A pyramid over one image, then its passes.
int32_t ReadImage(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                  const std::vector<int32_t>& codes, uint32_t options,
                  std::vector<DecodedRecord>& results) {
    bcrCImagePyramid pyramid;
    const int32_t status = pyramid.Build(pixels, width, height, stride, 0, 0, 0, 0);
    if (status != BCR_OK) return status;
    return ReadPyramid(pyramid, codes, options, results);
}

}  // namespace

int32_t DecodeWholeImage(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                         const bcrDetectedInfo& area, const std::vector<int32_t>& codes,
                         uint32_t options, std::vector<DecodedRecord>& results) {
    const int32_t x0 = area.corner[0].x, y0 = area.corner[0].y;
    const int32_t x2 = area.corner[2].x, y2 = area.corner[2].y;
    std::vector<DecodedRecord> found;
    bcrCImagePyramid pyramid;
    int32_t status = pyramid.Build(pixels, width, height, stride, x0, y0, x2, y2);
    if (status != BCR_OK) return status;
    status = ReadPyramid(pyramid, codes, options, found);
    if (status == BCR_OK && found.empty()) {
        const bool whole = x0 == 0 && y0 == 0 && x2 == 0 && y2 == 0;
        const int32_t w = whole ? width : x2 - x0, h = whole ? height : y2 - y0;
        const ImageRead readCopy = [&](const uint8_t* copy, int32_t copyWidth, int32_t copyHeight,
                                       int32_t copyStride, std::vector<DecodedRecord>& records,
                                       std::vector<bcrDetectedInfo>*) {
            return ReadImage(copy, copyWidth, copyHeight, copyStride, codes, options, records);
        };
        RetryEnlarged(pixels + intptr_t(y0) * stride + x0, w, h, stride, bcrPollCancel, readCopy,
                      found, nullptr);
    }
    if (found.empty()) return BCR_NOT_FOUND;
    // Records found in a copy of the rectangle are handed back in page
    // coordinates.
    ShiftCorners(found, x0, y0);
    results.insert(results.end(), found.begin(), found.end());
    return BCR_OK;
}

}  // namespace bcr
