/*
 * parvel.h - the decoder library.
 *
 * bcrDecodeSymbols decodes one region (context = the search context the
 * detector library built for this same image) or searches the whole image
 * itself (context = NULL; only corner 0 and corner 2 of the region are used,
 * as the top-left and bottom-right of the area to search; all-zero corners
 * search the whole image). The region must be valid in both modes: kind 'L'
 * or 'M' and level 0..4, so a whole-image caller passes zero corners with
 * kind 'L' (or 'M') and level 0.
 *
 * On return *outList is a new array of *outCount records owned by this
 * library (status 0), or NULL with count 0 (any other status). Free the array
 * with bcrDeleteDecodedInfoList.
 *
 * Suspend/Resume/Terminate pause or stop decodes running on other threads;
 * after Terminate every later decode of this loaded library ends with
 * BCR_ERR_CANCELLED.
 */
#ifndef PARVEL_H
#define PARVEL_H

#include "bcr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t bcrDecodeSymbols(const uint8_t *pixels, int32_t width, int32_t height, int32_t stride,
                         const int32_t *codes, int32_t codeCount, bcrDetectedInfo region,
                         uint32_t options, bcrDecodedInfo **outList, int32_t *outCount,
                         void *context);

int32_t bcrDeleteDecodedInfoList(bcrDecodedInfo *list, int32_t count);

/* The character-set marks of one record of a list that bcrDecodeSymbols
 * returned and that has not been deleted yet (the marks are kept in the
 * record's text buffer, behind its terminating NUL, so the record's layout
 * is that of every other record; a record from anywhere else must not be
 * passed). Writes the first min(count, capacity) ECI designators, in text
 * order, to marks (which may be NULL when capacity is 0) and the text flags
 * (BCR_TEXT_*) to *flags when flags is not NULL. Returns the number of
 * designators the text carries (possibly more than capacity; 0 for a text
 * without any), or -4 for a NULL record or text, a negative capacity, or a
 * text buffer without marks. */
int32_t bcrGetDecodedTextMarks(const bcrDecodedInfo *record, bcrEciMark *marks, int32_t capacity,
                               uint32_t *flags);

int32_t Suspend(int32_t ms);
int32_t Resume(void);
int32_t Terminate(void);

#ifdef __cplusplus
}
#endif

#endif /* PARVEL_H */
