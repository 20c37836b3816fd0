// Pages holding one rendered linear symbol, decoded through the exported
// region mode of bcrDecodeSymbols.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bcr_types.h"
#include "decoder/detect/ImagePyramid.h"
#include "parvel.h"
#include "support/TestPages.h"

namespace regiontest {

constexpr double kPi = 3.14159265358979323846;

struct Rendered {
    bcrtest::Page page;
    bcrtest::Quad quad;  // symbol corners, corner 0 at the reading start
};

// Renders a module row at the page centre with mild blur and noise.
inline Rendered RenderLinear(const std::string& row, double module, double angleDeg,
                             bool mirrored = false, uint32_t seed = 1, double barHeight = 0) {
    Rendered r;
    const double w = row.size() * module;
    const double h = barHeight > 0 ? barHeight : std::max(50.0, 22 * module);
    const int side = int(std::hypot(w, h)) + 120;
    r.page = bcrtest::BlankPage(side + 37, side + 11);
    bcrtest::Placement where;
    where.cx = r.page.width / 2.0 + 0.3;
    where.cy = r.page.height / 2.0 - 0.2;
    where.moduleSize = module;
    where.angleDeg = angleDeg;
    where.mirrorVertical = mirrored;
    r.quad = bcrtest::DrawLinear(r.page, row, h, where);
    bcrtest::Degrade(r.page, 0.6, 3.0, seed);
    return r;
}

// The axis-aligned box around a quadrilateral, `pad` pixels larger.
inline bcrDetectedInfo BoxAround(const bcrtest::Quad& q, double pad, int level) {
    double x0 = q.p[0].x, x1 = x0, y0 = q.p[0].y, y1 = y0;
    for (const auto& p : q.p) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    const int32_t l = int32_t(x0 - pad), r = int32_t(x1 + pad), t = int32_t(y0 - pad),
                  b = int32_t(y1 + pad);
    bcrDetectedInfo d{{{l, t}, {r, t}, {r, b}, {l, b}}, 'L', level};
    return d;
}

// A detection-like region around a quadrilateral: each corner moved `pad`
// pixels outwards along both sides, corner 0 then the one of the two ends of
// the long top side that lies further left on the page (so a symbol upside
// down on the page is handed over backwards). `shift` 0 or 2 chooses the
// symbol's corner 0 or 2 as the region's corner 0 instead.
inline bcrDetectedInfo RegionAround(const bcrtest::Quad& q, double pad, int level, char kind = 'L',
                                    int shift = -1) {
    bcrtest::Point p[4];
    for (int i = 0; i < 4; ++i) {
        const auto& c = q.p[i];
        const auto& next = q.p[(i + 1) % 4];
        const auto& prev = q.p[(i + 3) % 4];
        double ax = c.x - next.x, ay = c.y - next.y, bx = c.x - prev.x, by = c.y - prev.y;
        const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
        p[i] = {c.x + pad * (ax / la + bx / lb), c.y + pad * (ay / la + by / lb)};
    }
    if (shift < 0) shift = p[2].x + p[3].x < p[0].x + p[1].x - 1e-6 ? 2 : 0;
    bcrDetectedInfo r{};
    for (int i = 0; i < 4; ++i) {
        r.corner[i].x = int32_t(std::lround(p[(i + shift) % 4].x));
        r.corner[i].y = int32_t(std::lround(p[(i + shift) % 4].y));
    }
    r.kind = kind;
    r.level = level;
    return r;
}

struct Decoded {
    int32_t status = 99;
    std::vector<bcrDecodedInfo> records;  // texts moved to `texts`
    std::vector<std::string> texts;
};

// Region mode of bcrDecodeSymbols with a pyramid built for the page.
inline Decoded DecodeRegion(const bcrtest::Page& page, const bcrDetectedInfo& region,
                            const std::vector<int32_t>& codes, uint32_t options = 0) {
    Decoded d;
    bcrCImagePyramid pyramid;
    if (pyramid.Build(page.pixels.data(), page.width, page.height, page.width, 0, 0, 0, 0) != 0)
        return d;
    bcrDecodedInfo* list = nullptr;
    int32_t count = -1;
    d.status =
        bcrDecodeSymbols(page.pixels.data(), page.width, page.height, page.width, codes.data(),
                         int32_t(codes.size()), region, options, &list, &count, &pyramid);
    for (int32_t i = 0; i < count; ++i) {
        bcrDecodedInfo copy = list[i];
        copy.text = nullptr;
        d.records.push_back(copy);
        d.texts.push_back(std::string(list[i].text, size_t(list[i].textLength)));
    }
    bcrDeleteDecodedInfoList(list, count);
    return d;
}

}  // namespace regiontest
