/*
 * Loads the page-image component at run time, binds its functions, and drives one page through it.
 * The steps are: check or set the component's multi-page mode, read the page's property block,
 * render the page to a bitmap, mirror it top to bottom, convert it to an 8-bit grey bitmap, then
 * lock that bitmap and parse its header to expose the rows. Every failure goes through Fail or
 * FailWithCode, which call ReleaseAll, so no bitmap, lock or library handle outlives a non-zero
 * status. Each intermediate bitmap is freed once the next exists; only the grey one stays in grey_
 * until Finish or the destructor.
 */
#include "imaging/acquire/PageAcquisition.h"

#include <cstring>

#include "bcr_types.h"
#include "imaging/acquire/Platform.h"

namespace bcr {

const char* const kImagingComponentPath = "DPL/libQMBIMG.so";

namespace {

constexpr int32_t kMultiPageMode = 101;
constexpr int32_t kMirrorTopToBottom = 2;
constexpr uint32_t kGreyTableBytes = 1024;  // 256 entries of 4 bytes

// Colour-table bytes described by a bitmap's information header.
uint32_t ColourTableBytes(const uint8_t* dib, uint32_t headerSize, uint32_t bits) {
    const bool core = headerSize == 12;  // 3 bytes an entry in the core layout
    uint32_t used = 0;
    // Only info headers of 36 bytes or more carry the used-colours count at offset 32; the 12-byte
    // core layout has none.
    if (!core && headerSize >= 36) std::memcpy(&used, dib + 32, 4);
    uint32_t entries = used;
    // A zero count means the depth's full palette: 8 bits gives 256 entries times 4 bytes = 1024,
    // matching kGreyTableBytes, while depths above 8 give 0.
    if (entries == 0) entries = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
    return entries * (core ? 3u : 4u);
}

}  // namespace

// Any code not listed, negative ones included, becomes BCR_ERR_FAILED.
int32_t MapImagingCode(int32_t code) {
    switch (code) {
        case 1:
        case 8:
        case 114:
            return BCR_ERR_IMAGE_GROUP1;
        case 2:
        case 3:
        case 112:
        case 113:
            return BCR_ERR_INVALID_ARG;
        case 4:
        case 115:
            return BCR_ERR_IMAGE_GROUP2;
        case 5:
        case 10:
        case 116:
            return BCR_ERR_NO_MEMORY;
        case 99:
        case 199:
            return BCR_ERR_UNSUPPORTED;
        default:
            return BCR_ERR_FAILED;
    }
}

int32_t ConvertErrorCode(int32_t code) {
    switch (code) {
        case 1:
            return BCR_ERR_NONE_READ;
        case 2:
            return BCR_ERR_STATUS_TWO;
        case BCR_ERR_INVALID_ARG:
        case BCR_ERR_UNSUPPORTED:
        case BCR_ERR_NO_MEMORY:
            return code;
        default:
            return BCR_ERR_FAILED;
    }
}

ComponentHold::ComponentHold(const std::string& dir) {
    std::string directory = dir;
    // When no directory is found the hold stays empty and Held() is false.
    if (directory.empty() && !platform::OwnModuleDirectory(directory)) return;
    const std::string path = directory + kImagingComponentPath;
    // The +1 is the terminating NUL that MaxPath counts; a path that does not fit leaves library_
    // null instead of being truncated.
    if (path.size() + 1 <= platform::MaxPath()) library_ = platform::LoadLibrary(path);
}

ComponentHold::~ComponentHold() { platform::FreeLibrary(library_); }

PageAcquisition::~PageAcquisition() { ReleaseAll(); }

int32_t PageAcquisition::Fail(int32_t status) {
    ReleaseAll();
    return status;
}

int32_t PageAcquisition::FailWithCode(int32_t code, int32_t status) {
    ReleaseAll();
    componentCode_ = code;
    return status;
}

// The handle is taken by reference and always cleared, so a later ReleaseAll cannot free the same
// bitmap again.
void PageAcquisition::FreeBitmap(QmbDib& dib) {
    if (dib != nullptr && fn_.freeDib != nullptr) fn_.freeDib(dib);
    dib = nullptr;
}

void PageAcquisition::ReleaseAll() {
    // Unlocking comes before freeing because the lock is on grey_'s memory, and the bitmap is
    // freed before the library is unloaded because freeDib lives in that library.
    if (locked_ != nullptr) platform::UnlockMemory(grey_);
    locked_ = nullptr;
    FreeBitmap(grey_);
    platform::FreeLibrary(library_);
    library_ = nullptr;
    // Clearing fn_ leaves no pointer into the unloaded library for a later FreeBitmap to call.
    fn_ = Functions();
    pixels_ = nullptr;
    width_ = height_ = stride_ = 0;
}

int32_t PageAcquisition::Load() {
    // A reused object drops the previous page and library first, and componentCode_ is reset so
    // ComponentCode describes only this attempt.
    ReleaseAll();
    componentCode_ = 0;
    std::string dir = directory_;
    if (dir.empty() && !platform::OwnModuleDirectory(dir)) return BCR_ERR_FAILED;
    const std::string path = dir + kImagingComponentPath;
    if (path.size() + 1 > platform::MaxPath()) return BCR_ERR_FAILED;
    library_ = platform::LoadLibrary(path);
    if (library_ == nullptr) return BCR_ERR_FAILED;
    // Bound in this order; only the 1-bit conversion may be missing here.
    fn_.mode = reinterpret_cast<QmbModeFn>(platform::BindFunction(library_, "QmbMode"));
    fn_.getProperty = reinterpret_cast<QmbImgGetPropertyFn>(
        platform::BindFunction(library_, "QmbImgGetProperty"));
    fn_.toDib = reinterpret_cast<QmbImgToDIBFn>(platform::BindFunction(library_, "QmbImgToDIB"));
    fn_.mirror =
        reinterpret_cast<QmbImgMirrorDIBFn>(platform::BindFunction(library_, "QmbImgMirrorDIB"));
    fn_.monoToGrey = reinterpret_cast<QmbImgMonoToGrayscaleDIBFn>(
        platform::BindFunction(library_, "QmbImgMonoToGrayscaleDIB"));
    fn_.grey = reinterpret_cast<QmbImgGrayscaleDIBFn>(
        platform::BindFunction(library_, "QmbImgGrayscaleDIB"));
    fn_.freeDib = reinterpret_cast<QmbFreeDIBFn>(platform::BindFunction(library_, "QmbFreeDIB"));
    fn_.zoom = reinterpret_cast<QmbImgZoomDIBFn>(platform::BindFunction(library_, "QmbImgZoomDIB"));
    if (fn_.mode == nullptr || fn_.getProperty == nullptr || fn_.toDib == nullptr ||
        fn_.mirror == nullptr || fn_.grey == nullptr || fn_.freeDib == nullptr ||
        fn_.zoom == nullptr) {
        return Fail(BCR_ERR_FAILED);
    }
    return BCR_OK;
}

int32_t PageAcquisition::PrepareMode() {
    // Asking with -1 reads the mode: 0 is answered by setting it to 1, 1 needs nothing, and any
    // other reply is treated as a component code and fails.
    const int32_t mode = fn_.mode(kMultiPageMode, -1);
    if (mode == 0) {
        const int32_t set = fn_.mode(kMultiPageMode, 1);
        if (set != 0) return FailWithCode(set, MapImagingCode(set));
    } else if (mode != 1) {
        return FailWithCode(mode, MapImagingCode(mode));
    }
    return BCR_OK;
}

int32_t PageAcquisition::ReadProperties(const char* path, int32_t page, int32_t* block) {
    // Words the component leaves unwritten read as 0, which is how Acquire's info comes out 0 when
    // no resolution is known.
    std::memset(block, 0, QMB_PROPERTY_WORDS * sizeof(int32_t));
    // The properties asked for are those of the page rendered, so that a
    // multi-page file whose pages differ in depth converts each page by its
    // own depth (the plug-in reads page 1 only).
    const int32_t code = fn_.getProperty(path, page, block);
    if (code != 0) return FailWithCode(code, MapImagingCode(code));
    // Stored before the page-count test, so PageCount and StoredBits still describe a file refused
    // for having no pages.
    pageCount_ = block[QMB_PROP_PAGES];
    storedBits_ = block[QMB_PROP_BITS];
    if (block[QMB_PROP_PAGES] <= 0) return Fail(BCR_ERR_FAILED);
    return BCR_OK;
}

int32_t PageAcquisition::CountPages(const char* path, int32_t* pages) {
    // Cleared before the argument check so every failure leaves *pages at 0.
    if (pages != nullptr) *pages = 0;
    if (path == nullptr || pages == nullptr) return BCR_ERR_INVALID_ARG;
    int32_t status = Load();
    if (status == BCR_OK) status = PrepareMode();
    // Zeroed because the page word is read below even when Load or PrepareMode failed and no
    // properties were read; it is then 0 and the failure stands.
    int32_t block[QMB_PROPERTY_WORDS] = {};
    if (status == BCR_OK) status = ReadProperties(path, 1, block);
    // A file of several pages whose first page is damaged still has its
    // other pages: each page's own read reports it.
    if (status == BCR_OK || block[QMB_PROP_PAGES] > 1) {
        // For example, a 5-page file whose page 1 cannot be described returns 0 with 5 pages,
        // while ComponentCode keeps the component's code.
        status = BCR_OK;
        *pages = block[QMB_PROP_PAGES];
    }
    ReleaseAll();
    return status;
}

int32_t PageAcquisition::Acquire(const char* path, int32_t page, int32_t* info) {
    // Reset so a call failing before the property read does not report the previous file's count
    // and depth.
    pageCount_ = storedBits_ = 0;
    if (path == nullptr || info == nullptr) {
        ReleaseAll();
        return BCR_ERR_INVALID_ARG;
    }
    int32_t status = Load();
    if (status != BCR_OK) return status;
    status = PrepareMode();
    if (status != BCR_OK) return status;
    int32_t block[QMB_PROPERTY_WORDS];
    status = ReadProperties(path, page, block);
    if (status != BCR_OK) return status;

    QmbDib dib = nullptr;
    int32_t code = fn_.toDib(path, page, &dib);
    if (code != 0) {
        // FreeBitmap frees dib only when the failed call left it non-null.
        FreeBitmap(dib);
        return FailWithCode(code, MapImagingCode(code));
    }
    *info = block[QMB_PROP_XDPI];

    // Mirror top to bottom: bitmaps keep their bottom row first, the page
    // is read top row first.
    QmbDib mirrored = nullptr;
    code = fn_.mirror(dib, &mirrored, kMirrorTopToBottom);
    // The rendered bitmap is freed whether the mirror worked or not; a failed free also fails the
    // page, and the mirror's code wins when both fail.
    const int32_t freed = fn_.freeDib(dib);
    if (code != 0 || freed != 0) {
        FreeBitmap(mirrored);
        const int32_t first = code != 0 ? code : freed;
        return FailWithCode(first, ConvertErrorCode(first));
    }

    QmbDib grey = nullptr;
    // The depth is that of the page just rendered: 4, 8 and 24 bits share the grey conversion, 1
    // bit needs the optional function, other depths give BCR_ERR_UNSUPPORTED.
    switch (block[QMB_PROP_BITS]) {
        case 1:
            if (fn_.monoToGrey == nullptr) {
                FreeBitmap(mirrored);
                return Fail(BCR_ERR_FAILED);
            }
            code = fn_.monoToGrey(mirrored, &grey, 100, 100, 8);
            break;
        case 4:
        case 8:
        case 24:
            code = fn_.grey(mirrored, &grey, 8);
            break;
        default:
            FreeBitmap(mirrored);
            return Fail(BCR_ERR_UNSUPPORTED);
    }
    const int32_t freedMirrored = fn_.freeDib(mirrored);
    if (code != 0 || freedMirrored != 0) {
        FreeBitmap(grey);
        const int32_t first = code != 0 ? code : freedMirrored;
        return FailWithCode(first, ConvertErrorCode(first));
    }
    // From here grey_ owns the bitmap, so each later Fail frees it through ReleaseAll.
    grey_ = grey;

    locked_ = platform::LockMemory(grey_);
    if (locked_ == nullptr) return Fail(BCR_ERR_FAILED);
    const uint8_t* base = static_cast<const uint8_t*>(locked_);
    uint32_t headerSize = 0;
    std::memcpy(&headerSize, base, 4);
    int32_t width = 0, height = 0;
    uint16_t bits = 0;
    // The 12-byte core header has 16-bit width and height at offsets 4 and 6 and depth at 10;
    // headers of 40 bytes or more have 32-bit fields at 4 and 8 and depth at 14; sizes in between
    // are refused.
    if (headerSize == 12) {
        uint16_t w16 = 0, h16 = 0;
        std::memcpy(&w16, base + 4, 2);
        std::memcpy(&h16, base + 6, 2);
        std::memcpy(&bits, base + 10, 2);
        width = w16;
        height = h16;
    } else if (headerSize >= 40) {
        std::memcpy(&width, base + 4, 4);
        std::memcpy(&height, base + 8, 4);
        std::memcpy(&bits, base + 14, 2);
    } else {
        return Fail(BCR_ERR_FAILED);
    }
    // The rows are read as one byte a pixel, the byte being the grey level:
    // anything but 8 bits with a 256-entry table is refused.
    if (ColourTableBytes(base, headerSize, bits) != kGreyTableBytes || bits != 8) {
        return Fail(BCR_ERR_FAILED);
    }
    // A negative height, the top-down form of the 40-byte layout, is refused here too.
    if (width <= 0 || height <= 0) return Fail(BCR_ERR_INVALID_ARG);
    // Rows begin right after the header and the 1024-byte table that the check above requires.
    pixels_ = base + headerSize + kGreyTableBytes;
    width_ = width;
    height_ = height;
    // Rows are padded to 4 bytes: width 1001 at 8 bits gives (8008 + 31) / 32 = 251 words, so 1004
    // bytes; the 64-bit product keeps huge widths from overflowing.
    stride_ = static_cast<int32_t>(((static_cast<int64_t>(bits) * width + 31) / 32) * 4);
    return BCR_OK;
}

int32_t PageAcquisition::Finish() {
    int32_t status = BCR_OK;
    if (locked_ != nullptr && !platform::UnlockMemory(grey_)) status = BCR_ERR_FAILED;
    // Cleared first so ReleaseAll does not unlock a second time; an unlock failure is still
    // reported after everything is released.
    locked_ = nullptr;
    ReleaseAll();
    return status;
}

}  // namespace bcr
