// Module grids of QR Code and Micro QR symbols sampled from their finder
// patterns. A QR symbol's grid follows its alignment patterns: each cell
// between neighbouring alignment centres has its own map, so that print
// distortion and scan skew do not shift the modules far from the finders.
// A Micro QR symbol's map is fitted to its two timing tracks.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/ReadJob.h"
#include "decoder/datamatrix/ModuleGrid.h"
#include "decoder/detect/GreyImage.h"
#include "decoder/detect/QrFinder.h"

// Samples the guessed symbol into `grid` (dimension x dimension, dark
// modules positive) and gives its outer corners (top-left, top-right,
// bottom-right, bottom-left in the symbol's frame). 0, 2 (a module falls
// outside the image), -2.
int32_t SampleQrGrid(const bcrCGreyImage& image, const bcrCLocalThreshold& threshold,
                     const bcrQrSymbolGuess& guess, ModuleGrid& grid, bcrPointF corners[4]);

// The matrix reader's second way for QR symbols: finds the finders in the
// job's region image, samples each symbol seen and runs the ciphers the
// codes ask for. 0 with the job's result and corners filled (found stays
// set), 2 nothing read, -2, -14.
int32_t ReadQrByFinders(ReadJob& job, const std::vector<int32_t>& codes);
