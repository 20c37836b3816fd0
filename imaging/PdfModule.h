/*
 * PdfModule.h - PDF pages for the page-image component, in a module of their
 * own (DPL/libQMBPDF.so beside the component) that the component loads the
 * first time it meets a PDF: a process that reads no PDF never loads the PDF
 * renderer and its libraries.
 */
#ifndef QMB_PDF_MODULE_H
#define QMB_PDF_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QmbPdfDoc QmbPdfDoc;

/* The module's file, beside the component. */
#define QMB_PDF_MODULE_FILE "libQMBPDF.so"

/* Opens the document held in `data` (the bytes are copied). Returns a code
 * of QmbImgApi.h: QMB_E_CORRUPT when it cannot be opened, QMB_E_UNSUPPORTED
 * when it is encrypted. */
typedef int32_t (*QmbPdfOpenFn)(const uint8_t *data, size_t size, QmbPdfDoc **doc);
typedef void (*QmbPdfCloseFn)(QmbPdfDoc *doc);

/* The page count and the size in pixels of page `page` (1-based) at `dpi`
 * (its crop box, turned for landscape pages). QMB_E_TOO_LARGE for a side
 * beyond QMB_MAX_SIDE. */
typedef int32_t (*QmbPdfPageFn)(QmbPdfDoc *doc, int32_t page, int32_t dpi, int32_t *pages,
                                int32_t *width, int32_t *height);

/* Renders page `page` at `dpi` as 8-bit grey on white into `height` rows of
 * `width` bytes: row y at top + y * stride (stride may be negative). Large
 * pages are rendered in bands of at most `bandBytes` bytes. */
typedef int32_t (*QmbPdfRenderFn)(QmbPdfDoc *doc, int32_t page, int32_t dpi, int32_t width,
                                  int32_t height, uint8_t *top, ptrdiff_t stride, size_t bandBytes);

#ifdef __cplusplus
}
#endif

#endif /* QMB_PDF_MODULE_H */
