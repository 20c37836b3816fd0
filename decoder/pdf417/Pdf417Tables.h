// PDF417 constant tables (generated into Pdf417Tables.cpp by make_tables.py).
//
// Codeword patterns: for clusters 0, 3 and 6 (index 0, 1, 2) and every
// codeword value 0 .. 928, the eight element widths in modules (bar, space,
// ..., space) packed as eight 4-bit digits, first element in the top digit.
// The distance table holds the seven edge-to-similar-edge distances (sums of
// neighbouring element pairs) of the same pattern, packed the same way.
//
// Text compaction sub-modes: the character of every value 0 .. 29, 0 where
// the value is a latch or a shift.
#pragma once

#include <cstdint>

extern const uint32_t kPdf417Widths[3][929];
extern const uint32_t kPdf417Distances[3][929];
extern const uint8_t kPdf417Alpha[30];
extern const uint8_t kPdf417Lower[30];
extern const uint8_t kPdf417Mixed[30];
extern const uint8_t kPdf417Punctuation[30];
