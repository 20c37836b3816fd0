// Test pages for whole-page reading: zint-made EAN-13 and EAN-8 symbols
// rendered at chosen positions, angles and module sizes on a page with
// text-like clutter, at 200 or 300 dpi.
#pragma once

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "bcr_types.h"
#include "support/TestPages.h"

namespace bcrdet {

struct SymbolLayout {
    int zintType;          // 13 EAN (zint makes EAN-8 from 7 digits, EAN-13 from 12 or 13)
    const char* input;     // what zint encodes
    const char* data;      // the expected text, check digit included
    int symbology;         // expected BCR_SYM_*
    double cxMm, cyMm;     // centre on the page in millimetres
    double magnification;  // of the nominal 0.33 mm module
    double angleDeg;
};

struct PageLayout {
    const char* name;
    int dpi;
    double widthMm, heightMm;
    std::vector<SymbolLayout> symbols;
};

// Test names and failure messages show the page's name.
inline void PrintTo(const PageLayout& layout, std::ostream* os) { *os << layout.name; }

struct MadePage {
    bcrtest::Page page;
    std::vector<bcrtest::Quad> quads;  // one per symbol, in page pixels
};

inline double MmToPx(double mm, int dpi) { return mm * dpi / 25.4; }

inline MadePage MakePage(const PageLayout& layout, uint32_t seed = 11) {
    MadePage made;
    made.page = bcrtest::BlankPage(int(MmToPx(layout.widthMm, layout.dpi)),
                                   int(MmToPx(layout.heightMm, layout.dpi)), 235);
    for (const SymbolLayout& s : layout.symbols) {
        const std::string row = bcrtest::ZintLinear(s.zintType, s.input);
        bcrtest::Placement where;
        where.cx = MmToPx(s.cxMm, layout.dpi);
        where.cy = MmToPx(s.cyMm, layout.dpi);
        where.moduleSize = MmToPx(0.33 * s.magnification, layout.dpi);
        where.angleDeg = s.angleDeg;
        made.quads.push_back(bcrtest::DrawLinear(made.page, row, where.moduleSize * 65, where));
    }
    bcrtest::AddTextClutter(made.page, seed, made.quads, MmToPx(6, layout.dpi));
    bcrtest::Degrade(made.page, 0.6, 4, seed);
    return made;
}

// Centre of a record's corners.
inline bcrtest::Point RecordCentre(const bcrDecodedInfo& r) {
    bcrtest::Point c;
    for (const bcrPoint& p : r.corner) {
        c.x += p.x / 4.0;
        c.y += p.y / 4.0;
    }
    return c;
}

// The index of the symbol whose text and centre match the record, or -1.
inline int MatchSymbol(const PageLayout& layout, const MadePage& made, const bcrDecodedInfo& r,
                       double tolerancePx) {
    for (size_t i = 0; i < layout.symbols.size(); ++i) {
        const SymbolLayout& s = layout.symbols[i];
        if (r.symbology != s.symbology) continue;
        if (std::string(r.text, size_t(r.textLength)) != s.data) continue;
        const bcrtest::Point a = RecordCentre(r), b = made.quads[i].Centre();
        if (std::hypot(a.x - b.x, a.y - b.y) <= tolerancePx) return int(i);
    }
    return -1;
}

// Pages with one EAN-13 and one EAN-8 each, at both resolutions.
inline std::vector<PageLayout> TwoSymbolPages() {
    return {
        {"200dpi upright and turned",
         200,
         148,
         210,
         {{13, "5901234123457", "5901234123457", BCR_SYM_EAN13, 50, 50, 1.3, 0},
          {13, "9638507", "96385074", BCR_SYM_EAN8, 100, 160, 1.6, 30}}},
        {"200dpi steep angles",
         200,
         148,
         210,
         {{13, "4006381333931", "4006381333931", BCR_SYM_EAN13, 95, 60, 1.6, 100},
          {13, "5512345", "55123457", BCR_SYM_EAN8, 45, 150, 1.3, 215}}},
        {"300dpi upright and turned",
         300,
         148,
         210,
         {{13, "5901234123457", "5901234123457", BCR_SYM_EAN13, 70, 170, 1.0, 8},
          {13, "9638507", "96385074", BCR_SYM_EAN8, 40, 50, 1.4, 160}}},
        {"300dpi large and small",
         300,
         148,
         210,
         {{13, "4006381333931", "4006381333931", BCR_SYM_EAN13, 80, 60, 2.0, 300},
          {13, "5512345", "55123457", BCR_SYM_EAN8, 110, 170, 1.0, 75}}},
    };
}

}  // namespace bcrdet
