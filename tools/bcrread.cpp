// bcrread: reads the barcodes of page image files from the command line.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bcr_types.h"
#include "imaging/acquire/PageAcquisition.h"
#include "plugin/TextConversion.h"
#include "tools/Report.h"
#include "tools/SymbolReader.h"

namespace {

const char kUsage[] =
    "Usage: bcrread [OPTIONS] FILE...\n"
    "Reads the barcodes of every page of every FILE (PNG, JPEG, TIFF with all its\n"
    "pages, including CCITT G3/G4 fax pages, BMP, PNM, GIF, WebP; PDF pages are\n"
    "rendered at 300 dpi) and prints one line per symbol:\n"
    "  FILE[:PAGE]: SYMBOLOGY TEXT at (x0,y0) (x1,y1) (x2,y2) (x3,y3) angle A\n"
    "(the page number appears for files of more than one page; corners go\n"
    "clockwise from the start of the reading edge, in page pixels).\n"
    "\n"
    "Symbologies and area:\n"
    "  -s, --symbologies LIST  comma-separated names or codes to read (default all):\n"
    "                          pdf417 (1), datamatrix (2), code39 (3), code128 (4),\n"
    "                          ean13 (5), ean8 (6), codabar (7), itf (8, Interleaved\n"
    "                          2 of 5), ind2of5 (9, Industrial 2 of 5), qr (10, QR\n"
    "                          Code Model 1 and 2 and Micro QR)\n"
    "  -1, --first             stop at the first symbol of each page (default: read\n"
    "                          every symbol; clears option bit 0, 0x1)\n"
    "  -r, --rect X0,Y0,X1,Y1  search only the rectangle from (X0,Y0) to (X1,Y1)\n"
    "  -p, --pages LIST        pages to read in every file, e.g. 1,3-5 (default all)\n"
    "\n"
    "Option bits (the options word handed to the libraries):\n"
    "  --refine-linear         0x80: refine the ends of a decoded linear symbol on\n"
    "                          the full-resolution page\n"
    "  --flip-vertical         0x200: mirror each region top to bottom before reading\n"
    "                          (symbols printed mirrored); corners are mirrored back\n"
    "  --code128-fnc-bytes     0x400: Code 128 function characters are returned as\n"
    "                          bytes (FNC1 as 29)\n"
    "  --code39-no-full-ascii  0x1000: Code 39 without the full-ASCII interpretation\n"
    "  --code39-check          0x2000: Code 39 modulo 43 check character required\n"
    "                          and removed\n"
    "  --codabar-check N       bits 16-19: Codabar check mode 0..15 (0 none, 1 or 10\n"
    "                          modulo 16, 2..9 the other check-digit modes, 11..15\n"
    "                          invalid)\n"
    "  --ind2of5-check N       bits 20-23: Industrial 2 of 5 check mode 0..15\n"
    "                          (0 = none)\n"
    "  --itf-check N           bits 24-27: Interleaved 2 of 5 check mode 0..15\n"
    "                          (0 = none)\n"
    "  --options WORD          OR a whole options word into the above (decimal or\n"
    "                          0x hexadecimal)\n"
    "\n"
    "Output and running:\n"
    "  --json                  one JSON object per symbol and line: file, page,\n"
    "                          symbology (name) and code, variant, text (when valid\n"
    "                          UTF-8), text_hex (always), length, corners, angle,\n"
    "                          symbolInfo, append {flag, index, count, fileId,\n"
    "                          parity}, fnc1\n"
    "  --encoding NAME         print texts converted to UTF-8 from NAME: utf-8,\n"
    "                          ascii (both as read), iso-8859-1, shift_jis,\n"
    "                          iso-2022-jp (JSON text_hex stays as read)\n"
    "  --annotate DIR          write DIR/NAME.pPAGE.png for every page read: the page\n"
    "                          with each symbol's outline and label\n"
    "  -j, --jobs N            read N pages at a time (default 1)\n"
    "  -q, --quiet             no progress bar (shown on a terminal for more than\n"
    "                          one page)\n"
    "  -h, --help              this text\n"
    "\n"
    "Exit status: 0 when at least one symbol was read and every input could be\n"
    "read, 1 when no symbol was read, 2 when an input could not be read (each such\n"
    "file or page gets one line on standard error) or the command line is wrong.\n";

struct Settings {
    std::vector<int32_t> codes;
    uint32_t options = BCR_OPT_READ_ALL;
    bcrread::Rect rect;
    std::vector<std::pair<int32_t, int32_t>> pages;  // ranges; empty = all
    int jobs = 1;
    bool json = false;
    bool quiet = false;
    std::string annotateDir;
    std::string encoding;  // empty: texts printed as read
    std::vector<std::string> files;
};

bool ParseNumber(const std::string& s, long long lo, long long hi, long long& value) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    value = v;
    return true;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = s.find(sep, start);
        parts.push_back(
            s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

int Usage(const std::string& message) {
    std::fprintf(stderr, "bcrread: %s\nTry 'bcrread --help'.\n", message.c_str());
    return 2;
}

// 0 when parsed, -1 for --help, otherwise the exit status for a bad line.
int ParseArguments(int argc, char** argv, Settings& s) {
    bool first = false;
    uint32_t extra = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        const bool takes = arg == "-s" || arg == "--symbologies" || arg == "-r" ||
                           arg == "--rect" || arg == "-p" || arg == "--pages" || arg == "-j" ||
                           arg == "--jobs" || arg == "--annotate" || arg == "--options" ||
                           arg == "--codabar-check" || arg == "--ind2of5-check" ||
                           arg == "--itf-check" || arg == "--encoding";
        const size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        } else if (takes) {
            if (i + 1 >= argc) return Usage("option " + arg + " needs a value");
            value = argv[++i];
        }
        long long n = 0;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return -1;
        } else if (arg == "-s" || arg == "--symbologies") {
            for (const std::string& name : Split(value, ',')) {
                const int32_t code = bcrread::SymbologyCode(name);
                if (code == 0) return Usage("unknown symbology '" + name + "'");
                if (std::find(s.codes.begin(), s.codes.end(), code) == s.codes.end())
                    s.codes.push_back(code);
            }
        } else if (arg == "-1" || arg == "--first") {
            first = true;
        } else if (arg == "-r" || arg == "--rect") {
            const std::vector<std::string> v = Split(value, ',');
            long long c[4];
            if (v.size() != 4) return Usage("--rect needs X0,Y0,X1,Y1");
            for (int k = 0; k < 4; ++k) {
                if (!ParseNumber(v[k], 0, INT32_MAX, c[k]))
                    return Usage("bad --rect value '" + v[k] + "'");
            }
            s.rect = {static_cast<int32_t>(c[0]), static_cast<int32_t>(c[1]),
                      static_cast<int32_t>(c[2]), static_cast<int32_t>(c[3])};
        } else if (arg == "-p" || arg == "--pages") {
            for (const std::string& range : Split(value, ',')) {
                const size_t dash = range.find('-');
                long long a = 0, b = 0;
                const std::string lo = dash == std::string::npos ? range : range.substr(0, dash);
                const std::string hi = dash == std::string::npos ? range : range.substr(dash + 1);
                if (!ParseNumber(lo, 1, INT32_MAX, a) || !ParseNumber(hi, 1, INT32_MAX, b) ||
                    b < a) {
                    return Usage("bad page range '" + range + "'");
                }
                s.pages.emplace_back(static_cast<int32_t>(a), static_cast<int32_t>(b));
            }
        } else if (arg == "-j" || arg == "--jobs") {
            if (!ParseNumber(value, 1, 256, n)) return Usage("bad --jobs value '" + value + "'");
            s.jobs = static_cast<int>(n);
        } else if (arg == "--json") {
            s.json = true;
        } else if (arg == "--encoding") {
            if (!bcr::IsKnownEncoding(value)) return Usage("unknown encoding '" + value + "'");
            s.encoding = value;
        } else if (arg == "--annotate") {
            if (value.empty()) return Usage("--annotate needs a directory");
            s.annotateDir = value;
        } else if (arg == "-q" || arg == "--quiet") {
            s.quiet = true;
        } else if (arg == "--refine-linear") {
            extra |= BCR_OPT_REFINE_LINEAR;
        } else if (arg == "--flip-vertical") {
            extra |= BCR_OPT_FLIP_VERTICAL;
        } else if (arg == "--code128-fnc-bytes") {
            extra |= BCR_OPT_CODE128_FNC_BYTES;
        } else if (arg == "--code39-no-full-ascii") {
            extra |= BCR_OPT_CODE39_NO_FULL_ASCII;
        } else if (arg == "--code39-check") {
            extra |= BCR_OPT_CODE39_CHECK;
        } else if (arg == "--codabar-check" || arg == "--ind2of5-check" || arg == "--itf-check") {
            if (!ParseNumber(value, 0, 15, n))
                return Usage("bad " + arg + " value '" + value + "' (0..15)");
            const int shift = arg == "--codabar-check"   ? BCR_OPT_CODABAR_CHECK_SHIFT
                              : arg == "--ind2of5-check" ? BCR_OPT_IND2OF5_CHECK_SHIFT
                                                         : BCR_OPT_ITF_CHECK_SHIFT;
            extra = (extra & ~(0xfu << shift)) | (static_cast<uint32_t>(n) << shift);
        } else if (arg == "--options") {
            if (!ParseNumber(value, 0, UINT32_MAX, n))
                return Usage("bad --options value '" + value + "'");
            extra |= static_cast<uint32_t>(n);
        } else if (arg == "--") {
            for (++i; i < argc; ++i) s.files.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option " + arg);
        } else {
            s.files.push_back(arg);
        }
    }
    if (s.files.empty()) return Usage("no input file");
    if (!s.annotateDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(s.annotateDir, ec);
        if (!std::filesystem::is_directory(s.annotateDir, ec)) {
            return Usage("cannot create the directory " + s.annotateDir);
        }
    }
    if (s.codes.empty()) {
        for (int32_t c = BCR_SYM_PDF417; c <= BCR_SYM_QR; ++c) s.codes.push_back(c);
    }
    s.options = extra | BCR_OPT_READ_ALL;
    if (first) s.options &= ~BCR_OPT_READ_ALL;
    return 0;
}

// Why a file or page could not be read.
std::string Reason(int32_t status, const bcr::PageAcquisition& a) {
    switch (a.ComponentCode()) {
        case QMB_E_NO_FILE:
            return "missing (no such file)";
        case QMB_E_NOT_READABLE:
            return "cannot be opened (not a regular file, or no permission)";
        case QMB_E_EMPTY_FILE:
            return "not an image (empty file)";
        case QMB_E_UNKNOWN_FORMAT:
            return "not an image (unknown file format)";
        case QMB_E_UNSUPPORTED:
            return "unsupported variant of its image format";
        case QMB_E_CORRUPT:
            return "corrupt or truncated";
        case QMB_E_NO_PIXELS:
            return "corrupt (a page of 0 pixels)";
        case QMB_E_TOO_LARGE:
            return "page too large (limit 268435456 pixels, 65535 a side)";
        case QMB_E_NO_MEMORY:
            return "out of memory";
        case QMB_E_BAD_PAGE:
            return "no such page";
        default:
            break;
    }
    if (status == BCR_ERR_UNSUPPORTED) {
        return "unsupported depth (" + std::to_string(a.StoredBits()) + " bits per pixel)";
    }
    return "cannot be read (page-image component missing or failing, status " +
           std::to_string(status) + ")";
}

struct Job {
    size_t file = 0;
    int32_t page = 1;
    bool showPage = false;
    // Results
    std::vector<bcrread::Symbol> symbols;
    std::string error;  // non-empty when the page could not be read
    bool done = false;
};

std::string Basename(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class Progress {
public:
    Progress(size_t total, bool show) : total_(total), show_(show) {}
    void Step() {
        if (!show_) return;
        ++done_;
        const int width = 30;
        const int filled = static_cast<int>(done_ * width / total_);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(width, '.');
        std::fprintf(stderr, "\r[%s] %zu/%zu pages", bar.c_str(), done_, total_);
        std::fflush(stderr);
    }
    void Clear() {
        if (show_) std::fputs("\r\033[K", stderr);
    }

private:
    size_t total_;
    bool show_;
    size_t done_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    const int parsed = ParseArguments(argc, argv, s);
    if (parsed == -1) return 0;
    if (parsed != 0) return parsed;

    // The component stays loaded for the whole run: each file is opened once
    // and each worker's page buffers are reused from page to page.
    const bcr::ComponentHold hold;
    bool inputFailed = false;
    bool anySymbol = false;
    std::vector<Job> jobs;
    for (size_t f = 0; f < s.files.size(); ++f) {
        bcr::PageAcquisition acquisition;
        int32_t count = 0;
        const int32_t status = acquisition.CountPages(s.files[f].c_str(), &count);
        if (status != BCR_OK) {
            std::fprintf(stderr, "bcrread: %s: %s\n", s.files[f].c_str(),
                         Reason(status, acquisition).c_str());
            inputFailed = true;
            continue;
        }
        for (int32_t p = 1; p <= count; ++p) {
            bool wanted = s.pages.empty();
            for (const auto& r : s.pages) wanted = wanted || (p >= r.first && p <= r.second);
            if (!wanted) continue;
            Job job;
            job.file = f;
            job.page = p;
            job.showPage = count > 1;
            jobs.push_back(std::move(job));
        }
    }

    Progress progress(jobs.size(), !s.quiet && jobs.size() > 1 && ::isatty(2));
    std::mutex mutex;
    size_t nextJob = 0, nextPrint = 0;
    auto printReady = [&]() {  // with the mutex held: print finished jobs in order
        bool cleared = false;
        while (nextPrint < jobs.size() && jobs[nextPrint].done) {
            Job& job = jobs[nextPrint++];
            const std::string& file = s.files[job.file];
            if (!cleared) {
                progress.Clear();
                cleared = true;
            }
            if (!job.error.empty()) {
                std::fflush(stdout);
                std::fprintf(stderr, "bcrread: %s%s: %s\n", file.c_str(),
                             job.showPage ? (" page " + std::to_string(job.page)).c_str() : "",
                             job.error.c_str());
                continue;
            }
            for (const bcrread::Symbol& sym : job.symbols) {
                const std::string line = s.json
                                             ? bcrread::JsonLine(file, job.page, sym)
                                             : bcrread::TextLine(file, job.page, job.showPage, sym);
                std::fprintf(stdout, "%s\n", line.c_str());
            }
            std::fflush(stdout);
            job.symbols.clear();
        }
    };
    auto worker = [&]() {
        bcr::PageAcquisition acquisition;
        while (true) {
            size_t index;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (nextJob >= jobs.size()) return;
                index = nextJob++;
            }
            Job& job = jobs[index];
            const std::string& file = s.files[job.file];
            std::vector<bcrread::Symbol> symbols;
            std::string error;
            int32_t info = 0;
            int32_t status = acquisition.Acquire(file.c_str(), job.page, &info);
            if (status != BCR_OK) {
                error = Reason(status, acquisition);
            } else {
                status = bcrread::ReadPage(acquisition.Pixels(), acquisition.Width(),
                                           acquisition.Height(), acquisition.Stride(), s.codes,
                                           s.options, s.rect, symbols);
                if (!s.encoding.empty()) bcrread::ConvertTexts(symbols, s.encoding);
                if (status < 0) {
                    error = "reading failed with status " + std::to_string(status);
                    if (status == BCR_ERR_INVALID_ARG && s.rect.x1 != 0)
                        error += " (is the rectangle inside the page?)";
                } else if (!s.annotateDir.empty()) {
                    const std::string out = s.annotateDir + "/" + Basename(file) + ".p" +
                                            std::to_string(job.page) + ".png";
                    if (!bcrread::WriteAnnotatedPage(out, acquisition.Pixels(), acquisition.Width(),
                                                     acquisition.Height(), acquisition.Stride(),
                                                     symbols)) {
                        std::lock_guard<std::mutex> lock(mutex);
                        progress.Clear();
                        std::fprintf(stderr, "bcrread: cannot write %s\n", out.c_str());
                    }
                }
                if (acquisition.Finish() != BCR_OK && error.empty())
                    error = "page memory could not be released";
            }
            std::lock_guard<std::mutex> lock(mutex);
            job.symbols = std::move(symbols);
            job.error = std::move(error);
            job.done = true;
            if (!job.error.empty()) inputFailed = true;
            if (!job.symbols.empty()) anySymbol = true;
            printReady();
            progress.Step();
        }
    };
    const int threads = std::max(1, std::min<int>(s.jobs, static_cast<int>(jobs.size())));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
    progress.Clear();
    if (inputFailed) return 2;
    return anySymbol ? 0 : 1;
}
