// Module-size estimation: from a grey image and a quadrilateral holding a
// symbol, the width of one module (narrowest bar, space or cell) in pixels and
// the grey threshold separating dark from light there.
//
// Scan lines join the side P0->P3 to the side P1->P2, so the module is measured
// along P0->P1. Widths of neighbouring dark/light element pairs are measured
// to 1/8 pixel and the dominant pair width gives the module.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/detect/Geometry.h"
#include "decoder/detect/GreyImage.h"
#include "decoder/detect/Histogram.h"

class bcrCModuleEstimator {
public:
    enum Kind { kLinear = 0, kMatrix = 1 };

    bcrCModuleEstimator();

    // 0 with module > 0; 2 when no estimate could be made (module 0);
    // negative statuses (-2 memory, -14 cancelled) passed up.
    int32_t EstimateInQuad(const bcrCGreyImage& image, bcrPointF p0, bcrPointF p1, bcrPointF p2,
                           bcrPointF p3, int32_t maxLines, double* module);
    // Along both axes (P0->P1 and P0->P3); 0 or 2, negative passed up.
    int32_t EstimateMatrix(const bcrCGreyImage& image, bcrPointF p0, bcrPointF p1, bcrPointF p2,
                           bcrPointF p3, double* module, int32_t maxLines);
    // EstimateInQuad / EstimateMatrix over the whole image.
    int32_t EstimateImage(const bcrCGreyImage& image, double* module, int32_t maxLines);
    int32_t EstimateImageMatrix(const bcrCGreyImage& image, double* module, int32_t maxLines);
    // Candidate test of the detection (30 scan lines, corners clamped into the
    // image): 0 accept (module set when an estimate was made, else 0), 1 reject
    // (linear: fewer than 15 transitions per line; matrix: one axis has more
    // than 4 times the transitions of the other). Negative statuses passed up.
    int32_t EstimateInBox(Kind kind, const bcrCGreyImage& levelImage, double* module, bcrPointF p0,
                          bcrPointF p1, bcrPointF p2, bcrPointF p3);

    // Results of the last estimate.
    int32_t transitions = 0;       // threshold crossings per scan line, averaged
    int32_t transitionsAxis1 = 0;  // matrix estimate: along P0->P1
    int32_t transitionsAxis2 = 0;  // matrix estimate: along P0->P3
    int32_t minPairWidth = 14;     // 1/8 pixel; 18 during a matrix estimate
    bool weighted = true;          // pair histogram adds contrast rather than 1
    int32_t threshold = 128;       // grey threshold of the last estimate

    // The last scan line (mean swing and swing score 0 when its balance or
    // crossings already keep it from counting).
    int32_t lineCrossings = 0;
    int32_t lineMeanSwing = 0;
    double lineBalance = 0;
    double lineSwingScore = 0;

    bcrCHistogram pairHistogram;   // pair widths in 1/8 sample steps
    bcrCHistogram axisHistogram1;  // matrix estimate: saved per axis
    bcrCHistogram axisHistogram2;
    double scale = 1;  // mean true length per sample step

private:
    // The grey split of a box: Otsu threshold T of its pixels and half range
    // R between T and the farther of the dark and light peaks.
    struct BoxSplit {
        int32_t threshold = 128;
        int32_t range = 0;
    };
    // The split of the corners' axis-aligned bounding box: 0, 2 when there is
    // nothing to split, negative statuses passed up.
    int32_t BoxLevels(const bcrCGreyImage& image, bcrPointF p0, bcrPointF p1, bcrPointF p2,
                      bcrPointF p3, BoxSplit* split);
    // EstimateInQuad with the box's split already made.
    int32_t EstimateAlong(const bcrCGreyImage& image, bcrPointF p0, bcrPointF p1, bcrPointF p2,
                          bcrPointF p3, int32_t maxLines, const BoxSplit& split, double* module);
    // Samples of the Bresenham line a -> b (both inside the image).
    void Sample(const bcrCGreyImage& image, bcrPointI a, bcrPointI b);
    // Crossings, balance and swing of the samples against the threshold
    // (the per-line results above).
    void MeasureLine();
    // The scan lines of EstimateInQuad (N possible, lmax wanted) with the box's
    // threshold T and range R, or with each line's own levels when `local`.
    // 0 or -14; *counted the lines that counted.
    int32_t CountLines(const bcrCGreyImage& image, bcrPointF p0, bcrPointF p1, bcrPointF p2,
                       bcrPointF p3, int32_t N, int32_t lmax, int32_t bins, int32_t T, int32_t R,
                       bool local, int32_t* counted);
    // Threshold and half range of the line just sampled, from its darkest and
    // lightest samples; false when the line is too short or nearly flat.
    bool LineLevels(int32_t* threshold, int32_t* range) const;
    void CountPairs(int32_t bins, int32_t minPairContrast);
    std::vector<bcrPointI> points_;
    std::vector<uint8_t> samples_;
    bcrCHistogram boxGrey_;
    // Lines looked at per pass, as a multiple of the lines wanted (0: every
    // possible line); set by the candidate test.
    int32_t lineLookFactor_ = 0;
};
