// TIFF pages read with libtiff straight from the file's bytes: the pages are
// counted once (one walk along the directory chain, keeping every 16th
// directory's offset: half a byte a page), and each page is opened by its
// directory's offset alone, so a page costs the same whatever its place in
// the file and whether or not it can be read.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "imaging/PageFile.h"
#include "imaging/QmbImgApi.h"

namespace qmb {

// The directory chain of a classic or big TIFF. The walk ends at the end of
// the chain, at a directory that lies outside the file (or runs past its
// end), or where the chain comes back to a directory seen before (a loop,
// found without remembering the offsets walked); the pages are the distinct
// directories up to there. More than QMB_MAX_PAGES pages are not counted.
class TiffDirectoryChain {
public:
    TiffDirectoryChain(const uint8_t* data, size_t size);

    // QMB_OK; QMB_E_CORRUPT when the header is damaged or names no readable
    // directory; QMB_E_FILE_TOO_BIG beyond QMB_MAX_PAGES pages.
    int32_t Status() const { return status_; }
    int32_t Pages() const { return pages_; }
    // The offset of page `page`'s directory (1 <= page <= Pages()).
    uint64_t Offset(int32_t page) const;
    bool BigTiff() const { return bigTiff_; }
    bool BigEndian() const { return bigEndian_; }

private:
    // The directory after the one at `offset`; 0 when the chain ends there.
    uint64_t Next(uint64_t offset) const;
    // True when a directory at `offset` lies whole inside the file.
    bool Fits(uint64_t offset) const;
    uint64_t Read(uint64_t at, int bytes) const;
    int32_t Walk(uint64_t first);
    uint64_t LoopStart(uint64_t first, uint64_t loopLength) const;

    const uint8_t* data_;
    size_t size_;
    bool bigEndian_ = false, bigTiff_ = false;
    int32_t status_ = QMB_E_CORRUPT;
    int32_t pages_ = 0;
    std::vector<uint64_t> checkpoints_;  // the directory of pages 1, 17, 33, ...
};

class TiffFile {
public:
    // `data` must outlive the object.
    TiffFile(const uint8_t* data, size_t size);
    ~TiffFile();
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    int32_t Pages() const { return chain_.Pages(); }
    // Properties of page `page` (1-based, within Pages()).
    int32_t Inspect(int32_t page, PageProperties& props);
    // Page `page` as a new bitmap of props.bits bits (1: the page's two
    // levels in the table; 8: grey).
    int32_t Render(int32_t page, const PageProperties& props, QmbDib* out);

private:
    struct Handle;
    // A libtiff handle open at page `page`'s directory: an idle one when
    // there is, else a new one (null when that directory cannot be read).
    Handle* Take(int32_t page);
    // Keeps the handle for its page's next call, or closes it.
    void Give(Handle* handle, bool reusable);

    const uint8_t* data_;
    size_t size_;
    TiffDirectoryChain chain_;
    std::mutex mutex_;
    std::vector<Handle*> idle_;  // open handles, one per thread at a time, last used last
};

}  // namespace qmb
