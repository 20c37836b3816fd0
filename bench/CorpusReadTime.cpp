// In-memory read time over a folder of page images: each page is decoded to
// grey first (Leptonica), then read by the decoder library's whole-image
// search (or, with "detector", the detector library's pass-by-pass read) with
// every symbology asked, and the median, mean and total read times are
// printed: thread CPU time, so that other work on the machine counts little
// (the page loading is not counted).
// Usage: bench_corpus_read DIR [REPEATS [detector]]
#include <dirent.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "fennick.h"
#include "parvel.h"

namespace {

bool useDetector = false;

double CpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// One read of the whole page with every symbology; the number of symbols.
int32_t ReadOnce(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride) {
    const int32_t codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    bcrDecodedInfo* list = nullptr;
    int32_t count = 0;
    if (useDetector) {
        bcrReadSymbols(pixels, width, height, stride, codes, 10, 1, 0, 0, 0, 0, &list, &count);
        bcrDeleteSymbolList(list, count);
    } else {
        bcrDetectedInfo region{};
        region.kind = 'L';
        bcrDecodeSymbols(pixels, width, height, stride, codes, 10, region, 1, &list, &count,
                         nullptr);
        bcrDeleteDecodedInfoList(list, count);
    }
    return count;
}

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

// Milliseconds of the fastest of `repeats` whole-page reads.
double ReadMilliseconds(PIX* grey, int repeats, int* symbols) {
    double best = -1;
    for (int r = 0; r < repeats; ++r) {
        const double start = CpuMilliseconds();
        *symbols = ReadOnce(reinterpret_cast<const uint8_t*>(pixGetData(grey)), pixGetWidth(grey),
                            pixGetHeight(grey), pixGetWpl(grey) * 4);
        const double took = CpuMilliseconds() - start;
        if (best < 0 || took < best) best = took;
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
    useDetector = argc > 3 && std::string(argv[3]) == "detector";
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
