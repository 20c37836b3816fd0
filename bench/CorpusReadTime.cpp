// In-memory read time over a folder of page images: each page is decoded to
// grey first (Leptonica), then read by the decoder library's whole-image
// search with every symbology asked, and the median, mean and total read
// times are printed (the page loading is not counted).
// Usage: bench_corpus_read DIR [REPEATS]
#include <leptonica/allheaders.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

#include "parvel.h"

namespace {

std::vector<std::string> PageFiles(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* folder = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            const size_t dot = name.rfind('.');
            const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
            if (ext == ".png" || ext == ".jpg" || ext == ".tif") files.push_back(dir + "/" + name);
        }
        closedir(folder);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Milliseconds of the fastest of `repeats` whole-image reads, or -1.
double ReadMilliseconds(PIX* grey, int repeats, int* symbols) {
    const int32_t codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const bcrDetectedInfo whole{};
    bcrDetectedInfo region = whole;
    region.kind = 'L';
    double best = -1;
    for (int r = 0; r < repeats; ++r) {
        bcrDecodedInfo* list = nullptr;
        int32_t count = 0;
        const auto start = std::chrono::steady_clock::now();
        bcrDecodeSymbols(reinterpret_cast<const uint8_t*>(pixGetData(grey)), pixGetWidth(grey),
                         pixGetHeight(grey), pixGetWpl(grey) * 4, codes, 10, region, 1, &list,
                         &count, nullptr);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        *symbols = count;
        bcrDeleteDecodedInfoList(list, count);
        if (best < 0 || took.count() < best) best = took.count();
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [REPEATS]\n", argv[0]);
        return 2;
    }
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    setMsgSeverity(L_SEVERITY_NONE);
    std::vector<double> times;
    int symbols = 0;
    for (const std::string& file : PageFiles(argv[1])) {
        PIX* page = pixRead(file.c_str());
        if (!page) continue;
        PIX* grey = pixConvertTo8(page, 0);
        pixDestroy(&page);
        if (!grey) continue;
        // Leptonica keeps pixels in big-endian words: byte-swap to memory order.
        pixEndianByteSwap(grey);
        int found = 0;
        times.push_back(ReadMilliseconds(grey, repeats, &found));
        symbols += found;
        pixDestroy(&grey);
    }
    if (times.empty()) return 1;
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    double total = 0;
    for (double t : times) total += t;
    std::printf("pages %zu  symbols %d  median %.1f ms  mean %.1f ms  total %.0f ms\n",
                times.size(), symbols, sorted[sorted.size() / 2], total / times.size(), total);
    return 0;
}
