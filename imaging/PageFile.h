// A page file opened for the component: its bytes read once, its format, and
// for TIFF and PDF the opened document. Files stay open in a small cache
// between calls on the same unchanged path, so the property and render calls
// for each page of a file of many pages do not open it again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/QmbImgApi.h"

namespace qmb {

struct PageProperties {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pages = 0;
    int32_t bits = 0;  // the depth rendered: 1 for two-level pages, else 8 (grey)
    int32_t format = 0;
    int32_t samples = 0;
    int32_t palette = 0;
    int32_t page = 0;
    int32_t xdpi = 0;
    int32_t ydpi = 0;
};

// QMB_OK for a page size within the limits, else the code for it.
int32_t CheckPageSize(int64_t width, int64_t height);

// Pixels per metre of a resolution in dpi (0 stays 0).
int32_t PelsPerMeter(int32_t dpi);

class TiffFile;
struct PdfDocument;

class PageFile {
public:
    // The file at `path`, from the cache when it is there and unchanged
    // (same device, inode, size and times), else read now.
    static int32_t Open(const char* path, std::shared_ptr<PageFile>& file);

    PageFile();
    ~PageFile();
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    // Properties of page `page` (1-based) from the file's headers; checks the
    // page number and the size limits without decoding pixels.
    int32_t Inspect(int32_t page, PageProperties& props);
    // Decodes page `page` into a new packed bitmap of the depth Inspect
    // reports: 1 bit for two-level pages, 8-bit grey for every other page.
    int32_t Render(int32_t page, QmbDib* out);

    // True for formats of one page (everything but TIFF and PDF): once the
    // page is rendered the file is not needed again.
    bool OnePage() const { return !tiff_ && !pdf_; }
    // Drops `path` from the cache (calls holding the file keep it).
    static void Forget(const char* path);

private:
    int32_t Read(const char* path);
    int32_t InspectImage(int32_t page, PageProperties& props);
    int32_t InspectPdf(int32_t page, PageProperties& props);
    int32_t RenderPdf(int32_t page, const PageProperties& props, QmbDib* out);

    std::vector<uint8_t> data_;
    int32_t format_ = 0;
    std::unique_ptr<TiffFile> tiff_;
    std::unique_ptr<PdfDocument> pdf_;
};

}  // namespace qmb
