// Region decoding: checks a region, cuts it out of its pyramid level and runs
// the readers of its kind on it.
#include "decoder/RegionDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include "decoder/DecodeEntry.h"
#include "decoder/Locator.h"
#include "decoder/detect/Geometry.h"
#include "decoder/detect/Histogram.h"
#include "decoder/detect/ImagePyramid.h"
#include "decoder/detect/LevelConversion.h"

namespace {

// Region coordinates beyond this (level-0 pixels) cannot describe a region
// image that could be made; such a region answers BCR_ERR_NO_MEMORY.
constexpr int32_t kCoordinateLimit = 1 << 24;
// Largest region image, pixels per side and in total.
constexpr double kMaxRegionSide = 1 << 15;
constexpr double kMaxRegionPixels = double(1 << 27);
// Largest region image as a multiple of its level with the margin all round:
// the work of a region decode follows the page, not how far outside the page
// the caller put the corners.
constexpr double kMaxLevelMultiple = 64;
// The grey of a region lying wholly outside its level.
constexpr int32_t kMidGrey = 128;

bool CoordinatesUsable(const bcrDetectedInfo& r) {
    for (const auto& c : r.corner)
        if (std::abs(int64_t(c.x)) > kCoordinateLimit || std::abs(int64_t(c.y)) > kCoordinateLimit)
            return false;
    return true;
}

// The grey that stands for the page beyond its edge in a region image: the
// quiet zone around the symbol, that is the mean of the light side of the
// region's Otsu split (for a matrix region the side holding more pixels, as
// a symbol printed light on dark has a dark quiet zone). kMidGrey when the
// region lies wholly outside the image.
int32_t QuietZoneFill(const bcrCGreyImage& level, const bcrPointI* q, char kind) {
    bcrCHistogram hist;
    if (level.QuadrilateralHistogram(q[0], q[1], q[2], q[3], hist, false) != 0) return kMidGrey;
    const int32_t t = hist.OtsuThreshold(nullptr, nullptr);
    if (t < 0) return kMidGrey;
    int64_t dark = 0, darkSum = 0, light = 0, lightSum = 0;
    for (int32_t v = 0; v <= std::min(hist.LastBin(), 255); ++v) {
        const int64_t n = hist.Get(v);
        if (v <= t) {
            dark += n;
            darkSum += n * v;
        } else {
            light += n;
            lightSum += n * v;
        }
    }
    const bool darkQuiet = kind == 'M' && dark > light;
    if (darkQuiet) return dark > 0 ? int32_t(darkSum / dark) : t;
    return light > 0 ? int32_t(lightSum / light) : t;
}

// The region's corners (at its level) moved out by the margin in the upright
// frame that `angle` turns them into, then turned back: the quadrilateral
// the region image is cut from. Returns the upright frame position of the
// region image's pixel (0, 0), plus one.
bcrPointI MarginQuad(const bcrDetectedInfo& region, double angle, bcrPointI q[4]) {
    bcrPointI p[4];
    for (int i = 0; i < 4; ++i) p[i] = RotatePoint(region.corner[i].x, region.corner[i].y, angle);
    const int32_t m = bcrCRegionDecoder::kMargin;
    p[0].x -= m;
    p[0].y -= m;
    p[1].x += m;
    p[1].y -= m;
    p[2].x += m;
    p[2].y += m;
    p[3].x -= m;
    p[3].y += m;
    for (int i = 0; i < 4; ++i) q[i] = RotatePoint(p[i].x, p[i].y, -angle);
    return {p[0].x + 1, p[0].y + 1};
}

// The most pixels a region image cut from `level` may hold.
double LevelBudget(const bcrCGreyImage& level) {
    const double margin = 2.0 * bcrCRegionDecoder::kMargin;
    return kMaxLevelMultiple * (level.Width() + margin) * (level.Height() + margin);
}

// Doubles the region image: BCR_OK, BCR_ERR_CANCELLED, or BCR_ERR_NO_MEMORY.
int32_t Enlarge(bcrCGreyImage& img) {
    bcrCGreyImage big;
    const int32_t scaled = img.ScaleBilinear(big, 2.0);
    if (scaled == BCR_ERR_CANCELLED) return scaled;
    if (scaled != BCR_OK) return BCR_ERR_NO_MEMORY;
    img = std::move(big);
    return BCR_OK;
}

// Mirrors the image top to bottom.
void FlipRows(bcrCGreyImage& img) {
    for (int32_t i = 0, j = img.Height() - 1; i < j; ++i, --j) {
        uint8_t* a = img.Row(i);
        uint8_t* b = img.Row(j);
        for (int32_t x = 0; x < img.Width(); ++x) std::swap(a[x], b[x]);
    }
}

}  // namespace

bool IsValidRegion(const bcrDetectedInfo& region) {
    bcrPointF p[4];
    for (int i = 0; i < 4; ++i) p[i] = {double(region.corner[i].x), double(region.corner[i].y)};
    if (SegmentsCross(p[0], p[1], p[2], p[3], nullptr)) return false;
    if (SegmentsCross(p[1], p[2], p[3], p[0], nullptr)) return false;
    if (region.kind != 'L' && region.kind != 'M') return false;
    return region.level >= 0 && region.level <= 4;
}

int32_t bcrCRegionDecoder::DecodeRegion(const bcrDetectedInfo& r,
                                        std::vector<bcr::DecodedRecord>& out,
                                        const std::vector<int32_t>& codes, uint32_t opts,
                                        bcrCImagePyramid* pyr) {
    linearCodes.clear();
    stackedCodes.clear();
    matrixCodes.clear();
    if (!pyr) return BCR_ERR_INVALID_ARG;
    results.clear();
    pyramid = pyr;
    options = opts;
    for (int32_t c : codes) {
        if (c == BCR_SYM_PDF417)
            stackedCodes.push_back(c);
        else if (c == BCR_SYM_DATAMATRIX || c == BCR_SYM_QR)
            matrixCodes.push_back(c);
        else if (c >= BCR_SYM_CODE39 && c <= BCR_SYM_IND2OF5)
            linearCodes.push_back(c);
    }
    region = r;
    if (region.level < 0 || region.level > 4 || !pyramid->Level(region.level))
        return BCR_ERR_INVALID_ARG;
    if (!CoordinatesUsable(region)) return BCR_ERR_NO_MEMORY;
    ToLevelQuad(region.corner, 0, region.level);

    const int32_t status = RunReaders();
    if (status < 0) {
        results.clear();
        return status;
    }
    if (results.empty()) return BCR_NOT_FOUND;
    out.insert(out.end(), results.begin(), results.end());
    results.clear();
    return BCR_OK;
}

int32_t bcrCRegionDecoder::RunReaders() {
    if (!matrixCodes.empty() && region.kind == 'M') {
        const int32_t status = RunReader(BCR_READER_MATRIX, 0);
        if (status < 0) return status;
        // A matrix region that read nothing is read once more from the finer
        // level (or enlarged); its failure counts as nothing read.
        if (results.empty()) RunReader(BCR_READER_MATRIX, 1);
    }
    if (!linearCodes.empty() && region.kind == 'L') {
        const int32_t status = RunReader(BCR_READER_LINEAR, 0);
        if (status < 0) return status;
    }
    if (!stackedCodes.empty() && region.kind == 'L' && results.empty())
        return RunReader(BCR_READER_STACKED, 0);
    return BCR_OK;
}

int32_t bcrCRegionDecoder::RunReader(int32_t readerSelector, uint8_t retryFromFinerLevel) {
    selector = readerSelector;
    retry = retryFromFinerLevel;
    job.readerData.reset();
    job.result = bcr::DecodedRecord{};
    const int32_t extracted = ExtractRegionImage();
    if (extracted != BCR_OK) {
        job.regionImage.Reset();
        // A stop seen while resampling ends the region as cancelled; any other
        // failure means the region image could not be made.
        return extracted == BCR_ERR_CANCELLED ? BCR_ERR_CANCELLED : BCR_ERR_NO_MEMORY;
    }
    int32_t status = BCR_NOT_FOUND;
    const bcrReaderFactory factory = bcrFindReaderFactory(selector);
    if (factory) {
        std::unique_ptr<bcrCReaderBase> reader(factory());
        if (!reader) {
            status = BCR_ERR_NO_MEMORY;
        } else {
            const std::vector<int32_t>* list = selector == BCR_READER_LINEAR    ? &linearCodes
                                               : selector == BCR_READER_STACKED ? &stackedCodes
                                                                                : &matrixCodes;
            status = reader->Run(job, list, options);
        }
    } else {
        job.found = 0;  // no reader of this kind in this build
        status = BCR_OK;
    }
    if (selector == BCR_READER_LINEAR && status < 0) status = BCR_NOT_FOUND;
    regionImageHeight = job.regionImage.Height();
    job.regionImage.Reset();
    job.symbolImage.reset();
    job.readerData.reset();
    if (status == BCR_OK && job.found) {
        MapResult();
        results.push_back(job.result);
    }
    job.result.text.clear();
    return status < 0 ? status : BCR_OK;
}

int32_t bcrCRegionDecoder::ExtractRegionImage() {
    bool upscale = false;
    if (retry) {
        if (region.level == 0) {
            upscale = true;
        } else {
            ToLevelQuad(region.corner, region.level, region.level - 1);
            region.level -= 1;
        }
    }
    const bcrCGreyImage* level = pyramid ? pyramid->Level(region.level) : nullptr;
    if (!level || level->IsEmpty()) return BCR_ERR_NO_MEMORY;

    // The rotation that turns corner 0 -> corner 1 into the +x direction
    // (y taken upwards). atan2 gives the quadrant of the corner vector in all
    // four quadrants.
    const double dx = double(region.corner[1].x) - region.corner[0].x;
    const double dy = double(region.corner[0].y) - region.corner[1].y;
    const double angle = (dx == 0 && dy == 0) ? 0.0 : std::atan2(dy, dx);
    job.angle = angle;

    bcrPointI q[4];
    const bcrPointI origin = MarginQuad(region, angle, q);
    job.originX = origin.x;
    job.originY = origin.y;

    const double w = std::hypot(double(q[2].x) - q[3].x, double(q[2].y) - q[3].y);
    const double h = std::hypot(double(q[0].x) - q[3].x, double(q[0].y) - q[3].y);
    if (w > kMaxRegionSide || h > kMaxRegionSide || w * h > kMaxRegionPixels)
        return BCR_ERR_NO_MEMORY;
    if (w * h > LevelBudget(*level)) return BCR_ERR_NO_MEMORY;

    int32_t fill = -1;
    for (const auto& c : q) {
        if (c.x < 0 || c.x >= level->Width() || c.y < 0 || c.y >= level->Height()) {
            fill = QuietZoneFill(*level, q, region.kind);
            break;
        }
    }
    bcrCGreyImage& img = job.regionImage;
    img.Reset();
    const bcrPointF f3{double(q[3].x), double(q[3].y)};
    const bcrPointF f2{double(q[2].x), double(q[2].y)};
    const bcrPointF f0{double(q[0].x), double(q[0].y)};
    const int32_t cut = level->ExtractRectangle(img, f3, f2, f0, fill);
    if (cut == BCR_ERR_CANCELLED) return cut;
    if (cut != 0 || img.IsEmpty()) return BCR_ERR_NO_MEMORY;

    int32_t left = kMargin, top = kMargin;
    int32_t right = img.Width() - kMargin, bottom = img.Height() - kMargin;
    job.scale = 1;
    if (upscale) {
        const int32_t enlarged = Enlarge(img);
        if (enlarged != BCR_OK) return enlarged;
        job.scale = 2;
        left *= 2;
        top *= 2;
        right *= 2;
        bottom *= 2;
    }
    if (options & BCR_OPT_FLIP_VERTICAL) {
        FlipRows(img);
        bottom = img.Height() - 1 - top;
    }
    job.result.corner[0] = {left, top};
    job.result.corner[1] = {right, top};
    job.result.corner[2] = {right, bottom};
    job.result.corner[3] = {left, bottom};
    for (int i = 0; i < 4; ++i)
        job.corners[i] = {double(job.result.corner[i].x), double(job.result.corner[i].y)};
    job.found = 1;
    job.symbolImage.reset();
    return BCR_OK;
}

void bcrCRegionDecoder::MapResult() {
    double c[8];
    const double s = job.scale > 0 ? job.scale : 1;
    for (int i = 0; i < 4; ++i) {
        double x = job.corners[i].x, y = job.corners[i].y;
        // The mirror is undone in the coordinates of the image the reader saw,
        // before the enlargement is undone.
        if (options & BCR_OPT_FLIP_VERTICAL) y = regionImageHeight - y - 1;
        x /= s;
        y /= s;
        x += job.originX;
        y += job.originY;
        const bcrPointF r = RotatePointF(x, y, -job.angle);
        const bcrPointF l0 = ToLevelF(r.x, r.y, region.level, 0);
        c[2 * i] = l0.x;
        c[2 * i + 1] = l0.y;
    }
    bcrCLocator locator;
    if (selector == BCR_READER_LINEAR) {
        locator.symbology = job.result.symbology;
        locator.characterCount = job.result.symbolInfo[3];
    }
    const bcrCGreyImage* page = pyramid->Level(0);
    if (page && !page->IsEmpty()) {
        if ((options & BCR_OPT_REFINE_LINEAR) && selector == BCR_READER_LINEAR)
            locator.RefineLinearEnds(*page, c);
        locator.LengthenSides(*page, c);
    }
    for (int i = 0; i < 4; ++i) {
        job.result.corner[i].x = static_cast<int32_t>(c[2 * i] + 0.5);
        job.result.corner[i].y = static_cast<int32_t>(c[2 * i + 1] + 0.5);
    }
    const bcrPointF a{double(job.result.corner[0].x), double(job.result.corner[0].y)};
    const bcrPointF b{double(job.result.corner[1].x), double(job.result.corner[1].y)};
    job.result.angle = static_cast<float>(DirectionDegrees(a, b));
}

namespace bcr {

bool IsValidRegion(const bcrDetectedInfo& region) { return ::IsValidRegion(region); }

int32_t DecodeRegionMode(const bcrDetectedInfo& region, const std::vector<int32_t>& codes,
                         uint32_t options, bcrCImagePyramid* pyramid,
                         std::vector<DecodedRecord>& results) {
    if (!pyramid) return BCR_ERR_INVALID_ARG;
    bcrCRegionDecoder decoder;
    return decoder.DecodeRegion(region, results, codes, options, pyramid);
}

}  // namespace bcr
