// Test support: symbols made by independent encoders (zint, qrencode) and
// rendered into grey page images at a chosen module size, angle, position and
// polarity, with blur, noise and text-like clutter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bcrtest {

// Rows of modules, top row first; '1' = dark, '0' = light, no quiet zone.
using ModuleMatrix = std::vector<std::string>;

// Runs a program (no shell) and returns its standard output; `ok` false when
// it could not run or exited non-zero.
std::string RunProgram(const std::vector<std::string>& argv, bool* ok = nullptr);

// zint symbol: `type` is zint's barcode number (13 EAN, 20 Code 128, 8 Code 39,
// 18 Codabar, 3 ITF, 7 Industrial 2 of 5, 55 PDF417, 71 Data Matrix,
// 58 QR, 97 Micro QR); extra arguments are passed as they are. Empty on failure.
ModuleMatrix ZintModules(int type, const std::string& data,
                         const std::vector<std::string>& extraArgs = {});
// The single module row of a linear zint symbol ("" on failure).
std::string ZintLinear(int type, const std::string& data,
                       const std::vector<std::string>& extraArgs = {});
// qrencode symbol (Model 2, or Micro QR with "-M"); extra arguments such as
// {"-v", "7", "-l", "H"}. Empty on failure.
ModuleMatrix QrencodeModules(const std::string& data,
                             const std::vector<std::string>& extraArgs = {});

// Element widths in modules (bar first) of a linear module row.
std::vector<int> RunLengths(const std::string& row);

struct Point {
    double x = 0, y = 0;
};

// Corners of a rendered symbol (without quiet zone) in page pixels, where
// pixel (i, j) covers [i, i+1) x [j, j+1): top-left, top-right,
// bottom-right, bottom-left of the symbol in its own upright frame (corner 0
// to corner 1 is the reading direction).
struct Quad {
    Point p[4];
    Point Centre() const;
};

struct Page {
    int width = 0, height = 0;  // stride = width
    std::vector<uint8_t> pixels;
    uint8_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
    uint8_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

Page BlankPage(int width, int height, uint8_t paper = 235);

struct Placement {
    double cx = 0, cy = 0;    // centre of the symbol on the page
    double moduleSize = 3;    // module width in pixels
    double moduleHeight = 0;  // module height in pixels (0: same as width)
    double angleDeg = 0;      // counter-clockwise on the page, 0 = upright
    uint8_t ink = 25, paper = 235;
    bool lightOnDark = false;     // dark quiet zone, light modules
    int quietZone = 0;            // modules of quiet zone painted around (in paper,
                                  // or in ink when lightOnDark)
    bool mirrorVertical = false;  // printed mirrored top to bottom
};

// Draws the modules with 4 x 4 supersampled coverage and returns the corners.
Quad DrawModules(Page& page, const ModuleMatrix& modules, const Placement& where);
// Draws a linear symbol: its one module row stretched to `barHeightPx`.
Quad DrawLinear(Page& page, const std::string& row, double barHeightPx, Placement where);

// Gaussian blur (sigma in pixels, 0 for none) then Gaussian noise (sigma in grey
// levels), deterministic for a seed.
void Degrade(Page& page, double blurSigma, double noiseSigma, uint32_t seed);

// Lines of text-like strokes and a few rules, keeping clear of the given
// quadrilaterals enlarged by `margin` pixels.
void AddTextClutter(Page& page, uint32_t seed, const std::vector<Quad>& keepOut, double margin,
                    uint8_t ink = 30);

// Writes a binary PGM (for looking at a failing case).
bool WritePgm(const Page& page, const std::string& path);

// Largest distance between corresponding corners.
double MaxCornerDistance(const Quad& a, const Quad& b);

}  // namespace bcrtest
