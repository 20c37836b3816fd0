// The PDF module of the page-image component: documents opened and pages
// rendered with poppler, behind the C functions of PdfModule.h.
#include "imaging/PdfModule.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "imaging/QmbImgApi.h"

// Exports each function with C linkage and default visibility, so the component can find it by
// name in the loaded module.
#define QMB_PDF_EXPORT extern "C" __attribute__((visibility("default")))

// The handle of PdfModule.h owns the poppler document, and deleting the handle closes it.
struct QmbPdfDoc {
    std::unique_ptr<poppler::document> doc;
};

namespace {

// The renderer keeps process-wide state: one call at a time.
std::mutex& PdfMutex() {
    // A function-local static is built on its first use, and every Guard call locks this same
    // mutex.
    static std::mutex m;
    return m;
}

void IgnorePdfMessage(const std::string&, void*) {}

// Poppler's message function is this module's own: set while it is loaded,
// handed back before it goes.
__attribute__((constructor)) void SilencePoppler() {
    poppler::set_debug_error_function(IgnorePdfMessage, nullptr);
}
__attribute__((destructor)) void RestorePoppler() {
    poppler::set_debug_error_function(nullptr, nullptr);
}

template <typename F>
int32_t Guard(F&& f) {
    try {
        // The lock is taken inside the try block, so a failure to lock also comes back as a code,
        // not an exception.
        std::lock_guard<std::mutex> lock(PdfMutex());
        return f();
    } catch (const std::bad_alloc&) {
        return QMB_E_NO_MEMORY;
    } catch (...) {
        return QMB_E_CORRUPT;
    }
}

}  // namespace

QMB_PDF_EXPORT int32_t QmbPdfOpen(const uint8_t* data, size_t size, QmbPdfDoc** out) {
    *out = nullptr;
    // Poppler takes the size as an int, so larger buffers are refused before the cast could wrap.
    if (size > static_cast<size_t>(INT32_MAX)) return QMB_E_FILE_TOO_BIG;
    return Guard([&]() -> int32_t {
        // Until it is released into *out, the handle is freed on every early return.
        std::unique_ptr<QmbPdfDoc> d(new QmbPdfDoc);
        d->doc.reset(poppler::document::load_from_raw_data(reinterpret_cast<const char*>(data),
                                                           static_cast<int>(size)));
        if (!d->doc) return QMB_E_CORRUPT;
        // Password-protected documents are refused rather than rendered.
        if (d->doc->is_locked()) return QMB_E_UNSUPPORTED;
        *out = d.release();
        return QMB_OK;
    });
}

QMB_PDF_EXPORT void QmbPdfClose(QmbPdfDoc* doc) {
    Guard([&]() -> int32_t {
        delete doc;
        return QMB_OK;
    });
}

QMB_PDF_EXPORT int32_t QmbPdfPage(QmbPdfDoc* doc, int32_t page, int32_t dpi, int32_t* pages,
                                  int32_t* width, int32_t* height) {
    *pages = *width = *height = 0;
    return Guard([&]() -> int32_t {
        *pages = doc->doc->pages();
        if (*pages <= 0) return QMB_E_CORRUPT;
        if (page < 1 || page > *pages) return QMB_E_BAD_PAGE;
        std::unique_ptr<poppler::page> p(doc->doc->create_page(page - 1));
        if (!p) return QMB_E_CORRUPT;
        const poppler::rectf box = p->page_rect(poppler::crop_box);
        // The crop box is in points, 72 to the inch. At 300 dpi a 612-point side gives exactly
        // 2550. The small epsilon stops a product a rounding error above 2550 from becoming 2551.
        double w = std::ceil(box.width() * dpi / 72.0 - 1e-6);
        double h = std::ceil(box.height() * dpi / 72.0 - 1e-6);
        const poppler::page::orientation_enum o = p->orientation();
        // Landscape and seascape pages are turned a quarter, so their sides change places.
        if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(w, h);
        // Written as a negation so that NaN fails too.
        if (!(w >= 0 && h >= 0)) return QMB_E_CORRUPT;
        if (w > QMB_MAX_SIDE || h > QMB_MAX_SIDE) return QMB_E_TOO_LARGE;
        *width = static_cast<int32_t>(w);
        *height = static_cast<int32_t>(h);
        return QMB_OK;
    });
}

QMB_PDF_EXPORT int32_t QmbPdfRender(QmbPdfDoc* doc, int32_t page, int32_t dpi, int32_t width,
                                    int32_t height, uint8_t* top, ptrdiff_t stride,
                                    size_t bandBytes) {
    // Width must be positive because it divides bandBytes below.
    if (width <= 0 || height <= 0) return QMB_E_BAD_ARGUMENT;
    return Guard([&]() -> int32_t {
        std::unique_ptr<poppler::page> p(doc->doc->create_page(page - 1));
        if (!p) return QMB_E_CORRUPT;
        poppler::page_renderer renderer;
        renderer.set_image_format(poppler::image::format_gray8);
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        renderer.set_paper_color(0xffffffff);
        // Rows per band, at least one. With bandBytes 1000000 and width 2550 this gives 392 rows,
        // so a page 3300 rows high takes 9 bands, the last of 164 rows.
        const int32_t band =
            static_cast<int32_t>(std::max<size_t>(1, bandBytes / static_cast<size_t>(width)));
        for (int32_t y0 = 0; y0 < height; y0 += band) {
            const int32_t rows = std::min(band, height - y0);
            // Only the rectangle from row y0, width by rows, is rendered, so each pass uses at
            // most about one band of memory.
            const poppler::image img = renderer.render_page(p.get(), dpi, dpi, 0, y0, width, rows);
            // The copy below assumes gray8 rows of exactly width bytes, so any other result is
            // refused.
            if (!img.is_valid() || img.format() != poppler::image::format_gray8 ||
                img.width() != width || img.height() != rows) {
                return QMB_E_CORRUPT;
            }
            const char* src = img.const_data();
            // Poppler's rows may be padded, so rows are stepped by its own stride and only width
            // bytes are copied.
            const size_t srcStride = static_cast<size_t>(img.bytes_per_row());
            for (int32_t r = 0; r < rows; ++r) {
                // The offset is computed as ptrdiff_t, so a negative stride walks a bottom-up
                // bitmap correctly.
                std::memcpy(top + static_cast<ptrdiff_t>(y0 + r) * stride, src + r * srcStride,
                            static_cast<size_t>(width));
            }
        }
        return QMB_OK;
    });
}
