// Writes the seed corpus of every fuzz target: pages holding symbols made by
// zint and qrencode, module grids of those symbols and of published symbols,
// PDF417 rows from the library's own encoder, small page files of every
// format the page-image component reads (written with Leptonica), and texts
// for the encoding conversion (the launcher's seeds are the sample medium's
// files, copied by tests/fuzz/CMakeLists.txt).
// Usage: bcr_make_fuzz_seeds OUTPUT_DIR  (one folder per target below it)
#include <leptonica/allheaders.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bcr_types.h"
#include "decoder/pdf417/CipherPDF417.h"
#include "support/TestPages.h"
#include "tests/decoder/datamatrix/dm140Symbols.h"
#include "tests/decoder/qr/Model1Sample.h"

namespace {

using Bytes = std::vector<uint8_t>;
using bcrtest::ModuleMatrix;

// Output folder taken from the command line; Write puts one folder per target below it, and
// PageFileSeeds also uses it for a temporary multi-page TIFF.
std::string g_root;
// Counts reported by main; any seed counted as not made turns the exit status to 1 even though the
// other seeds are still written.
int g_written = 0, g_failed = 0;

// A seed that cannot be written ends the program at once with status 1, unlike Missing, which only
// counts and lets the run go on.
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::string dir = g_root + "/" + target;
    // The result is ignored, so the folder may already exist from an earlier seed of the same
    // target; any other failure shows up as the fopen failure below.
    mkdir(dir.c_str(), 0755);
    FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "cannot write seed %s/%s\n", target.c_str(), name.c_str());
        std::exit(1);
    }
    std::fclose(f);
    ++g_written;
}

// Used where a seed cannot be produced (an empty module grid, an encoder error, a format Leptonica
// refuses); the run carries on.
void Missing(const std::string& what) {
    std::fprintf(stderr, "seed not made: %s\n", what.c_str());
    ++g_failed;
}

// Little-endian, low byte first, as Input::Word reads it back: 0x1234 is pushed as 0x34, 0x12.
void PutWord(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
// Low word first, matching Input::Long.
void PutLong(Bytes& b, uint32_t v) { PutWord(b, v & 0xFFFF), PutWord(b, v >> 16); }

// --- module grids -----------------------------------------------------------

Bytes GridInput(const ModuleMatrix& m) {
    // Sides are stored minus one because MatrixCipherFuzzer reads a side as 1 + byte % 180, so a
    // 21-module side is stored as 20 and read back as 21. Dark modules become 228 and light ones
    // 28, which the fuzzer turns into +100 and -100 (byte - 128, dark positive). The caller must
    // pass a non-empty grid, since m[0] is read.
    Bytes b{uint8_t(m[0].size() - 1), uint8_t(m.size() - 1)};
    for (const std::string& row : m)
        for (char module : row) b.push_back(module == '1' ? 228 : 28);
    return b;
}

// The index advances for missing symbols too, so file names keep their place in the list: if the
// second symbol is missing, the files are symbol0 and symbol2.
void GridSeeds(const std::string& target, const std::vector<ModuleMatrix>& symbols) {
    int n = 0;
    for (const ModuleMatrix& m : symbols) {
        if (m.empty()) {
            Missing(target + " symbol " + std::to_string(n++));
            continue;
        }
        Write(target, "symbol" + std::to_string(n++), GridInput(m));
    }
}

// Rows and columns swap sizes; in a 3-row grid the module at row 0, column 0 lands at out[0][2],
// the top-right corner.
ModuleMatrix Turned(const ModuleMatrix& m) {  // a quarter turn clockwise
    ModuleMatrix out(m[0].size(), std::string(m.size(), '0'));
    for (size_t r = 0; r < m.size(); ++r)
        for (size_t c = 0; c < m[0].size(); ++c) out[c][m.size() - 1 - r] = m[r][c];
    return out;
}

void MatrixCipherSeeds() {
    using bcrtest::QrencodeModules;
    using bcrtest::ZintModules;
    // Each call fills one target's folder; the turned symbols give the cipher a grid that is not
    // upright.
    GridSeeds("qr_model2",
              {QrencodeModules("HELLO WORLD"), QrencodeModules("0123456789012345", {"-l", "H"}),
               QrencodeModules("bytes \xC3\xA9 and more", {"-v", "5", "-l", "Q"}),
               QrencodeModules("https://example.org/a/long/path", {"-v", "7"}),
               Turned(QrencodeModules("TURNED", {"-l", "M"}))});
    GridSeeds("micro_qr", {QrencodeModules("12345", {"-M", "-v", "1"}),
                           QrencodeModules("AB12", {"-M", "-v", "2", "-l", "M"}),
                           QrencodeModules("micro", {"-M", "-v", "3"}),
                           QrencodeModules("micro qr four", {"-M", "-v", "4"})});
    GridSeeds("qr_model1", {kQRModel1Sample, Turned(kQRModel1Sample)});
    GridSeeds("dm200", {ZintModules(71, "A"), ZintModules(71, "DATA MATRIX 200"),
                        ZintModules(71, "123456789012345678901234567890"),
                        ZintModules(71, "rect", {"--vers=25"}),
                        ZintModules(71, "binary \x01\x02\xFF", {"--binary"})});
    std::vector<ModuleMatrix> dm140;
    // Only the module rows of each literal symbol are kept.
    for (const bcrtest140::Symbol& s : bcrtest140::kLiteralSymbols) dm140.push_back(s.rows);
    GridSeeds("dm140", dm140);
}

// --- PDF417 -----------------------------------------------------------------

void Pdf417Seeds() {
    const char* texts[] = {"PDF417", "Hello, stacked world 0123456789", "\x01\x02\x03\x04\x05\x06"};
    int n = 0;
    for (const char* text : texts) {
        bcrCCipherPDF417 cipher;
        std::vector<std::vector<int32_t>> rows;
        const std::string data(text);
        // A failed or empty encoding skips both seeds of that text.
        if (cipher.Encode(reinterpret_cast<const uint8_t*>(data.data()), int32_t(data.size()), rows,
                          nullptr) != 0 ||
            rows.empty()) {
            Missing("pdf417 " + data);
            continue;
        }
        // The two kinds of seed in the pdf417 folder differ in their first byte: 1 here for width
        // rows, 0 below for codewords. Then come the row count minus one and a word with the
        // widths per row minus one.
        Bytes widths{1, uint8_t(rows.size() - 1)};
        PutWord(widths, uint32_t(rows[0].size() - 1));
        for (const auto& row : rows)
            for (int32_t w : row) widths.push_back(uint8_t(std::abs(w)));
        Write("pdf417", "rows" + std::to_string(n), widths);

        // Each codeword spans 8 widths; two 8-width groups are left out and reading starts at
        // width 8. For example, 41 widths give 41 / 8 - 2 = 3 columns, read from widths 8 to 31.
        const size_t columns = rows[0].size() / 8 - 2;  // indicators included
        Bytes codewords{0, uint8_t(rows.size() - 1), uint8_t(columns - 1)};
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < columns; ++c) {
                uint32_t packed = 0;
                // Eight widths are packed four bits each, first width in the top nibble: widths
                // 3,1,1,1,1,1,1,5 give 0x31111115. Widths above 15 keep only their low four bits.
                for (size_t e = 0; e < 8; ++e)
                    packed = packed << 4 | uint32_t(std::abs(rows[r][8 + 8 * c + e]) & 15);
                // The first argument cycles 0, 3, 6 with the row number; a negative lookup result
                // is stored as BCR_PDF417_UNREAD instead of a codeword.
                const int32_t v = bcrPdf417LookupWidths(3 * int32_t(r % 3), packed);
                PutWord(codewords, v < 0 ? BCR_PDF417_UNREAD : uint32_t(v));
            }
        // n advances only here, so the rows and codewords seeds of one text share an index.
        Write("pdf417", "codewords" + std::to_string(n++), codewords);
    }
}

// --- pages ------------------------------------------------------------------

struct PageSeed {
    const char* name;
    // The BCR_SYM value, written as the fuzzers' code selector.
    int32_t code;
    // Selects the kind byte and the wanted byte of the seeds.
    bool matrix;
    bcrtest::Page page;
    // Corners of the drawn symbol; left all zero when nothing was drawn, which PageSeeds checks.
    bcrtest::Quad quad;
};

// Seed pages are as large as the image targets read (64 x 64 at most).
constexpr int kSeedSide = 64;

PageSeed Linear(const char* name, int32_t code, int zintType, const std::string& data,
                double module) {
    PageSeed s{name, code, false, bcrtest::BlankPage(kSeedSide, 40), {}};
    const std::string row = bcrtest::ZintLinear(zintType, data);
    // An empty row leaves the quad zero, so PageSeeds reports this page as missing.
    if (row.empty()) return s;
    bcrtest::Placement where;
    where.cx = kSeedSide / 2.0, where.cy = 20, where.moduleSize = module;
    s.quad = bcrtest::DrawLinear(s.page, row, 30, where);
    return s;
}

PageSeed Matrix(const char* name, int32_t code, const ModuleMatrix& modules, double module,
                double angle, int width = kSeedSide, int height = kSeedSide,
                double moduleHeight = 0) {
    PageSeed s{name, code, true, bcrtest::BlankPage(width, height), {}};
    // An empty module grid leaves the quad zero, so PageSeeds reports this page as missing.
    if (modules.empty()) return s;
    bcrtest::Placement where;
    where.cx = width / 2.0, where.cy = height / 2.0, where.moduleSize = module;
    where.angleDeg = angle, where.moduleHeight = moduleHeight;
    s.quad = bcrtest::DrawModules(s.page, modules, where);
    return s;
}

// The pixels are used as they are, one row after another; the seeds' stride byte of 0 makes the
// fuzzers expect exactly width bytes per row.
Bytes Pixels(const bcrtest::Page& page) { return Bytes(page.pixels.begin(), page.pixels.end()); }

void PageSeeds() {
    using bcrtest::QrencodeModules;
    using bcrtest::ZintModules;
    const PageSeed pages[] = {
        Linear("code128", BCR_SYM_CODE128, 20, "12", 1),
        Linear("code39", BCR_SYM_CODE39, 8, "1", 1),
        Linear("codabar", BCR_SYM_CODABAR, 18, "A1B", 1.5),
        Linear("itf", BCR_SYM_ITF, 3, "12", 2),
        Matrix("pdf417", BCR_SYM_PDF417, ZintModules(56, "P"), 1, 0, kSeedSide, kSeedSide, 4),
        Matrix("qr", BCR_SYM_QR, QrencodeModules("seed"), 2, 10),
        Matrix("microqr", BCR_SYM_QR, QrencodeModules("12345", {"-M", "-v", "2"}), 3, 0),
        Matrix("datamatrix", BCR_SYM_DATAMATRIX, ZintModules(71, "seed"), 3, 15),
    };
    for (const PageSeed& s : pages) {
        // Corner 1 still at the origin means the symbol was not drawn.
        if (s.quad.p[1].x == 0 && s.quad.p[1].y == 0) {
            Missing(std::string("page ") + s.name);
            continue;
        }
        // bcrfuzz::Code returns 1 + selector % 10, so code - 1 gives back a code from 1 to 10.
        const uint8_t code = uint8_t(s.code - 1);  // as bcrfuzz::Code reads it
        // ReadShape adds 8 to each side byte, so 64 is stored as 56. A stride byte of 0 makes the
        // stride equal to the width.
        Bytes image{uint8_t(s.page.width - 8), uint8_t(s.page.height - 8), 0};
        PutLong(image, BCR_OPT_READ_ALL);
        image.push_back(code);
        // DecodeImageFuzzer reads an odd kind byte as 'M' and an even one as 'L'.
        image.push_back(s.matrix ? 1 : 0);  // kind
        // An even byte here means no corners are read, so the pixels follow at once.
        image.push_back(0);                 // no rectangle
        const Bytes pixels = Pixels(s.page);
        image.insert(image.end(), pixels.begin(), pixels.end());
        Write("decode_image", s.name, image);

        Bytes region{uint8_t(s.page.width - 8), uint8_t(s.page.height - 8), 0};
        PutLong(region, BCR_OPT_READ_ALL);
        region.push_back(code);
        // In DecodeRegionFuzzer, bit 0 and bit 1 become the two detection flags, and bits 2 to 4
        // are the pass, here 0.
        region.push_back(s.matrix ? 2 : 1);  // wanted kind, pass 0
        // Corners go as signed 16-bit words, the form Coordinate reads back; fractions are
        // dropped.
        for (const bcrtest::Point& p : s.quad.p) {
            PutWord(region, uint16_t(int16_t(p.x)));
            PutWord(region, uint16_t(int16_t(p.y)));
        }
        // Read as kind 'M' for 1 and 'L' for 0, since neither has both low bits set.
        region.push_back(s.matrix ? 1 : 0);  // kind
        // Level byte 0 stays 0 after the fuzzer's % 6.
        region.push_back(0);                 // level
        region.insert(region.end(), pixels.begin(), pixels.end());
        Write("decode_region", s.name, region);
    }
}

// --- page files -------------------------------------------------------------

Bytes Slurp(const std::string& path) {
    // The temporary file is removed after reading, even when it could not be opened, in which case
    // the result is empty.
    Bytes b;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) b.push_back(uint8_t(c));
        std::fclose(f);
    }
    std::remove(path.c_str());
    return b;
}

void PageFileSeeds() {
    // Leptonica's own messages are silenced, so a format that fails is reported only by the
    // Missing lines.
    setMsgSeverity(L_SEVERITY_NONE);
    // The grey values (6x + 3y) & 255 wrap round; at x = 39, y = 23 the value is 303 & 255 = 47.
    // The page therefore holds both dark and light pixels for thresholding.
    PIX* grey = pixCreate(40, 24, 8);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) pixSetPixel(grey, x, y, l_uint32((x * 6 + y * 3) & 255));
    PIX* mono = pixThresholdToBinary(grey, 128);
    PIX* colour = pixConvertTo32(grey);
    // 16 grey levels at 4 bits per pixel, with no colour map.
    PIX* four = pixThresholdTo4bpp(grey, 16, 0);
    struct Kind {
        const char* name;
        PIX* pix;
        int format;
    };
    const Kind kinds[] = {
        {"grey.png", grey, IFF_PNG},
        {"mono.png", mono, IFF_PNG},
        {"colour.png", colour, IFF_PNG},
        {"grey.jpg", grey, IFF_JFIF_JPEG},
        {"colour.jpg", colour, IFF_JFIF_JPEG},
        {"grey.tif", grey, IFF_TIFF},
        {"packbits.tif", grey, IFF_TIFF_PACKBITS},
        {"lzw.tif", colour, IFF_TIFF_LZW},
        {"zip.tif", grey, IFF_TIFF_ZIP},
        {"g4.tif", mono, IFF_TIFF_G4},
        {"g3.tif", mono, IFF_TIFF_G3},
        {"jpeg.tif", grey, IFF_TIFF_JPEG},
        {"four.tif", four, IFF_TIFF},
        {"grey.bmp", grey, IFF_BMP},
        {"mono.bmp", mono, IFF_BMP},
        {"colour.bmp", colour, IFF_BMP},
        {"four.bmp", four, IFF_BMP},
        {"grey.pgm", grey, IFF_PNM},
        {"mono.pbm", mono, IFF_PNM},
        {"colour.ppm", colour, IFF_PNM},
        {"grey.gif", grey, IFF_GIF},
        {"colour.webp", colour, IFF_WEBP},
    };
    for (const Kind& k : kinds) {
        l_uint8* data = nullptr;
        size_t size = 0;
        // The buffer is allocated by Leptonica and must be freed with lept_free after copying.
        if (pixWriteMem(&data, &size, k.pix, k.format) != 0 || !data) {
            Missing(std::string("page file ") + k.name);
            continue;
        }
        Write("page_file", k.name, Bytes(data, data + size));
        lept_free(data);
    }
    l_uint8* pdf = nullptr;
    size_t pdfSize = 0;
    if (pixWriteMemPdf(&pdf, &pdfSize, grey, 72, "seed") == 0 && pdf) {
        Write("page_file", "grey.pdf", Bytes(pdf, pdf + pdfSize));
        lept_free(pdf);
    } else {
        Missing("page file grey.pdf");
    }
    // Built through a file under the output root: the first page is written with "w" and the
    // second appended with "a", then Slurp reads the file back and deletes it.
    const std::string multi = g_root + "/multipage.tif";
    if (pixWriteTiff(multi.c_str(), grey, IFF_TIFF_ZIP, "w") == 0 &&
        pixWriteTiff(multi.c_str(), mono, IFF_TIFF_G4, "a") == 0)
        Write("page_file", "multipage.tif", Slurp(multi));
    else
        Missing("page file multipage.tif");
    // Each of the four images is freed once; grey, mono and colour are shared by several kinds
    // above.
    for (PIX* pix : {grey, mono, colour, four}) pixDestroy(&pix);
}

}  // namespace

// --- text conversion --------------------------------------------------------

// A selector byte (the index of the encoding name) and the text.
void TextSeeds() {
    const std::pair<uint8_t, std::string> texts[] = {
        {0, "plain \xC3\xA9t\xC3\xA9"},                 // utf-8
        {2, "caf\xE9 \xA9 \xFF"},                       // iso-8859-1
        {3, "\x83\x5A\x83\x62\x83\x67 \xB1\xB2 \x81"},  // shift_jis, a broken tail
        {4, "\x1B$B%;%C%H\x1B(B ascii \x1B$A"},         // iso-2022-jp
    };
    int n = 0;
    for (const auto& entry : texts) {
        // The selector byte comes first and the raw text bytes follow it.
        Bytes bytes{entry.first};
        bytes.insert(bytes.end(), entry.second.begin(), entry.second.end());
        Write("text_conversion", "text" + std::to_string(n++), bytes);
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    // The result is ignored, as in Write; an unusable folder makes the first Write fail and exit.
    mkdir(g_root.c_str(), 0755);
    // All seed groups run in turn; only a write failure stops the run early.
    MatrixCipherSeeds();
    Pdf417Seeds();
    PageSeeds();
    PageFileSeeds();
    TextSeeds();
    std::printf("fuzz seeds: %d written, %d not made\n", g_written, g_failed);
    return g_failed == 0 ? 0 : 1;
}
