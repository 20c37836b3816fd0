// The page-loading path per format: an A4 page at 300 dpi (2480 x 3508) as
// PNG (8-bit grey), JPEG (grey), G4 TIFF (1 bit) and PDF (the grey page as a
// JPEG image at 300 dpi), taken from the file to the grey page by page
// acquisition (component held loaded, as bcrread holds it) and decoded bare
// by the same codec library into a plain buffer. After the runs the ratio of
// each pair is printed with its goal.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <malloc.h>
#include <png.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>
// after <cstdio>: it needs FILE
#include <jpeglib.h>

#include "imaging/acquire/PageAcquisition.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508;

enum Format { kPng, kJpeg, kG4, kPdf };
const char* const kNames[] = {"png", "jpeg", "g4tiff", "pdf"};
const double kGoals[] = {1.3, 1.3, 2.0, 2.0};

// A scanned-looking page: paper with noise, lines of dark "words", a table
// of rules and a black block.
PIX* MakePage() {
    PIX* pix = pixCreate(kWidth, kHeight, 8);
    uint32_t seed = 2024;
    for (int y = 0; y < kHeight; ++y) {
        l_uint32* line = pixGetData(pix) + static_cast<size_t>(y) * pixGetWpl(pix);
        const bool textRow = y > 300 && y < 3200 && (y % 60) < 28;
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            bool ink = textRow && x > 200 && x < 2280 && ((x / 23 + y / 60) % 7) != 0 &&
                       ((x * 7 + y * 3) % 11) < 5;
            ink = ink || (y > 3300 && y < 3400 && x > 300 && x < 900);
            ink = ink || ((x == 1200 || x == 1201) && y > 1000 && y < 2000);
            SET_DATA_BYTE(line, x, static_cast<l_uint32>((ink ? 40 : 222) + ((seed >> 16) & 15)));
        }
    }
    pixSetResolution(pix, 300, 300);
    return pix;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// The four page files in a scratch directory, removed at exit.
struct PageFiles {
    std::string dir;
    std::string path[4];
    std::vector<uint8_t> bytes[4];

    PageFiles() {
        char tmpl[] = "/tmp/bcr-load-bench-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        setMsgSeverity(L_SEVERITY_NONE);
        PIX* grey = MakePage();
        PIX* mono = pixThresholdToBinary(grey, 128);
        pixSetResolution(mono, 300, 300);
        for (int f = 0; f < 4; ++f) path[f] = dir + "/page." + kNames[f];
        pixWrite(path[kPng].c_str(), grey, IFF_PNG);
        pixWriteJpeg(path[kJpeg].c_str(), grey, 75, 0);
        pixWriteTiff(path[kG4].c_str(), mono, IFF_TIFF_G4, "w");
        pixConvertToPdf(grey, L_JPEG_ENCODE, 75, path[kPdf].c_str(), 0, 0, 300, "page", nullptr, 0);
        for (int f = 0; f < 4; ++f) bytes[f] = ReadFile(path[f]);
        pixDestroy(&mono);
        pixDestroy(&grey);
    }
    ~PageFiles() {
        for (const std::string& p : path) unlink(p.c_str());
        rmdir(dir.c_str());
    }
};

const PageFiles& Files() {
    static PageFiles files;
    return files;
}

// ---- Bare decodes into a plain buffer ---------------------------------------

struct PngInput {
    const uint8_t* data;
    size_t size, pos;
};

void PngReadData(png_structp png, png_bytep out, png_size_t n) {
    PngInput* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (n > in->size - in->pos) png_error(png, "truncated");
    std::memcpy(out, in->data + in->pos, n);
    in->pos += n;
}

bool BarePng(const std::vector<uint8_t>& file, uint8_t* out) {
    PngInput in{file.data(), file.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &in, PngReadData);
    png_read_info(png, info);
    for (int y = 0; y < kHeight; ++y)
        png_read_row(png, out + static_cast<size_t>(y) * kWidth, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void JpegFail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

bool BareJpeg(const std::vector<uint8_t>& file, uint8_t* out) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JpegFail;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out + static_cast<size_t>(cinfo.output_scanline) * kWidth;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool BareG4(const std::string& path, uint8_t* out) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return false;
    const size_t rowBytes = (kWidth + 7) / 8;
    bool ok = true;
    for (uint32_t y = 0; y < kHeight && ok; ++y)
        ok = TIFFReadScanline(tif, out + y * rowBytes, y, 0) >= 0;
    TIFFClose(tif);
    return ok;
}

// Renders page 1 of a document loaded once (as the component keeps it).
bool BarePdf(poppler::document* doc) {
    if (doc == nullptr) return false;
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    const poppler::image img = renderer.render_page(page.get(), 300, 300);
    benchmark::DoNotOptimize(img.const_data());
    return img.is_valid() && img.width() >= kWidth - 2;
}

void BM_BareDecode(benchmark::State& state, Format format) {
    const PageFiles& files = Files();
    std::vector<uint8_t> buffer(static_cast<size_t>(kWidth) * kHeight);
    const std::vector<uint8_t>& pdf = files.bytes[kPdf];
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(pdf.data()), static_cast<int>(pdf.size())));
    for (auto _ : state) {
        bool ok = false;
        switch (format) {
            case kPng:
                ok = BarePng(files.bytes[kPng], buffer.data());
                break;
            case kJpeg:
                ok = BareJpeg(files.bytes[kJpeg], buffer.data());
                break;
            case kG4:
                ok = BareG4(files.path[kG4], buffer.data());
                break;
            case kPdf:
                ok = BarePdf(doc.get());
                break;
        }
        if (!ok) state.SkipWithError("bare decode failed");
        benchmark::DoNotOptimize(buffer.data());
    }
}

// ---- Files of many small pages -------------------------------------------------

// A TIFF of `count` chained 8 x 8 grey pages.
void WriteManyPageTiff(const std::string& path, int count) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return;
    uint8_t row[8] = {0};
    for (int p = 0; p < count; ++p) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        row[0] = static_cast<uint8_t>(p);
        for (uint32_t y = 0; y < 8; ++y) TIFFWriteScanline(tif, row, y, 0);
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

// A PDF of `count` pages of 20 x 20 points.
void WriteManyPagePdf(const std::string& path, int count) {
    PIXA* pixa = pixaCreate(count);
    for (int p = 0; p < count; ++p) {
        PIX* pix = pixCreate(20, 20, 8);
        pixSetAllArbitrary(pix, static_cast<l_uint32>(p % 256));
        pixaAddPix(pixa, pix, L_INSERT);
    }
    pixaConvertToPdf(pixa, 72, 1.0, L_FLATE_ENCODE, 0, "many", path.c_str());
    pixaDestroy(&pixa);
}

// Every page of a file of `state.range(0)` pages, as bcrread reads it: the
// page count, then each page in turn, the component held loaded.
void BM_EveryPage(benchmark::State& state, bool pdf) {
    const int count = static_cast<int>(state.range(0));
    const std::string path =
        Files().dir + "/many" + std::to_string(count) + (pdf ? ".pdf" : ".tif");
    if (pdf) {
        WriteManyPagePdf(path, count);
    } else {
        WriteManyPageTiff(path, count);
    }
    const bcr::ComponentHold hold;
    bcr::PageAcquisition acquisition;
    for (auto _ : state) {
        int32_t pages = 0;
        if (acquisition.CountPages(path.c_str(), &pages) != 0 || pages != count) {
            state.SkipWithError("page count");
            break;
        }
        for (int32_t p = 1; p <= pages; ++p) {
            int32_t info = 0;
            if (acquisition.Acquire(path.c_str(), p, &info) != 0) {
                state.SkipWithError("acquisition failed");
                break;
            }
            acquisition.Finish();
        }
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(count) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
    unlink(path.c_str());
}

// A TIFF of `count` empty page directories (six bytes each) in a chain: a
// file of pages that all fail.
void WriteEmptyDirectoryTiff(const std::string& path, uint32_t count) {
    std::vector<uint8_t> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
    bytes.resize(8 + 6 * static_cast<size_t>(count));
    for (uint32_t k = 0; k + 1 < count; ++k) {
        const uint32_t next = 8 + 6 * (k + 1);
        for (int i = 0; i < 4; ++i) bytes[8 + 6 * static_cast<size_t>(k) + 2 + i] = next >> (8 * i);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Bytes allocated and in use by the process (heap and mapped blocks).
long AllocatedBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}

// Every page of a file of `state.range(0)` empty directories, each page
// failing: a failed page should cost what a good one does (compare with
// BM_EveryPage/tiff). Also the memory the page count keeps beyond the
// file's own bytes, per page.
void BM_EveryFailedPage(benchmark::State& state) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    const std::string path = Files().dir + "/empty" + std::to_string(count) + ".tif";
    WriteEmptyDirectoryTiff(path, count);
    const bcr::ComponentHold hold;
    bcr::PageAcquisition acquisition;
    const long before = AllocatedBytes();
    int32_t pages = 0;
    if (acquisition.CountPages(path.c_str(), &pages) != 0 || pages != static_cast<int32_t>(count))
        state.SkipWithError("page count");
    // What counting keeps besides the file's bytes (six a page).
    const long counted = AllocatedBytes() - before - static_cast<long>(8 + 6 * count);
    for (auto _ : state) {
        for (int32_t p = 1; p <= pages; ++p) {
            int32_t info = 0;
            if (acquisition.Acquire(path.c_str(), p, &info) == 0) {
                state.SkipWithError("an empty page was read");
                break;
            }
        }
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(count) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
    state.counters["count bytes/page"] = static_cast<double>(counted) / count;
    unlink(path.c_str());
}

// ---- Acquisition: file to grey page, all component calls -------------------

void BM_Acquire(benchmark::State& state, Format format) {
    const std::string& path = Files().path[format];
    const bcr::ComponentHold hold;
    if (!hold.Held()) state.SkipWithError("page-image component not found");
    bcr::PageAcquisition acquisition;
    for (auto _ : state) {
        int32_t info = 0;
        if (acquisition.Acquire(path.c_str(), 1, &info) != 0 || acquisition.Width() < kWidth - 2) {
            state.SkipWithError("acquisition failed");
            break;
        }
        benchmark::DoNotOptimize(acquisition.Pixels());
        acquisition.Finish();
    }
}

BENCHMARK_CAPTURE(BM_BareDecode, png, kPng)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Acquire, png, kPng)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareDecode, jpeg, kJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Acquire, jpeg, kJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareDecode, g4tiff, kG4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Acquire, g4tiff, kG4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareDecode, pdf, kPdf)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Acquire, pdf, kPdf)->Unit(benchmark::kMillisecond);
// Linear in the pages: ten times the pages, ten times the time.
BENCHMARK_CAPTURE(BM_EveryPage, tiff, false)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(70000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryFailedPage)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EveryPage, pdf, true)
    ->Arg(50)
    ->Arg(500)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Keeps each run's time for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.benchmark_name()] = {run.GetAdjustedRealTime(),
                                                run.GetAdjustedCPUTime()};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Real time decides; on a machine shared with other work the ratio of
    // the CPU times (this process only) is the steadier one.
    void PrintRatios() const {
        std::printf("\nAcquisition over bare decode, real time (CPU time), goal:\n");
        for (int f = 0; f < 4; ++f) {
            const auto acquired = times_.find(std::string("BM_Acquire/") + kNames[f]);
            const auto bare = times_.find(std::string("BM_BareDecode/") + kNames[f]);
            if (acquired == times_.end() || bare == times_.end()) continue;
            const double real = acquired->second.first / bare->second.first;
            const double cpu = acquired->second.second / bare->second.second;
            std::printf("  %-7s %5.2fx (%5.2fx)  <= %.1fx %s\n", kNames[f], real, cpu, kGoals[f],
                        real <= kGoals[f] ? "met" : "NOT met");
        }
    }

private:
    std::map<std::string, std::pair<double, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
