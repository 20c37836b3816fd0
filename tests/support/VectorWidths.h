// Runs a check with the 256-bit row loops allowed (where the processor has
// them) and with the 128-bit ones alone: both must give the same results.
#pragma once

#include <gtest/gtest.h>

#include "decoder/detect/WideVectors.h"

namespace bcrtest {

template <typename Check>
void ForEachVectorWidth(Check check) {
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "256-bit loops allowed" : "128-bit loops");
        bcrWideVectorsAllowed() = wide;
        check();
        bcrWideVectorsAllowed() = true;
    }
}

}  // namespace bcrtest
