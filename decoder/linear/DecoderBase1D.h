// The measuring half of every linear symbology.
//
// A decoder works on the edge positions of one scan line (sub-pixel units of
// 1/256 pixel, see EdgeProfile.h), finds the reading direction from the start
// and stop patterns (Orient) and turns the elements into widths in modules for
// its cipher (Decode). The linear engine owns one decoder per symbology, sets
// the option fields below before each attempt, calls Orient, and calls Decode
// only when guardScore exceeds 4.
//
// Decoders of this family (header: class):
//   DecoderCode39.h: bcrCDecoderCode39         (code 3)
//   DecoderCode128.h: bcrCDecoderCode128       (code 4)
//   DecoderEAN.h: bcrCDecoderEan13, bcrCDecoderEan8 (codes 5, 6)
//   DecoderCodabar.h: bcrCDecoderCodabar       (code 7)
//   Decoder2of5.h: bcrCDecoderInterleaved2of5, bcrCDecoder2of5 (codes 8, 9)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bcr_types.h"

class bcrCDecoderBase1D {
public:
    bcrCDecoderBase1D(int32_t symbology, const char* symbologyName);
    virtual ~bcrCDecoderBase1D();

    // Tests the edge count, measures the start and stop patterns in both
    // reading directions, sets reversed and guardScore. 0 when a direction was
    // found (Code 128: always 0, with guard score 0 when none was found),
    // kNotThisKind otherwise.
    virtual int32_t Orient(const int32_t* positions, int32_t count) = 0;

    // Classifies every element in the direction found by Orient, hands the
    // widths (modules, bars positive, spaces negative, reading order) to the
    // cipher and returns its text. 0; kNotThisKind; kUnknownCheckMode for a
    // check mode without an algorithm; BCR_ERR_INVALID_ARG for an invalid
    // check option; BCR_ERR_NO_MEMORY. Strengths and
    // polarities may be null and are not used.
    virtual int32_t Decode(const int32_t* positions, int32_t count, const int32_t* strengths,
                           const uint8_t* polarities, std::vector<int32_t>& widths,
                           std::string& text) = 0;

    int32_t reversed = 0;    // 1 when the symbol reads right to left
    int32_t guardScore = 0;  // quality of start and stop patterns, per symbology
    int32_t code;            // BCR_SYM_*
    const char* name;        // "EAN-13", "Code 128", ...
    int32_t characterCount = 0;

    // Tolerances.
    double wideSpread = 2.25;      // wide : wide within a pattern
    double wideMaximum = 6.0;      // wide : narrow upper bound
    double wideMinimum = 1.5;      // wide : narrow lower bound
    double narrowSpread = 2.25;    // narrow : narrow (or module : module)
    double moduleSpread = 2.0;     // largest : smallest character module width
    double barSpaceBalance = 6.0;  // mean narrow bar : mean narrow space

    double moduleWidth = 0;     // pixels, last measured character
    double minModuleWidth = 0;  // over the characters of the current decode
    double maxModuleWidth = 0;

    // Results of Code 128 only (0 for the others).
    uint8_t appendFlag = 0;
    int32_t fnc1Position = 0;

    // Options, set by the engine before Orient.
    uint8_t functionBytes = 0;  // Code 128: function characters as bytes
    uint8_t fullAscii = 1;      // Code 39: full-ASCII interpretation
    int32_t checkOption = 0;    // Code 39 check flag; Codabar / 2 of 5 check mode

    int32_t elementWidths[12] = {};  // modules, last measured character or guard
    int32_t characterScore = 0;

protected:
    // The list in the decoder's reading direction: p itself, or the mirrored
    // list q[i] = p[n-1] - p[n-1-i] held in a work buffer. Null when memory
    // runs out.
    const int32_t* Directed(const int32_t* positions, int32_t count, int32_t reverse);
    // Mirrors into the work buffer regardless of reversed.
    const int32_t* Mirrored(const int32_t* positions, int32_t count);

    // Sets reversed and guardScore from the two direction scores: backward
    // wins ties. Returns 0 when the winning score is positive, else
    // kNotThisKind.
    int32_t ChooseDirection(double forwardScore, double backwardScore);

    // Scores both reading directions by their guard patterns, the start at the
    // front and the stop `stopElements` edges before the end (a direction
    // scores the mean of the two, or 0 when either is 0), then chooses as
    // ChooseDirection does; BCR_ERR_NO_MEMORY when memory runs out.
    template <typename StartScore, typename StopScore>
    int32_t OrientByGuards(const int32_t* positions, int32_t count, int32_t stopElements,
                           StartScore startScore, StopScore stopScore) {
        double scores[2] = {0, 0};
        for (int32_t direction = 0; direction < 2; ++direction) {
            const int32_t* q = direction == 0 ? positions : Mirrored(positions, count);
            if (q == nullptr) return BCR_ERR_NO_MEMORY;
            const int32_t start = startScore(q);
            const int32_t stop = start > 0 ? stopScore(q + count - stopElements) : 0;
            scores[direction] = start > 0 && stop > 0 ? (start + stop) / 2.0 : 0;
        }
        return ChooseDirection(scores[0], scores[1]);
    }

    // Module-width range of one decode.
    void ResetModuleRange();
    void TrackModuleWidth(double width);
    // True when the largest character module width exceeds moduleSpread times
    // the smallest.
    bool ModuleSpreadExceeded() const;

private:
    std::vector<int32_t> mirrored_;
    bool moduleRangeSet_ = false;
};
