/*
 * Turns decoded symbols into the lines bcrread prints and into annotated PNG pages. ConvertTexts
 * runs first and may set each Symbol's converted text, either from its ECI marks or from a named
 * encoding. TextLine and JsonLine then show that converted text when it is set and the raw bytes
 * when it is not, while JSON text_hex always hexes the raw bytes. WriteAnnotatedPage builds an
 * 8-bit colour-mapped copy of the grey page, draws each symbol's outline and label on it, and
 * streams it row by row into a palette PNG, removing the file if any step fails.
 */
#include "tools/Report.h"

#include <leptonica/allheaders.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "plugin/TextConversion.h"

namespace bcrread {

namespace {

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof(buf), "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Returns the text unchanged when it is valid UTF-8 with no byte below 0x20 and no DEL. Otherwise
// every byte outside printable ASCII, and the backslash itself, becomes \xHH, so "a\tb" prints as
// a\x09b and a real backslash cannot be mistaken for an escape.
std::string Printable(const std::string& text) {
    bool plain = IsValidUtf8(text);
    // Bytes of 0x80 and above pass this test, so valid multibyte UTF-8 is kept whole.
    for (unsigned char c : text) plain = plain && c >= 0x20 && c != 0x7f;
    if (plain) return text;
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// Always two decimals; NaN or infinity prints as 0.00, so the JSON never gets a non-numeric token.
std::string Number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.2f", std::isfinite(v) ? v : 0.0);
    return buf;
}

}  // namespace

// Checks one sequence at a time. The lead byte gives the length (C2–DF two, E0–EF three, F0–F4
// four) and its payload bits. Each continuation byte must be 10xxxxxx and adds six bits, and the
// decoded point is range-checked at the end. Leads C0, C1 and F5–FF, and stray continuation bytes,
// fail at once.
bool IsValidUtf8(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            cp = c & 0x07;
        } else
            return false;
        // A sequence cut off by the end of the string is invalid.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        // Rejects overlong three- and four-byte forms, points above U+10FFFF and UTF-16
        // surrogates. For example, E0 80 80 decodes to 0, which is below 0x800, so it fails.
        // Two-byte overlongs never get this far, because leads C0 and C1 are already refused.
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10ffff ||
            (cp >= 0xd800 && cp <= 0xdfff)) {
            return false;
        }
        i += len;
    }
    return true;
}

// Two lower-case digits per byte, high nibble first: the bytes 01 AB give "01ab". An empty input
// gives an empty string.
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

namespace {
// The converted text when ConvertTexts set one, otherwise the bytes as read.
const std::string& Shown(const Symbol& s) { return s.converted ? *s.converted : s.text; }
}  // namespace

const char* const kAutoEncoding = "auto";

// A linear search of the fixed table. Any number not listed returns null, and ConvertByMarks then
// keeps that span's bytes as read.
const char* EciCharset(int32_t eci) {
    static const struct {
        int32_t eci;
        const char* charset;
    } kCharsets[] = {
        {0, "ibm-437"},       {1, "ISO-8859-1"},    {2, "ibm-437"},       {3, "ISO-8859-1"},
        {4, "ISO-8859-2"},    {5, "ISO-8859-3"},    {6, "ISO-8859-4"},    {7, "ISO-8859-5"},
        {8, "ISO-8859-6"},    {9, "ISO-8859-7"},    {10, "ISO-8859-8"},   {11, "ISO-8859-9"},
        {12, "ISO-8859-10"},  {13, "ISO-8859-11"},  {15, "ISO-8859-13"},  {16, "ISO-8859-14"},
        {17, "ISO-8859-15"},  {20, "Shift_JIS"},    {21, "windows-1250"}, {22, "windows-1251"},
        {23, "windows-1252"}, {24, "windows-1256"}, {25, "UTF-16BE"},     {26, "UTF-8"},
        {27, "US-ASCII"},     {28, "Big5"},         {29, "GB2312"},       {30, "EUC-KR"},
        {31, "GBK"},          {32, "GB18030"},      {33, "UTF-16LE"},     {34, "UTF-32BE"},
        {35, "UTF-32LE"},     {170, "US-ASCII"},
    };
    for (const auto& c : kCharsets) {
        if (c.eci == eci) return c.charset;
    }
    return nullptr;
}

namespace {

// The text by its own character sets: each ECI span converted by its
// charset (spans before the first designator, and of numbers without a
// charset, kept as read); Shift_JIS for QR Kanji; unset when neither.
std::optional<std::string> ConvertByMarks(const Symbol& s) {
    // Without ECI marks only the QR Kanji flag leads to a conversion. Returning nullopt leaves the
    // symbol shown as read.
    if (s.eci.empty()) {
        if ((s.textFlags & BCR_TEXT_QR_KANJI) == 0) return std::nullopt;
        return bcr::ConvertToUtf8(s.text, "Shift_JIS");
    }
    const size_t size = s.text.size();
    // Bytes before the first designator are copied unconverted. Every offset is clamped to
    // 0..size, so a negative or oversized offset cannot make substr run past the text.
    std::string out = s.text.substr(0, std::min<size_t>(size, std::max(s.eci[0].offset, 0)));
    for (size_t i = 0; i < s.eci.size(); ++i) {
        const size_t begin = std::min<size_t>(size, std::max(s.eci[i].offset, 0));
        // Each span runs from its designator's offset to the next designator's offset, and the
        // last span runs to the end. For example, a 10-byte text with marks at 0 and 4 gives spans
        // 0–4 and 4–10.
        const size_t end =
            i + 1 < s.eci.size() ? std::min<size_t>(size, std::max(s.eci[i + 1].offset, 0)) : size;
        // Empty spans, and marks whose offsets go backwards, contribute nothing.
        if (end <= begin) continue;
        const std::string span = s.text.substr(begin, end - begin);
        const char* charset = EciCharset(s.eci[i].eci);
        out += charset != nullptr ? bcr::ConvertToUtf8(span, charset) : span;
    }
    return out;
}

}  // namespace

// In auto mode every symbol's converted text is replaced by the result of its own marks, which may
// be unset. With a named encoding, converted is set only when ConvertTextForEncoding returns 0.
// Otherwise it is left as it was, which straight after ReadPage is unset, so the raw text is
// shown.
void ConvertTexts(std::vector<Symbol>& symbols, const std::string& encoding) {
    if (encoding == kAutoEncoding) {
        for (Symbol& s : symbols) s.converted = ConvertByMarks(s);
        return;
    }
    for (Symbol& s : symbols) {
        std::string utf8;
        if (bcr::ConvertTextForEncoding(s.text, encoding, &utf8) == 0) s.converted = utf8;
    }
}

// For example, page 2 of a.png with showPage set, holding an EAN-13 that reads 123, gives
// "a.png:2: EAN-13 123 at" followed by the four corners in record order and "angle" with two
// decimals.
std::string TextLine(const std::string& file, int32_t page, bool showPage, const Symbol& s) {
    const bcrDecodedInfo& r = s.record;
    std::string line = file;
    if (showPage) line += ":" + std::to_string(page);
    line += ": ";
    line += SymbologyName(r.symbology, r.variant);
    line += " " + Printable(Shown(s)) + " at";
    for (const bcrPoint& c : r.corner) {
        line += " (" + std::to_string(c.x) + "," + std::to_string(c.y) + ")";
    }
    line += " angle " + Number(r.angle);
    return line;
}

std::string JsonLine(const std::string& file, int32_t page, const Symbol& s) {
    const bcrDecodedInfo& r = s.record;
    std::string j = "{\"file\": " + JsonString(file) + ", \"page\": " + std::to_string(page);
    j += ", \"symbology\": " + JsonString(SymbologyName(r.symbology, r.variant));
    j += ", \"code\": " + std::to_string(r.symbology);
    j += ", \"variant\": " + std::to_string(r.variant);
    // The text key is left out when the shown text is not valid UTF-8. Readers then have only
    // text_hex, which always holds the raw bytes.
    if (IsValidUtf8(Shown(s))) j += ", \"text\": " + JsonString(Shown(s));
    j += ", \"text_hex\": \"" + Hex(s.text) + "\"";
    // This is the library's textLength, not the size of any converted text.
    j += ", \"length\": " + std::to_string(r.textLength);
    j += ", \"corners\": [";
    for (int i = 0; i < 4; ++i) {
        j += (i ? ", [" : "[") + std::to_string(r.corner[i].x) + ", " +
             std::to_string(r.corner[i].y) + "]";
    }
    j += "], \"angle\": " + Number(r.angle);
    j += ", \"symbolInfo\": [";
    for (int i = 0; i < 4; ++i) j += (i ? ", " : "") + std::to_string(r.symbolInfo[i]);
    j += "], \"append\": {\"flag\": " + std::to_string(r.appendFlag) +
         ", \"index\": " + std::to_string(r.appendIndex) +
         ", \"count\": " + std::to_string(r.appendCount) +
         ", \"fileId\": " + std::to_string(r.appendFileId) +
         ", \"parity\": " + std::to_string(r.appendParity) + "}";
    j += ", \"fnc1\": " + std::to_string(r.fnc1Mode);
    j += ", \"eci\": [";
    // The offsets are byte offsets into the raw text, as bcrGetSymbolTextMarks returned them.
    for (size_t i = 0; i < s.eci.size(); ++i) {
        j += (i ? ", {\"eci\": " : "{\"eci\": ") + std::to_string(s.eci[i].eci) +
             ", \"offset\": " + std::to_string(s.eci[i].offset) + "}";
    }
    return j + "]}";
}

namespace {

// Deleter that destroys the PIX when its PixPtr goes out of scope, including on early returns.
struct PixFree {
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixFree>;

// The annotated copy is one byte a pixel: colour-table entries 0 to 253 are
// greys from black to white, the last two the colours drawn.
constexpr l_int32 kGreyEntries = 254;
// RGB of the outline; it is added as colour-table entry 254.
constexpr l_uint8 kOutline[3] = {230, 20, 20};
// Passed packed to pixSetTextline. AnnotationCopy unpacks the same value into entry 255, so the
// label colour is already in the table.
constexpr l_uint32 kLabelRgb = 0x0050e600;  // 0xRRGGBB00

// The grey page as an 8-bit copy with that colour table (each grey within
// one level of its own).
PixPtr AnnotationCopy(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride) {
    // If either allocation fails, null is returned. The PixPtr frees the page, and the colour map
    // is destroyed here because it is not yet attached.
    PixPtr page(pixCreate(width, height, 8));
    PIXCMAP* cmap = pixcmapCreate(8);
    if (!page || cmap == nullptr) {
        pixcmapDestroy(&cmap);
        return nullptr;
    }
    for (l_int32 i = 0; i < kGreyEntries; ++i) {
        // Entry i gets the grey round(i*255/253): entry 0 is 0, entry 127 is 128 and entry 253 is
        // 255.
        const l_int32 grey = (i * 255 + (kGreyEntries - 1) / 2) / (kGreyEntries - 1);
        pixcmapAddColor(cmap, grey, grey, grey);
    }
    pixcmapAddColor(cmap, kOutline[0], kOutline[1], kOutline[2]);
    pixcmapAddColor(cmap, (kLabelRgb >> 24) & 0xff, (kLabelRgb >> 16) & 0xff,
                    (kLabelRgb >> 8) & 0xff);
    // From here the page owns the colour map.
    pixSetColormap(page.get(), cmap);
    uint8_t entryOfGrey[256];
    for (int grey = 0; grey < 256; ++grey)
        entryOfGrey[grey] = static_cast<uint8_t>((grey * (kGreyEntries - 1) + 127) / 255);
    l_uint32* data = pixGetData(page.get());
    const l_int32 wpl = pixGetWpl(page.get());
    for (int32_t y = 0; y < height; ++y) {
        // The source rows step by the caller's stride and the copy steps by Leptonica's words per
        // line. SET_DATA_BYTE handles the byte order within each 32-bit word.
        const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
        l_uint32* line = data + static_cast<size_t>(y) * wpl;
        for (int32_t x = 0; x < width; ++x) SET_DATA_BYTE(line, x, entryOfGrey[row[x]]);
    }
    return page;
}

// Draws a closed quadrilateral through the four corners in the outline colour. If a font is
// available, it then adds a label made of the symbology name and up to 40 raw text bytes, with
// non-printable bytes shown as dots. The label is placed at the top-left of the corners' bounding
// box.
void DrawSymbol(PIX* page, L_BMF* font, l_int32 thickness, const Symbol& s) {
    PTA* pta = ptaCreate(4);
    for (const bcrPoint& c : s.record.corner)
        ptaAddPt(pta, static_cast<l_float32>(c.x), static_cast<l_float32>(c.y));
    // The last argument closes the polyline back to the first corner.
    pixRenderPolylineArb(page, pta, thickness, kOutline[0], kOutline[1], kOutline[2], 1);
    ptaDestroy(&pta);
    if (font == nullptr) return;
    std::string label = SymbologyName(s.record.symbology, s.record.variant);
    label += ": ";
    for (unsigned char c : s.text.substr(0, 40))
        label += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '.';
    l_int32 top = s.record.corner[0].y, left = s.record.corner[0].x;
    for (const bcrPoint& c : s.record.corner) {
        top = std::min(top, c.y);
        left = std::min(left, c.x);
    }
    l_int32 textWidth = 0, overflow = 0;
    // The x position is clamped at 0, and the baseline is kept at least the font's baseline-table
    // value from the top edge. The label therefore sits two line widths above the symbol unless
    // that would leave the page. The returned width and overflow are not used.
    pixSetTextline(page, font, label.c_str(), kLabelRgb, std::max(0, left),
                   std::max(font->baselinetab[93], top - 2 * thickness), &textWidth, &overflow);
}

// libpng error handler: jumps back to the setjmp in WritePaletteRows, so libpng never continues
// after an error. PngNote drops warnings.
void PngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngNote(png_structp, png_const_charp) {}

// The 8-bit page with its colour table as a palette PNG, written a row at a
// time (no second copy of the page); false on any error of libpng.
bool WritePaletteRows(png_structp png, png_infop info, FILE* file, PIX* page, uint8_t* row) {
    // Every libpng error comes back here through PngFailed, and the function returns false instead
    // of aborting.
    if (setjmp(png_jmpbuf(png))) return false;
    const l_int32 width = pixGetWidth(page), height = pixGetHeight(page);
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    PIXCMAP* cmap = pixGetColormap(page);
    // A zero-filled table of 256 entries. Only the colour map's count, 256 here (254 greys and the
    // two colours), goes into the PLTE chunk.
    png_color palette[256] = {};
    const l_int32 entries = pixcmapGetCount(cmap);
    for (l_int32 i = 0; i < entries; ++i) {
        l_int32 r = 0, g = 0, b = 0;
        pixcmapGetColor(cmap, i, &r, &g, &b);
        palette[i] = {static_cast<png_byte>(r), static_cast<png_byte>(g), static_cast<png_byte>(b)};
    }
    png_set_PLTE(png, info, palette, entries);
    png_write_info(png, info);
    const l_int32 wpl = pixGetWpl(page);
    for (l_int32 y = 0; y < height; ++y) {
        const l_uint32* line = pixGetData(page) + static_cast<size_t>(y) * wpl;
        // Each row of the copy is unpacked into the caller's width-byte buffer and written at
        // once, so no second whole image is ever held.
        for (l_int32 x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

// Writes the PNG, checking every write and the close; a file that could not
// be written whole is removed.
bool WritePng(const std::string& path, PIX* page) {
    // The 'e' flag asks the C library for close-on-exec.
    FILE* file = std::fopen(path.c_str(), "wbe");
    if (file == nullptr) return false;
    // Allocated here, outside the setjmp scope, so a longjmp out of libpng skips no destructor.
    std::vector<uint8_t> row(static_cast<size_t>(pixGetWidth(page)));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngNote);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool written = info != nullptr && WritePaletteRows(png, info, file, page, row.data());
    // Frees both libpng structs however the write ended.
    png_destroy_write_struct(&png, &info);
    // Flush and close are always attempted, even after a libpng failure. A write error that only
    // shows up at flush or close still counts as a failure.
    written = std::fflush(file) == 0 && !std::ferror(file) && written;
    written = std::fclose(file) == 0 && written;
    if (!written) {
        // errno is saved across remove so that the caller of WriteAnnotatedPage can report the
        // write's own error.
        const int error = errno;
        std::remove(path.c_str());
        errno = error;
    }
    return written;
}

}  // namespace

bool WriteAnnotatedPage(const std::string& path, const uint8_t* pixels, int32_t width,
                        int32_t height, int32_t stride, const std::vector<Symbol>& symbols) {
    // Turns off Leptonica's messages for the whole process.
    setMsgSeverity(L_SEVERITY_NONE);
    PixPtr page = AnnotationCopy(pixels, width, height, stride);
    if (!page) return false;
    // Outline width grows with the page's short side: 2 pixels below 1800, 3 from 1800 to 2399,
    // and so on.
    const l_int32 thickness = std::max<l_int32>(2, std::min(width, height) / 600);
    // Uses the larger font when the short side is 1500 or more. If no font is created, outlines
    // are drawn without labels.
    L_BMF* font = bmfCreate(nullptr, std::min(width, height) >= 1500 ? 14 : 8);
    for (const Symbol& s : symbols) DrawSymbol(page.get(), font, thickness, s);
    if (font != nullptr) bmfDestroy(&font);
    return WritePng(path, page.get());
}

}  // namespace bcrread
