/*
 * bcr_types.h - records, symbology codes, option bits and status codes shared
 * by the decoder library (parvel), the detector library (fennick) and the
 * reader plug-in.
 *
 * Ownership: every array a library returns (regions, decoded records, symbol
 * lists) and every text buffer inside it belongs to that library until the
 * caller passes the array to the matching delete function of the same library
 * (bcrDeleteDecodedInfoList for parvel; bcrDeleteSymbolList and
 * bcrDeleteDetectedInfoList for fennick). A caller that keeps a text beyond
 * that call copies its bytes first.
 *
 * Records keep the field order and natural alignment of the 32-bit layout; on
 * a 64-bit build the text pointer is 8 bytes wide, which is this platform's
 * native ABI. Compiled with -m32 the static assertions below pin the 32-bit
 * word positions.
 */
#ifndef BCR_TYPES_H
#define BCR_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Symbology codes: the wanted-symbology list of every read call holds these
 * (duplicates allowed, order irrelevant); any other value fails the call with
 * BCR_ERR_UNSUPPORTED. */
#define BCR_SYM_PDF417 1     /* PDF417 (stacked reader, 'L' regions) */
#define BCR_SYM_DATAMATRIX 2 /* Data Matrix ECC 200 and ECC 000-140 ('M') */
#define BCR_SYM_CODE39 3     /* Code 39 ('L') */
#define BCR_SYM_CODE128 4    /* Code 128 ('L') */
#define BCR_SYM_EAN13 5      /* EAN-13 ('L') */
#define BCR_SYM_EAN8 6       /* EAN-8 ('L') */
#define BCR_SYM_CODABAR 7    /* Codabar ('L') */
#define BCR_SYM_ITF 8        /* Interleaved 2 of 5 ('L') */
#define BCR_SYM_IND2OF5 9    /* Industrial 2 of 5 ('L') */
#define BCR_SYM_QR 10        /* QR Code Model 1, Model 2, Micro QR ('M') */

/* The options word (unsigned 32 bits; bits not listed are ignored). */
/* Read every region of every pass; when clear, reading stops after the first
 * decoded symbol. */
#define BCR_OPT_READ_ALL 0x00000001u
/* Refine the ends of a decoded linear symbol on the full-resolution image. */
#define BCR_OPT_REFINE_LINEAR 0x00000080u
/* Mirror the region image top to bottom before reading (symbols printed
 * mirrored); result corners are mirrored back. */
#define BCR_OPT_FLIP_VERTICAL 0x00000200u
/* Code 128: function characters are returned as bytes (FNC1 as 29). */
#define BCR_OPT_CODE128_FNC_BYTES 0x00000400u
/* Code 39: full-ASCII interpretation off (on when this bit is clear). */
#define BCR_OPT_CODE39_NO_FULL_ASCII 0x00001000u
/* Code 39: the modulo 43 check character is required and removed. */
#define BCR_OPT_CODE39_CHECK 0x00002000u
/* Codabar check mode 0..15 in bits 16-19 (0 none, 1 or 10 modulo 16,
 * 2..9 the check-digit modes of the linear decoders, 11..15 invalid). */
#define BCR_OPT_CODABAR_CHECK_SHIFT 16
#define BCR_OPT_CODABAR_CHECK 0x000F0000u
/* Industrial 2 of 5 check mode in bits 20-23 (0 = not set). */
#define BCR_OPT_IND2OF5_CHECK_SHIFT 20
#define BCR_OPT_IND2OF5_CHECK 0x00F00000u
/* Interleaved 2 of 5 check mode in bits 24-27 (0 = not set). */
#define BCR_OPT_ITF_CHECK_SHIFT 24
#define BCR_OPT_ITF_CHECK 0x0F000000u

/* Status codes. */
#define BCR_OK 0                 /* success; a read produced at least one result */
#define BCR_NOT_FOUND 1          /* nothing found (empty list: null, count 0) */
#define BCR_ERR_FAILED (-1)      /* Resume while not paused; plug-in failures */
#define BCR_ERR_NO_MEMORY (-2)   /* memory or a working image unavailable */
#define BCR_ERR_UNSUPPORTED (-3) /* symbology code outside 1..10 */
#define BCR_ERR_INVALID_ARG (-4) /* invalid argument, region or rectangle */
#define BCR_ERR_IMAGE_GROUP1 (-5)
#define BCR_ERR_IMAGE_GROUP2 (-6)
#define BCR_ERR_NO_MATCH (-7)
#define BCR_ERR_NONE_READ (-8)
#define BCR_ERR_STATUS_TWO (-9)
#define BCR_ERR_CANCELLED (-14) /* Terminate was called */

/* A point in full-resolution image pixels. */
typedef struct bcrPoint {
    int32_t x;
    int32_t y;
} bcrPoint;

/* One candidate region (ten 32-bit words). Corners go clockwise on the screen
 * in level-0 pixels; corner 0 to corner 1 is a long side. kind is 'L' (linear
 * or stacked) or 'M' (matrix); level is the pyramid level 0..4. */
typedef struct bcrDetectedInfo {
    bcrPoint corner[4];
    char kind;
    int32_t level;
} bcrDetectedInfo;

/* One decoded symbol (twenty-three 32-bit words in the 32-bit layout). */
typedef struct bcrDecodedInfo {
    int32_t symbology;  /* BCR_SYM_* */
    int32_t variant;    /* Data Matrix: 200 or ECC level; QR: 1, 2 or 3 (Micro) */
    int32_t textLength; /* bytes of text, without the terminating NUL */
    char *text;         /* textLength bytes and a NUL; owned by the library */
    bcrPoint corner[4]; /* clockwise, corner 0 -> 1 along the reading edge */
    int32_t symbolInfo[4];
    float angle; /* direction corner 0 -> corner 1, degrees 0..360 */
    int32_t appendFlag;
    int32_t appendIndex;
    int32_t appendCount;
    int32_t appendFileId;
    int32_t appendParity;
    int32_t fnc1Mode;
} bcrDecodedInfo;

/* One Extended Channel Interpretation designator of a decoded text: the ECI
 * number (0..999999) and the byte offset in the text where the bytes it
 * governs begin (they run to the next designator's offset or to the end).
 * The designators themselves are never part of the text: the bytes are the
 * symbol's data as it holds them. Read with bcrGetDecodedTextMarks (parvel)
 * or bcrGetSymbolTextMarks (fennick). */
typedef struct bcrEciMark {
    int32_t eci;
    int32_t offset;
} bcrEciMark;

/* Text flags reported beside the designators. */
#define BCR_TEXT_QR_KANJI 0x00000001u /* a QR Kanji segment (Shift_JIS pairs) */

#if defined(__cplusplus)
#define BCR_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define BCR_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

BCR_STATIC_ASSERT(sizeof(bcrDetectedInfo) == 40, "bcrDetectedInfo is ten words");
BCR_STATIC_ASSERT(offsetof(bcrDetectedInfo, kind) == 32, "kind is word 8");
BCR_STATIC_ASSERT(offsetof(bcrDetectedInfo, level) == 36, "level is word 9");
#if UINTPTR_MAX == 0xFFFFFFFFu
/* The 32-bit layout of the records. */
BCR_STATIC_ASSERT(sizeof(bcrDecodedInfo) == 92, "bcrDecodedInfo is 23 words");
BCR_STATIC_ASSERT(offsetof(bcrDecodedInfo, text) == 12, "text is word 3");
BCR_STATIC_ASSERT(offsetof(bcrDecodedInfo, corner) == 16, "corners are words 4-11");
BCR_STATIC_ASSERT(offsetof(bcrDecodedInfo, symbolInfo) == 48, "symbolInfo is words 12-15");
BCR_STATIC_ASSERT(offsetof(bcrDecodedInfo, angle) == 64, "angle is word 16");
BCR_STATIC_ASSERT(offsetof(bcrDecodedInfo, appendFlag) == 68, "appendFlag is word 17");
BCR_STATIC_ASSERT(offsetof(bcrDecodedInfo, fnc1Mode) == 88, "fnc1Mode is word 22");
#endif

#ifdef __cplusplus
}
#endif

#endif /* BCR_TYPES_H */
