// Page acquisition: loads the page-image component DPL/libQMBIMG.so from the
// directory of the module that holds this code, has it render one page of a
// file as an 8-bit grey bitmap, and hands out the bitmap's rows as the page
// (first row in memory = top of the page, pixel byte = grey level).
//
// Usage, one page at a time per object:
//     bcr::PageAcquisition acquisition;
//     int32_t info = 0;
//     int32_t status = acquisition.Acquire(path, page, &info);
//     ... read acquisition.Pixels(), Width(), Height(), Stride() ...
//     status = acquisition.Finish();   // unlock, free every bitmap, unload
// The destructor finishes an acquisition that was not finished. Objects are
// independent; several may work on several threads at once.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/QmbImgApi.h"

namespace bcr {

// The component's file, relative to the directory searched.
extern const char* const kImagingComponentPath;  // "DPL/libQMBIMG.so"

// Status of a code returned by the component's mode, property and render
// functions.
int32_t MapImagingCode(int32_t code);
// Status of any other non-zero code, and of the plug-in's error conversion:
// 1 -> -8, 2 -> -9, -4/-3/-2 unchanged, everything else -1.
int32_t ConvertErrorCode(int32_t code);

// Keeps the page-image component loaded while it lives. Acquisitions still
// load and unload it as usual; the hold only keeps it in memory in between,
// with its open files and the bitmap memory of earlier pages, so that a batch
// of pages opens a file of many pages once and reuses its page buffers.
class ComponentHold {
public:
    // `dir` as for PageAcquisition::SetComponentDirectory (empty: the
    // module's own directory).
    explicit ComponentHold(const std::string& dir = std::string());
    ~ComponentHold();
    ComponentHold(const ComponentHold&) = delete;
    ComponentHold& operator=(const ComponentHold&) = delete;
    bool Held() const { return library_ != nullptr; }

private:
    void* library_ = nullptr;
};

class PageAcquisition {
public:
    PageAcquisition() = default;
    ~PageAcquisition();
    PageAcquisition(const PageAcquisition&) = delete;
    PageAcquisition& operator=(const PageAcquisition&) = delete;

    // Searches `dir` (ending in '/') instead of the module's own directory.
    void SetComponentDirectory(std::string dir) { directory_ = std::move(dir); }

    // Renders page `page` (1-based) of `path`. 0 on success: the page is
    // valid until Finish. Otherwise a status (nothing is held any more):
    // -1 component or function missing, path too long, no pages, failed lock
    // or a colour table other than 256 entries; -3 a depth other than 1, 4,
    // 8 or 24 bits; -4 a bitmap without rows; the mapped component codes.
    // `info` receives the page's horizontal resolution (dpi, 0 when unknown)
    // once the page has been rendered.
    int32_t Acquire(const char* path, int32_t page, int32_t* info);

    // Unlocks the page memory, frees the grey bitmap and unloads the
    // component: 0, or -1 when the unlock reports an error.
    int32_t Finish();

    // The number of pages of `path` (property word 2) without rendering:
    // 0 with `pages` set, or the status as for Acquire. A file of several
    // pages counts even when its first page cannot be described.
    int32_t CountPages(const char* path, int32_t* pages);

    const uint8_t* Pixels() const { return pixels_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t Stride() const { return stride_; }
    // From the last property read: the page count and the stored depth.
    int32_t PageCount() const { return pageCount_; }
    int32_t StoredBits() const { return storedBits_; }
    // The component's code behind the last failure (0 when the failure did
    // not come from the component).
    int32_t ComponentCode() const { return componentCode_; }

private:
    struct Functions {
        QmbModeFn mode = nullptr;
        QmbImgGetPropertyFn getProperty = nullptr;
        QmbImgToDIBFn toDib = nullptr;
        QmbImgMirrorDIBFn mirror = nullptr;
        QmbImgMonoToGrayscaleDIBFn monoToGrey = nullptr;
        QmbImgGrayscaleDIBFn grey = nullptr;
        QmbFreeDIBFn freeDib = nullptr;
        QmbImgZoomDIBFn zoom = nullptr;
    };

    int32_t Load();
    int32_t PrepareMode();
    int32_t ReadProperties(const char* path, int32_t page, int32_t* block);
    int32_t Fail(int32_t status);
    int32_t FailWithCode(int32_t code, int32_t status);
    void FreeBitmap(QmbDib& dib);
    void ReleaseAll();

    std::string directory_;
    void* library_ = nullptr;
    Functions fn_;
    QmbDib grey_ = nullptr;
    void* locked_ = nullptr;
    const uint8_t* pixels_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t stride_ = 0;
    int32_t pageCount_ = 0;
    int32_t storedBits_ = 0;
    int32_t componentCode_ = 0;
};

}  // namespace bcr
