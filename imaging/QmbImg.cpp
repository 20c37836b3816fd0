// The exported functions of the page-image component. Each one sets its
// outputs first, keeps every exception inside and answers with a code.
#include <leptonica/allheaders.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "imaging/Dib.h"
#include "imaging/PageFile.h"
#include "imaging/QmbImgApi.h"

#define QMB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int32_t> g_multipage{0};

void Silent(const char*) {}

// Leptonica reports through its own severity level and writes some notes
// unconditionally through its output handler: neither reaches the caller's
// standard error while the component is loaded. The handler is this
// library's own function, so it is handed back before the library goes.
__attribute__((constructor)) void SilenceLeptonica() { leptSetStderrHandler(Silent); }
__attribute__((destructor)) void RestoreLeptonica() { leptSetStderrHandler(nullptr); }

void Quiet() { setMsgSeverity(L_SEVERITY_NONE); }

template <typename F>
int32_t Guard(F&& f) {
    try {
        Quiet();
        return f();
    } catch (const std::bad_alloc&) {
        return QMB_E_NO_MEMORY;
    } catch (...) {
        return QMB_E_CORRUPT;
    }
}

}  // namespace

QMB_EXPORT int32_t QmbMode(int32_t mode, int32_t value) {
    if (mode != QMB_MODE_MULTIPAGE) return QMB_E_BAD_ARGUMENT;
    if (value == -1) return g_multipage.load();
    if (value != 0 && value != 1) return QMB_E_BAD_ARGUMENT;
    g_multipage.store(value);
    return QMB_OK;
}

QMB_EXPORT int32_t QmbImgGetProperty(const char* path, int32_t page, int32_t* block) {
    if (path == nullptr || block == nullptr) return QMB_E_BAD_ARGUMENT;
    return Guard([&]() -> int32_t {
        std::memset(block, 0, QMB_PROPERTY_WORDS * sizeof(int32_t));
        std::shared_ptr<qmb::PageFile> file;
        int32_t status = qmb::PageFile::Open(path, file);
        if (status != QMB_OK) return status;
        qmb::PageProperties p;
        status = file->Inspect(page, p);
        // The page count stands even when this page cannot be described, so
        // that the other pages of the file can still be read.
        block[QMB_PROP_PAGES] = p.pages;
        if (status != QMB_OK) return status;
        block[QMB_PROP_WIDTH] = p.width;
        block[QMB_PROP_HEIGHT] = p.height;
        block[QMB_PROP_PAGES] = p.pages;
        block[QMB_PROP_BITS] = p.bits;
        block[QMB_PROP_FORMAT] = p.format;
        block[QMB_PROP_SAMPLES] = p.samples;
        block[QMB_PROP_HAS_PALETTE] = p.palette;
        block[QMB_PROP_PAGE] = p.page;
        block[QMB_PROP_XDPI] = p.xdpi;
        block[QMB_PROP_YDPI] = p.ydpi;
        return QMB_OK;
    });
}

QMB_EXPORT int32_t QmbImgToDIB(const char* path, int32_t page, QmbDib* out) {
    if (out == nullptr) return QMB_E_BAD_ARGUMENT;
    *out = nullptr;
    if (path == nullptr) return QMB_E_BAD_ARGUMENT;
    if (page < 1 || (page > 1 && g_multipage.load() == 0)) return QMB_E_BAD_PAGE;
    return Guard([&]() -> int32_t {
        std::shared_ptr<qmb::PageFile> file;
        int32_t status = qmb::PageFile::Open(path, file);
        if (status != QMB_OK) return status;
        status = file->Render(page, out);
        // A file of one page is done with: its bytes need not wait in memory.
        if (file->OnePage()) qmb::PageFile::Forget(path);
        return status;
    });
}

QMB_EXPORT int32_t QmbImgMirrorDIB(QmbDib dib, QmbDib* out, int32_t mode) {
    return Guard([&] { return qmb::MirrorDib(dib, out, mode); });
}

QMB_EXPORT int32_t QmbImgMonoToGrayscaleDIB(QmbDib dib, QmbDib* out, int32_t xPercent,
                                            int32_t yPercent, int32_t bits) {
    return Guard([&] { return qmb::MonoToGreyDib(dib, out, xPercent, yPercent, bits); });
}

QMB_EXPORT int32_t QmbImgGrayscaleDIB(QmbDib dib, QmbDib* out, int32_t bits) {
    return Guard([&] { return qmb::GreyDib(dib, out, bits); });
}

QMB_EXPORT int32_t QmbFreeDIB(QmbDib dib) {
    return qmb::FreeDib(dib) ? QMB_OK : QMB_E_BAD_ARGUMENT;
}

QMB_EXPORT int32_t QmbImgZoomDIB(QmbDib dib, QmbDib* out, int32_t xPercent, int32_t yPercent) {
    return Guard([&] { return qmb::ZoomDib(dib, out, xPercent, yPercent); });
}

// The exports have exactly the types callers bind.
static_assert(std::is_same<decltype(&QmbMode), QmbModeFn>::value, "QmbMode");
static_assert(std::is_same<decltype(&QmbImgGetProperty), QmbImgGetPropertyFn>::value,
              "GetProperty");
static_assert(std::is_same<decltype(&QmbImgToDIB), QmbImgToDIBFn>::value, "ToDIB");
static_assert(std::is_same<decltype(&QmbImgMirrorDIB), QmbImgMirrorDIBFn>::value, "MirrorDIB");
static_assert(std::is_same<decltype(&QmbImgMonoToGrayscaleDIB), QmbImgMonoToGrayscaleDIBFn>::value,
              "MonoToGrayscaleDIB");
static_assert(std::is_same<decltype(&QmbImgGrayscaleDIB), QmbImgGrayscaleDIBFn>::value,
              "GrayscaleDIB");
static_assert(std::is_same<decltype(&QmbFreeDIB), QmbFreeDIBFn>::value, "FreeDIB");
static_assert(std::is_same<decltype(&QmbImgZoomDIB), QmbImgZoomDIBFn>::value, "ZoomDIB");
