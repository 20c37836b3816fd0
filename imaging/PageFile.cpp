#include "imaging/PageFile.h"

#include <leptonica/allheaders.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "imaging/Codecs.h"
#include "imaging/Dib.h"

namespace qmb {

namespace {

// The PDF renderer keeps process-wide state: one document at a time.
std::mutex& PdfMutex() {
    static std::mutex m;
    return m;
}

void IgnorePdfMessage(const std::string&, void*) {}

struct PixDeleter {
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

int32_t CheckSize(int64_t width, int64_t height) {
    if (width == 0 || height == 0) return QMB_E_NO_PIXELS;
    if (width < 0 || height < 0) return QMB_E_CORRUPT;
    if (width > QMB_MAX_SIDE || height > QMB_MAX_SIDE || width * height > QMB_MAX_PIXELS) {
        return QMB_E_TOO_LARGE;
    }
    return QMB_OK;
}

// Sizes a BMP declares, checked before the decoder allocates anything.
int32_t PrecheckBmp(const std::vector<uint8_t>& d) {
    if (d.size() < 26) return QMB_E_CORRUPT;
    const uint32_t headerSize = ReadLe32(&d[14]);
    if (headerSize == 12) return CheckSize(ReadLe16(&d[18]), ReadLe16(&d[20]));
    if (headerSize < 40 || d.size() < 30) return QMB_E_CORRUPT;
    const int64_t w = static_cast<int32_t>(ReadLe32(&d[18]));
    const int64_t h = static_cast<int32_t>(ReadLe32(&d[22]));
    return CheckSize(w, h < 0 ? -h : h);
}

// Sizes a GIF declares (the logical screen and the first image), checked
// before the decoder allocates anything.
int32_t PrecheckGif(const std::vector<uint8_t>& d) {
    if (d.size() < 13) return QMB_E_CORRUPT;
    int32_t status = CheckSize(ReadLe16(&d[6]), ReadLe16(&d[8]));
    if (status != QMB_OK) return status;
    size_t pos = 13;
    if (d[10] & 0x80) pos += 3u * (2u << (d[10] & 7));  // global colour table
    while (pos < d.size()) {
        const uint8_t tag = d[pos];
        if (tag == 0x2c) {  // image descriptor
            if (pos + 10 > d.size()) return QMB_E_CORRUPT;
            return CheckSize(ReadLe16(&d[pos + 5]), ReadLe16(&d[pos + 7]));
        }
        if (tag != 0x21 || pos + 2 > d.size()) return QMB_E_CORRUPT;  // extension blocks only
        pos += 2;
        while (pos < d.size() && d[pos] != 0) pos += 1u + d[pos];
        pos += 1;
    }
    return QMB_E_CORRUPT;
}

// Bits per pixel as stored, from a header's bits per sample, samples per
// pixel and colour-table flag. Colour (with or without alpha) is 24.
int32_t StoredBits(int32_t bps, int32_t spp, int32_t cmap) {
    if (cmap || spp == 1) return bps;
    if (spp == 2) return bps;  // grey with alpha: the grey samples
    if ((spp == 3 || spp == 4) && bps == 8) return 24;
    return bps * spp;
}

int32_t DibBits(int32_t storedBits) {
    switch (storedBits) {
        case 1:
            return 1;
        case 4:
            return 4;
        case 24:
        case 32:
            return 24;
        default:
            return 8;
    }
}

int32_t PelsPerMeter(int32_t dpi) {
    return dpi > 0 ? static_cast<int32_t>(std::lround(dpi * 10000.0 / 254.0)) : 0;
}

// Brings a decoded page to the depth of its bitmap.
PIX* Prepare(PIX* pix, int32_t bits, int32_t storedBits) {
    const int32_t d = pixGetDepth(pix);
    if (bits == 1 || bits == 4) return d == bits ? pixClone(pix) : nullptr;
    if (bits == 24) {
        if (d != 32) return pixConvertTo32(pix);
        return pixGetSpp(pix) == 4 ? pixRemoveAlpha(pix) : pixClone(pix);
    }
    switch (d) {
        case 8:
            return pixClone(pix);
        case 2:
            return pixConvert2To8(pix, 0, 85, 170, 255, 1);
        case 16:
            return pixConvert16To8(pix, L_MS_BYTE);
        case 32: {
            PixPtr flat(pixGetSpp(pix) == 4 ? pixRemoveAlpha(pix) : pixClone(pix));
            return flat ? pixConvertRGBToLuminance(flat.get()) : nullptr;
        }
        default:
            return storedBits == 8 ? nullptr : pixConvertTo8(pix, 0);
    }
}

int32_t PixToDib(PIX* decoded, int32_t storedBits, int32_t xdpi, int32_t ydpi, QmbDib* out) {
    const int32_t bits = DibBits(storedBits);
    PixPtr pix(Prepare(decoded, bits, storedBits));
    if (!pix) return QMB_E_UNSUPPORTED;
    const int32_t w = pixGetWidth(pix.get()), h = pixGetHeight(pix.get());
    const uint32_t entries = bits == 24 ? 0u : (1u << bits);
    QmbDib dib = AllocateDib(w, h, bits, entries, PelsPerMeter(xdpi), PelsPerMeter(ydpi));
    if (dib == nullptr) return QMB_E_NO_MEMORY;
    DibView v;
    ViewDib(dib, v);
    PIXCMAP* cmap = pixGetColormap(pix.get());
    if (cmap != nullptr) {
        const int32_t n = pixcmapGetCount(cmap);
        for (int32_t i = 0; i < n && i < static_cast<int32_t>(entries); ++i) {
            l_int32 r = 0, g = 0, b = 0;
            pixcmapGetColor(cmap, i, &r, &g, &b);
            SetTableEntry(v, static_cast<uint32_t>(i), static_cast<uint8_t>(r),
                          static_cast<uint8_t>(g), static_cast<uint8_t>(b));
        }
    } else if (bits == 1) {  // 0 is white, 1 is black
        SetTableEntry(v, 0, 255, 255, 255);
        SetTableEntry(v, 1, 0, 0, 0);
    } else if (bits == 4) {
        for (uint32_t i = 0; i < 16; ++i) {
            const uint8_t g = static_cast<uint8_t>(17 * i);
            SetTableEntry(v, i, g, g, g);
        }
    } else if (bits == 8) {
        SetGreyRamp(v);
    }
    const l_int32 wpl = pixGetWpl(pix.get());
    const l_uint32* data = pixGetData(pix.get());
    const size_t packedBytes = (static_cast<size_t>(w) * bits + 7) / 8;
    for (int32_t y = 0; y < h; ++y) {
        const l_uint32* line = data + static_cast<size_t>(y) * wpl;
        uint8_t* row = v.rows + static_cast<size_t>(h - 1 - y) * v.stride;  // bottom-up
        if (bits == 24) {
            for (int32_t x = 0; x < w; ++x) {
                const l_uint32 p = line[x];
                row[3 * x] = static_cast<uint8_t>(p >> L_BLUE_SHIFT);
                row[3 * x + 1] = static_cast<uint8_t>(p >> L_GREEN_SHIFT);
                row[3 * x + 2] = static_cast<uint8_t>(p >> L_RED_SHIFT);
            }
        } else {
            for (size_t k = 0; k < packedBytes; ++k) {
                row[k] = static_cast<uint8_t>(GET_DATA_BYTE(line, k));
            }
            const int32_t spare =
                static_cast<int32_t>(packedBytes * 8 - static_cast<size_t>(w) * bits);
            if (spare > 0)
                row[packedBytes - 1] = static_cast<uint8_t>(row[packedBytes - 1] & (0xff << spare));
        }
    }
    *out = dib;
    return QMB_OK;
}

}  // namespace

PageFile::~PageFile() {
    if (file_ != nullptr) std::fclose(file_);
}

int32_t PageFile::Open(const char* path) {
    struct stat st;
    if (::stat(path, &st) != 0) {
        return (errno == ENOENT || errno == ENOTDIR) ? QMB_E_NO_FILE : QMB_E_NOT_READABLE;
    }
    if (!S_ISREG(st.st_mode)) return QMB_E_NOT_READABLE;
    file_ = std::fopen(path, "rb");
    if (file_ == nullptr) return QMB_E_NOT_READABLE;
    if (::fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return QMB_E_NOT_READABLE;
    if (st.st_size == 0) return QMB_E_EMPTY_FILE;
    if (static_cast<uint64_t>(st.st_size) > QMB_MAX_FILE_BYTES) return QMB_E_TOO_LARGE;
    try {
        data_.resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        return QMB_E_NO_MEMORY;
    }
    if (std::fread(data_.data(), 1, data_.size(), file_) != data_.size()) return QMB_E_NOT_READABLE;

    const size_t probe = std::min<size_t>(data_.size(), 1024);
    static const char kPdf[] = "%PDF-";
    for (size_t i = 0; i + 5 <= probe; ++i) {
        if (std::memcmp(&data_[i], kPdf, 5) == 0) {
            format_ = QMB_FORMAT_PDF;
            return QMB_OK;
        }
    }
    uint8_t head[16] = {0};
    std::memcpy(head, data_.data(), std::min<size_t>(data_.size(), sizeof(head)));
    l_int32 iff = IFF_UNKNOWN;
    findFileFormatBuffer(head, &iff);
    if (L_FORMAT_IS_TIFF(iff)) {
        format_ = QMB_FORMAT_TIFF;
    } else {
        switch (iff) {
            case IFF_BMP:
                format_ = QMB_FORMAT_BMP;
                break;
            case IFF_JFIF_JPEG:
                format_ = QMB_FORMAT_JPEG;
                break;
            case IFF_PNG:
                format_ = QMB_FORMAT_PNG;
                break;
            case IFF_PNM:
                format_ = QMB_FORMAT_PNM;
                break;
            case IFF_GIF:
                format_ = QMB_FORMAT_GIF;
                break;
            case IFF_WEBP:
                format_ = QMB_FORMAT_WEBP;
                break;
            default:
                return QMB_E_UNKNOWN_FORMAT;
        }
    }
    return QMB_OK;
}

int32_t PageFile::Inspect(int32_t page, PageProperties& props) {
    props = PageProperties();
    props.format = format_;
    props.page = page;
    if (format_ == QMB_FORMAT_PDF) return InspectPdf(page, props);
    if (page < 1) return QMB_E_BAD_PAGE;
    const l_uint8* d = data_.data();
    const size_t n = data_.size();
    l_int32 w = 0, h = 0, bps = 0, spp = 0, cmap = 0, iff = 0, res = 0;
    props.pages = 1;
    if (format_ == QMB_FORMAT_TIFF) {
        std::rewind(file_);
        l_int32 count = 0;
        if (tiffGetCount(file_, &count) != 0 || count <= 0) return QMB_E_CORRUPT;
        props.pages = count;
        if (page > count) return QMB_E_BAD_PAGE;
        std::rewind(file_);
        if (freadHeaderTiff(file_, page - 1, &w, &h, &bps, &spp, &res, &cmap, &iff) != 0) {
            return QMB_E_CORRUPT;
        }
        props.xdpi = props.ydpi = res;
    } else {
        if (page > 1) return QMB_E_BAD_PAGE;
        int32_t status = QMB_OK;
        if (format_ == QMB_FORMAT_BMP) status = PrecheckBmp(data_);
        if (format_ == QMB_FORMAT_GIF) status = PrecheckGif(data_);
        if (status != QMB_OK) return status;
        l_int32 xres = 0, yres = 0;
        if (format_ == QMB_FORMAT_JPEG) {
            JpegHeader jh;
            if (!ReadJpegHeader(d, n, jh)) return QMB_E_CORRUPT;
            w = jh.width;
            h = jh.height;
            spp = jh.components;
            bps = 8;
            xres = jh.xdpi;
            yres = jh.ydpi;
        } else if (pixReadHeaderMem(d, n, &iff, &w, &h, &bps, &spp, &cmap) != 0) {
            return QMB_E_CORRUPT;
        }
        if (format_ == QMB_FORMAT_PNG) {
            ReadPngResolution(d, n, &xres, &yres);
        } else if (format_ == QMB_FORMAT_BMP && n >= 46 && ReadLe32(&d[14]) >= 40) {
            xres =
                static_cast<l_int32>(std::lround(static_cast<int32_t>(ReadLe32(&d[38])) * 0.0254));
            yres =
                static_cast<l_int32>(std::lround(static_cast<int32_t>(ReadLe32(&d[42])) * 0.0254));
        }
        props.xdpi = xres > 0 ? xres : 0;
        props.ydpi = yres > 0 ? yres : 0;
    }
    const int32_t status = CheckSize(w, h);
    if (status != QMB_OK) return status;
    props.width = w;
    props.height = h;
    props.samples = spp;
    props.palette = cmap ? 1 : 0;
    props.bits = StoredBits(bps, spp, cmap);
    return QMB_OK;
}

int32_t PageFile::Render(int32_t page, QmbDib* out) {
    PageProperties props;
    int32_t status = Inspect(page, props);
    if (status != QMB_OK) return status;
    if (format_ == QMB_FORMAT_PDF) return RenderPdf(page, props, out);
    PixPtr pix;
    if (format_ == QMB_FORMAT_TIFF) {
        std::rewind(file_);
        pix.reset(pixReadStreamTiff(file_, page - 1));
    } else if (format_ == QMB_FORMAT_JPEG) {
        bool otherColourSpace = false;
        pix.reset(DecodeJpeg(data_.data(), data_.size(), &otherColourSpace));
        if (otherColourSpace) {  // CMYK and the like: the general reader
            l_int32 warnings = 0;
            pix.reset(pixReadMemJpeg(data_.data(), data_.size(), 0, 1, &warnings, 0));
            if (warnings > 0) pix.reset();
        }
    } else if (format_ == QMB_FORMAT_PNG) {
        pix.reset(DecodePng(data_.data(), data_.size()));
    } else {
        pix.reset(pixReadMem(data_.data(), data_.size()));
    }
    if (!pix || pixGetWidth(pix.get()) != props.width || pixGetHeight(pix.get()) != props.height) {
        return QMB_E_CORRUPT;
    }
    return PixToDib(pix.get(), props.bits, props.xdpi, props.ydpi, out);
}

int32_t PageFile::InspectPdf(int32_t page, PageProperties& props) {
    std::lock_guard<std::mutex> lock(PdfMutex());
    poppler::set_debug_error_function(IgnorePdfMessage, nullptr);
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(data_.data()), static_cast<int>(data_.size())));
    if (!doc) return QMB_E_CORRUPT;
    if (doc->is_locked()) return QMB_E_UNSUPPORTED;
    props.pages = doc->pages();
    if (props.pages <= 0) return QMB_E_CORRUPT;
    if (page < 1 || page > props.pages) return QMB_E_BAD_PAGE;
    std::unique_ptr<poppler::page> p(doc->create_page(page - 1));
    if (!p) return QMB_E_CORRUPT;
    const poppler::rectf box = p->page_rect(poppler::crop_box);
    double w = std::ceil(box.width() * QMB_PDF_DPI / 72.0 - 1e-6);
    double h = std::ceil(box.height() * QMB_PDF_DPI / 72.0 - 1e-6);
    const poppler::page::orientation_enum o = p->orientation();
    if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(w, h);
    if (!(w >= 0 && h >= 0)) return QMB_E_CORRUPT;
    if (w > QMB_MAX_SIDE || h > QMB_MAX_SIDE) return QMB_E_TOO_LARGE;
    const int32_t status = CheckSize(static_cast<int64_t>(w), static_cast<int64_t>(h));
    if (status != QMB_OK) return status;
    props.width = static_cast<int32_t>(w);
    props.height = static_cast<int32_t>(h);
    props.bits = 8;
    props.samples = 1;
    props.xdpi = props.ydpi = QMB_PDF_DPI;
    return QMB_OK;
}

int32_t PageFile::RenderPdf(int32_t page, const PageProperties& props, QmbDib* out) {
    std::lock_guard<std::mutex> lock(PdfMutex());
    poppler::set_debug_error_function(IgnorePdfMessage, nullptr);
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(data_.data()), static_cast<int>(data_.size())));
    if (!doc) return QMB_E_CORRUPT;
    std::unique_ptr<poppler::page> p(doc->create_page(page - 1));
    if (!p) return QMB_E_CORRUPT;
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(0xffffffff);
    const poppler::image img = renderer.render_page(p.get(), QMB_PDF_DPI, QMB_PDF_DPI);
    if (!img.is_valid() || img.format() != poppler::image::format_gray8) return QMB_E_CORRUPT;
    const int32_t w = img.width(), h = img.height();
    // The rendered size may differ from the estimate by rounding only.
    if (std::abs(w - props.width) > 2 || std::abs(h - props.height) > 2) return QMB_E_CORRUPT;
    const int32_t status = CheckSize(w, h);
    if (status != QMB_OK) return status;
    const int32_t ppm = PelsPerMeter(QMB_PDF_DPI);
    QmbDib dib = AllocateDib(w, h, 8, 256, ppm, ppm);
    if (dib == nullptr) return QMB_E_NO_MEMORY;
    DibView v;
    ViewDib(dib, v);
    SetGreyRamp(v);
    const char* src = img.const_data();
    const size_t srcStride = static_cast<size_t>(img.bytes_per_row());
    for (int32_t y = 0; y < h; ++y) {
        std::memcpy(v.rows + static_cast<size_t>(h - 1 - y) * v.stride, src + y * srcStride,
                    static_cast<size_t>(w));
    }
    *out = dib;
    return QMB_OK;
}

}  // namespace qmb
