// Data Matrix symbols made by dmtxwrite, the second independent encoder of
// the Data Matrix tests.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TestPages.h"

namespace bcrtest {

// A dmtxwrite symbol (encodation `scheme`, size such as "8x18" or empty for
// the smallest square) from its text preview: "XX" a dark module, "  " a light
// one, after a left margin.
inline ModuleMatrix DmtxwriteModules(const std::string& data, const std::string& scheme,
                                     const std::string& size = "") {
    char path[] = "/tmp/dm200_input_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    FILE* f = fdopen(fd, "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    std::vector<std::string> argv = {"dmtxwrite", "-e", scheme, "-p", "-o", "/dev/null"};
    if (!size.empty()) {
        argv.push_back("-s");
        argv.push_back(size);
    }
    argv.push_back(path);
    bool ok = false;
    const std::string out = bcrtest::RunProgram(argv, &ok);
    std::remove(path);
    if (!ok) return {};
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        if (line.find('X') != std::string::npos) lines.push_back(line);
        start = end + 1;
    }
    if (lines.empty()) return {};
    // The bottom row is solid: it gives the margin and the width.
    const std::string& bottom = lines.back();
    const size_t left = bottom.find('X');
    const size_t columns = (bottom.find_last_of('X') + 1 - left) / 2;
    ModuleMatrix m;
    for (std::string line : lines) {
        line.resize(left + 2 * columns, ' ');
        std::string row;
        for (size_t c = 0; c < columns; ++c) row.push_back(line[left + 2 * c] == 'X' ? '1' : '0');
        m.push_back(row);
    }
    return m;
}

}  // namespace bcrtest
