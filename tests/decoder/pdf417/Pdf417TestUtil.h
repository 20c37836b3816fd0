// Helpers of the PDF417 tests: zint symbols as element-width rows and as
// codeword matrices.
#pragma once

#include <string>
#include <vector>

#include "decoder/pdf417/CipherPDF417.h"
#include "support/TestPages.h"

namespace pdftest {

// Signed element widths (bars positive) of every module row of a zint PDF417
// symbol; empty when zint failed.
inline std::vector<std::vector<int32_t>> ZintRows(const std::string& data,
                                                  const std::vector<std::string>& args) {
    std::vector<std::vector<int32_t>> rows;
    const bcrtest::ModuleMatrix m = bcrtest::ZintModules(55, data, args);
    for (const std::string& line : m) {
        std::vector<int32_t> row;
        const std::vector<int> runs = bcrtest::RunLengths(line);
        for (size_t i = 0; i < runs.size(); ++i) row.push_back(i % 2 ? -runs[i] : runs[i]);
        // zint leaves the last space of the stop pattern's final bar implied.
        rows.push_back(row);
    }
    return rows;
}

// The codeword matrix (indicators included) of element-width rows read
// through the cluster tables; 929 where a pattern is not a codeword.
inline bcrCCodewordMatrix ToMatrix(const std::vector<std::vector<int32_t>>& rows) {
    bcrCCodewordMatrix m;
    if (rows.empty()) return m;
    const int32_t c = int32_t(rows[0].size()) / 8 - 2;
    m.Resize(int32_t(rows.size()), c);
    for (size_t i = 0; i < rows.size(); ++i)
        for (int32_t j = 0; j < c; ++j) {
            uint32_t packed = 0;
            for (int32_t e = 0; e < 8; ++e)
                packed = (packed << 4) | uint32_t(std::abs(rows[i][8 + 8 * j + e]) & 15);
            const int32_t v = bcrPdf417LookupWidths(3 * int32_t(i % 3), packed);
            m.At(int32_t(i), j) = v < 0 ? BCR_PDF417_UNREAD : v;
        }
    return m;
}

inline std::string Text(const std::vector<uint8_t>& t) { return std::string(t.begin(), t.end()); }

}  // namespace pdftest
