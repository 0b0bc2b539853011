/*
 * ridgekit — fingerprint capture, feature extraction, enrollment and matching.
 *
 * This is the only header a caller includes. Every export takes and returns
 * 32-bit values; results are signed 16-bit codes widened (sign-extended) to
 * 32 bits: 0 is success, negative values are failures, except the negative
 * quality word that FP_CatchFinger returns while a capture is in progress.
 *
 * The library is single-threaded: its working state is process-wide and
 * unguarded, so call the exports from one thread at a time.
 *
 * Files, all in the current working directory:
 *   "input.bmp"  read by every acquisition (FP_CatchFinger, FP_CatchBlank):
 *                a 400x400 8-bit bitmap with a 1,078-byte header;
 *   "200.bmp"    read by FP_GetPrimaryCode for the header of "center.bmp";
 *   "center.bmp" written by FP_GetPrimaryCode: the skeleton around the core.
 *
 * Feature codes are 256-byte blocks. They carry a parity byte and are
 * scrambled with a fixed key of their kind; the scramble hides nothing from
 * anyone who has the library and is no encryption.
 */
#ifndef RIDGEKIT_H
#define RIDGEKIT_H

#include <stdint.h>

#if defined(RIDGEKIT_BUILDING)
#define FP_API __attribute__((visibility("default")))
#else
#define FP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes of the buffers the caller owns. */
#define FP_CODE_SIZE 256 /* a PrimaryCode or an EnrolledCode */

/* Result codes. */
#define FP_OK 0
#define FP_NO_FINGER (-1)          /* FP_CatchFinger: nothing on the reader */
#define FP_FINGER_PRESENT (-1)     /* FP_CatchBlank: a finger lies on the reader */
#define FP_BAD_CAPTURE_HANDLE (-1) /* FP_CloseCapture: handle not open */
#define FP_ERR_CAPTURE_HANDLE (-2) /* FP_CatchFinger: handle not open */
#define FP_ERR_NO_MEMORY (-3)
#define FP_ERR_NOT_AVAILABLE (-4)  /* operation not provided by this build */
#define FP_ERR_ENROLL_RECORD (-21) /* enrollment handle not open or damaged */
#define FP_ERR_ENROLLED_CODE (-22) /* the enrolled code is damaged */
#define FP_ERR_PRIMARY_CODE (-23)  /* the primary code is missing or damaged */
#define FP_ERR_MATCH_LEVEL (-24)   /* match level outside the table */
#define FP_NEED_MORE_SAMPLES (-32) /* FP_Enroll: give it another code */
#define FP_ERR_CORE_CANDIDATES (-1041) /* too many core candidates */
#define FP_ERR_CORE_NOT_FOUND (-2041)  /* no core candidate near the middle */
#define FP_ERR_CORE_ON_EDGE (-2042)    /* nearest candidate on the field's edge */
#define FP_ERR_WINDOW_OUTSIDE (-1171)  /* extraction window outside the frame */
#define FP_ERR_NO_CANDIDATES (-1061)   /* fewer than 4 minutia candidates */
#define FP_ERR_FEW_AFTER_REPAIR (-1231)     /* fewer than 4 minutiae after skeleton repair */
#define FP_ERR_FEW_AFTER_DIRECTIONS (-2231) /* fewer than 4 after direction assignment */
#define FP_ERR_FEW_AFTER_FACING (-2211)     /* fewer than 4 after facing-ending removal */

/* Enrollment grades returned by FP_Enroll. */
#define FP_GRADE_A 65
#define FP_GRADE_E 69

/*
 * Quality word: FP_CatchFinger's progress report, a 16-bit pattern with bit 15
 * set, returned sign-extended (so always negative, never -1).
 */
#define FP_QUALITY_ALWAYS 0x8000
#define FP_QUALITY_BAD_PATTERN 0x4000 /* set together with 0x8000 */
#define FP_QUALITY_FEW_BLOCKS 0x2000
#define FP_QUALITY_RIGHT_SPARSE 0x0800
#define FP_QUALITY_LEFT_SPARSE 0x0400
#define FP_QUALITY_BOTTOM_SPARSE 0x0200
#define FP_QUALITY_TOP_SPARSE 0x0100
#define FP_QUALITY_CONTRAST_128 0x0080
#define FP_QUALITY_CONTRAST_64 0x0040
#define FP_QUALITY_CONTRAST_32 0x0020

/* Capture. A capture handle is a non-zero 32-bit value; 0 means none. */

/* Opens a capture; returns its handle, 0 when memory runs out. */
FP_API int32_t FP_OpenCapture(void);

/* Closes a capture: 0, or -1 when the handle is not open. */
FP_API int32_t FP_CloseCapture(int32_t handle);

/*
 * One polling step: reads "input.bmp" and advances the capture.
 * 0 a finger has been captured (call FP_GetPrimaryCode next); -1 no finger;
 * -2 the handle is not open; otherwise a negative quality word.
 */
FP_API int32_t FP_CatchFinger(int32_t handle);

/* Reads "input.bmp" once: 0 the reader is empty, -1 a finger is present,
 * -3 out of memory. */
FP_API int32_t FP_CatchBlank(void);

/* Extraction: fills the 256 bytes at code with the PrimaryCode of the frame of
 * the last completed capture. 0 or a negative result code; on failure the
 * buffer holds 256 zero bytes. A null code gives FP_ERR_PRIMARY_CODE. Writes
 * "center.bmp" when "200.bmp" supplies its header. */
FP_API int32_t FP_GetPrimaryCode(uint8_t *code);

/*
 * Warnings. Extraction warns when the finger's centre lies too near the edge
 * of the frame ("The center of this finger is not acceptable! possible error
 * in matching! ", caption "error") and goes on. The host program may install
 * a handler that shows the warning; NULL restores the default, which writes
 * caption and text to standard error.
 */
typedef void (*FP_WarningHandler)(const char *caption, const char *text);
FP_API void FP_SetWarningHandler(FP_WarningHandler handler);

/* Enrollment. An enrollment handle is a non-zero 32-bit value; 0 means none. */
FP_API int32_t FP_OpenEnroll(int32_t setting);
FP_API int32_t FP_CloseEnroll(int32_t handle);
FP_API int32_t FP_Enroll(int32_t handle, const uint8_t *primaryCode,
                         uint8_t *enrolledCode);

/* Matching of a PrimaryCode against an EnrolledCode at a match level; the
 * score is always written. */
FP_API int32_t FP_CodeMatch(const uint8_t *primaryCode,
                            const uint8_t *enrolledCode, int32_t level,
                            int32_t *score);

#ifdef __cplusplus
}
#endif

#endif /* RIDGEKIT_H */
