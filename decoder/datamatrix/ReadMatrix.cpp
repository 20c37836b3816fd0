#include "decoder/datamatrix/ReadMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "decoder/Locator.h"
#include "decoder/Status.h"
#include "decoder/datamatrix/CipherDataMatrix140.h"
#include "decoder/datamatrix/CipherDataMatrix200.h"
#include "decoder/datamatrix/Demodulation.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/qr/CipherMicroQR.h"
#include "decoder/qr/CipherQRModel1.h"
#include "decoder/qr/CipherQRModel2.h"
#include "decoder/qr/QrGridSampler.h"

bcrCReaderBase* bcrNewReadMatrix() { return new (std::nothrow) bcrCReadMatrix(); }

namespace {

double Length(bcrPointF a, bcrPointF b) { return std::hypot(b.x - a.x, b.y - a.y); }

bcrPointF Along(bcrPointF from, bcrPointF to, double distance) {
    const double l = Length(from, to);
    if (l == 0) return from;
    return {from.x + (to.x - from.x) * distance / l, from.y + (to.y - from.y) * distance / l};
}

// |cos| of the angle at corner i of the quadrilateral.
double CornerCos(const bcrPointF c[4], int32_t i) {
    const bcrPointF p = c[(i + 3) % 4], q = c[(i + 1) % 4];
    const double ax = p.x - c[i].x, ay = p.y - c[i].y, bx = q.x - c[i].x, by = q.y - c[i].y;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (la == 0 || lb == 0) return 1;
    return std::fabs((ax * bx + ay * by) / (la * lb));
}

// Sample positions along one side of length `length` for an output of n
// pixels plus `margin` on each side: spacings grow by the ratio q so that the
// perspective of the side is undone.
std::vector<double> SidePositions(double length, double s, int32_t n, int32_t margin) {
    std::vector<double> pos(static_cast<size_t>(n + 2 * margin));
    double q = 1;
    if (s > 0 && std::isfinite(s)) q = std::exp(std::log(s) / (3.0 * n / 4.0));
    const double d = q == 1 ? length / n : length * (1 - q) / (1 - std::pow(q, n));
    pos[margin] = d / 2;
    double step = d;
    for (int32_t k = margin + 1; k < n + 2 * margin; ++k) {
        step *= q;
        pos[k] = pos[k - 1] + step;
    }
    pos[margin - 1] = -d / 2;
    step = d;
    for (int32_t k = margin - 2; k >= 0; --k) {
        step /= q;
        pos[k] = pos[k + 1] - step;
    }
    return pos;
}

bool Meet(bcrPointF a, bcrPointF b, bcrPointF c, bcrPointF d, bcrPointF* out) {
    return IntersectLines(a, b, c, d, out) && std::isfinite(out->x) && std::isfinite(out->y);
}

// A rectangle cut out upright with a 4-pixel margin.
int32_t CutRectangle(const bcrCGreyImage& region, bcrCGreyImage& symbol, const bcrPointF c[4],
                     uint8_t outside) {
    bcrPointF m[4];
    for (int32_t i = 0; i < 4; ++i) {
        const bcrPointF p = c[(i + 3) % 4], q = c[(i + 1) % 4];
        const bcrPointF a = Along(c[i], p, -4);
        m[i] = Along(a, {a.x + q.x - c[i].x, a.y + q.y - c[i].y}, -4);
        m[i].x = static_cast<double>(static_cast<int32_t>(m[i].x + 0.5));
        m[i].y = static_cast<double>(static_cast<int32_t>(m[i].y + 0.5));
    }
    const int32_t status = region.ExtractRectangle(symbol, m[3], m[2], m[0], outside);
    return status == BCR_ERR_INVALID_ARG ? bcr::kNotThisKind : status;
}

// Where the samples of a general quadrilateral fall along its four sides:
// the quarter lines through the diagonals give each side its perspective
// ratio, and the positions follow it (margin `margin` on every side).
struct SideSamples {
    int32_t width = 0, height = 0;  // output size without the margin
    std::vector<double> top, bottom, left, right;
};

bool PlanSideSamples(const bcrPointF c[4], int32_t margin, SideSamples* plan) {
    const bcrPointF p0 = c[0], p1 = c[1], p2 = c[2], p3 = c[3];
    const double top = Length(p0, p1), right = Length(p1, p2);
    const double bottom = Length(p3, p2), left = Length(p0, p3);
    auto roundUp4 = [](double v) {
        int32_t n = static_cast<int32_t>(v + 1);
        return (n + 3) / 4 * 4;
    };
    int32_t w = roundUp4(std::fmax(top, bottom));
    int32_t h = roundUp4(std::fmax(left, right));
    const double longest = std::fmax(std::fmax(top, bottom), std::fmax(left, right));
    const double shortest = std::fmin(std::fmin(top, bottom), std::fmin(left, right));
    if (longest < 1.75 * shortest) w = h = w > h ? w : h;
    if (w <= 0 || h <= 0 || w > 20000 || h > 20000) return false;

    bcrPointF x;
    if (!Meet(p0, p2, p3, p1, &x)) return false;
    auto quarterPoints = [&](bcrPointF from, bcrPointF to, bcrPointF* nearP, bcrPointF* farP) {
        const double a = Length(from, x), b = Length(x, to);
        if (a == 0) return false;
        const double r = std::sqrt(b / a);
        *nearP = Along(from, to, a / (1 + r));
        *farP = Along(from, to, a + b / (1 + r));
        return true;
    };
    bcrPointF e0, e2, e3, e1;
    if (!quarterPoints(p0, p2, &e0, &e2) || !quarterPoints(p3, p1, &e3, &e1)) return false;
    bcrPointF t1, b1, t2, b2, l1, r1, l2, r2;
    if (!Meet(e0, e3, p0, p1, &t1) || !Meet(e0, e3, p3, p2, &b1) || !Meet(e2, e1, p0, p1, &t2) ||
        !Meet(e2, e1, p3, p2, &b2) || !Meet(e0, e1, p0, p3, &l1) || !Meet(e0, e1, p1, p2, &r1) ||
        !Meet(e3, e2, p0, p3, &l2) || !Meet(e3, e2, p1, p2, &r2)) {
        return false;
    }
    auto ratio = [](double farPart, double nearPart) {
        return nearPart > 0 ? farPart / nearPart : 1.0;
    };
    plan->width = w;
    plan->height = h;
    plan->top = SidePositions(top, ratio(Length(t2, p1), Length(p0, t1)), w, margin);
    plan->bottom = SidePositions(bottom, ratio(Length(b2, p2), Length(p3, b1)), w, margin);
    plan->left = SidePositions(left, ratio(Length(l2, p3), Length(p0, l1)), h, margin);
    plan->right = SidePositions(right, ratio(Length(r2, p2), Length(p1, r1)), h, margin);
    return true;
}

// Output pixel (i, j) samples the region where row line i (left position i
// to right position i) crosses column line j (top position j to bottom
// position j). Each column line is kept as its start T, direction d, its
// length and cross(T, d); a row line A + t r then meets it at
// t = (cross(T, d) - cross(A, d)) / cross(r, d), a few products per pixel.
int32_t ResampleQuadrilateral(const bcrCGreyImage& region, bcrCGreyImage& symbol,
                              const bcrPointF c[4], uint8_t outside) {
    const int32_t margin = 5;
    SideSamples plan;
    if (!PlanSideSamples(c, margin, &plan)) return bcr::kNotThisKind;
    const int32_t ow = plan.width + 2 * margin, oh = plan.height + 2 * margin;
    const int32_t status = symbol.Allocate(ow, oh, false);
    if (status != 0) return status;
    struct Column {
        double tx, ty, dx, dy, length, cross;
    };
    std::vector<Column> columns(static_cast<size_t>(ow));
    for (int32_t j = 0; j < ow; ++j) {
        const bcrPointF t = Along(c[0], c[1], plan.top[j]);
        const bcrPointF b = Along(c[3], c[2], plan.bottom[j]);
        const double dx = b.x - t.x, dy = b.y - t.y;
        columns[j] = {t.x, t.y, dx, dy, std::hypot(dx, dy), t.x * dy - t.y * dx};
    }
    const int32_t rw = region.Width(), rh = region.Height();
    for (int32_t i = 0; i < oh; ++i) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const bcrPointF a = Along(c[0], c[3], plan.left[i]);
        const bcrPointF e = Along(c[1], c[2], plan.right[i]);
        const double rx = e.x - a.x, ry = e.y - a.y, rowLength = std::hypot(rx, ry);
        uint8_t* out = symbol.Row(i);
        for (int32_t j = 0; j < ow; ++j) {
            const Column& col = columns[j];
            out[j] = outside;
            const double den = rx * col.dy - ry * col.dx;
            // Parallel lines (or a line of no length) meet nowhere.
            if (!(std::fabs(den) > 1e-12 * rowLength * col.length)) continue;
            const double t = (col.cross - (a.x * col.dy - a.y * col.dx)) / den;
            const double sx = a.x + t * rx, sy = a.y + t * ry;
            if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
            const int32_t ix = static_cast<int32_t>(sx), iy = static_cast<int32_t>(sy);
            if (ix < 0 || ix + 1 >= rw || iy < 0 || iy + 1 >= rh) continue;
            const double fx = std::fmax(0.0, sx - ix), fy = std::fmax(0.0, sy - iy);
            const uint8_t* p = region.Row(iy) + ix;
            const uint8_t* q = region.Row(iy + 1) + ix;
            const double g =
                (p[0] * (1 - fx) + p[1] * fx) * (1 - fy) + (q[0] * (1 - fx) + q[1] * fx) * fy;
            const int32_t value = static_cast<int32_t>(g + 0.5);
            out[j] = static_cast<uint8_t>(value > 255 ? 255 : value);
        }
    }
    return 0;
}

// The cipher kinds in the order they are tried. A family adds its ciphers
// here (Data Matrix ECC 200 and ECC 000-140 before the QR models; QR Model 1
// before Model 2, Micro QR after it).
struct CipherKind {
    int32_t symbology;
    std::unique_ptr<bcrCMatrixCipher> (*make)();
};

template <typename T>
std::unique_ptr<bcrCMatrixCipher> Make() {
    return std::unique_ptr<bcrCMatrixCipher>(new (std::nothrow) T());
}

const CipherKind kCipherKinds[] = {
    {BCR_SYM_DATAMATRIX, &Make<bcrCCipherDMECC200>},
    {BCR_SYM_DATAMATRIX, &Make<bcrCCipherDMECC000140>},
    {BCR_SYM_QR, &Make<bcrCCipherQRModel1>},
    {BCR_SYM_QR, &Make<bcrCCipherQRModel2>},
    {BCR_SYM_QR, &Make<bcrCCipherQRMicro>},
};

// QR symbols that location or demodulation missed, sampled from their
// finder patterns; `failure` is returned when that reads nothing either.
int32_t ReadByQrFinders(ReadJob& job, const std::vector<int32_t>& wanted, int32_t failure) {
    if (failure < 0) return failure;
    if (std::find(wanted.begin(), wanted.end(), BCR_SYM_QR) != wanted.end()) {
        const int32_t status = ReadQrByFinders(job, wanted);
        if (status <= 0) return status;
    }
    job.found = 0;
    return failure;
}

}  // namespace

void bcrCReadMatrix::TurnCorners(bcrPointF corners[4], int32_t steps) {
    steps = ((steps % 4) + 4) % 4;
    bcrPointF old[4] = {corners[0], corners[1], corners[2], corners[3]};
    for (int32_t i = 0; i < 4; ++i) corners[i] = old[(i + steps) % 4];
}

int32_t bcrCReadMatrix::ExtractSymbolImage(const bcrCGreyImage& region, bcrCGreyImage& symbol,
                                           const bcrPointF c[4], uint8_t polarity) {
    if (region.IsEmpty()) return bcr::kNotThisKind;
    const uint8_t outside = polarity == 0 ? 255 : 0;
    const double top = Length(c[0], c[1]), right = Length(c[1], c[2]);
    const double bottom = Length(c[3], c[2]), left = Length(c[0], c[3]);
    if (top == 0 || right == 0 || bottom == 0 || left == 0) return bcr::kNotThisKind;
    double worstCos = 0;
    for (int32_t i = 0; i < 4; ++i) worstCos = std::fmax(worstCos, CornerCos(c, i));

    const int32_t status = worstCos < 0.001 ? CutRectangle(region, symbol, c, outside)
                                            : ResampleQuadrilateral(region, symbol, c, outside);
    if (status != 0) return status;
    if (polarity == 1) symbol.Invert();
    return 0;
}

int32_t bcrCReadMatrix::DecodeMatrixSymbol(const std::vector<int32_t>& codes,
                                           const ModuleGrid& grid, bcr::DecodedRecord& result,
                                           int32_t* turns) {
    *turns = 0;
    bool wantDataMatrix = false, wantQR = false;
    for (int32_t code : codes) {
        if (code == BCR_SYM_DATAMATRIX) wantDataMatrix = true;
        if (code == BCR_SYM_QR) wantQR = true;
    }
    std::vector<uint8_t> text;
    for (const CipherKind& kind : kCipherKinds) {
        if (kind.symbology == BCR_SYM_DATAMATRIX && !wantDataMatrix) continue;
        if (kind.symbology == BCR_SYM_QR && !wantQR) continue;
        std::unique_ptr<bcrCMatrixCipher> cipher = kind.make();
        if (!cipher) return BCR_ERR_NO_MEMORY;
        if (!cipher->valid) continue;
        const int32_t status = cipher->Decode(grid, text);
        if (status < 0) return status;
        if (status != 0) continue;

        result.text.assign(text.begin(), text.end());
        result.symbology = kind.symbology;
        result.variant = cipher->variant;
        result.symbolInfo[0] = cipher->errorsCorrected;
        result.symbolInfo[1] = cipher->erasuresCorrected;
        result.symbolInfo[2] = cipher->rows;
        result.symbolInfo[3] = cipher->columns;
        result.appendFlag = cipher->appendFlag;
        result.appendIndex = cipher->appendIndex;
        result.appendCount = cipher->appendCount;
        result.appendFileId = cipher->appendFileId;
        result.appendParity = cipher->appendParity;
        result.fnc1Mode = cipher->fnc1;
        result.eci = cipher->eci;
        result.textFlags = cipher->textFlags;
        *turns = cipher->turns;
        return 0;
    }
    return bcr::kNotThisKind;
}

namespace {

// Tries the located candidates from index `from` on, in order: cut-out,
// demodulation, ciphers. 0 with the job's result and corners (turned into
// the symbol's orientation) filled, 2 none decoded, negative errors.
int32_t ReadCandidates(ReadJob& job, const std::vector<MatrixCandidate>& candidates, size_t from,
                       const std::vector<int32_t>& wanted) {
    int32_t status = bcr::kNotThisKind;
    for (size_t k = from; k < candidates.size(); ++k) {
        const MatrixCandidate& found = candidates[k];
        job.polarity = found.polarity;
        for (int32_t i = 0; i < 4; ++i)
            job.corners[i] = {found.corner[2 * i], found.corner[2 * i + 1]};

        // Cut-out and demodulation.
        job.symbolImage.reset(new (std::nothrow) bcrCGreyImage());
        auto data = std::unique_ptr<bcrMatrixReaderData>(new (std::nothrow) bcrMatrixReaderData());
        if (!job.symbolImage || !data) return BCR_ERR_NO_MEMORY;
        status = bcrCReadMatrix::ExtractSymbolImage(job.regionImage, *job.symbolImage, job.corners,
                                                    job.polarity);
        bcrCDMDemodulation demodulation;
        if (status == 0) status = demodulation.Demodulate(*job.symbolImage, data->grid);
        if (status < 0) return status;
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        if (status != 0) continue;
        job.rotation = demodulation.rotation;
        job.moduleSize = demodulation.moduleSize;

        // Ciphers, then the corners turned into the symbol's orientation.
        int32_t turns = 0;
        status = bcrCReadMatrix::DecodeMatrixSymbol(wanted, data->grid, job.result, &turns);
        job.readerData = std::move(data);
        if (status < 0) return status;
        if (status != 0) continue;
        bcrCReadMatrix::TurnCorners(job.corners, turns + job.rotation);
        return 0;
    }
    return status < 0 ? status : bcr::kNotThisKind;
}

}  // namespace

// The narrow location's candidates come first (the located symbol, then a
// large symbol's whole-side location and the light-on-dark readings); then
// the QR finder patterns; the wider location runs only when all of these
// read nothing, as it serves regions that cut a symbol short.
int32_t bcrCReadMatrix::Read(ReadJob& job) {
    try {
        std::vector<int32_t> wanted;
        if (codes != nullptr) {
            for (size_t i = 0; i < codes->size() && i < 255; ++i) wanted.push_back((*codes)[i]);
        }
        bcrCLocator locator;
        const bcr::DecodedRecord& r = job.result;
        const int32_t x0 = r.corner[0].x, y0 = r.corner[0].y, x2 = r.corner[2].x,
                      y2 = r.corner[2].y;
        double module = -1;
        const int32_t located =
            LocateMatrixStage(locator, job.regionImage, x0, y0, x2, y2, 0, &module);
        if (located < 0) return located;
        if (located == bcr::kMatrixRegionUnusable) return ReadByQrFinders(job, wanted, located);
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        int32_t status = ReadCandidates(job, locator.candidates, 0, wanted);
        if (status <= 0) return status;

        if (std::find(wanted.begin(), wanted.end(), BCR_SYM_QR) != wanted.end()) {
            status = ReadQrByFinders(job, wanted);
            if (status <= 0) return status;
        }

        const size_t tried = locator.candidates.size();
        status = LocateMatrixStage(locator, job.regionImage, x0, y0, x2, y2, 1, &module);
        if (status < 0) return status;
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        if (status == 0) status = ReadCandidates(job, locator.candidates, tried, wanted);
        if (status <= 0) return status;
        job.found = 0;
        return located != 0 ? located : status;
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
}
