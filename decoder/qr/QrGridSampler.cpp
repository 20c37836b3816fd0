#include "decoder/qr/QrGridSampler.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/datamatrix/ReadMatrix.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/qr/CipherQRModel2.h"

using bcr::kNotThisKind;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Ink strength at a point: threshold minus the bilinear grey (dark
// positive), the other way round for light modules on dark; `outside` for a
// point whose four pixels are not all inside.
struct Sampler {
    const bcrCGreyImage& image;
    const bcrCLocalThreshold& threshold;
    bool darkModules;

    bool Value(bcrPointF p, int32_t* value) const {
        const double x = p.x - 0.5, y = p.y - 0.5;  // pixel centres at i + 0.5
        const int32_t ix = static_cast<int32_t>(std::floor(x)),
                      iy = static_cast<int32_t>(std::floor(y));
        if (ix < 0 || iy < 0 || ix + 1 >= image.Width() || iy + 1 >= image.Height()) return false;
        const double fx = x - ix, fy = y - iy;
        const double grey = (image.At(ix, iy) * (1 - fx) + image.At(ix + 1, iy) * fx) * (1 - fy) +
                            (image.At(ix, iy + 1) * (1 - fx) + image.At(ix + 1, iy + 1) * fx) * fy;
        const int32_t t = threshold.At(ix, iy);
        const int32_t ink = t - static_cast<int32_t>(std::lround(grey));
        *value = darkModules ? ink : -ink;
        return true;
    }
    int32_t Ink(bcrPointF p) const {
        int32_t v = 0;
        return Value(p, &v) ? v : -255;
    }
};

bcrPointF Add(bcrPointF a, bcrPointF b) { return {a.x + b.x, a.y + b.y}; }
bcrPointF Sub(bcrPointF a, bcrPointF b) { return {a.x - b.x, a.y - b.y}; }
bcrPointF Scale(bcrPointF a, double s) { return {a.x * s, a.y * s}; }

// How well an alignment pattern (5 x 5 modules: dark ring, light ring, dark
// centre) sits at `centre`: the signed ink sum over its 25 modules, and the
// count of modules of the right colour.
int32_t AlignmentScore(const Sampler& s, const bcrQrSymbolGuess& g, bcrPointF centre,
                       int32_t* agree) {
    int32_t score = 0;
    *agree = 0;
    for (int32_t dv = -2; dv <= 2; ++dv) {
        for (int32_t du = -2; du <= 2; ++du) {
            const int32_t ring = std::max(std::abs(du), std::abs(dv));
            const int32_t sign = ring == 1 ? -1 : 1;
            const int32_t ink = s.Ink(Add(centre, Add(Scale(g.across, du), Scale(g.down, dv))));
            score += sign * ink;
            if (sign * ink > 0) ++*agree;
        }
    }
    return score;
}

// The alignment pattern nearest `predicted` within 2.5 modules; false when
// none is clear.
bool FindAlignment(const Sampler& s, const bcrQrSymbolGuess& g, bcrPointF predicted,
                   bcrPointF* found) {
    int32_t best = -1, bestAgree = 0;
    const int32_t steps = 7;  // a third of a module
    for (int32_t j = -steps; j <= steps; ++j) {
        for (int32_t i = -steps; i <= steps; ++i) {
            const bcrPointF p =
                Add(predicted, Add(Scale(g.across, i / 3.0), Scale(g.down, j / 3.0)));
            int32_t agree;
            const int32_t score = AlignmentScore(s, g, p, &agree);
            if (score > best) {
                best = score;
                bestAgree = agree;
                *found = p;
            }
        }
    }
    return bestAgree >= 22;
}

// Anchors: image points of the module centres (a[j] + 0.5, a[i] + 0.5) at
// the alignment coordinates a, found where a pattern is, else predicted
// from the finders and the corrections of the anchors above and to the left.
std::vector<bcrPointF> Anchors(const Sampler& s, const bcrQrSymbolGuess& g, const int32_t* at,
                               int32_t k) {
    std::vector<bcrPointF> anchor(static_cast<size_t>(k) * k), shift(anchor.size());
    for (int32_t i = 0; i < k; ++i) {
        for (int32_t j = 0; j < k; ++j) {
            const size_t n = static_cast<size_t>(i) * k + j;
            const bcrPointF affine = g.Map(at[j] + 0.5, at[i] + 0.5);
            bcrPointF correction{0, 0};
            int32_t known = 0;
            if (i > 0) {
                correction = Add(correction, shift[n - k]);
                ++known;
            }
            if (j > 0) {
                correction = Add(correction, shift[n - 1]);
                ++known;
            }
            if (known) correction = Scale(correction, 1.0 / known);
            const bool finder = (i == 0 && (j == 0 || j == k - 1)) || (j == 0 && i == k - 1);
            bcrPointF p = finder ? affine : Add(affine, correction);
            bcrPointF located;
            if (!finder && FindAlignment(s, g, p, &located)) p = located;
            anchor[n] = p;
            shift[n] = Sub(p, affine);
        }
    }
    return anchor;
}

// Image point of module centre (c, r) interpolated in its anchor cell.
bcrPointF CellPoint(const std::vector<bcrPointF>& anchor, const int32_t* at, int32_t k, int32_t r,
                    int32_t c) {
    int32_t i = 0, j = 0;
    while (i + 2 < k && r >= at[i + 1]) ++i;
    while (j + 2 < k && c >= at[j + 1]) ++j;
    const double t = (r - at[i]) / static_cast<double>(at[i + 1] - at[i]);
    const double u = (c - at[j]) / static_cast<double>(at[j + 1] - at[j]);
    const bcrPointF a = anchor[static_cast<size_t>(i) * k + j],
                    b = anchor[static_cast<size_t>(i) * k + j + 1];
    const bcrPointF d = anchor[static_cast<size_t>(i + 1) * k + j],
                    e = anchor[static_cast<size_t>(i + 1) * k + j + 1];
    return {(1 - t) * ((1 - u) * a.x + u * b.x) + t * ((1 - u) * d.x + u * e.x),
            (1 - t) * ((1 - u) * a.y + u * b.y) + t * ((1 - u) * d.y + u * e.y)};
}

// Signed agreement of both Micro QR timing tracks with the alternation.
int32_t MicroTiming(const Sampler& s, const bcrQrSymbolGuess& g) {
    int32_t score = 0;
    for (int32_t k = 8; k < g.dimension; ++k) {
        const int32_t sign = k % 2 == 0 ? 1 : -1;
        score += sign * s.Ink(g.Map(k + 0.5, 0.5));
        score += sign * s.Ink(g.Map(0.5, k + 0.5));
    }
    return score;
}

// Refines a Micro QR guess's turn and module size about its finder centre so
// that the timing tracks alternate most clearly.
bcrQrSymbolGuess FitMicro(const Sampler& s, const bcrQrSymbolGuess& g) {
    bcrQrSymbolGuess best = g;
    int32_t bestScore = MicroTiming(s, g);
    const double module = std::hypot(g.across.x, g.across.y);
    const double turn = std::atan2(g.across.y, g.across.x);
    for (int32_t a = -8; a <= 8; ++a) {
        for (int32_t m = -12; m <= 12; ++m) {
            bcrQrSymbolGuess t = g;
            const double angle = turn + a * (kPi / 180) * 0.5, size = module * (1 + m * 0.01);
            t.across = {size * std::cos(angle), size * std::sin(angle)};
            t.down = {-t.across.y, t.across.x};
            t.origin = Sub(g.finder[0], Scale(Add(t.across, t.down), 3.5));
            const int32_t score = MicroTiming(s, t);
            if (score > bestScore) {
                bestScore = score;
                best = t;
            }
        }
    }
    return best;
}

}  // namespace

int32_t SampleQrGrid(const bcrCGreyImage& image, const bcrCLocalThreshold& threshold,
                     const bcrQrSymbolGuess& guess, ModuleGrid& grid, bcrPointF corners[4]) {
    const Sampler s{image, threshold, guess.darkModules};
    const int32_t n = guess.dimension;
    const bcrQrSymbolGuess g = guess.micro ? FitMicro(s, guess) : guess;
    const int32_t version = (n - 17) / 4;
    const bool aligned = !g.micro && version >= 2 && version <= 40;
    const QRModel2Version* v = aligned ? &kQRModel2Versions[version - 1] : nullptr;
    std::vector<bcrPointF> anchor;
    if (aligned) anchor = Anchors(s, g, v->alignment, v->alignmentCount);

    int32_t status = grid.SetSize(n, n);
    if (status != 0) return status;
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < n; ++c) {
            const bcrPointF p = aligned ? CellPoint(anchor, v->alignment, v->alignmentCount, r, c)
                                        : g.Map(c + 0.5, r + 0.5);
            int32_t value;
            if (!s.Value(p, &value)) return kNotThisKind;
            grid.At(static_cast<uint32_t>(r), static_cast<uint32_t>(c)) = value;
        }
    }
    corners[0] = g.Map(0, 0);
    corners[1] = g.Map(n, 0);
    corners[2] = g.Map(n, n);
    corners[3] = g.Map(0, n);
    if (aligned) {
        // The far corner from the bottom-right anchor cell, half a module out.
        const int32_t k = v->alignmentCount;
        const bcrPointF far = CellPoint(anchor, v->alignment, k, n - 1, n - 1);
        corners[2] = Add(far, Scale(Add(g.across, g.down), 0.5));
    }
    return 0;
}

int32_t ReadQrByFinders(ReadJob& job, const std::vector<int32_t>& codes) {
    try {
        const bcrCGreyImage& region = job.regionImage;
        if (region.IsEmpty()) return kNotThisKind;
        bcrCLocalThreshold threshold;
        std::vector<bcrQrSymbolGuess> symbols;
        // A region is known to hold a symbol: its timing may be rougher
        // than on the page, and the error correction has the last word.
        int32_t status = FindQrSymbols(region, 1, 0.55, threshold, symbols);
        if (status != 0) return status;
        // The size read off the timing tracks is tried first, then the
        // other Micro QR sizes, or the neighbouring QR versions.
        std::vector<bcrQrSymbolGuess> tries;
        for (const bcrQrSymbolGuess& g : symbols) {
            tries.push_back(g);
            const int32_t sizes[] = {11, 13, 15, 17, g.dimension - 4, g.dimension + 4};
            for (int32_t k = g.micro ? 0 : 4; k < (g.micro ? 4 : 6); ++k) {
                const int32_t n = sizes[k];
                if (n == g.dimension || (!g.micro && (n < 21 || n > 177))) continue;
                tries.push_back(g);
                if (g.micro) {
                    tries.back().dimension = n;
                } else {
                    PlaceQrGuess(tries.back(), n);
                }
            }
        }
        for (const bcrQrSymbolGuess& g : tries) {
            ModuleGrid grid;
            bcrPointF corners[4];
            status = SampleQrGrid(region, threshold, g, grid, corners);
            if (status < 0) return status;
            if (status != 0) continue;
            int32_t turns = 0;
            status = bcrCReadMatrix::DecodeMatrixSymbol(codes, grid, job.result, &turns);
            if (status < 0) return status;
            if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
            if (status != 0) continue;
            for (int32_t i = 0; i < 4; ++i) job.corners[i] = corners[i];
            bcrCReadMatrix::TurnCorners(job.corners, turns);
            job.polarity = g.darkModules ? 0 : 1;
            job.rotation = 0;
            job.moduleSize = g.module;
            return 0;
        }
        return kNotThisKind;
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
}
