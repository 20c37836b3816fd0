// Integer histogram with bins 0..n: grey values (n = 255), directions (179 or
// 17), gradient magnitudes (4096). Reading a bin outside 0..n yields 0 and
// writing to one is ignored.
#pragma once

#include <cstdint>
#include <vector>

class bcrCHistogram {
public:
    bcrCHistogram() = default;
    // n + 1 bins of 0; IsValid() is false when the allocation failed.
    explicit bcrCHistogram(int32_t n);

    bool IsValid() const { return valid_; }
    int32_t LastBin() const { return n_; }  // n; -1 when there are no bins
    const int32_t* Data() const { return bins_.data(); }
    int32_t* Data() { return bins_.data(); }  // LastBin() + 1 bins

    int32_t Get(int32_t i) const { return i >= 0 && i <= n_ ? bins_[i] : 0; }
    void Set(int32_t i, int32_t v) {
        if (i >= 0 && i <= n_) bins_[i] = v;
    }
    void Increment(int32_t i, int32_t by = 1) {
        if (i >= 0 && i <= n_) bins_[i] += by;
    }

    // Clear to bins 0..n, each v. 0, -4 for n < 0, -2 (histogram left empty).
    int32_t Resize(int32_t n, int32_t v);
    void Fill(int32_t v);
    bool IsEmpty() const;  // true for n <= 0 or all bins 0
    int32_t Total() const;
    // Sum of bins a..b (clamped to 0..n); -4 when b < a.
    int32_t Sum(int32_t a, int32_t b) const;
    // Bin-wise addition over the shorter range.
    void Add(const bcrCHistogram& other);
    int32_t Assign(const bcrCHistogram& other);  // 0, -2
    int32_t FirstNonEmpty() const;               // -1 when empty
    int32_t LastNonEmpty() const;                // -1 when empty
    // Largest count / first index of it over a..b (-1, -1: whole range);
    // -1 when empty.
    int32_t MaxValue(int32_t a, int32_t b) const;
    int32_t ArgMax(int32_t a, int32_t b) const;
    // Bins a..b set to v, indices below 0 or above n wrapped around.
    void SetRangeCircular(int32_t a, int32_t b, int32_t v);
    // From the top bin down, the first index where the running count reaches
    // Total >> s (and is not 0); -1 when none.
    int32_t UpperQuantile(int32_t s) const;
    // Each bin becomes the sum of the w bins centred on it (wrapping).
    // 0, -4 unless w is odd and 0 < w < n + 1 (fewer than the bins), -2.
    int32_t SmoothCircular(int32_t w);
    // Bins (k-1)/2 .. n-(k-1)/2 become the kernel correlation, the outer bins
    // copy their nearest computed neighbour. 0, -4 (k even, k <= 0, k > n+1), -2.
    int32_t Convolve(const int32_t* kernel, int32_t k);
    // Otsu threshold (see the implementation); lowMean / highMean (optional)
    // get the truncated class means. Threshold >= 0, or -4 for an empty histogram.
    int32_t OtsuThreshold(int32_t* lowMean, int32_t* highMean) const;

private:
    int32_t n_ = -1;
    std::vector<int32_t> bins_;
    bool valid_ = true;
};

// The Otsu threshold of bcrCHistogram::OtsuThreshold over the counts
// bins[0 .. n - 1]; -4 when all are 0.
int32_t OtsuThresholdOf(const int32_t* bins, int32_t n, int32_t* lowMean, int32_t* highMean);
