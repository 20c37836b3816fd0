/*
 * Opens page files by path, reads each one whole into memory, recognises its format, and reports
 * or renders one page as a packed bitmap. Open first asks a small process-wide cache keyed by path
 * and stat identity, so the pages of one file share a single PageFile. Read loads and classifies
 * the bytes. Inspect checks the declared sizes against the limits before any decoder allocates.
 * Render decodes PNG, JPEG and plain PNM through the codec functions, TIFF through TiffFile, PDF
 * through a module loaded at run time and anything else through leptonica, then checks that the
 * bitmap matches what Inspect reported.
 */
#include "imaging/PageFile.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <leptonica/allheaders.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "imaging/Codecs.h"
#include "imaging/Dib.h"
#include "imaging/PdfModule.h"
#include "imaging/TiffPages.h"

namespace qmb {

namespace {

// The PDF module's functions, bound when the first PDF is met.
struct PdfModule {
    // The dlopen handle; the cache keeps a non-null one only when all four symbols below resolved.
    void* library = nullptr;
    QmbPdfOpenFn open = nullptr;
    QmbPdfCloseFn close = nullptr;
    QmbPdfPageFn page = nullptr;
    QmbPdfRenderFn render = nullptr;
};

}  // namespace

// One per PDF PageFile, opened by the first InspectPdf; the mutex guards only that open, and later
// page and render calls reach the module without it.
struct PdfDocument {
    const PdfModule* module = nullptr;
    QmbPdfDoc* doc = nullptr;
    // A failed open keeps its status here, so every later call returns it without trying again.
    int32_t openStatus = -1;  // -1 until the first call tries to open it
    std::mutex mutex;
    // Closes through the module that opened it; doc stays null when the open failed or never ran,
    // so nothing is closed then.
    ~PdfDocument() {
        if (doc != nullptr) module->close(doc);
    }
};

namespace {

// PDF pages are rendered in bands of at most this many bytes, so a large
// page never needs the renderer's own two copies of the whole page (an A4
// page at 300 dpi is one band; each band parses the page again).
constexpr size_t kPdfBandBytes = 128u << 20;

// pixDestroy takes the address of a pointer and nulls it, so it is handed the address of this
// copy.
struct PixDeleter {
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// Little-endian regardless of host byte order, as BMP and GIF store their header fields.
uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Sizes a BMP declares, checked before the decoder allocates anything.
int32_t PrecheckBmp(const std::vector<uint8_t>& d) {
    // The 14-byte file header puts the info header's size at offset 14, and 26 bytes cover the
    // core header's width and height at 18 and 20.
    if (d.size() < 26) return QMB_E_CORRUPT;
    const uint32_t headerSize = ReadLe32(&d[14]);
    // A 12-byte core header holds 16-bit unsigned width and height.
    if (headerSize == 12) return CheckPageSize(ReadLe16(&d[18]), ReadLe16(&d[20]));
    if (headerSize < 40 || d.size() < 30) return QMB_E_CORRUPT;
    // Signed 32-bit fields, widened so that negating the height cannot overflow; a negative height
    // marks top-down rows, so -600 is checked as 600.
    const int64_t w = static_cast<int32_t>(ReadLe32(&d[18]));
    const int64_t h = static_cast<int32_t>(ReadLe32(&d[22]));
    return CheckPageSize(w, h < 0 ? -h : h);
}

// Sizes a GIF declares (the logical screen and the first image), checked
// before the decoder allocates anything.
int32_t PrecheckGif(const std::vector<uint8_t>& d) {
    // Signature and version take 6 bytes; the logical screen width and height sit at 6 and 8, the
    // flags at 10, and the screen descriptor ends at 13.
    if (d.size() < 13) return QMB_E_CORRUPT;
    int32_t status = CheckPageSize(ReadLe16(&d[6]), ReadLe16(&d[8]));
    if (status != QMB_OK) return status;
    size_t pos = 13;
    // Bit 7 of the flags marks a global table of 2^(n+1) three-byte entries, n being the low three
    // bits: n = 7 gives 256 entries, 768 bytes.
    if (d[10] & 0x80) pos += 3u * (2u << (d[10] & 7));  // global colour table
    while (pos < d.size()) {
        const uint8_t tag = d[pos];
        // After the separator come left and top (2 bytes each), so width is at +5 and height at +7
        // of a 10-byte descriptor.
        if (tag == 0x2c) {  // image descriptor
            if (pos + 10 > d.size()) return QMB_E_CORRUPT;
            return CheckPageSize(ReadLe16(&d[pos + 5]), ReadLe16(&d[pos + 7]));
        }
        // Anything but an extension introducer before the first image descriptor counts as
        // corrupt.
        if (tag != 0x21 || pos + 2 > d.size()) return QMB_E_CORRUPT;  // extension blocks only
        // Skips introducer and label, then sub-blocks each led by its length, up to the zero
        // terminator that the next line steps over; a block cut short pushes pos past the end, so
        // the loop exits as corrupt.
        pos += 2;
        while (pos < d.size() && d[pos] != 0) pos += 1u + d[pos];
        pos += 1;
    }
    return QMB_E_CORRUPT;
}

// Sizes a PAM declares (its WIDTH and HEIGHT lines), checked before the
// decoder reads them; a number too long for 32 bits is beyond the limits,
// never taken modulo 2^32.
int32_t PrecheckPam(const std::vector<uint8_t>& d) {
    // -1 marks a field not seen or given without digits.
    int64_t width = -1, height = -1;
    // Starts after the two-byte magic; the caller sends only data whose second byte is '7'.
    size_t pos = 2;
    auto isSpace = [](uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (pos < d.size()) {
        while (pos < d.size() && isSpace(d[pos])) ++pos;
        const size_t keyword = pos;
        while (pos < d.size() && !isSpace(d[pos])) ++pos;
        const std::string key(d.begin() + keyword, d.begin() + pos);
        if (key == "ENDHDR") break;
        while (pos < d.size() && (d[pos] == ' ' || d[pos] == '\t')) ++pos;
        int64_t value = -1;
        // Each step clamps at 2^32, so "WIDTH 99999999999" ends at 2^32 instead of wrapping, and
        // the int64 never overflows.
        for (; pos < d.size() && d[pos] >= '0' && d[pos] <= '9'; ++pos)
            value = std::min<int64_t>(std::max<int64_t>(value, 0) * 10 + (d[pos] - '0'), INT64_C(1)
                                                                                             << 32);
        if (key == "WIDTH") width = value;
        if (key == "HEIGHT") height = value;
        while (pos < d.size() && d[pos] != '\n') ++pos;  // the rest of the line, comments too
    }
    // A missing WIDTH or HEIGHT, or one with no digits, is corrupt.
    if (width < 0 || height < 0) return QMB_E_CORRUPT;
    return CheckPageSize(width, height);
}

// Grey levels of a pix's colour table entries (missing entries black).
void ColourMapGreys(PIXCMAP* cmap, uint8_t greys[256]) {
    // Entries past the map's count stay 0.
    std::memset(greys, 0, 256);
    const int32_t n = pixcmapGetCount(cmap);
    // At most 256 entries: pixel values of depths up to 8 index this table.
    for (int32_t i = 0; i < n && i < 256; ++i) {
        l_int32 r = 0, g = 0, b = 0;
        pixcmapGetColor(cmap, i, &r, &g, &b);
        greys[i] =
            Luminance(static_cast<uint32_t>(r), static_cast<uint32_t>(g), static_cast<uint32_t>(b));
    }
}

// One row of a pix of any depth as grey levels.
void PixRowToGrey(const l_uint32* line, int32_t depth, bool alpha, const uint8_t* greys,
                  uint8_t* out, int32_t width) {
    // Depths 1 to 8 go through greys; 16-bit keeps the high byte; 32-bit goes through Luminance,
    // after laying it over white when it has alpha.
    for (int32_t x = 0; x < width; ++x) {
        uint32_t v;
        switch (depth) {
            case 1:
                v = greys[GET_DATA_BIT(line, x)];
                break;
            case 2:
                v = greys[GET_DATA_DIBIT(line, x)];
                break;
            case 4:
                v = greys[GET_DATA_QBIT(line, x)];
                break;
            case 8:
                v = greys[GET_DATA_BYTE(line, x)];
                break;
            case 16:
                // 16-bit grey keeps the high byte: 0xABCD gives 0xAB.
                v = GET_DATA_TWO_BYTES(line, x) >> 8;
                break;
            default: {
                const l_uint32 p = line[x];
                uint32_t r = (p >> L_RED_SHIFT) & 0xff, g = (p >> L_GREEN_SHIFT) & 0xff,
                         b = (p >> L_BLUE_SHIFT) & 0xff;
                // Compositing before Luminance turns a transparent pixel white: black at alpha 128
                // gives (0 + 255*127 + 127)/255 = 127.
                if (alpha) {
                    const uint32_t a = (p >> L_ALPHA_SHIFT) & 0xff;
                    r = OnWhite(r, a), g = OnWhite(g, a), b = OnWhite(b, a);
                }
                v = Luminance(r, g, b);
            }
        }
        out[x] = static_cast<uint8_t>(v);
    }
}

// A decoded pix straight into a new bitmap of `bits` (1: a 1-bit pix with its
// two levels in the table; 8: grey from any depth).
int32_t PixToDib(PIX* pix, int32_t bits, int32_t xdpi, int32_t ydpi, QmbDib* out) {
    // A 1-bit bitmap copies bits, so it needs a 1-bit pix; other depths can only become 8-bit
    // grey.
    const int32_t depth = pixGetDepth(pix);
    if (bits == 1 && depth != 1) return QMB_E_CORRUPT;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16 && depth != 32)
        return QMB_E_UNSUPPORTED;
    const int32_t w = pixGetWidth(pix), h = pixGetHeight(pix);
    // Two table entries for 1 bit, a full grey ramp for 8.
    QmbDib dib =
        AllocateDib(w, h, bits, bits == 1 ? 2 : 256, PelsPerMeter(xdpi), PelsPerMeter(ydpi));
    if (dib == nullptr) return QMB_E_NO_MEMORY;
    DibView v;
    ViewDib(dib, v);
    PIXCMAP* cmap = pixGetColormap(pix);
    uint8_t greys[256];
    if (cmap != nullptr) {
        ColourMapGreys(cmap, greys);
    } else {  // a grey pix: 1-bit pages have 1 = black
        // Without a colour map, levels scale so the top value maps to 255: at depth 4, top is 15
        // and value 5 gives 5*255/15 = 85; depth 1 is inverted, 0 white and 1 black.
        const uint32_t top = depth <= 8 ? (1u << depth) - 1u : 255u;
        for (uint32_t i = 0; i < 256; ++i)
            greys[i] =
                static_cast<uint8_t>(depth == 1 ? (i ? 0 : 255) : std::min(i, top) * 255u / top);
    }
    // The table holds the pix's two levels, so pixel bits copy across unchanged.
    if (bits == 1) {
        SetTableEntry(v, 0, greys[0], greys[0], greys[0]);
        SetTableEntry(v, 1, greys[1], greys[1], greys[1]);
    } else {
        SetGreyRamp(v);
    }
    // Alpha is used only for 32-bit pixels with four samples.
    const bool alpha = depth == 32 && pixGetSpp(pix) == 4;
    const l_int32 wpl = pixGetWpl(pix);
    const l_uint32* data = pixGetData(pix);
    // Bytes holding the pixels of one 1-bit row: width 10 gives 2.
    const size_t packedBytes = (static_cast<size_t>(w) + 7) / 8;
    for (int32_t y = 0; y < h; ++y) {
        const l_uint32* line = data + static_cast<size_t>(y) * wpl;
        uint8_t* row = BottomUpRow(v, y);
        if (bits == 8) {
            PixRowToGrey(line, depth, alpha, greys, row, w);
            continue;
        }
        // GET_DATA_BYTE addresses bytes in leptonica's word order, so byte k holds pixels 8k to
        // 8k+7, leftmost in the high bit, the bitmap's layout.
        for (size_t k = 0; k < packedBytes; ++k)
            row[k] = static_cast<uint8_t>(GET_DATA_BYTE(line, k));
        // Clears the unused low bits of the last byte: width 10 leaves 6 spare, and 0xff << 6
        // keeps only the two pixel bits 0xC0.
        const int32_t spare = static_cast<int32_t>(packedBytes * 8 - static_cast<size_t>(w));
        if (spare > 0)
            row[packedBytes - 1] = static_cast<uint8_t>(row[packedBytes - 1] & (0xff << spare));
    }
    *out = dib;
    return QMB_OK;
}

// ---- The cache of open files ----------------------------------------------

struct FileKey {
    // A different size, mtime or ctime gives a different key, so a changed file misses the cache
    // even at the same path and inode.
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {}, ctime = {};
    bool operator==(const FileKey& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

FileKey KeyOf(const struct stat& st) {
    FileKey k;
    k.dev = st.st_dev;
    k.ino = st.st_ino;
    k.size = st.st_size;
    k.mtime = st.st_mtim;
    k.ctime = st.st_ctim;
    return k;
}

// The directory (with its '/') of the component's own file.
std::string OwnDirectory() {
    // dladdr on a function of this component yields the path of the shared object that holds it.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    // Empty without a slash, so the module name is then passed to dlopen bare.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The few files opened last (a batch reads the pages of one or two files at
// a time): entries hold their file while a call uses it, even once evicted.
// It also holds the PDF module once loaded, unloaded after the files.
class FileCache {
public:
    // Entries go first so PdfDocument destructors call close while the module is still loaded.
    ~FileCache() {
        entries_.clear();
        if (pdf_.library != nullptr) dlclose(pdf_.library);
    }
    // Closes every cached file. Open PDF documents must go before the PDF
    // module's own static objects do at process exit.
    void CloseFiles() {
        // Declared before the lock, so the entries are destroyed after it is released.
        std::vector<Entry> dropped;  // released outside the lock
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(entries_);
    }
    // The PDF module, loaded on first use; null when it is missing.
    const PdfModule* Pdf() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tried once only: after a failed load every PDF gets QMB_E_UNSUPPORTED for the life of
        // the process.
        if (!pdfTried_) {
            pdfTried_ = true;
            const std::string path = OwnDirectory() + QMB_PDF_MODULE_FILE;
            PdfModule m;
            // RTLD_NOW resolves all symbols at load; RTLD_LOCAL keeps them out of the global
            // namespace.
            m.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (m.library != nullptr) {
                m.open = reinterpret_cast<QmbPdfOpenFn>(dlsym(m.library, "QmbPdfOpen"));
                m.close = reinterpret_cast<QmbPdfCloseFn>(dlsym(m.library, "QmbPdfClose"));
                m.page = reinterpret_cast<QmbPdfPageFn>(dlsym(m.library, "QmbPdfPage"));
                m.render = reinterpret_cast<QmbPdfRenderFn>(dlsym(m.library, "QmbPdfRender"));
                if (m.open && m.close && m.page && m.render) {
                    pdf_ = m;
                    // Registered only after a successful load, so the closer is made after the
                    // module's statics.
                    CloseFilesBeforeModuleExit();
                } else {
                    dlclose(m.library);
                }
            }
        }
        return pdf_.library != nullptr ? &pdf_ : nullptr;
    }
    // A hit needs both the same path and the same key.
    std::shared_ptr<PageFile> Find(const std::string& path, const FileKey& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : entries_) {
            if (e.path == path && e.key == key) return e.file;
        }
        return nullptr;
    }
    void Remove(const std::string& path) {
        std::shared_ptr<PageFile> dropped;  // released outside the lock
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].path == path) {
                dropped = std::move(entries_[i].file);
                entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    }
    // An entry for the same path is replaced; with four entries the oldest added is evicted, since
    // Find never reorders: a fifth distinct path drops the first.
    void Add(const std::string& path, const FileKey& key, std::shared_ptr<PageFile> file) {
        std::shared_ptr<PageFile> dropped;  // released outside the lock
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].path == path) {
                dropped = std::move(entries_[i].file);
                entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        if (entries_.size() >= kEntries) {
            // An evicted file lives on while any caller still holds its shared_ptr.
            dropped = std::move(entries_.front().file);
            entries_.erase(entries_.begin());
        }
        entries_.push_back(Entry{path, key, std::move(file)});
    }

private:
    // Static objects are destroyed in the reverse order of their making, at
    // exit and when this component is unloaded alike: one made after the
    // module has loaded closes the files while the module's statics live.
    void CloseFilesBeforeModuleExit() {
        struct Closer {
            FileCache* cache;
            ~Closer() { cache->CloseFiles(); }
        };
        // A function-local static: made on the first call only, and destroyed before statics made
        // earlier.
        static Closer closer{this};
        (void)closer;
    }

    static constexpr size_t kEntries = 4;
    struct Entry {
        std::string path;
        FileKey key;
        std::shared_ptr<PageFile> file;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    PdfModule pdf_;
    bool pdfTried_ = false;
};

// Built on first use, so it is made before the PDF module is loaded and destroyed after the
// closer.
FileCache& Cache() {
    static FileCache cache;
    return cache;
}

// "%PDF-" anywhere in the first 1024 bytes means PDF; otherwise leptonica sniffs the first 16
// bytes.
int32_t FormatOf(const std::vector<uint8_t>& data) {
    const size_t probe = std::min<size_t>(data.size(), 1024);
    static const char kPdf[] = "%PDF-";
    for (size_t i = 0; i + 5 <= probe; ++i) {
        if (std::memcmp(&data[i], kPdf, 5) == 0) return QMB_FORMAT_PDF;
    }
    // Files shorter than 16 bytes are zero-padded for the sniff.
    uint8_t head[16] = {0};
    std::memcpy(head, data.data(), std::min<size_t>(data.size(), sizeof(head)));
    l_int32 iff = IFF_UNKNOWN;
    findFileFormatBuffer(head, &iff);
    if (L_FORMAT_IS_TIFF(iff)) return QMB_FORMAT_TIFF;
    switch (iff) {
        case IFF_BMP:
            return QMB_FORMAT_BMP;
        case IFF_JFIF_JPEG:
            return QMB_FORMAT_JPEG;
        case IFF_PNG:
            return QMB_FORMAT_PNG;
        case IFF_PNM:
            return QMB_FORMAT_PNM;
        case IFF_GIF:
            return QMB_FORMAT_GIF;
        case IFF_WEBP:
            return QMB_FORMAT_WEBP;
        default:
            // 0 is unknown; Read turns it into QMB_E_UNKNOWN_FORMAT.
            return 0;
    }
}

}  // namespace

// A zero side is tested first, so 0 x -5 gives QMB_E_NO_PIXELS; the product is in 64 bits.
int32_t CheckPageSize(int64_t width, int64_t height) {
    if (width == 0 || height == 0) return QMB_E_NO_PIXELS;
    if (width < 0 || height < 0) return QMB_E_CORRUPT;
    if (width > QMB_MAX_SIDE || height > QMB_MAX_SIDE || width * height > QMB_MAX_PIXELS) {
        return QMB_E_TOO_LARGE;
    }
    return QMB_OK;
}

// 300 dpi gives 300 * 10000 / 254 = 11811.02, rounded to 11811; zero or negative dpi gives 0.
int32_t PelsPerMeter(int32_t dpi) {
    return dpi > 0 ? static_cast<int32_t>(std::lround(dpi * 10000.0 / 254.0)) : 0;
}

PageFile::PageFile() = default;

// The next Open of this path reads the file again; holders of the old PageFile keep it.
void PageFile::Forget(const char* path) { Cache().Remove(path); }

PageFile::~PageFile() = default;

// file is reset first, so every failure leaves it empty.
int32_t PageFile::Open(const char* path, std::shared_ptr<PageFile>& file) {
    file.reset();
    struct stat st;
    // A missing file or path component is told apart from any other stat failure.
    if (::stat(path, &st) != 0) {
        return (errno == ENOENT || errno == ENOTDIR) ? QMB_E_NO_FILE : QMB_E_NOT_READABLE;
    }
    // Directories, devices and pipes are not read.
    if (!S_ISREG(st.st_mode)) return QMB_E_NOT_READABLE;
    const FileKey key = KeyOf(st);
    file = Cache().Find(path, key);
    if (file) return QMB_OK;
    // Not make_shared: its tag object would keep the component from ever unloading.
    std::shared_ptr<PageFile> opened(new PageFile);
    const int32_t status = opened->Read(path);
    if (status != QMB_OK) return status;
    // The key of what was read: a file changed in between is read again next time.
    if (::stat(path, &st) == 0 && KeyOf(st) == key) Cache().Add(path, key, opened);
    file = std::move(opened);
    return QMB_OK;
}

int32_t PageFile::Read(const char* path) {
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return QMB_E_NOT_READABLE;
    struct stat st;
    int32_t status = QMB_OK;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        status = QMB_E_NOT_READABLE;
    } else if (st.st_size == 0) {
        status = QMB_E_EMPTY_FILE;
    } else if (static_cast<uint64_t>(st.st_size) > QMB_MAX_FILE_BYTES) {
        status = QMB_E_FILE_TOO_BIG;
    } else {
        try {
            data_.resize(static_cast<size_t>(st.st_size));
        } catch (const std::bad_alloc&) {
            status = QMB_E_NO_MEMORY;
        }
    }
    size_t done = 0;
    // Retries on EINTR and loops on short reads; a 0 before the expected end, as when the file
    // shrank, is unreadable.
    while (status == QMB_OK && done < data_.size()) {
        const ssize_t n = ::read(fd, data_.data() + done, data_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            status = QMB_E_NOT_READABLE;
        else
            done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (status != QMB_OK) return status;
    format_ = FormatOf(data_);
    if (format_ == 0) return QMB_E_UNKNOWN_FORMAT;
    // TiffFile is given data_'s buffer.
    if (format_ == QMB_FORMAT_TIFF) tiff_.reset(new TiffFile(data_.data(), data_.size()));
    // Not opened here; the first InspectPdf opens it.
    if (format_ == QMB_FORMAT_PDF) pdf_.reset(new PdfDocument);
    return QMB_OK;
}

// A fresh props, so fields a format leaves unset keep their defaults.
int32_t PageFile::Inspect(int32_t page, PageProperties& props) {
    props = PageProperties();
    props.format = format_;
    props.page = page;
    if (format_ == QMB_FORMAT_PDF) return InspectPdf(page, props);
    if (format_ == QMB_FORMAT_TIFF) return tiff_->Inspect(page, props);
    return InspectImage(page, props);
}

// Single-image formats have only page 1.
int32_t PageFile::InspectImage(int32_t page, PageProperties& props) {
    props.pages = 1;
    if (page != 1) return QMB_E_BAD_PAGE;
    const l_uint8* d = data_.data();
    const size_t n = data_.size();
    int32_t status = QMB_OK;
    if (format_ == QMB_FORMAT_BMP) status = PrecheckBmp(data_);
    if (format_ == QMB_FORMAT_GIF) status = PrecheckGif(data_);
    // PAM ('P7') headers go through the precheck; the other PNM kinds through ReadPnmHeader.
    if (format_ == QMB_FORMAT_PNM && n >= 2 && d[1] == '7') status = PrecheckPam(data_);
    if (status != QMB_OK) return status;
    l_int32 w = 0, h = 0, bps = 0, spp = 0, cmap = 0, iff = 0, xres = 0, yres = 0;
    if (format_ == QMB_FORMAT_JPEG) {
        JpegHeader jh;
        if (!ReadJpegHeader(d, n, jh)) return QMB_E_CORRUPT;
        w = jh.width, h = jh.height, spp = jh.components, bps = 8;
        xres = jh.xdpi, yres = jh.ydpi;
    } else if (format_ == QMB_FORMAT_PNG) {
        PngHeader ph;
        if (!ReadPngHeader(d, n, ph)) return QMB_E_CORRUPT;
        // PNG colour type to samples: 0 grey 1, 2 RGB 3, 3 palette 1, 4 grey and alpha 2, 6 RGBA
        // 4; types 1 and 5 give 0.
        static const l_int32 kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
        w = ph.width, h = ph.height, bps = ph.depth, spp = kChannels[ph.colourType];
        cmap = ph.colourType == 3;
        ReadPngResolution(d, n, &xres, &yres);
        props.bits = PngRenderBits(ph);
    } else if (format_ == QMB_FORMAT_PNM && n >= 2 && d[1] != '7') {
        PnmHeader ph;
        if (!ReadPnmHeader(d, n, ph)) return QMB_E_CORRUPT;
        w = ph.width, h = ph.height;
        // Kinds 1 and 4 (bitmaps) render as 1 bit, the rest as 8-bit grey.
        props.bits = (ph.kind == 1 || ph.kind == 4) ? 1 : 8;
        spp = (ph.kind == 3 || ph.kind == 6) ? 3 : 1;
    } else if (pixReadHeaderMem(d, n, &iff, &w, &h, &bps, &spp, &cmap) != 0) {
        return QMB_E_CORRUPT;
    }
    // BMP stores pixels per metre at 38 and 42; times 0.0254 gives dpi, so 11811 gives 300.
    if (format_ == QMB_FORMAT_BMP && n >= 46 && ReadLe32(&d[14]) >= 40) {
        xres = static_cast<l_int32>(std::lround(static_cast<int32_t>(ReadLe32(&d[38])) * 0.0254));
        yres = static_cast<l_int32>(std::lround(static_cast<int32_t>(ReadLe32(&d[42])) * 0.0254));
    }
    status = CheckPageSize(w, h);
    if (status != QMB_OK) return status;
    props.width = w;
    props.height = h;
    props.samples = spp;
    props.palette = cmap ? 1 : 0;
    // Formats that set no bits: 1 only for one sample of 1 bit, else 8-bit grey.
    if (props.bits == 0) props.bits = (bps == 1 && spp == 1) ? 1 : 8;
    props.xdpi = xres > 0 ? xres : 0;
    props.ydpi = yres > 0 ? yres : 0;
    return QMB_OK;
}

// Inspect runs first, so the size limits hold before any decoder allocates.
int32_t PageFile::Render(int32_t page, QmbDib* out) {
    PageProperties props;
    int32_t status = Inspect(page, props);
    if (status != QMB_OK) return status;
    if (format_ == QMB_FORMAT_PDF) return RenderPdf(page, props, out);
    if (format_ == QMB_FORMAT_TIFF) return tiff_->Render(page, props, out);
    const int32_t ppmX = PelsPerMeter(props.xdpi), ppmY = PelsPerMeter(props.ydpi);
    QmbDib dib = nullptr;
    if (format_ == QMB_FORMAT_PNG) {
        status = DecodePng(data_.data(), data_.size(), ppmX, ppmY, &dib);
    } else if (format_ == QMB_FORMAT_JPEG) {
        status = DecodeJpeg(data_.data(), data_.size(), ppmX, ppmY, &dib);
    } else if (format_ == QMB_FORMAT_PNM && data_[1] != '7') {
        status = DecodePnm(data_.data(), data_.size(), &dib);
    } else {
        // Leptonica decodes the whole image; its size must match the header Inspect read.
        PixPtr pix(pixReadMem(data_.data(), data_.size()));
        if (!pix || pixGetWidth(pix.get()) != props.width ||
            pixGetHeight(pix.get()) != props.height) {
            return QMB_E_CORRUPT;
        }
        return PixToDib(pix.get(), props.bits, props.xdpi, props.ydpi, out);
    }
    if (status != QMB_OK) return status;
    DibView v;
    // The bitmap must match what Inspect reported; on a mismatch it is freed and the page is
    // corrupt.
    if (!ViewDib(dib, v) || v.width != props.width || v.height != props.height ||
        v.bits != props.bits) {
        FreeDib(dib);
        return QMB_E_CORRUPT;
    }
    *out = dib;
    return QMB_OK;
}

int32_t PageFile::InspectPdf(int32_t page, PageProperties& props) {
    {
        // Concurrent first calls are serialised, so the document opens once and all see the same
        // status.
        std::lock_guard<std::mutex> lock(pdf_->mutex);
        if (pdf_->openStatus < 0) {
            pdf_->module = Cache().Pdf();
            pdf_->openStatus = pdf_->module == nullptr
                                   ? QMB_E_UNSUPPORTED
                                   : pdf_->module->open(data_.data(), data_.size(), &pdf_->doc);
        }
        if (pdf_->openStatus != QMB_OK) return pdf_->openStatus;
    }
    // Gives the page count and the page's size in pixels at QMB_PDF_DPI.
    int32_t status =
        pdf_->module->page(pdf_->doc, page, QMB_PDF_DPI, &props.pages, &props.width, &props.height);
    if (status != QMB_OK) return status;
    if (props.pages > QMB_MAX_PAGES) return QMB_E_FILE_TOO_BIG;
    status = CheckPageSize(props.width, props.height);
    if (status != QMB_OK) return status;
    props.bits = 8;
    props.samples = 1;
    props.xdpi = props.ydpi = QMB_PDF_DPI;
    return QMB_OK;
}

int32_t PageFile::RenderPdf(int32_t page, const PageProperties& props, QmbDib* out) {
    const int32_t ppm = PelsPerMeter(QMB_PDF_DPI);
    // Grey at QMB_PDF_DPI, as InspectPdf reported.
    QmbDib dib = AllocateDib(props.width, props.height, 8, 256, ppm, ppm);
    if (dib == nullptr) return QMB_E_NO_MEMORY;
    DibView v;
    ViewDib(dib, v);
    SetGreyRamp(v);
    // Rows top first into the bottom-up bitmap.
    const int32_t status =
        pdf_->module->render(pdf_->doc, page, QMB_PDF_DPI, props.width, props.height,
                             BottomUpRow(v, 0), -static_cast<ptrdiff_t>(v.stride), kPdfBandBytes);
    // A failed render frees the bitmap, so no handle escapes.
    if (status != QMB_OK) {
        FreeDib(dib);
        return status;
    }
    *out = dib;
    return QMB_OK;
}

}  // namespace qmb
