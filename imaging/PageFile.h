// One page file opened for the component: its format, the properties of one
// page read from the headers, and the page rendered as a packed bitmap.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "imaging/QmbImgApi.h"

namespace qmb {

struct PageProperties {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pages = 0;
    int32_t bits = 0;  // bits per pixel as stored (24 for colour, alpha dropped)
    int32_t format = 0;
    int32_t samples = 0;
    int32_t palette = 0;
    int32_t page = 0;
    int32_t xdpi = 0;
    int32_t ydpi = 0;
};

class PageFile {
public:
    PageFile() = default;
    ~PageFile();
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    // Reads the whole file into memory and recognises its format.
    int32_t Open(const char* path);
    // Properties of page `page` (1-based) from the file's headers; checks the
    // page number and the size limits without decoding pixels.
    int32_t Inspect(int32_t page, PageProperties& props);
    // Decodes page `page` into a new packed bitmap at the depth Inspect
    // reports (1, 4, 8 or 24 bits; 2 and 16 bits become 8).
    int32_t Render(int32_t page, QmbDib* out);

private:
    int32_t InspectPdf(int32_t page, PageProperties& props);
    int32_t RenderPdf(int32_t page, const PageProperties& props, QmbDib* out);

    std::vector<uint8_t> data_;
    std::FILE* file_ = nullptr;
    int32_t format_ = 0;
};

}  // namespace qmb
