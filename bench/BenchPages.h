// Pages shared by the benchmarks (drawn with the test support of tests/support).
#pragma once

#include "support/TestPages.h"

namespace bcrbench {

constexpr int kA4Width = 2480, kA4Height = 3508;  // A4 at 300 dpi

// A blank A4 page at 300 dpi: paper at 235 with a little noise, no symbol.
inline const bcrtest::Page& EmptyA4() {
    static const bcrtest::Page page = [] {
        bcrtest::Page p = bcrtest::BlankPage(kA4Width, kA4Height, 235);
        bcrtest::Degrade(p, 0, 3, 22);
        return p;
    }();
    return page;
}

}  // namespace bcrbench
