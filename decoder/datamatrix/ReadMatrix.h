// The matrix reader: locates a Data Matrix or QR Code symbol in an 'M'
// region, cuts it out upright, samples its module grid and runs the matrix
// ciphers.
//
//   Read: narrow location -> for each candidate: ExtractSymbolImage ->
//         bcrCDMDemodulation -> DecodeMatrixSymbol -> corners turned into the
//         symbol's own orientation; then QR finder patterns; then the wider
//         location and its candidates
#pragma once

#include <cstdint>
#include <vector>

#include "bcr_types.h"
#include "decoder/Locator.h"
#include "decoder/ReaderBase.h"
#include "decoder/datamatrix/ModuleGrid.h"
#include "decoder/detect/Geometry.h"
#include "decoder/detect/GreyImage.h"

// What the matrix reader leaves in the job besides the fields ReadJob has.
struct bcrMatrixReaderData : bcrReaderPrivateData {
    ModuleGrid grid;
};

class bcrCReadMatrix : public bcrCReaderBase {
public:
    bcrCReadMatrix() = default;
    ~bcrCReadMatrix() override = default;

    // 0 decoded; 1 region unusable; 2 not found or not decodable; -2, -14.
    int32_t Read(ReadJob& job) override;

    // Cuts the quadrilateral (corner 0 top-left, clockwise) out of the region
    // image into an upright symbol image with a light margin; light-on-dark
    // symbols (polarity 1) come out inverted. 0, 2 (a side of length 0 or a
    // degenerate quadrilateral), -2, -14.
    static int32_t ExtractSymbolImage(const bcrCGreyImage& region, bcrCGreyImage& symbol,
                                      const bcrPointF corners[4], uint8_t polarity);

    // Runs the ciphers the codes ask for (2 Data Matrix, 10 QR Code) on the
    // grid. 0 with the record filled (it owns its text) and
    // *turns the cipher's quarter turns; 2 nothing decoded; negative errors.
    static int32_t DecodeMatrixSymbol(const std::vector<int32_t>& codes, const ModuleGrid& grid,
                                      bcr::DecodedRecord& result, int32_t* turns);

    // Moves every corner `steps` places earlier in the cyclic order (new
    // corner i = old corner i + steps).
    static void TurnCorners(bcrPointF corners[4], int32_t steps);
};

// Matrix location in two stages, as the reader runs it: stage 0 searches
// close around the region's sides, stage 1 a wider window for regions that
// cut a symbol short or take in its surroundings; each stage appends its
// candidates (with the light-on-dark readings inside dark frames) to
// locator.candidates. `module` carries the module size estimated over the
// image from stage to stage (negative until estimated). 0 when the stage
// added a candidate, 1 unusable region, 2 nothing located, negative errors.
// bcrCLocator::LocateMatrix runs both stages at once.
int32_t LocateMatrixStage(bcrCLocator& locator, const bcrCGreyImage& image, int32_t x0, int32_t y0,
                          int32_t x2, int32_t y2, int32_t stage, double* module);

// The reader factory registered for selector 2.
bcrCReaderBase* bcrNewReadMatrix();
