/*
 * Orvant.h - the reader plug-in's native functions (libOrvant.so).
 *
 * One read and its iteration at a time per process, calls serialised by the
 * caller:
 *   fnReadSymbols      reads page `page` (>= 1) of the file at `path` (bytes
 *                      as the file system takes them) for the wanted codes
 *                      1..10; 0, or a status (bcr_types.h). A previous read's
 *                      results are freed first. `info` receives the page's
 *                      horizontal resolution in dpi (0 when unknown).
 *   fnSetDecodedResult turns the read's symbols into result strings and puts
 *                      the cursor on the first: 0, or 1 when nothing was read.
 *   fnHasNext          1 while the cursor is not at the end.
 *   fnGetNext          copies the symbology ("%d") and the corners x0, y0, x1,
 *                      y1, x2, y2, x3, y3 ("%.3d") of the result at the cursor
 *                      into nine buffers of 8 bytes, advances the cursor and
 *                      returns 0; -1 with empty buffers at the end.
 *   fnGetContents      the text of the first result whose corner strings are
 *                      exactly the eight given, converted to UTF-8 by the
 *                      encoding name ("utf-8", "ascii", "iso-8859-1",
 *                      "shift_jis", "iso-2022-jp") into `out`, which has room
 *                      for 7168 bytes (a longer text is cut there, NUL
 *                      included); 0, -7 no such result, -4 unknown encoding
 *                      (after "encoding change - error end!\n" on standard
 *                      output) or a null argument.
 *   fnRelease          frees the read and its result strings; 0.
 *   ConvertErrorCodeBarcode  1 -> -8, 2 -> -9, -4/-3/-2 unchanged, else -1.
 *
 * Every corner lies inside the page (at most 65535 pixels a side), so its
 * string fits the 8-byte buffers. The Java entry points of the class
 * kaldo.zqm.dvtp.plugin.filter.barcode.OrvantJNI hand out the whole text
 * and keep a read of their own for each calling thread, apart from the one
 * of these functions: Java threads may read at the same time.
 */
#ifndef ORVANT_H
#define ORVANT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORVANT_EXPORT __attribute__((visibility("default")))

#define ORVANT_STRING_BYTES 8      /* each buffer of fnGetNext */
#define ORVANT_CONTENTS_BYTES 7168 /* the buffer of fnGetContents */

ORVANT_EXPORT int32_t fnReadSymbols(const char* path, int32_t page, const int32_t* codes,
                                    int32_t count, int32_t* info);
ORVANT_EXPORT int32_t fnSetDecodedResult(void);
ORVANT_EXPORT int32_t fnHasNext(void);
ORVANT_EXPORT int32_t fnGetNext(char* symbology, char* x0, char* y0, char* x1, char* y1, char* x2,
                                char* y2, char* x3, char* y3);
ORVANT_EXPORT int32_t fnGetContents(const char* encoding, const char* x0, const char* y0,
                                    const char* x1, const char* y1, const char* x2, const char* y2,
                                    const char* x3, const char* y3, char* out);
ORVANT_EXPORT int32_t fnRelease(void);
ORVANT_EXPORT int32_t ConvertErrorCodeBarcode(int32_t status);

#ifdef __cplusplus
}
#endif

#endif /* ORVANT_H */
