/*
 * Implements a histogram of int32 counts in bins 0..n_ (n_ + 1 entries), with valid_ telling
 * whether the last Resize or Assign succeeded. When memory runs out, Resize and Assign set n_ to
 * -1, so every loop over 0..n_ then does nothing. Range queries clamp their bounds to the bins,
 * circular operations index modulo the bin count, and smoothing and convolution pass the raw bins
 * to the one-dimensional filters. OtsuThreshold forwards to OtsuThresholdOf, which works on any
 * count array.
 */
#include "decoder/detect/Histogram.h"

#include <algorithm>
#include <new>

#include "bcr_types.h"
#include "decoder/detect/Filters1D.h"

bcrCHistogram::bcrCHistogram(int32_t n) { valid_ = Resize(n, 0) == 0; }

// n = 0 gives a single bin; each bin starts at v.
int32_t bcrCHistogram::Resize(int32_t n, int32_t v) {
    if (n < 0) return BCR_ERR_INVALID_ARG;
    try {
        bins_.assign(static_cast<size_t>(n) + 1, v);
    } catch (const std::bad_alloc&) {
        bins_.clear();
        n_ = -1;
        valid_ = false;
        return BCR_ERR_NO_MEMORY;
    }
    n_ = n;
    valid_ = true;
    return 0;
}

void bcrCHistogram::Fill(int32_t v) { std::fill(bins_.begin(), bins_.end(), v); }

bool bcrCHistogram::IsEmpty() const {
    // Fewer than two bins count as empty whatever they hold.
    if (n_ <= 0) return true;
    return std::all_of(bins_.begin(), bins_.end(), [](int32_t c) { return c == 0; });
}

int32_t bcrCHistogram::Total() const {
    // Summed in 64 bits, then narrowed to int32.
    int64_t t = 0;
    for (int32_t c : bins_) t += c;
    return static_cast<int32_t>(t);
}

int32_t bcrCHistogram::Sum(int32_t a, int32_t b) const {
    // An inverted range returns the error code itself; the bounds are then clamped, so a range
    // wholly outside the bins sums to 0.
    if (b < a) return BCR_ERR_INVALID_ARG;
    a = std::max(a, 0);
    b = std::min(b, n_);
    int64_t t = 0;
    for (int32_t i = a; i <= b; ++i) t += bins_[i];
    return static_cast<int32_t>(t);
}

void bcrCHistogram::Add(const bcrCHistogram& other) {
    // Only the bins both histograms have are added; the extra bins of the longer one are left out.
    const int32_t m = std::min(n_, other.n_);
    for (int32_t i = 0; i <= m; ++i) bins_[i] += other.bins_[i];
}

int32_t bcrCHistogram::Assign(const bcrCHistogram& other) {
    if (&other == this) return 0;
    try {
        bins_ = other.bins_;
    } catch (const std::bad_alloc&) {
        bins_.clear();
        n_ = -1;
        valid_ = false;
        return BCR_ERR_NO_MEMORY;
    }
    n_ = other.n_;
    valid_ = other.valid_;
    return 0;
}

int32_t bcrCHistogram::FirstNonEmpty() const {
    for (int32_t i = 0; i <= n_; ++i) {
        if (bins_[i] != 0) return i;
    }
    return -1;
}

int32_t bcrCHistogram::LastNonEmpty() const {
    for (int32_t i = n_; i >= 0; --i) {
        if (bins_[i] != 0) return i;
    }
    return -1;
}

int32_t bcrCHistogram::MaxValue(int32_t a, int32_t b) const {
    // (-1, -1) selects every bin; other bounds are clamped, and an empty range gives -1.
    if (a == -1 && b == -1) {
        a = 0;
        b = n_;
    }
    a = std::max(a, 0);
    b = std::min(b, n_);
    if (a > b) return -1;
    return *std::max_element(bins_.begin() + a, bins_.begin() + b + 1);
}

int32_t bcrCHistogram::ArgMax(int32_t a, int32_t b) const {
    if (a == -1 && b == -1) {
        a = 0;
        b = n_;
    }
    a = std::max(a, 0);
    b = std::min(b, n_);
    if (a > b) return -1;
    int32_t best = a;
    for (int32_t i = a + 1; i <= b; ++i) {
        // The strict comparison keeps the lowest index among equal maxima; an all-zero range gives
        // -1.
        if (bins_[i] > bins_[best]) best = i;
    }
    return bins_[best] == 0 ? -1 : best;
}

void bcrCHistogram::SetRangeCircular(int32_t a, int32_t b, int32_t v) {
    if (n_ < 0 || b < a) return;
    const int64_t bins = static_cast<int64_t>(n_) + 1;
    const int64_t count = std::min<int64_t>(static_cast<int64_t>(b) - a + 1, bins);
    for (int64_t k = 0; k < count; ++k) {
        // Indices wrap modulo the bin count, negatives included, and at most one full turn is
        // written. Example: 10 bins with a = 8, b = 11 set bins 8, 9, 0, 1, and a = -2, b = 0 set
        // 8, 9, 0.
        const int64_t i = ((a + k) % bins + bins) % bins;
        bins_[static_cast<size_t>(i)] = v;
    }
}

int32_t bcrCHistogram::UpperQuantile(int32_t s) const {
    if (s < 0 || s > 31) return -1;
    // Gives the highest bin i such that bins i..n_ hold at least Total >> s counts; example: Total
    // 1000 and s = 2 give a target of 250. The target is at least 1, so an all-zero histogram
    // gives -1.
    const int64_t target = std::max<int64_t>(static_cast<int64_t>(Total()) >> s, 1);
    int64_t running = 0;
    for (int32_t i = n_; i >= 0; --i) {
        running += bins_[i];
        if (running >= target) return i;
    }
    return -1;
}

int32_t bcrCHistogram::SmoothCircular(int32_t w) {
    // The window must be odd, positive and narrower than the bin count.
    if (n_ < 0 || w <= 0 || w % 2 == 0 || w >= n_ + 1) return BCR_ERR_INVALID_ARG;
    return BoxSumCircular(bins_.data(), n_ + 1, w);
}

int32_t bcrCHistogram::Convolve(const int32_t* kernel, int32_t k) {
    if (n_ < 0) return BCR_ERR_INVALID_ARG;
    return Correlate(bins_.data(), n_ + 1, kernel, k);
}

int32_t bcrCHistogram::OtsuThreshold(int32_t* lowMean, int32_t* highMean) const {
    return OtsuThresholdOf(bins_.data(), n_ + 1, lowMean, highMean);
}

int32_t OtsuThresholdOf(const int32_t* bins, int32_t n, int32_t* lowMean, int32_t* highMean) {
    if (!bins || n <= 0) return BCR_ERR_INVALID_ARG;
    int32_t first = 0, last = n - 1;
    while (first < n && bins[first] == 0) ++first;
    if (first == n) return BCR_ERR_INVALID_ARG;
    while (bins[last] == 0) --last;
    int64_t total = 0, totalSum = 0;
    for (int32_t i = first; i <= last; ++i) {
        total += bins[i];
        totalSum += static_cast<int64_t>(bins[i]) * i;
    }
    // Splits after each bin i from the first to the one before the last
    // non-empty bin (N1 is 0 after that). An empty bin repeats the previous
    // split's value exactly, so empty bins after the best split and later exact
    // ties extend the run that ends at j*.
    int64_t n0 = 0, s0 = 0;
    double best = -1;
    int32_t iStar = first, jStar = first;
    // These hold when only one bin is non-empty and the loop never runs: both means are then the
    // overall mean, and the threshold is that bin.
    int64_t bestN0 = total, bestS0 = totalSum;
    // The value is computed at the non-empty bins only; the run of empty
    // bins after one repeats its value (and so its outcome).
    bool extends = false;  // the last value computed equals the best
    for (int32_t i = first; i < last; ++i) {
        if (bins[i] == 0) {
            if (extends) jStar = i;
            continue;
        }
        n0 += bins[i];
        s0 += static_cast<int64_t>(bins[i]) * i;
        const int64_t n1 = total - n0, s1 = totalSum - s0;
        // Since the total count and sum are fixed, the split with the largest s0^2/n0 + s1^2/n1 is
        // the one with the largest between-class variance.
        const double v = static_cast<double>(s0) * s0 / static_cast<double>(n0) +
                         static_cast<double>(s1) * s1 / static_cast<double>(n1);
        extends = v >= best;
        if (v > best) {
            best = v;
            iStar = jStar = i;
            bestN0 = n0;
            bestS0 = s0;
        } else if (v == best) {
            jStar = i;
        }
    }
    // The means use integer division, so they round towards zero.
    if (lowMean) *lowMean = static_cast<int32_t>(bestS0 / bestN0);
    if (highMean) {
        const int64_t n1 = total - bestN0;
        *highMean = static_cast<int32_t>(n1 > 0 ? (totalSum - bestS0) / n1 : bestS0 / bestN0);
    }
    // Midpoint of the run of best splits. Example: counts only at bins 10 and 20 give the best
    // split at 10, extended over the empty bins 11..19, so the threshold is (10 + 19) / 2 = 14.
    return (iStar + jStar) / 2;
}
