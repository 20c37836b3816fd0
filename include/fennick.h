/*
 * fennick.h - the detector library.
 *
 * The detector finds candidate symbol regions in a grey page image one pass
 * at a time (bcrDetectSymbols), keeping the page's search context (an image
 * pyramid) between passes in a holder that the caller owns, and reads a page
 * in one call (bcrReadSymbols) by detecting regions and decoding them with the
 * decoder library (parvel.h).
 *
 * Ownership:
 * - The holder is a caller-owned object whose first field is a void* that
 *   starts NULL. The first bcrDetectSymbols call for a page creates the search
 *   context and stores it there; later calls for the same page reuse it (the
 *   page and rectangle of those calls are not looked at again). The caller
 *   keeps the page pixels unchanged until it frees the context with
 *   bcrDeleteDetectedInfoList(context, NULL, 0) and sets the field back to NULL.
 *   The same context may be passed to bcrDecodeSymbols of the decoder library
 *   to decode a region of this page.
 * - A region list returned by bcrDetectSymbols (status 0) belongs to this
 *   library until it is passed to bcrDeleteDetectedInfoList. Region corners are
 *   relative to the rectangle's corner (x0, y0) when a rectangle was given.
 * - A record list returned by bcrReadSymbols (status 0), and every text in it,
 *   belongs to this library until it is passed to bcrDeleteSymbolList. Its
 *   corners are page coordinates.
 * - Any other status leaves the outputs NULL and 0.
 *
 * Suspend/Resume/Terminate pause or stop work of this library running on
 * another thread (the decoder library has its own, separate flags).
 * bcrReadSymbols clears this library's pause and stop flags when it starts.
 */
#ifndef FENNICK_H
#define FENNICK_H

#include "bcr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Detects regions of the wanted kinds on pyramid level `pass` (4 coarsest,
 * 0 finest). decoded/decodedCount: the records decoded since the previous call
 * for this page (painted out before the search; NULL and 0 for none).
 * x0..y1: the search rectangle (columns x0..x1-1, rows y0..y1-1), all zero for
 * the whole page. holder: address of the caller's holder (see above).
 * Returns 0 with a new list, 1 nothing found, -4 bad arguments, -2, -14. */
int32_t bcrDetectSymbols(const uint8_t *pixels, int32_t width, int32_t height, int32_t stride,
                         uint8_t linearWanted, uint8_t matrixWanted, int32_t x0, int32_t y0,
                         int32_t x1, int32_t y1, uint32_t options, bcrDetectedInfo **outList,
                         int32_t *outCount, const bcrDecodedInfo *decoded, int32_t decodedCount,
                         int32_t pass, void *holder);

/* Frees a region list and/or a search context (either may be NULL; a list is
 * freed only when count > 0). -4 when count < 0 or list is NULL with count
 * not 0; otherwise 0. */
int32_t bcrDeleteDetectedInfoList(void *context, bcrDetectedInfo *list, int32_t count);

/* Reads a page: passes 4, 3, 2, 1 of detection and region decoding.
 * codes: wanted symbology codes (BCR_SYM_*). options: BCR_OPT_* bits; without
 * BCR_OPT_READ_ALL reading stops after the pass that decoded a symbol.
 * Returns 0 with a new list of records in page coordinates, 1 nothing read,
 * -3 unsupported code, -4 bad arguments, -2, -14, or a negative status of the
 * decoder library. */
int32_t bcrReadSymbols(const uint8_t *pixels, int32_t width, int32_t height, int32_t stride,
                       const int32_t *codes, int32_t codeCount, uint32_t options, int32_t x0,
                       int32_t y0, int32_t x1, int32_t y1, bcrDecodedInfo **outList,
                       int32_t *outCount);

/* Frees a list returned by bcrReadSymbols: -4 when count < 0 or list is NULL
 * with count not 0; otherwise every text and the array are freed and 0 is
 * returned. */
int32_t bcrDeleteSymbolList(bcrDecodedInfo *list, int32_t count);

/* The character-set marks (ECI designators and text flags) of one record of
 * a list that bcrReadSymbols returned and that has not been deleted yet;
 * the same contract as bcrGetDecodedTextMarks of the decoder library (see
 * parvel.h): the designators in text order, min(count, capacity) of them
 * written to marks, the flags to *flags when not NULL; returns the count or
 * -4. */
int32_t bcrGetSymbolTextMarks(const bcrDecodedInfo *record, bcrEciMark *marks, int32_t capacity,
                              uint32_t *flags);

/* Pause (ms: each cancellation poll waits up to ms/100 slices of ms/100
 * milliseconds), resume (-1 when not paused) or stop this library's work. */
int32_t Suspend(int32_t ms);
int32_t Resume(void);
int32_t Terminate(void);

#ifdef __cplusplus
}
#endif

#endif /* FENNICK_H */
