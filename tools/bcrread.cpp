// bcrread: reads the barcodes of page image files from the command line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bcr_types.h"
#include "imaging/acquire/PageAcquisition.h"
#include "plugin/TextConversion.h"
#include "tools/Options.h"
#include "tools/PageErrors.h"
#include "tools/Report.h"
#include "tools/SymbolReader.h"

namespace {

// Printed on standard output by ShowHelp only; a command-line error prints just a one-line hint on
// standard error.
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
    "                          parity}, fnc1, eci (the ECI designators: [{eci,\n"
    "                          offset}], offset the first text byte they govern)\n"
    "  --encoding NAME         print texts converted to UTF-8 from NAME: utf-8,\n"
    "                          ascii (both as read), iso-8859-1, shift_jis,\n"
    "                          iso-2022-jp, or auto: by the symbol's ECI\n"
    "                          designators, Shift_JIS for QR Kanji, else as read\n"
    "                          (JSON text_hex stays as read)\n"
    "  --annotate DIR          write DIR/NAME.pPAGE.png for every page read: the page\n"
    "                          with each symbol's outline and label (NAME is the\n"
    "                          file's name; a name an earlier FILE took gets -2,\n"
    "                          -3, ... added)\n"
    "  -j, --jobs N            read N pages at a time (default 1)\n"
    "  -q, --quiet             no progress bar (shown on a terminal for more than\n"
    "                          one page)\n"
    "  -h, --help              this text\n"
    "\n"
    "Exit status: 0 when at least one symbol was read and every input could be\n"
    "read, 1 when no symbol was read, 2 when an input could not be read (each such\n"
    "file or page gets one line on standard error), an output could not be\n"
    "written (standard output: the run stops there; an annotated page: the run\n"
    "goes on) or the command line is wrong.\n";

// Exit statuses.
constexpr int kExitSymbolsRead = 0;  // at least one symbol, every input read
constexpr int kExitNoSymbol = 1;     // every input read, no symbol
constexpr int kExitBadInput = 2;     // an input or output failed, or a wrong command line

// ParseArguments and the steps it takes: the line (or the option) was taken,
// --help was asked for, or the option belongs to another group of options.
constexpr int kParsed = 0;
// Both are negative, so they cannot be confused with kParsed or with the status 2 that Usage
// returns.
constexpr int kHelpShown = -1;
constexpr int kNotInGroup = -2;

// Filled by ParseArguments and FinishSettings, then only read by ListJobs and by the workers,
// which share it without locking.
struct Settings {
    std::vector<int32_t> codes;
    // The default reads every symbol. FinishSettings recomputes the word from the bits given and
    // --first.
    uint32_t options = BCR_OPT_READ_ALL;
    bcrread::Rect rect;
    // Inclusive, 1-based ranges; overlaps are allowed.
    std::vector<std::pair<int32_t, int32_t>> pages;  // ranges; empty = all
    int jobs = 1;
    bool json = false;
    bool quiet = false;
    std::string annotateDir;
    std::string encoding;  // empty: texts printed as read
    std::vector<std::string> files;
    // Same index as files; filled only when --annotate is given.
    std::vector<std::string> annotationNames;  // NAME of each file's annotated pages
};

// What the options set while the command line is read.
struct ParseState {
    Settings& settings;
    bool first = false;  // --first
    uint32_t extra = 0;  // the option bits given
};

// Options followed by a value (besides the check modes).
const char* const kValueOptions[] = {"-s",         "--symbologies", "-r",        "--rect",
                                     "-p",         "--pages",       "-j",        "--jobs",
                                     "--annotate", "--options",     "--encoding"};

// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so "010" is 8. Empty text,
// trailing characters, overflow and values outside lo..hi fail, and value is left untouched then.
bool ParseNumber(const std::string& s, long long lo, long long hi, long long& value) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    value = v;
    return true;
}

// Always returns at least one part and keeps empty fields: "a,,b" gives three parts and "" gives
// one empty part, which every caller then refuses.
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

// Every command-line error message goes through here and produces exit status 2.
int Usage(const std::string& message) {
    std::fprintf(stderr, "bcrread: %s\nTry 'bcrread --help'.\n", message.c_str());
    return kExitBadInput;
}

// Decides whether the next argv entry is taken as this option's value. The check-mode options come
// from kCheckOptions.
bool TakesValue(const std::string& arg) {
    for (const char* name : kValueOptions)
        if (arg == name) return true;
    for (const auto& option : bcrread::kCheckOptions)
        if (arg == option.name) return true;
    return false;
}

int ParseSymbologies(const std::string& value, Settings& s) {
    for (const std::string& name : Split(value, ',')) {
        const int32_t code = bcrread::SymbologyCode(name);
        if (code == 0) return Usage("unknown symbology '" + name + "'");
        // Duplicates are dropped, keeping the order in which codes were first given.
        if (std::find(s.codes.begin(), s.codes.end(), code) == s.codes.end())
            s.codes.push_back(code);
    }
    return kParsed;
}

int ParseRect(const std::string& value, Settings& s) {
    const std::vector<std::string> fields = Split(value, ',');
    if (fields.size() != 4) return Usage("--rect needs X0,Y0,X1,Y1");
    long long corner[4];
    for (int k = 0; k < 4; ++k) {
        // Each coordinate must be 0..INT32_MAX; all four at zero means the whole page.
        if (!ParseNumber(fields[k], 0, INT32_MAX, corner[k]))
            return Usage("bad --rect value '" + fields[k] + "'");
    }
    s.rect = {static_cast<int32_t>(corner[0]), static_cast<int32_t>(corner[1]),
              static_cast<int32_t>(corner[2]), static_cast<int32_t>(corner[3])};
    return kParsed;
}

int ParsePages(const std::string& value, Settings& s) {
    for (const std::string& range : Split(value, ',')) {
        // A single number N is the range N-N, and "3-5" splits at the first dash. Page 0 and
        // reversed ranges such as "5-3" are refused.
        const size_t dash = range.find('-');
        long long from = 0, to = 0;
        const std::string lo = dash == std::string::npos ? range : range.substr(0, dash);
        const std::string hi = dash == std::string::npos ? range : range.substr(dash + 1);
        if (!ParseNumber(lo, 1, INT32_MAX, from) || !ParseNumber(hi, 1, INT32_MAX, to) ||
            to < from) {
            return Usage("bad page range '" + range + "'");
        }
        s.pages.emplace_back(static_cast<int32_t>(from), static_cast<int32_t>(to));
    }
    return kParsed;
}

// Help, the symbologies and the area read.
int ApplySelectionOption(const std::string& arg, const std::string& value, ParseState& p) {
    // Help returns at once, so later arguments are neither parsed nor checked.
    if (arg == "-h" || arg == "--help") return kHelpShown;
    if (arg == "-s" || arg == "--symbologies") return ParseSymbologies(value, p.settings);
    if (arg == "-1" || arg == "--first") {
        // Only recorded here. FinishSettings clears the read-all bit after every bit option is in,
        // so an --options word cannot set it back.
        p.first = true;
        return kParsed;
    }
    if (arg == "-r" || arg == "--rect") return ParseRect(value, p.settings);
    if (arg == "-p" || arg == "--pages") return ParsePages(value, p.settings);
    return kNotInGroup;
}

// Output and running.
int ApplyOutputOption(const std::string& arg, const std::string& value, Settings& s) {
    long long n = 0;
    if (arg == "-j" || arg == "--jobs") {
        // Allows 1 to 256 workers; Run also caps the count at the number of pages.
        if (!ParseNumber(value, 1, 256, n)) return Usage("bad --jobs value '" + value + "'");
        s.jobs = static_cast<int>(n);
    } else if (arg == "--json") {
        s.json = true;
    } else if (arg == "--encoding") {
        // "auto" is accepted here alongside the names that IsKnownEncoding knows.
        if (value != bcrread::kAutoEncoding && !bcr::IsKnownEncoding(value))
            return Usage("unknown encoding '" + value + "'");
        s.encoding = value;
    } else if (arg == "--annotate") {
        if (value.empty()) return Usage("--annotate needs a directory");
        s.annotateDir = value;
    } else if (arg == "-q" || arg == "--quiet") {
        s.quiet = true;
    } else {
        return kNotInGroup;
    }
    return kParsed;
}

// The bits of the options word.
int ApplyOptionBits(const std::string& arg, const std::string& value, uint32_t& extra) {
    long long n = 0;
    for (const auto& option : bcrread::kBitOptions) {
        if (arg != option.name) continue;
        extra |= option.bit;
        return kParsed;
    }
    for (const auto& option : bcrread::kCheckOptions) {
        if (arg != option.name) continue;
        if (!ParseNumber(value, 0, 15, n))
            return Usage("bad " + arg + " value '" + value + "' (0..15)");
        // The option's four bits are replaced, not ORed, so the last --codabar-check given wins.
        // For example, shift 16 with N = 10 gives 0xA0000.
        extra = (extra & ~(0xfu << option.shift)) | (static_cast<uint32_t>(n) << option.shift);
        return kParsed;
    }
    if (arg != "--options") return kNotInGroup;
    if (!ParseNumber(value, 0, UINT32_MAX, n)) return Usage("bad --options value '" + value + "'");
    // ORed into the bits already given. A check mode given later still replaces its four bits.
    extra |= static_cast<uint32_t>(n);
    return kParsed;
}

// Tries the three groups in turn and the first that knows the option answers; an option none of
// them knows returns kNotInGroup.
int ApplyOption(const std::string& arg, const std::string& value, ParseState& p) {
    int status = ApplySelectionOption(arg, value, p);
    if (status == kNotInGroup) status = ApplyOutputOption(arg, value, p.settings);
    if (status == kNotInGroup) status = ApplyOptionBits(arg, value, p.extra);
    return status;
}

// The NAME of each file's annotated pages: its file name, with -2, -3, ...
// when an earlier file took it, so that no picture replaces another.
std::vector<std::string> AnnotationNames(const std::vector<std::string>& files) {
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (const std::string& file : files) {
        // Only '/' separates directories, and the base name keeps its extension.
        const size_t slash = file.rfind('/');
        const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
        std::string name = base;
        // insert fails while a name is taken. So a second a.png becomes a.png-2 and a third
        // becomes a.png-3, and a later file actually named a.png-2 then gets a.png-2-2.
        for (int n = 2; !taken.insert(name).second; ++n) name = base + "-" + std::to_string(n);
        names.push_back(name);
    }
    return names;
}

// After the last argument: the files, the annotation directory, the default
// symbologies and the options word.
int FinishSettings(const ParseState& p) {
    Settings& s = p.settings;
    if (s.files.empty()) return Usage("no input file");
    if (!s.annotateDir.empty()) {
        std::error_code ec;
        // The error from create_directories is ignored; only whether a directory exists afterwards
        // decides.
        std::filesystem::create_directories(s.annotateDir, ec);
        if (!std::filesystem::is_directory(s.annotateDir, ec)) {
            return Usage("cannot create the directory " + s.annotateDir);
        }
        s.annotationNames = AnnotationNames(s.files);
    }
    if (s.codes.empty()) {
        // Every code from BCR_SYM_PDF417 through BCR_SYM_QR, one at a time.
        for (int32_t c = BCR_SYM_PDF417; c <= BCR_SYM_QR; ++c) s.codes.push_back(c);
    }
    // The read-all bit is set and then cleared for --first, so --first wins over an --options word
    // that includes bit 0.
    s.options = p.extra | BCR_OPT_READ_ALL;
    if (p.first) s.options &= ~BCR_OPT_READ_ALL;
    return kParsed;
}

// kParsed, kHelpShown, or the exit status for a bad line.
int ParseArguments(int argc, char** argv, Settings& s) {
    ParseState p{s};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        const size_t eq = arg.find('=');
        // Only long options take "--name=value"; a short option's value is always the next
        // argument.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        } else if (TakesValue(arg)) {
            // A value-taking option given as the last argument is an error, not an empty value.
            if (i + 1 >= argc) return Usage("option " + arg + " needs a value");
            value = argv[++i];
        }
        // After "--" every remaining argument is a file, even one that starts with '-'.
        if (arg == "--") {
            for (++i; i < argc; ++i) s.files.push_back(argv[i]);
            break;
        }
        const int status = ApplyOption(arg, value, p);
        if (status == kNotInGroup) {
            // A lone "-" is not taken as an option; it becomes a file name.
            if (arg.size() > 1 && arg[0] == '-') return Usage("unknown option " + arg);
            s.files.push_back(arg);
        } else if (status != kParsed) {
            return status;
        }
    }
    return FinishSettings(p);
}

// One page of one file. The result fields are written under PageRun's mutex by the worker that
// read the page, and read under the same mutex by whichever thread prints it.
struct Job {
    size_t file = 0;
    int32_t page = 1;
    bool showPage = false;
    // Results
    std::vector<bcrread::Symbol> symbols;
    std::string error;  // non-empty when the page could not be read
    bool done = false;
};

// A 30-character bar on standard error, redrawn in place after a carriage return. It is called
// only with PageRun's mutex held or after the workers have joined.
class Progress {
public:
    Progress(size_t total, bool show) : total_(total), show_(show) {}
    void Step() {
        if (!show_) return;
        ++done_;
        const int width = 30;
        // done_ never exceeds total_, so filled stays in 0..30; for example, 7 of 20 pages gives
        // 10 '#'. show_ is only set when total_ is at least 2, so this never divides by zero.
        const int filled = static_cast<int>(done_ * width / total_);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(width, '.');
        std::fprintf(stderr, "\r[%s] %zu/%zu pages", bar.c_str(), done_, total_);
        std::fflush(stderr);
    }
    void Clear() {
        // Carriage return plus erase-to-end-of-line wipes the bar before other text reaches the
        // terminal.
        if (show_) std::fputs("\r\033[K", stderr);
    }

private:
    size_t total_;
    bool show_;
    size_t done_ = 0;
};

// Page numbers are 1-based; with no --pages every page is wanted.
bool PageWanted(const Settings& s, int32_t page) {
    if (s.pages.empty()) return true;
    for (const auto& range : s.pages)
        if (page >= range.first && page <= range.second) return true;
    return false;
}

// The pages to read, file by file; a file whose pages cannot be counted gets
// its line on standard error and sets `inputFailed`.
std::vector<Job> ListJobs(const Settings& s, bool& inputFailed) {
    std::vector<Job> jobs;
    for (size_t f = 0; f < s.files.size(); ++f) {
        bcr::PageAcquisition acquisition;
        int32_t count = 0;
        // Counting uses a short-lived acquisition for each file.
        const int32_t status = acquisition.CountPages(s.files[f].c_str(), &count);
        if (status != BCR_OK) {
            std::fprintf(stderr, "bcrread: %s: %s\n", s.files[f].c_str(),
                         bcrread::AcquisitionReason(status, acquisition, s.files[f]).c_str());
            inputFailed = true;
            continue;
        }
        for (int32_t p = 1; p <= count; ++p) {
            if (!PageWanted(s, p)) continue;
            Job job;
            job.file = f;
            job.page = p;
            // The file's total page count decides this, so a file of many pages still shows page
            // numbers when --pages selects only one of them.
            job.showPage = count > 1;
            jobs.push_back(std::move(job));
        }
    }
    return jobs;
}

// The pages read by a pool of workers; results are printed in the order of
// the pages as soon as every page before them is done.
class PageRun {
public:
    // The bar is shown only when standard error is a terminal, there is more than one page and
    // --quiet is not given.
    PageRun(const Settings& settings, std::vector<Job>& jobs)
        : s_(settings),
          jobs_(jobs),
          progress_(jobs.size(), !settings.quiet && jobs.size() > 1 && ::isatty(2)) {}

    // Reads every page with `threads` workers (this thread one of them).
    void Run(int threads) {
        std::vector<std::thread> pool;
        // Spawns threads-1 workers; the calling thread runs the last worker itself.
        for (int t = 1; t < threads; ++t) pool.emplace_back([this] { Work(); });
        Work();
        for (std::thread& t : pool) t.join();
        // Cleared only after every join, when no worker can draw the bar again.
        progress_.Clear();
    }

    bool inputFailed = false;
    bool anySymbol = false;
    bool outputFailed = false;  // standard output or an annotated page

private:
    void Work() {
        // One acquisition per worker, never shared between threads.
        bcr::PageAcquisition acquisition;  // its page buffers serve every page of this worker
        while (true) {
            size_t index;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Once standard output has failed, no new page starts; pages already begun still
                // finish and store their results.
                if (nextJob_ >= jobs_.size() || stdoutFailed_) return;
                index = nextJob_++;
            }
            Job& job = jobs_[index];
            std::vector<bcrread::Symbol> symbols;
            std::string error;
            // The page is read outside the lock so workers run in parallel; only claiming an index
            // and storing results are serialized.
            ReadJobPage(acquisition, job, symbols, error);
            std::lock_guard<std::mutex> lock(mutex_);
            job.symbols = std::move(symbols);
            job.error = std::move(error);
            job.done = true;
            if (!job.error.empty()) inputFailed = true;
            if (!job.symbols.empty()) anySymbol = true;
            // Printing happens inside the lock, so lines from different pages never interleave and
            // always come out in page order, even when pages finish out of order.
            PrintReady();
            progress_.Step();
        }
    }

    // Acquires the job's page and reads it; `error` stays empty when the page
    // could be read.
    void ReadJobPage(bcr::PageAcquisition& acquisition, const Job& job,
                     std::vector<bcrread::Symbol>& symbols, std::string& error) {
        const std::string& file = s_.files[job.file];
        int32_t info = 0;
        int32_t status = acquisition.Acquire(file.c_str(), job.page, &info);
        if (status != BCR_OK) {
            error = bcrread::AcquisitionReason(status, acquisition, file);
            return;
        }
        status = bcrread::ReadPage(acquisition.Pixels(), acquisition.Width(), acquisition.Height(),
                                   acquisition.Stride(), s_.codes, s_.options, s_.rect, symbols);
        // Texts are converted even after a failed read. ReadPage leaves the list empty then, so
        // nothing changes.
        if (!s_.encoding.empty()) bcrread::ConvertTexts(symbols, s_.encoding);
        // Only a negative status is a read failure. Status 1, meaning no symbol, still gets an
        // annotated page.
        if (status < 0) {
            error = bcrread::ReadFailureReason(status, s_.rect);
        } else if (!s_.annotateDir.empty()) {
            Annotate(acquisition, job.file, job.page, symbols);
        }
        // Finish runs after any read or annotation outcome. Its failure is reported only when no
        // earlier error was recorded for the page.
        if (acquisition.Finish() != BCR_OK && error.empty())
            error = "page memory could not be released";
    }

    void Annotate(const bcr::PageAcquisition& acquisition, size_t file, int32_t page,
                  const std::vector<bcrread::Symbol>& symbols) {
        // For example, page 3 of scan.tif gives DIR/scan.tif.p3.png.
        const std::string out =
            s_.annotateDir + "/" + s_.annotationNames[file] + ".p" + std::to_string(page) + ".png";
        // errno is cleared first, so a failure that sets no errno is told apart and reported as
        // out of memory.
        errno = 0;
        if (bcrread::WriteAnnotatedPage(out, acquisition.Pixels(), acquisition.Width(),
                                        acquisition.Height(), acquisition.Stride(), symbols))
            return;
        const std::string why = errno != 0 ? std::strerror(errno) : "out of memory";
        std::lock_guard<std::mutex> lock(mutex_);
        // An annotation failure does not stop the run, unlike a failed standard output.
        outputFailed = true;
        progress_.Clear();
        std::fprintf(stderr, "bcrread: cannot write %s: %s\n", out.c_str(), why.c_str());
    }

    // With the mutex held: prints the finished jobs in order.
    void PrintReady() {
        bool cleared = false;
        // nextPrint_ advances only over finished jobs, so a slow page holds back the lines of
        // every later page until it is done.
        while (nextPrint_ < jobs_.size() && jobs_[nextPrint_].done) {
            if (!cleared) {
                progress_.Clear();
                cleared = true;
            }
            Print(jobs_[nextPrint_++]);
        }
    }

    void Print(Job& job) {
        const std::string& file = s_.files[job.file];
        if (!job.error.empty()) {
            // Standard output is flushed before the error line, so the symbols printed so far
            // appear before the message when both go to the same place.
            CheckStandardOutput(std::fflush(stdout) == 0);
            std::fprintf(stderr, "bcrread: %s%s: %s\n", file.c_str(),
                         job.showPage ? (" page " + std::to_string(job.page)).c_str() : "",
                         job.error.c_str());
            // Swapping with an empty string frees the memory, not just the length, because every
            // job stays in jobs_ until the run ends; the same holds for symbols below.
            std::string().swap(job.error);
            return;
        }
        for (const bcrread::Symbol& sym : job.symbols) {
            // After the first failed write, the remaining symbols are skipped.
            if (stdoutFailed_) break;
            const std::string line = s_.json ? bcrread::JsonLine(file, job.page, sym)
                                             : bcrread::TextLine(file, job.page, job.showPage, sym);
            CheckStandardOutput(std::fprintf(stdout, "%s\n", line.c_str()) >= 0);
        }
        CheckStandardOutput(std::fflush(stdout) == 0);
        std::vector<bcrread::Symbol>().swap(job.symbols);
    }

    // With the mutex held: the first failed write to standard output gets
    // its message and stops the run (no page is begun after it).
    void CheckStandardOutput(bool written) {
        // A write counts as failed when it returned an error or the stream's error flag is set.
        // Only the first failure prints a message.
        if ((written && !std::ferror(stdout)) || stdoutFailed_) return;
        // errno is taken before the other calls here can change it.
        const int error = errno;
        stdoutFailed_ = outputFailed = true;
        progress_.Clear();
        std::fprintf(stderr, "bcrread: cannot write to standard output: %s\n",
                     std::strerror(error));
    }

    const Settings& s_;
    std::vector<Job>& jobs_;
    Progress progress_;
    std::mutex mutex_;
    size_t nextJob_ = 0;
    size_t nextPrint_ = 0;
    bool stdoutFailed_ = false;
};

// Descriptors 0, 1 and 2 that were closed at start are taken by /dev/null,
// opened so that using them fails as on a closed descriptor (standard input
// for writing, the outputs for reading): no file the run opens takes their
// place, and a closed output still reports its writes as failed. A broken
// pipe is an error of the write, not a signal.
void MakeStandardDescriptorsSafe() {
    for (int fd = 0; fd <= 2; ++fd) {
        // Only descriptors that fcntl reports as closed (EBADF) are replaced; open ones are left
        // alone.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Opening /dev/null the opposite way keeps reads of standard input, and writes to the two
        // outputs, failing as on a closed descriptor while the number stays taken.
        const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        // Lower descriptors are already open by now, so open normally returns fd itself; dup2
        // covers any other number.
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    // With SIGPIPE ignored, a write into a closed pipe fails with EPIPE, which CheckStandardOutput
    // reports and which ends the run with status 2.
    std::signal(SIGPIPE, SIG_IGN);
}

// The help text on standard output; its write is checked.
int ShowHelp() {
    std::fputs(kUsage, stdout);
    // Help exits 0 when written, and 2 when standard output fails.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitSymbolsRead;
    std::fprintf(stderr, "bcrread: cannot write to standard output: %s\n", std::strerror(errno));
    return kExitBadInput;
}

}  // namespace

int main(int argc, char** argv) {
    MakeStandardDescriptorsSafe();
    Settings settings;
    const int parsed = ParseArguments(argc, argv, settings);
    if (parsed == kHelpShown) return ShowHelp();
    if (parsed != kParsed) return parsed;

    // The component stays loaded for the whole run: each file is opened once
    // and each worker's page buffers are reused from page to page.
    const bcr::ComponentHold hold;
    bool countFailed = false;
    // Files whose pages cannot be counted get no jobs, but they still make the exit status 2.
    std::vector<Job> jobs = ListJobs(settings, countFailed);
    PageRun run(settings, jobs);
    // Workers are capped at the number of pages, with at least one. When there are no pages, that
    // single Work call returns at once.
    run.Run(std::max(1, std::min<int>(settings.jobs, static_cast<int>(jobs.size()))));
    // Any input or output failure outranks the symbols read: the exit status is 2 even when other
    // files gave symbols.
    if (countFailed || run.inputFailed || run.outputFailed) return kExitBadInput;
    return run.anySymbol ? kExitSymbolsRead : kExitNoSymbol;
}
