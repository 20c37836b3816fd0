// Element widths of linear symbols made by zint (an independent encoder), and
// edge lists drawn from them, for the cipher and decoder tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lintest {

// zint's module row (1 dark, 0 light) for a linear symbology: "zint -b type
// -d data --dump" prints the row as hex nibbles, padded to whole nibbles;
// `modules` is the symbol's true width. Empty when zint fails.
inline std::vector<int> ZintModules(int type, const std::string& data, size_t modules,
                                    const std::string& extra = "") {
    std::string command =
        "zint -b " + std::to_string(type) + " " + extra + " --dump -d '" + data + "' 2>/dev/null";
    std::vector<int> bits;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return bits;
    int c;
    bool firstLine = true;
    while ((c = fgetc(pipe)) != EOF) {
        if (c == '\n') firstLine = false;
        if (!firstLine) continue;
        int v = -1;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        if (v < 0) continue;
        for (int b = 3; b >= 0; --b) bits.push_back((v >> b) & 1);
    }
    if (pclose(pipe) != 0) return {};
    if (modules > 0) {
        if (bits.size() < modules) return {};
        bits.resize(modules);
    }
    while (!bits.empty() && bits.back() == 0) bits.pop_back();
    return bits;
}

// Runs of a module row: bars positive, spaces negative, starting with a bar.
inline std::vector<int32_t> RunWidths(const std::vector<int>& modules) {
    std::vector<int32_t> widths;
    size_t i = 0;
    while (i < modules.size() && modules[i] == 0) ++i;
    while (i < modules.size()) {
        size_t j = i;
        while (j < modules.size() && modules[j] == modules[i]) ++j;
        const int32_t run = static_cast<int32_t>(j - i);
        widths.push_back(modules[i] ? run : -run);
        i = j;
    }
    return widths;
}

// Edge positions in 1/256 pixel for widths drawn at `module` pixels a module
// from `origin` pixels on; every bar grows by `spread` modules (ink spread:
// each of its edges moves out by half of it) and spaces shrink to match.
inline std::vector<int32_t> EdgesOf(const std::vector<int32_t>& widths, double module,
                                    double origin = 20.0, double spread = 0.0) {
    std::vector<int32_t> edges;
    double x = origin;
    for (size_t i = 0; i < widths.size(); ++i) {
        const bool bar = widths[i] > 0;
        const double shift = (bar ? -0.5 : 0.5) * spread * module;
        edges.push_back(static_cast<int32_t>((x + shift) * 256.0 + 0.5));
        x += (bar ? widths[i] : -widths[i]) * module;
    }
    edges.push_back(static_cast<int32_t>((x + 0.5 * spread * module) * 256.0 + 0.5));
    return edges;
}

// Edge positions in 1/256 pixel of widths drawn from `origin` pixels on,
// element i `pixels(i)` pixels wide: for symbols whose module width changes
// along the symbol or whose single elements are drawn wrong.
template <typename ElementPixels>
std::vector<int32_t> EdgesDrawn(const std::vector<int32_t>& widths, double origin,
                                ElementPixels pixels) {
    std::vector<int32_t> edges;
    double x = origin;
    for (size_t i = 0; i < widths.size(); ++i) {
        edges.push_back(static_cast<int32_t>(x * 256));
        x += pixels(i);
    }
    edges.push_back(static_cast<int32_t>(x * 256));
    return edges;
}

// The same edge list read from the other end.
inline std::vector<int32_t> MirrorEdges(const std::vector<int32_t>& edges) {
    std::vector<int32_t> mirrored(edges.size());
    const int32_t end = edges.back();
    const int32_t shift = 37 * 256;  // any start offset
    for (size_t i = 0; i < edges.size(); ++i)
        mirrored[i] = shift + end - edges[edges.size() - 1 - i];
    return mirrored;
}

// How a symbol is drawn for a decoder test: `module` pixels a module, every
// bar grown by `spread` modules (ink spread; negative for thin bars).
struct Rendering {
    const char* what;
    double module;
    double spread;
};

// The renderings of the two-width codes (Codabar, 2 of 5).
inline const Rendering kTwoWidthRenderings[] = {
    {"clean 2 px", 2.0, 0.0},         {"1.4 px", 1.4, 0.0},
    {"bars 15% wider", 3.0, 0.15},    {"bars 35% wider", 3.0, 0.35},
    {"bars 25% thinner", 3.0, -0.25},
};

// Draws the widths at `module` pixels a module from `origin` on, bars grown
// by `spread`, and reads the edges forwards and mirrored: Orient must find
// each direction with a guard score above 4, and Decode must give `text`,
// the widths themselves and `characterCount` characters.
template <typename Decoder>
void ExpectReadsBothWays(Decoder& decoder, const std::vector<int32_t>& widths, double module,
                         double origin, double spread, const std::string& text,
                         int32_t characterCount, const std::string& label) {
    const std::vector<int32_t> forward = EdgesOf(widths, module, origin, spread);
    const std::vector<int32_t> backward = MirrorEdges(forward);
    for (int direction = 0; direction < 2; ++direction) {
        SCOPED_TRACE(label + (direction == 0 ? " forwards" : " backwards"));
        const std::vector<int32_t>& edges = direction == 0 ? forward : backward;
        const int32_t n = static_cast<int32_t>(edges.size());
        ASSERT_EQ(decoder.Orient(edges.data(), n), 0);
        EXPECT_EQ(decoder.reversed, direction);
        EXPECT_GT(decoder.guardScore, 4);
        std::vector<int32_t> out;
        std::string decoded;
        ASSERT_EQ(decoder.Decode(edges.data(), n, nullptr, nullptr, out, decoded), 0);
        EXPECT_EQ(decoded, text);
        EXPECT_EQ(out, widths);
        EXPECT_EQ(decoder.characterCount, characterCount);
    }
}

}  // namespace lintest
