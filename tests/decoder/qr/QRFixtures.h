// QR Code module matrices made by zint and qrencode (data/qr_model2.txt, see
// make_fixtures.py), and grid helpers for the cipher tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/datamatrix/ModuleGrid.h"

// One symbol record from the fixture file. Keys missing from the file leave these defaults in
// place.
struct QRFixture {
    std::string name;
    std::string text;  // expected bytes
    char level = 'L';
    int32_t appendIndex = 0;  // 0: no structured append
    int32_t appendCount = 0;
    int32_t appendParity = 0;
    int32_t fnc1 = 0;
    std::vector<std::string> rows;  // '1' dark
};

// The BCR_SOURCE_DIR environment variable, when set, takes precedence over the BCR_QR_SOURCE_DIR
// value fixed at build time.
inline std::string FixturePath(const std::string& file) {
    const char* root = std::getenv("BCR_SOURCE_DIR");
    std::string base = root ? root : BCR_QR_SOURCE_DIR;
    return base + "/tests/decoder/qr/data/" + file;
}

// Reads a line-based format. "symbol" starts a new record and "end" stores it. Keyword lines set
// fields, and any other first word is taken as a row of modules. If the file cannot be opened,
// getline fails at once and the result is empty.
inline std::vector<QRFixture> LoadQRFixtures() {
    std::vector<QRFixture> out;
    std::ifstream in(FixturePath("qr_model2.txt"));
    std::string line;
    QRFixture cur;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        if (key == "symbol") {
            cur = QRFixture();
            ls >> cur.name;
        } else if (key == "text") {
            std::string hex;
            ls >> hex;
            // Hex digits are read in pairs, so "4142" gives "AB". A trailing odd digit is ignored,
            // and std::stoi throws on input that is not hex.
            for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                cur.text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            }
        } else if (key == "level") {
            ls >> cur.level;
        } else if (key == "append") {
            ls >> cur.appendIndex >> cur.appendCount >> cur.appendParity;
        } else if (key == "fnc1") {
            ls >> cur.fnc1;
        } else if (key == "end") {
            out.push_back(cur);
        } else {
            // Only the first whitespace-separated word of the line becomes the row.
            cur.rows.push_back(key);
        }
    }
    return out;
}

// The pointer refers into `all` and stays valid only while that vector is unchanged. Returns
// nullptr when no record has the name.
inline const QRFixture* FindFixture(const std::vector<QRFixture>& all, const std::string& name) {
    for (const QRFixture& f : all) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

// Dark modules +magnitude, light -magnitude.
inline void GridFromRows(const std::vector<std::string>& rows, ModuleGrid& grid,
                         int32_t magnitude = 60) {
    const int32_t h = static_cast<int32_t>(rows.size());
    // The width comes from the first row. No rows gives a 0 by 0 grid.
    const int32_t w = h ? static_cast<int32_t>(rows[0].size()) : 0;
    grid.SetSize(w, h);
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) grid.At(r, c) = rows[r][c] == '1' ? magnitude : -magnitude;
    }
}

// Turns by quarter turns counter-clockwise (t = 1), computed independently of
// the library: the module at (r, c) of the result is the one at (c, n-1-r).
inline std::vector<std::string> TurnRows(const std::vector<std::string>& rows, int32_t t) {
    // The side n is taken from the row count. A t of 0 or less returns an unchanged copy.
    std::vector<std::string> cur = rows;
    for (int32_t k = 0; k < t; ++k) {
        const size_t n = cur.size();
        std::vector<std::string> next(n, std::string(n, '0'));
        for (size_t r = 0; r < n; ++r) {
            // For n = 3, result (0, 0) takes cur[0][2], so the top-right module moves to the
            // top-left.
            for (size_t c = 0; c < n; ++c) next[r][c] = cur[c][n - 1 - r];
        }
        cur = next;
    }
    return cur;
}
