/*
 * Builds synthetic test pages: RunProgram runs an external encoder (zint or qrencode) and captures
 * its output, ZintModules and QrencodeModules parse that text into ModuleMatrix rows, and
 * DrawModules renders a matrix onto a grey Page with 4 x 4 supersampled coverage. DrawModules adds
 * the quiet zone, passes the cells to DrawCells, then computes the returned corners from the same
 * rotation vectors, so the Quad matches the drawn pixels. Degrade (blur, then noise) and
 * AddTextClutter draw their randomness from an mt19937 seeded by the caller, so a given seed gives
 * the same page. AddTextClutter skips every pixel inside the keep-out quads widened by the margin.
 */
#include "support/TestPages.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

// Passed to posix_spawnp so the child inherits this process's environment.
extern char** environ;

namespace bcrtest {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Returns -1 for any non-hex character so the dump parser can skip spaces and other separators.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}  // namespace

// The child's stdout is the pipe's write end, its copy of the read end is closed and its stderr
// goes to /dev/null. All output is read to EOF before waitpid, so a child writing more than the
// pipe holds cannot block forever.
std::string RunProgram(const std::vector<std::string>& argv, bool* ok) {
    if (ok) *ok = false;
    if (argv.empty()) return {};
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end; otherwise read never sees EOF and the loop below hangs.
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    }
    close(fds[0]);
    // Spawn failed, so there is no child to wait for; `ok` stays false.
    if (rc != 0) return {};
    int status = 0;
    waitpid(pid, &status, 0);
    if (ok) *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

ModuleMatrix ZintModules(int type, const std::string& data,
                         const std::vector<std::string>& extraArgs) {
    // --dump prints the modules as hex rows. The data goes last so extraArgs cannot end up after
    // it.
    std::vector<std::string> argv{"zint", "-b", std::to_string(type), "--dump", "--notext"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    argv.push_back("-d");
    argv.push_back(data);
    bool ok = false;
    const std::string out = RunProgram(argv, &ok);
    if (!ok) return {};
    // Rows of hex bytes, most significant bit first; the symbol's width is the
    // last dark module of any row plus one (every symbol has a dark module in
    // its last column).
    ModuleMatrix rows;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::string bits;
        for (char c : line) {
            const int v = HexValue(c);
            if (v < 0) continue;
            // Each hex digit gives four modules, most significant bit first: 'A' becomes "1010".
            for (int b = 3; b >= 0; --b) bits.push_back((v >> b) & 1 ? '1' : '0');
        }
        if (!bits.empty()) rows.push_back(bits);
    }
    // Dump rows are padded out to whole bytes. A row "FE" is 11111110, its last '1' is at index 6,
    // so the width is 7 and the trailing '0' is padding.
    size_t width = 0;
    for (const auto& r : rows) {
        const size_t last = r.find_last_of('1');
        if (last != std::string::npos) width = std::max(width, last + 1);
    }
    if (width == 0) return {};
    // Pads shorter rows and cuts the byte padding off longer ones, so every row has exactly
    // `width` modules.
    for (auto& r : rows) r.resize(width, '0');
    return rows;
}

std::string ZintLinear(int type, const std::string& data,
                       const std::vector<std::string>& extraArgs) {
    const ModuleMatrix m = ZintModules(type, data, extraArgs);
    // Any symbol with more than one row, such as a stacked or matrix one, also gives "".
    return m.size() == 1 ? m[0] : std::string();
}

ModuleMatrix QrencodeModules(const std::string& data, const std::vector<std::string>& extraArgs) {
    // ASCII output draws each module as two characters ('#' for dark); -m 0 removes the margin,
    // and "--" stops data that begins with '-' from being read as an option.
    std::vector<std::string> argv{"qrencode", "-t", "ASCII", "-m", "0", "-o", "-"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    argv.push_back("--");
    argv.push_back(data);
    bool ok = false;
    const std::string out = RunProgram(argv, &ok);
    if (!ok) return {};
    ModuleMatrix rows;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::string bits;
        // Takes every other character, one per module: "##  ##" becomes "101".
        for (size_t i = 0; i < line.size(); i += 2) bits.push_back(line[i] == '#' ? '1' : '0');
        rows.push_back(bits);
    }
    const size_t n = rows.size();
    // The symbol is square, so each row is padded or cut to the row count.
    for (auto& r : rows) r.resize(n, '0');
    return rows;
}

// Counts runs of equal characters: "1101" gives {2, 1, 1}, and an empty row gives an empty vector.
// The first count belongs to whatever row[0] holds.
std::vector<int> RunLengths(const std::string& row) {
    std::vector<int> widths;
    for (size_t i = 0; i < row.size();) {
        size_t j = i;
        while (j < row.size() && row[j] == row[i]) ++j;
        widths.push_back(int(j - i));
        i = j;
    }
    return widths;
}

Point Quad::Centre() const {
    return {(p[0].x + p[1].x + p[2].x + p[3].x) / 4, (p[0].y + p[1].y + p[2].y + p[3].y) / 4};
}

Page BlankPage(int width, int height, uint8_t paper) {
    Page page;
    page.width = width;
    page.height = height;
    // size_t arithmetic keeps width * height from overflowing int.
    page.pixels.assign(size_t(width) * height, paper);
    return page;
}

namespace {

// Draws a grid of cells (value 1 dark, 0 light, -1 transparent) with cell size
// (mw, mh), the grid's centre at (cx, cy), rotated counter-clockwise on the
// page by `angle`; coverage from 4 x 4 samples per pixel.
void DrawCells(Page& page, const std::vector<std::vector<int>>& cells, double mw, double mh,
               double cx, double cy, double angle, uint8_t dark, uint8_t light) {
    if (cells.empty() || cells[0].empty()) return;
    // Every row is assumed to be as wide as row 0.
    const int rows = int(cells.size()), cols = int(cells[0].size());
    const double w = cols * mw, h = rows * mh;
    // Reading direction and downward direction of the symbol on the page.
    const double ex = std::cos(angle), ey = -std::sin(angle);
    const double dx = std::sin(angle), dy = std::cos(angle);
    // Half the diagonal plus two pixels bounds the rotated grid at any angle; the scan box is then
    // clipped to the page.
    const double r = 0.5 * std::hypot(w, h) + 2;
    const int x0 = std::max(0, int(std::floor(cx - r))), x1 = std::min(page.width - 1, int(cx + r));
    const int y0 = std::max(0, int(std::floor(cy - r))),
              y1 = std::min(page.height - 1, int(cy + r));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            int covered = 0, darkCount = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    // Sample centres sit at 1/8, 3/8, 5/8 and 7/8 of the pixel, taken relative to
                    // the grid centre.
                    const double px = x + (sx + 0.5) / 4 - cx, py = y + (sy + 0.5) / 4 - cy;
                    // Projects onto the symbol's axes and shifts so that (u, v) = (0, 0) is the
                    // grid's top-left corner.
                    const double u = px * ex + py * ey + w / 2, v = px * dx + py * dy + h / 2;
                    if (u < 0 || v < 0 || u >= w || v >= h) continue;
                    // The min keeps an index in range when rounding puts u just below w.
                    const int c = std::min(cols - 1, int(u / mw)),
                              rr = std::min(rows - 1, int(v / mh));
                    const int value = cells[rr][c];
                    if (value < 0) continue;
                    ++covered;
                    darkCount += value;
                }
            }
            if (covered == 0) continue;
            const double old = page.at(x, y);
            const double mix =
                (darkCount * double(dark) + (covered - darkCount) * double(light)) / covered;
            // Uncovered samples keep the old value. With 8 of 16 samples covered and all dark (25)
            // over paper 230: (230*8 + 25*8)/16 = 127.5, rounded to 128.
            const double v = (old * (16 - covered) + mix * covered) / 16;
            page.at(x, y) = uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
        }
    }
}

}  // namespace

Quad DrawModules(Page& page, const ModuleMatrix& modules, const Placement& where) {
    Quad q;
    if (modules.empty()) return q;
    const int rows = int(modules.size()), cols = int(modules[0].size());
    const int qz = std::max(0, where.quietZone);
    const double mw = where.moduleSize;
    const double mh = where.moduleHeight > 0 ? where.moduleHeight : where.moduleSize;
    // For light-on-dark, dark modules take the paper value and light ones the ink value.
    const uint8_t dark = where.lightOnDark ? where.paper : where.ink;
    const uint8_t light = where.lightOnDark ? where.ink : where.paper;
    // Cells start at 0, so the quiet zone is painted in the light value (ink when lightOnDark).
    std::vector<std::vector<int>> cells(size_t(rows + 2 * qz),
                                        std::vector<int>(size_t(cols + 2 * qz), 0));
    for (int r = 0; r < rows; ++r) {
        // Mirroring only changes which row goes where; the returned corners are the same.
        const std::string& row = modules[where.mirrorVertical ? rows - 1 - r : r];
        for (int c = 0; c < cols; ++c)
            cells[size_t(r + qz)][size_t(c + qz)] = c < int(row.size()) && row[size_t(c)] == '1';
    }
    const double a = where.angleDeg * kPi / 180;
    DrawCells(page, cells, mw, mh, where.cx, where.cy, a, dark, light);
    // w and h leave out the quiet zone. Because the zone is symmetric, the grid centre is still
    // (cx, cy) and the quad bounds the symbol alone.
    const double w = cols * mw, h = rows * mh;
    const double ex = std::cos(a), ey = -std::sin(a), dx = std::sin(a), dy = std::cos(a);
    // Corners in the symbol frame: top-left, top-right, bottom-right, bottom-left. At angle 0,
    // corner 0 is (cx - w/2, cy - h/2).
    const double us[4] = {-w / 2, w / 2, w / 2, -w / 2}, vs[4] = {-h / 2, -h / 2, h / 2, h / 2};
    for (int i = 0; i < 4; ++i)
        q.p[i] = {where.cx + us[i] * ex + vs[i] * dx, where.cy + us[i] * ey + vs[i] * dy};
    return q;
}

// `where` is taken by value, so these changes never reach the caller.
Quad DrawLinear(Page& page, const std::string& row, double barHeightPx, Placement where) {
    where.moduleHeight = barHeightPx;
    where.quietZone = 0;
    return DrawModules(page, ModuleMatrix{row}, where);
}

void Degrade(Page& page, double blurSigma, double noiseSigma, uint32_t seed) {
    const int w = page.width, h = page.height;
    // Sigmas of 0.05 or less mean no blur.
    if (blurSigma > 0.05) {
        // Three sigma, at least 1: sigma 1.2 gives ceil(3.6) = 4, so a 9-tap kernel.
        const int radius = std::max(1, int(std::ceil(3 * blurSigma)));
        std::vector<double> k(size_t(2 * radius + 1));
        double sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += k[size_t(i + radius)] = std::exp(-i * i / (2 * blurSigma * blurSigma));
        // Normalised, so a flat area keeps its grey level.
        for (auto& v : k) v /= sum;
        // Separable, with clamped borders; float rows keep a whole page fast.
        std::vector<float> kf(k.begin(), k.end());
        std::vector<float> tmp(size_t(w) * h);
        std::vector<float> line(size_t(w + 2 * radius));
        for (int y = 0; y < h; ++y) {
            const uint8_t* src = &page.pixels[size_t(y) * w];
            // Edge pixels are repeated radius times on each side, so the kernel never reads past
            // the row.
            for (int i = 0; i < w + 2 * radius; ++i)
                line[size_t(i)] = src[std::clamp(i - radius, 0, w - 1)];
            float* dst = &tmp[size_t(y) * w];
            for (int x = 0; x < w; ++x) {
                float s = 0;
                for (int i = 0; i <= 2 * radius; ++i) s += kf[size_t(i)] * line[size_t(x + i)];
                dst[x] = s;
            }
        }
        std::vector<float> acc(static_cast<size_t>(w));
        for (int y = 0; y < h; ++y) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            for (int i = -radius; i <= radius; ++i) {
                const float* src = &tmp[size_t(std::clamp(y + i, 0, h - 1)) * w];
                const float kv = kf[size_t(i + radius)];
                for (int x = 0; x < w; ++x) acc[size_t(x)] += kv * src[x];
            }
            uint8_t* dst = &page.pixels[size_t(y) * w];
            for (int x = 0; x < w; ++x)
                dst[x] = uint8_t(std::clamp(acc[size_t(x)] + 0.5f, 0.0f, 255.0f));
        }
    }
    if (noiseSigma > 0) {
        // Noise comes after the blur, so it stays sharp.
        std::mt19937 rng(seed);
        std::normal_distribution<double> noise(0, noiseSigma);
        for (auto& p : page.pixels)
            p = uint8_t(std::lround(std::clamp(p + noise(rng), 0.0, 255.0)));
    }
}

namespace {
// A point passes when its signed distance to each side line is no less than -margin. A zero-length
// side rejects every point.
bool InsideEnlarged(const Quad& q, double margin, double x, double y) {
    // Inside test against the quadrilateral's sides moved outwards by margin.
    for (int i = 0; i < 4; ++i) {
        const Point a = q.p[i], b = q.p[(i + 1) % 4];
        const double lx = b.x - a.x, ly = b.y - a.y, len = std::hypot(lx, ly);
        if (len == 0) return false;
        // Clockwise corners on the screen: inside lies to the right of each side.
        const double cross = (lx * (y - a.y) - ly * (x - a.x)) / len;
        if (cross < -margin) return false;
    }
    return true;
}
}  // namespace

void AddTextClutter(Page& page, uint32_t seed, const std::vector<Quad>& keepOut, double margin,
                    uint8_t ink) {
    std::mt19937 rng(seed);
    // At least 12 pixels; a glyph fills 60% of the line height.
    const int lineHeight = std::max(12, page.height / 120);
    const int glyphH = lineHeight * 6 / 10;
    auto blocked = [&](int x, int y) {
        for (const auto& q : keepOut)
            if (InsideEnlarged(q, margin, x, y)) return true;
        return false;
    };
    std::uniform_int_distribution<int> wordLen(2, 9), gap(4, 10), stroke(1, 2);
    std::uniform_int_distribution<int> skipLine(0, 5);
    // Leaves about three line heights clear at the top and two at the bottom.
    for (int y = lineHeight * 3; y + lineHeight < page.height - lineHeight * 2; y += lineHeight) {
        // One in six lines, on average, is left empty.
        if (skipLine(rng) == 0) continue;
        int x = page.width / 12;
        const int xEnd = page.width - page.width / 12;
        while (x < xEnd) {
            const int n = wordLen(rng);
            for (int c = 0; c < n && x < xEnd; ++c) {
                const int cw = glyphH / 2 + stroke(rng);
                // A glyph: a vertical stroke, a horizontal stroke, sometimes a bowl.
                const int kind = int(rng() % 4);
                for (int yy = y; yy < y + glyphH; ++yy)
                    for (int xx = x; xx < x + cw; ++xx) {
                        // Checked per pixel, so a glyph is cut off exactly where it reaches a
                        // keep-out area.
                        if (xx >= page.width || yy >= page.height || blocked(xx, yy)) continue;
                        const bool vertical = xx - x < 2;
                        const bool top = kind == 1 && yy - y < 2;
                        const bool bottom = kind == 2 && y + glyphH - 1 - yy < 2;
                        const bool right = kind == 3 && x + cw - 1 - xx < 2;
                        if (vertical || top || bottom || right) page.at(xx, yy) = ink;
                    }
                x += cw + 2;
            }
            x += gap(rng) + glyphH / 2;
        }
    }
}

bool WritePgm(const Page& page, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // Binary greyscale PGM header with maxval 255, then the raw rows.
    std::fprintf(f, "P5\n%d %d\n255\n", page.width, page.height);
    const bool ok = std::fwrite(page.pixels.data(), 1, page.pixels.size(), f) == page.pixels.size();
    // fclose runs even after a short write; the result is true only if both the write and the
    // close succeeded.
    return std::fclose(f) == 0 && ok;
}

// Compares corners by index, so both quads must list corners in the same order; the same square
// with its labels shifted by one corner gives a large distance.
double MaxCornerDistance(const Quad& a, const Quad& b) {
    double d = 0;
    for (int i = 0; i < 4; ++i)
        d = std::max(d, std::hypot(a.p[i].x - b.p[i].x, a.p[i].y - b.p[i].y));
    return d;
}

}  // namespace bcrtest
