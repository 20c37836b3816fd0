// Peak memory of one whole-page read, by content. Each read runs in a child
// process that builds (or loads and tiles) its page, resets the peak resident
// size, reads once and reports how far the peak rose above what it held
// before the read (the page itself, which is the caller's, not counted).
// Figures are in MB and in grey page sizes (width x height bytes).
//
// Usage: bench_read_memory [SIDE [NAME=IMAGE ...] [only=NAME] [codes=dm|qr|all]]
//   SIDE   page side in pixels (default 8000; the page is SIDE x SIDE)
//   IMAGE  a page image (read through Leptonica), tiled over the page, listed
//          as NAME (for example a text page written by bench_empty_page with
//          BCR_BENCH_WRITE_PAGES, or a corpus page)
//   only=, codes=  one content, one set of codes
// Built-in contents: uniform grey noise, and binary noise in cells of 3 x 3
// pixels. Each content is read with Data Matrix asked, with QR asked and with
// all ten symbologies, through the detector library's bcrReadSymbols and the
// decoder library's whole-image read.
#include <leptonica/allheaders.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "fennick.h"
#include "parvel.h"

namespace {

struct Content {
    std::string name;
    std::string file;  // empty for a built-in content
};

struct Codes {
    const char* name;
    std::vector<int32_t> codes;
};

// Kilobytes of a "Vm..." line of /proc/self/status.
long StatusKb(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kb = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0) kb = std::atol(line + length + 1);
    std::fclose(status);
    return kb;
}

// The peak resident size starts again from the present one.
bool ResetPeak() {
    FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (!refs) return false;
    const bool written = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && written;
}

std::vector<uint8_t> GreyNoise(int side) {
    std::vector<uint8_t> page(size_t(side) * side);
    std::mt19937 random(1);
    for (uint8_t& pixel : page) pixel = static_cast<uint8_t>(random() >> 24);
    return page;
}

std::vector<uint8_t> CellNoise(int side, int cell) {
    std::vector<uint8_t> page(size_t(side) * side);
    std::mt19937 random(2);
    const int cells = (side + cell - 1) / cell;
    std::vector<uint8_t> cellRow(static_cast<size_t>(cells));
    for (int y = 0; y < side; ++y) {
        if (y % cell == 0)
            for (uint8_t& value : cellRow) value = (random() & 1u) ? 20 : 235;
        for (int x = 0; x < side; ++x) page[size_t(y) * side + x] = cellRow[size_t(x / cell)];
    }
    return page;
}

// An image file's grey pixels repeated over the page; empty when unreadable.
std::vector<uint8_t> TiledImage(const std::string& file, int side) {
    PIX* read = pixRead(file.c_str());
    if (!read) return {};
    PIX* grey = pixConvertTo8(read, 0);
    pixDestroy(&read);
    if (!grey) return {};
    const int width = pixGetWidth(grey), height = pixGetHeight(grey);
    std::vector<uint8_t> page(size_t(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            l_uint32 value = 0;
            pixGetPixel(grey, x % width, y % height, &value);
            page[size_t(y) * side + x] = static_cast<uint8_t>(value);
        }
    pixDestroy(&grey);
    return page;
}

std::vector<uint8_t> PageOf(const Content& content, int side) {
    if (!content.file.empty()) return TiledImage(content.file, side);
    if (content.name == "noise") return GreyNoise(side);
    return CellNoise(side, 3);
}

double Seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// One read in this process; its status.
int32_t ReadPage(const std::vector<uint8_t>& page, int side, const std::vector<int32_t>& codes,
                 bool detector) {
    const int32_t count = static_cast<int32_t>(codes.size());
    bcrDecodedInfo* list = nullptr;
    int32_t found = 0;
    int32_t status;
    if (detector) {
        status = bcrReadSymbols(page.data(), side, side, side, codes.data(), count, 1, 0, 0, 0, 0,
                                &list, &found);
        bcrDeleteSymbolList(list, found);
    } else {
        bcrDetectedInfo whole{};
        whole.kind = 'L';
        status = bcrDecodeSymbols(page.data(), side, side, side, codes.data(), count, whole, 1,
                                  &list, &found, nullptr);
        bcrDeleteDecodedInfoList(list, found);
    }
    return status;
}

// The child's side of one measurement: writes "status peakKb seconds" to `out`.
void MeasureInChild(const Content& content, int side, const Codes& codes, bool detector, int out) {
    const std::vector<uint8_t> page = PageOf(content, side);
    char line[128];
    if (page.empty() || !ResetPeak()) {
        std::snprintf(line, sizeof line, "fail 0 0\n");
    } else {
        const long before = StatusKb("VmRSS:");
        const double start = Seconds();
        const int32_t status = ReadPage(page, side, codes.codes, detector);
        const double took = Seconds() - start;
        std::snprintf(line, sizeof line, "%d %ld %.2f\n", status, StatusKb("VmHWM:") - before,
                      took);
    }
    if (write(out, line, std::strlen(line)) < 0) _exit(1);
}

void Measure(const Content& content, int side, const Codes& codes, bool detector) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        MeasureInChild(content, side, codes, detector, pipeEnds[1]);
        _exit(0);
    }
    close(pipeEnds[1]);
    char line[128] = {};
    const ssize_t got = read(pipeEnds[0], line, sizeof line - 1);
    close(pipeEnds[0]);
    int exitStatus = 0;
    waitpid(child, &exitStatus, 0);
    char status[16] = "?";
    long peakKb = 0;
    double seconds = 0;
    if (got <= 0 || std::sscanf(line, "%15s %ld %lf", status, &peakKb, &seconds) != 3)
        std::snprintf(status, sizeof status, "died");
    const double pageMb = double(side) * side / (1 << 20);
    const double peakMb = peakKb / 1024.0;
    std::printf("%-10s %-6s %-9s status %-5s peak %8.1f MB  %5.2f pages  %7.2f s\n",
                content.name.c_str(), codes.name, detector ? "detector" : "decoder", status, peakMb,
                peakMb / pageMb, seconds);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int side = argc > 1 ? std::atoi(argv[1]) : 8000;
    if (side < 16) {
        std::fprintf(stderr, "usage: %s [SIDE [NAME=IMAGE ...]]\n", argv[0]);
        return 2;
    }
    setMsgSeverity(L_SEVERITY_NONE);
    std::vector<Content> contents = {{"noise", ""}, {"3px-noise", ""}};
    std::string onlyContent, onlyCodes;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t equals = arg.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "expected NAME=IMAGE, got %s\n", argv[i]);
            return 2;
        }
        const std::string name = arg.substr(0, equals), value = arg.substr(equals + 1);
        if (name == "only")
            onlyContent = value;
        else if (name == "codes")
            onlyCodes = value;
        else
            contents.push_back({name, value});
    }
    const Codes asked[] = {
        {"dm", {BCR_SYM_DATAMATRIX}},
        {"qr", {BCR_SYM_QR}},
        {"all", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    std::printf("page %d x %d: one grey page is %.1f MB\n", side, side,
                double(side) * side / (1 << 20));
    for (const Content& content : contents) {
        if (!onlyContent.empty() && content.name != onlyContent) continue;
        for (const Codes& codes : asked) {
            if (!onlyCodes.empty() && onlyCodes != codes.name) continue;
            for (bool detector : {true, false}) Measure(content, side, codes, detector);
        }
    }
    return 0;
}
