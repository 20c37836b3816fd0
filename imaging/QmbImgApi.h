/*
 * QmbImgApi.h - the page-image component (DPL/libQMBIMG.so) as its callers
 * bind it: the eight exported functions, their codes, the property block and
 * the packed bitmap layout.
 *
 * A bitmap handle (QmbDib) is an opaque pointer to one allocated block that
 * holds a packed device-independent bitmap:
 *
 *   offset 0   QmbDibHeader (40 bytes, little-endian fields)
 *   offset 40  colour table: biClrUsed entries (or 2, 16, 256 for 1, 4 and
 *              8 bits per pixel when biClrUsed is 0) of 4 bytes each,
 *              blue, green, red, 0; no table for 24 bits per pixel
 *   then       the pixel rows, bottom row first, each padded to a multiple
 *              of 4 bytes: ((bits per pixel x width + 31) / 32) x 4 bytes.
 *              1 and 4 bits per pixel pack the leftmost pixel into the most
 *              significant bits; 24 bits per pixel store blue, green, red.
 *
 * QmbImgMirrorDIB mode 2 mirrors top to bottom (after it the first row in
 * memory is the top of the page), mode 1 left to right. The header of a
 * mirrored bitmap is unchanged.
 *
 * Every function returns 0 or one of the QMB_E_* codes; every output handle
 * is set to null before any check that can fail, and belongs to the caller,
 * who frees it with QmbFreeDIB. A conversion with nothing to change (the
 * grey conversion of an 8-bit bitmap whose table is the identity) hands back
 * its source handle with one more reference: bitmaps are read, not written,
 * once handed out. No function throws or aborts on bad input.
 */
#ifndef QMBIMG_API_H
#define QMBIMG_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *QmbDib;

/* Codes (the meanings are this component's; callers map them to statuses). */
#define QMB_OK 0
#define QMB_E_NO_FILE 1         /* the file does not exist */
#define QMB_E_BAD_ARGUMENT 2    /* null pointer, unknown mode or parameter */
#define QMB_E_BAD_PAGE 3        /* page number outside 1..page count */
#define QMB_E_CORRUPT 4         /* the file's data is damaged or truncated */
#define QMB_E_NO_MEMORY 5       /* an allocation failed */
#define QMB_E_NOT_READABLE 8    /* not a regular file, or it cannot be opened */
#define QMB_E_TOO_LARGE 10      /* a page beyond the documented limits */
#define QMB_E_DEPTH 113         /* bitmap depth unsuitable for the conversion */
#define QMB_E_EMPTY_FILE 114    /* the file holds no bytes */
#define QMB_E_NO_PIXELS 115     /* the page declares a width or height of 0 */
#define QMB_E_FILE_TOO_BIG 116  /* a file of more bytes or pages than the limits */
#define QMB_E_UNKNOWN_FORMAT 99 /* not an image format this component reads */
#define QMB_E_UNSUPPORTED 199   /* a variant of a known format it cannot read */

/* Limits: a page holds at most QMB_MAX_PIXELS pixels and QMB_MAX_SIDE
 * pixels on each side (a letter-size page at 1200 dpi fits); larger pages
 * give QMB_E_TOO_LARGE before any pixel memory is allocated. A file holds at
 * most QMB_MAX_FILE_BYTES bytes and QMB_MAX_PAGES pages; larger files give
 * QMB_E_FILE_TOO_BIG, before they are read or once their pages are
 * counted. */
#define QMB_MAX_PIXELS (1 << 28)
#define QMB_MAX_SIDE 65535
#define QMB_MAX_FILE_BYTES (1u << 30)
#define QMB_MAX_PAGES 1000000

/* Modes of QmbMode. Mode 101, multi-page access: 0 (the initial value)
 * renders only page 1 of a file; 1 renders every page. */
#define QMB_MODE_MULTIPAGE 101

/* Property block: QMB_PROPERTY_WORDS 32-bit words. */
#define QMB_PROPERTY_WORDS 11
#define QMB_PROP_WIDTH 0       /* page width in pixels */
#define QMB_PROP_HEIGHT 1      /* page height in pixels */
#define QMB_PROP_PAGES 2       /* number of pages in the file (> 0) */
#define QMB_PROP_BITS 3        /* bits per pixel of the page's bitmap: 1 (two levels) or 8 (grey) */
#define QMB_PROP_FORMAT 4      /* QMB_FORMAT_* */
#define QMB_PROP_SAMPLES 5     /* samples per pixel */
#define QMB_PROP_HAS_PALETTE 6 /* 1 when the page has a colour table */
#define QMB_PROP_PAGE 7        /* the page the block describes */
#define QMB_PROP_XDPI 8        /* horizontal resolution in dots per inch, 0 when unknown */
#define QMB_PROP_YDPI 9        /* vertical resolution (TIFF: the horizontal one), 0 when unknown */

#define QMB_FORMAT_BMP 1
#define QMB_FORMAT_JPEG 2
#define QMB_FORMAT_PNG 3
#define QMB_FORMAT_TIFF 4
#define QMB_FORMAT_PNM 5
#define QMB_FORMAT_GIF 6
#define QMB_FORMAT_WEBP 7
#define QMB_FORMAT_PDF 8

/* PDF pages are rendered at this resolution, as 8-bit grey. */
#define QMB_PDF_DPI 300

/* The 40-byte information header at the start of a packed bitmap. */
typedef struct QmbDibHeader {
    uint32_t biSize;         /* 40 */
    int32_t biWidth;         /* pixels */
    int32_t biHeight;        /* pixels (> 0: rows stored bottom-up) */
    uint16_t biPlanes;       /* 1 */
    uint16_t biBitCount;     /* 1, 4, 8 or 24 */
    uint32_t biCompression;  /* 0: uncompressed */
    uint32_t biSizeImage;    /* bytes of pixel rows */
    int32_t biXPelsPerMeter; /* resolution, 0 when unknown */
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;      /* colour-table entries, 0 for the default */
    uint32_t biClrImportant; /* 0 */
} QmbDibHeader;

#ifdef __cplusplus
static_assert(sizeof(QmbDibHeader) == 40, "the information header is 40 bytes");
#endif

/* The functions, under the names callers bind. */
typedef int32_t (*QmbModeFn)(int32_t mode, int32_t value);
typedef int32_t (*QmbImgGetPropertyFn)(const char *path, int32_t page, int32_t *block);
typedef int32_t (*QmbImgToDIBFn)(const char *path, int32_t page, QmbDib *out);
typedef int32_t (*QmbImgMirrorDIBFn)(QmbDib dib, QmbDib *out, int32_t mode);
typedef int32_t (*QmbImgMonoToGrayscaleDIBFn)(QmbDib dib, QmbDib *out, int32_t xPercent,
                                              int32_t yPercent, int32_t bits);
typedef int32_t (*QmbImgGrayscaleDIBFn)(QmbDib dib, QmbDib *out, int32_t bits);
typedef int32_t (*QmbFreeDIBFn)(QmbDib dib);
typedef int32_t (*QmbImgZoomDIBFn)(QmbDib dib, QmbDib *out, int32_t xPercent, int32_t yPercent);

#ifdef __cplusplus
}
#endif

#endif /* QMBIMG_API_H */
