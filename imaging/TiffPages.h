// TIFF pages read with libtiff straight from the file's bytes: the pages are
// found once (one walk along the directory chain), and each page is looked up
// by its directory's offset, so a file of many pages costs linear time.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "imaging/PageFile.h"
#include "imaging/QmbImgApi.h"

namespace qmb {

// The offsets of the page directories of a classic or big TIFF, in order.
// The walk ends at a directory outside the file or one seen before (a loop);
// empty when the header is damaged.
std::vector<uint64_t> TiffPageOffsets(const uint8_t* data, size_t size);

class TiffFile {
public:
    // `data` must outlive the object.
    TiffFile(const uint8_t* data, size_t size);
    ~TiffFile();
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    int32_t Pages() const { return static_cast<int32_t>(offsets_.size()); }
    // Properties of page `page` (1-based, within Pages()).
    int32_t Inspect(int32_t page, PageProperties& props);
    // Page `page` as a new bitmap of props.bits bits (1: the page's two
    // levels in the table; 8: grey).
    int32_t Render(int32_t page, const PageProperties& props, QmbDib* out);

private:
    struct Handle;
    Handle* Take();
    void Give(Handle* handle, bool reusable);

    const uint8_t* data_;
    size_t size_;
    std::vector<uint64_t> offsets_;
    std::mutex mutex_;
    std::vector<Handle*> idle_;  // open handles, one per thread at a time
};

}  // namespace qmb
