// The page-image component on file bytes: properties, rendering of the first
// pages, the mirror and the conversion to 8-bit grey, as page acquisition
// calls them. The input is written to a file of its own per process.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "imaging/QmbImgApi.h"

extern "C" {
int32_t QmbMode(int32_t mode, int32_t value);
int32_t QmbImgGetProperty(const char* path, int32_t page, int32_t* block);
int32_t QmbImgToDIB(const char* path, int32_t page, QmbDib* out);
int32_t QmbImgMirrorDIB(QmbDib dib, QmbDib* out, int32_t mode);
int32_t QmbImgMonoToGrayscaleDIB(QmbDib dib, QmbDib* out, int32_t xPercent, int32_t yPercent,
                                 int32_t bits);
int32_t QmbImgGrayscaleDIB(QmbDib dib, QmbDib* out, int32_t bits);
int32_t QmbFreeDIB(QmbDib dib);
}

namespace {

// Pages larger than this are only asked for their properties: rendering them
// tells nothing new and costs the fuzzer its speed.
constexpr int64_t kMaxRenderedPixels = 1 << 22;

const std::string& FilePath() {
    static const std::string path = "/tmp/bcr-fuzz-page-" + std::to_string(getpid());
    return path;
}

void RenderPage(const char* path, int32_t page) {
    int32_t block[QMB_PROPERTY_WORDS] = {};
    if (QmbImgGetProperty(path, page, block) != QMB_OK) return;
    if (int64_t(block[QMB_PROP_WIDTH]) * block[QMB_PROP_HEIGHT] > kMaxRenderedPixels) return;
    QmbDib dib = nullptr, mirrored = nullptr, grey = nullptr;
    if (QmbImgToDIB(path, page, &dib) != QMB_OK) return;
    if (QmbImgMirrorDIB(dib, &mirrored, 2) == QMB_OK) {
        if (block[QMB_PROP_BITS] == 1)
            QmbImgMonoToGrayscaleDIB(mirrored, &grey, 100, 100, 8);
        else
            QmbImgGrayscaleDIB(mirrored, &grey, 8);
    }
    for (QmbDib held : {dib, mirrored, grey})
        if (held) QmbFreeDIB(held);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FilePath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    QmbMode(QMB_MODE_MULTIPAGE, 1);
    int32_t block[QMB_PROPERTY_WORDS] = {};
    if (QmbImgGetProperty(path.c_str(), 1, block) == QMB_OK) {
        const int32_t pages = block[QMB_PROP_PAGES] < 3 ? block[QMB_PROP_PAGES] : 3;
        for (int32_t page = 1; page <= pages; ++page) RenderPage(path.c_str(), page);
    }
    std::remove(path.c_str());
    return 0;
}
