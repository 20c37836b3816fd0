// Start, stop and codeword pattern tests of the stacked reader.
#include <cstdlib>

#include "decoder/Status.h"
#include "decoder/pdf417/CipherPDF417.h"
#include "decoder/pdf417/Pdf417Tables.h"
#include "decoder/pdf417/ReadStacked.h"

namespace {

// Closeness of one quantised width as 65536 / k (k = 1 .. 128).
struct Quantiser {
    int32_t module = 0;  // one module in the edge units (the pattern width / 17)
    int32_t count = 0;   // widths quantised
    int64_t inverseSum = 0;

    // Width between two edges in whole modules, clamped to lo .. hi; -1 when
    // the width (1/256 module) lies outside minW .. maxW.
    int32_t Width(int32_t from, int32_t to, int32_t lo, int32_t hi, int32_t minW, int32_t maxW) {
        const int64_t w = (int64_t(to - from) * 256) / module;
        if (w < minW || w > maxW) return -1;
        int32_t n = static_cast<int32_t>((w + 127) / 256);  // exactly one half rounds down
        int32_t k;
        if (n < lo) {
            n = lo;
            k = 127;
        } else if (n > hi) {
            n = hi;
            k = 127;
        } else {
            k = 128 - static_cast<int32_t>(std::llabs(int64_t(256) * n - w));
            if (k < 1) k = 1;
            if (k > 128) k = 128;
        }
        inverseSum += 65536 / k;
        ++count;
        return n;
    }
    int32_t Confidence() const {
        return inverseSum > 0 ? static_cast<int32_t>((int64_t(count) * 65536) / inverseSum) : 0;
    }
};

constexpr int32_t kAnyWidth = 1 << 30;

// The two tests of a start or stop pattern: its 8 element widths (1 to
// widestElement modules, at most longestElement / 256 modules before
// rounding) and, when they fail, the distances between edges two apart (2 to
// widestDistance modules), measured in modules of the first distanceSpan
// edges.
struct GuardPattern {
    int32_t widths[8];
    int32_t widestElement, longestElement;
    int32_t distances[7];
    int32_t distanceCount, widestDistance, longestDistance;
    int32_t distanceSpan;
};

const GuardPattern kStartGuard = {
    {8, 1, 1, 1, 1, 1, 1, 3}, 8, 2816, {9, 2, 2, 2, 2, 2}, 6, 9, 3072, 8};
const GuardPattern kStopGuard = {
    {7, 1, 1, 3, 1, 1, 1, 2}, 7, 2560, {8, 2, 4, 4, 2, 2, 3}, 7, 8, 2816, 9};

// 0 when the edges e[0 .. 8] (e[0 .. distanceSpan]) form the pattern, with
// the confidence and module width of the test that matched; kNotThisKind
// otherwise.
int32_t MatchGuard(const int32_t* e, const GuardPattern& guard, int32_t* confidence,
                   int32_t* moduleWidth) {
    Quantiser q;
    q.module = (e[8] - e[0]) / 17;
    if (q.module <= 0) return bcr::kNotThisKind;
    bool ok = true;
    int32_t sum = 0;
    for (int32_t i = 0; i < 8 && ok; ++i) {
        const int32_t n = q.Width(e[i], e[i + 1], 1, guard.widestElement, 64, guard.longestElement);
        ok = n == guard.widths[i];
        sum += n;
    }
    if (!ok || sum != 17) {
        q = Quantiser{};
        q.module = (e[guard.distanceSpan] - e[0]) / 17;
        if (q.module <= 0) return bcr::kNotThisKind;
        ok = true;
        for (int32_t i = 0; i < guard.distanceCount && ok; ++i)
            ok = q.Width(e[i], e[i + 2], 2, guard.widestDistance, 128, guard.longestDistance) ==
                 guard.distances[i];
        if (!ok) return bcr::kNotThisKind;
    }
    *confidence = q.Confidence();
    *moduleWidth = q.module;
    return 0;
}

}  // namespace

int32_t bcrCStackedLocator::DecodeByWidths(const int32_t* e, uint32_t* pattern, int32_t* cluster,
                                           int32_t* value) {
    Quantiser q;
    q.module = (e[8] - e[0]) / 17;
    if (q.module <= 0) return bcr::kNotThisKind;
    uint32_t packed = 0;
    int32_t sum = 0, b[8];
    for (int32_t i = 0; i < 8; ++i) {
        b[i] = q.Width(e[i], e[i + 1], 1, 6, 1, kAnyWidth);
        if (b[i] < 0) return bcr::kNotThisKind;
        sum += b[i];
        packed = (packed << 4) | uint32_t(b[i]);
    }
    if (sum != 17) return bcr::kNotThisKind;
    const int32_t k = (b[0] - b[2] + b[4] - b[6] + 9) % 9;
    if (k != 0 && k != 3 && k != 6) return bcr::kNotThisKind;
    const int32_t v = bcrPdf417LookupWidths(k, packed);
    if (v < 0) return bcr::kNotThisKind;
    confidence = q.Confidence();
    if (pattern) *pattern = packed;
    if (cluster) *cluster = k;
    if (value) *value = v;
    return 0;
}

int32_t bcrCStackedLocator::DecodeByDistances(const int32_t* e, uint32_t* pattern, int32_t* cluster,
                                              int32_t* value) {
    Quantiser q;
    q.module = (e[8] - e[0]) / 17;
    if (q.module <= 0) return bcr::kNotThisKind;
    int32_t t[7];
    uint32_t six = 0;
    for (int32_t i = 0; i < 7; ++i) {
        t[i] = q.Width(e[i], e[i + 2], 2, i == 6 ? 10 : 9, 1, kAnyWidth);
        if (t[i] < 0) return bcr::kNotThisKind;
        if (i < 6) six = (six << 4) | uint32_t(t[i]);
    }
    const int32_t k = (t[0] - t[1] + t[4] - t[5] + 9) % 9;
    if (k != 0 && k != 3 && k != 6) return bcr::kNotThisKind;
    const int32_t v = bcrPdf417LookupDistances(k, six);
    if (v < 0) return bcr::kNotThisKind;
    confidence = q.Confidence();
    if (pattern) *pattern = kPdf417Widths[k / 3][v];
    if (cluster) *cluster = k;
    if (value) *value = v;
    return 0;
}

int32_t bcrCStackedLocator::DecodeCodeword(const int32_t* e, uint32_t* pattern, int32_t* cluster,
                                           int32_t* value) {
    if (DecodeByWidths(e, pattern, cluster, value) == 0) return 0;
    return DecodeByDistances(e, pattern, cluster, value);
}

int32_t bcrCStackedLocator::FindStart(const int32_t* e) {
    return MatchGuard(e, kStartGuard, &confidence, &moduleWidth);
}

int32_t bcrCStackedLocator::FindStop(const int32_t* e) {
    return MatchGuard(e, kStopGuard, &confidence, &moduleWidth);
}
