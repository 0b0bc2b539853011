/*
 * ridgekit — fingerprint capture, feature extraction, enrollment and matching.
 *
 * This is the only header a caller includes. Every export takes and returns
 * 32-bit values; results are signed 16-bit codes widened (sign-extended) to
 * 32 bits: 0 is success, negative values are failures, except the negative
 * quality word that FP_CatchFinger returns while a capture is in progress.
 *
 * The nine exports of the kit (FP_OpenCapture to FP_CodeMatch, and
 * FP_SetWarningHandler) are single-threaded: their frame, extraction globals
 * and matching work blocks are process-wide and unguarded, so call them from
 * one thread at a time (a program calls them from its user-interface thread).
 * FP_ExtractFrame, the identification engine's exports (FP_CreateGallery
 * and those after it) and the whole-finger templates' (FP_OpenTemplateContext
 * and those after it, at the end of this header) are thread-safe: each
 * states what it allows.
 * The library needs no initialisation call.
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
#define FP_ERR_NOT_AVAILABLE (-4)  /* never returned by the library: a host's binding
                                      may use it when the library is missing */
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
#define FP_NO_MATCH (-1)               /* FP_CodeMatch, FP_Identify: nothing accepted */
#define FP_ERR_GALLERY_HANDLE (-41)    /* gallery handle not open */
#define FP_ERR_PROBE_HANDLE (-42)      /* probe handle not open */
#define FP_ERR_NO_KEY (-43)            /* FP_GalleryRemove: no entry has the key */
#define FP_ERR_ARGUMENT (-44)          /* a buffer, count or mode argument is unusable */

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

/*
 * Capture.
 *
 * A capture handle is a non-zero 32-bit value designating a capture record (a
 * 50,176-byte work buffer and a state); 0 means none. Several handles may be
 * open at once, but they share the one frame: only one capture can be in
 * progress at a time. A closed, never-issued or enrollment handle is refused
 * and nothing is touched.
 */

/* Opens a capture in state 0.
 * Returns the handle, or 0 when memory runs out. */
FP_API int32_t FP_OpenCapture(void);

/* Closes a capture and frees its buffer.
 * Returns 0, or -1 when the handle does not designate an open capture. */
FP_API int32_t FP_CloseCapture(int32_t handle);

/*
 * One polling step of a capture. Reads "input.bmp" (a 400x400 8-bit bitmap
 * with a 1,078-byte header, rows bottom-up; a missing or short file leaves the
 * previous frame in place), binarises it into the library's frame and
 * advances the capture: a finger seen in at least 3 of 5 windows, then still
 * over three frame pairs. A still finger is captured on the fourth call.
 * Returns
 *   0   a finger has been captured: call FP_GetPrimaryCode before any other
 *       capture call;
 *   -1  no finger on the reader (the capture stays in state 0);
 *   -2  the handle does not designate an open capture;
 *   any other negative value: the capture is in progress, and the low 16 bits
 *       are a quality word (bit 15 always set; see FP_QUALITY_*).
 */
FP_API int32_t FP_CatchFinger(int32_t handle);

/* Reads "input.bmp" once and tests for a finger.
 * Returns 0 the reader is empty, -1 a finger is present, -3 out of memory. */
FP_API int32_t FP_CatchBlank(void);

/*
 * Extraction. code points to a 256-byte buffer that receives the PrimaryCode
 * of the frame of the last completed capture; it is cleared first, and holds
 * 256 zero bytes after any failure. Reads "200.bmp" and writes "center.bmp"
 * (a 200x200 picture of the skeleton around the core) in the working
 * directory; without a usable "200.bmp" no picture is written and the code is
 * the same. Calling it twice on one frame gives the same code.
 * Returns 0, or
 *   -3    out of memory;
 *   -23   code is NULL;
 *   -1041, -2041, -2042  the finger's core point cannot be located;
 *   -1171 an extraction window outside the frame;
 *   -1061, -1231, -2231, -2211  too few minutiae (fewer than 4 candidates, or
 *         fewer than 4 left after skeleton repair, direction assignment or
 *         facing-ending removal).
 * A core point near the frame's edge is not a failure: extraction goes on
 * after a warning (see FP_SetWarningHandler).
 */
FP_API int32_t FP_GetPrimaryCode(uint8_t *code);

/*
 * Warnings. Extraction warns when the finger's centre lies too near the edge
 * of the frame ("The center of this finger is not acceptable! possible error
 * in matching! ", caption "error") and goes on. The host program may install
 * a handler that shows the warning; NULL restores the default, which writes
 * caption and text to standard error. The handler is called from inside
 * FP_GetPrimaryCode, on the caller's thread.
 */
typedef void (*FP_WarningHandler)(const char *caption, const char *text);
FP_API void FP_SetWarningHandler(FP_WarningHandler handler);

/*
 * Enrollment. An enrollment handle is a non-zero 32-bit value designating a
 * session record; 0 means none. A closed, never-issued, capture or damaged
 * handle gives -21 and nothing is touched.
 */

/* Opens a session; the low 8 bits of setting are recorded and change nothing.
 * Returns the handle, or 0 when memory runs out. */
FP_API int32_t FP_OpenEnroll(int32_t setting);

/* Closes a session. Returns 0, or -21 (the record is then not released). */
FP_API int32_t FP_CloseEnroll(int32_t handle);

/*
 * Gives the session one PrimaryCode (256 bytes, read only). The first two
 * calls collect; the third consolidates the three samples, and every later
 * call refines the template. On success the 256-byte EnrolledCode is written
 * to enrolledCode; on every failure it is left untouched.
 * Returns
 *   65..69  the grade, "A" (65, best) to "E" (69); the code is written;
 *   -32     more samples are needed (or, with the code written, the samples
 *           gave no grade yet);
 *   -21     the handle does not designate an intact session;
 *   -23, -2101..-2104  the primary code is missing or damaged (does not count);
 *   -1091..-1094  the template cannot be written as a code;
 *   -1311, -1312, -2000, -2, -3, -5  the sample cannot be aligned with the
 *           template.
 */
FP_API int32_t FP_Enroll(int32_t handle, const uint8_t *primaryCode,
                         uint8_t *enrolledCode);

/*
 * Matching of a PrimaryCode against an EnrolledCode (256 bytes each, read
 * only) at a match level (its low 16 bits count): 1..8 are score thresholds
 * 2500, 2000, 1500, 1000, 500, 400, 300, 230 (strictest first); 0 and 30 take
 * the threshold from the enrolled grade, and 0, 30 and 40 may consult the
 * codes' orientation maps. *score is always written (when score is not NULL):
 * on a match (score + 100) x 10, otherwise the plain score 0..100000.
 * Returns 0 match, -1 no match, or
 *   -22   the enrolled code is damaged (or its grade unknown at level 0 or 30);
 *   -23   the primary code is missing or damaged;
 *   -24   the level is not 0..8, 30 or 40;
 *   -1311, -1312  fewer than 4 minutiae in the primary or the enrolled code;
 *   -2, -3, -5    no alignment (too few candidates, out of memory, no
 *                 consistent correspondence).
 * Treat every result other than 0 as no match.
 */
FP_API int32_t FP_CodeMatch(const uint8_t *primaryCode,
                            const uint8_t *enrolledCode, int32_t level,
                            int32_t *score);

/*
 * Thread-safe extraction from pixels in memory.
 *
 * FP_ExtractFrame extracts a PrimaryCode from a 400x400 8-bit greyscale image
 * the caller holds in memory: the raw reader image, the 160,000 pixel bytes
 * that "input.bmp" holds after its 1,078-byte header. It conditions them as
 * an acquisition does (each pixel against its 11x11 local mean, flat areas to
 * background) into a two-valued frame of its own and runs the three stages of
 * FP_GetPrimaryCode on it. Its result and code are exactly those that
 * FP_GetPrimaryCode gives after a capture of the same image from "input.bmp",
 * and the picture is byte for byte the rows of that call's "center.bmp".
 *
 *   pixels   160,000 bytes (FP_FRAME_SIZE), read only: 400 rows of 400
 *            pixels, row 0 at the top; with FP_FRAME_ROWS_BOTTOM_UP in flags
 *            the rows are in a bitmap file's order instead, bottom row first
 *            (a bitmap file's bytes from offset 1,078, as "input.bmp" holds
 *            them). Grey levels are used as they are, no palette is read.
 *   flags    0 or FP_FRAME_ROWS_BOTTOM_UP; any other bit is refused.
 *   code     256 bytes (FP_CODE_SIZE) that receive the scrambled PrimaryCode,
 *            as FP_GetPrimaryCode writes it; cleared first, all zero after any
 *            failure.
 *   picture  NULL, or 40,000 bytes (FP_PICTURE_SIZE) that receive the 200x200
 *            picture of the skeleton around the core which FP_GetPrimaryCode
 *            writes into "center.bmp" (grey levels 0 background, 150 ridge,
 *            250 minutia; no "200.bmp" is needed). Rows are in the order of
 *            pixels' rows: with FP_FRAME_ROWS_BOTTOM_UP bottom row first, so
 *            that "200.bmp"'s header followed by these bytes is the
 *            "center.bmp" of that call. Written only when the extraction gets
 *            as far as the picture (report's pictureWritten), also when a
 *            later step then fails, as "center.bmp" is; otherwise left as it
 *            was.
 *   report   NULL, or a record that receives: centreX, centreY, the core point
 *            in frame pixels (row 0 at the top) as stage 1 left it, the values
 *            FP_GetPrimaryCode leaves in its centre globals; centreWarning 1
 *            when the centre is not acceptable (where FP_GetPrimaryCode calls
 *            the warning handler; extraction goes on), else 0; pictureWritten
 *            1 when picture was written, else 0. Cleared first.
 *
 * Returns 0, or
 *   -3     out of memory (a work area of about 0.5 MB is taken from the heap
 *          for the call and freed before it returns);
 *   -23    code is NULL (only report is cleared);
 *   -1001  pixels is NULL or flags holds an unknown bit (FP_ERR_FRAME_ARGUMENT);
 *   and every failure of FP_GetPrimaryCode's extraction, unchanged: -1041,
 *   -2041, -2042, -1171, -1061, -1231, -2231, -2211 (see FP_GetPrimaryCode).
 *
 * Thread safety: FP_ExtractFrame may be called from any number of threads at
 * once, and while another thread uses any other export. It reads no file,
 * writes no file, never calls the warning handler and touches no
 * process-wide storage: the frame, the extraction's globals and all its
 * working storage belong to the call. Buffers given to calls running at the
 * same time must not overlap, except that several calls may read the same
 * pixels; nothing may write the pixels during a call. FP_GetPrimaryCode and the other exports keep their process-wide
 * frame, files and globals and stay single-threaded; FP_ExtractFrame neither
 * changes nor reads them.
 */
#define FP_FRAME_SIZE 160000         /* 400 x 400 pixel bytes */
#define FP_PICTURE_SIZE 40000        /* 200 x 200 picture bytes */
#define FP_FRAME_ROWS_BOTTOM_UP 1    /* flags: rows in a bitmap file's order */
#define FP_ERR_FRAME_ARGUMENT (-1001) /* FP_ExtractFrame: no pixels, or unknown flags */

typedef struct FP_FrameReport {
  int32_t centreX;        /* core point, frame pixels, row 0 at the top */
  int32_t centreY;
  int32_t centreWarning;  /* 1: the centre is not acceptable; extraction went on */
  int32_t pictureWritten; /* 1: picture holds the skeleton picture */
} FP_FrameReport;

FP_API int32_t FP_ExtractFrame(const uint8_t *pixels, int32_t flags,
                               uint8_t *code, uint8_t *picture,
                               FP_FrameReport *report);

/*
 * Identification engine (since 1.1). A gallery is an in-memory set of
 * enrolled codes, each under a 64-bit key of the caller's (a record ID),
 * decoded once. While a gallery holds at most 4,096 entries they are also
 * prepared for matching (segment tables and neighbour indexes built once,
 * about 15 KB an entry); once it holds more, every entry keeps only its
 * decoded code (under 0.5 KB) and each comparison builds what it reads of
 * it. A probe is a primary code prepared in full. Searches run on the gallery's own pool of threads and compare exactly
 * as FP_CodeMatch does: every result and score is the one FP_CodeMatch gives
 * for the same two codes at the same level.
 *
 * Thread safety: every function below may be called from any thread, at the
 * same time as any other function below. Several searches may run at once,
 * on one gallery or on several. FP_GalleryAdd and FP_GalleryRemove (and
 * FP_GalleryAddMany once its codes are prepared) wait for the searches
 * running on that gallery to end, and searches that start meanwhile wait for
 * them: a search sees a gallery wholly before or wholly after each change. Destroying a gallery or releasing a probe while a search
 * uses it is safe: the handle is refused from then on, and the memory is
 * freed when the search ends. None of these touch a file or the nine
 * exports' process-wide state, and none may be called from inside another.
 *
 * Handles are non-zero 32-bit values like capture and enrollment handles: a
 * closed, never-issued or foreign handle (of another kind) is refused (-41,
 * -42) and nothing is touched.
 *
 * Gallery order: entries stay in the order their keys were first added;
 * removing an entry leaves the others in order.
 */

/* Search modes of FP_Identify. */
#define FP_IDENTIFY_FIRST 0 /* the first accepted entry in gallery order */
#define FP_IDENTIFY_BEST 1  /* the accepted entry ranking first */
#define FP_IDENTIFY_TOP 2   /* the capacity entries ranking first, accepted or not */

/*
 * One gallery entry's comparison with the probe (24 bytes).
 * Ranking (FP_IDENTIFY_BEST and FP_IDENTIFY_TOP): by the comparison's score
 * on the 0..100000 scale, highest first (for an accepted entry that is
 * score / 10 - 100, the score before the match transform); equal scores in
 * gallery order (lower position first).
 */
typedef struct FP_Candidate {
  uint64_t key;     /* the entry's key */
  int32_t position; /* its place in gallery order at the search, 0 first */
  int32_t result;   /* what FP_CodeMatch returns for the pair: 0 accepted,
                       -1 not accepted, or a failure (e.g. -22 the stored
                       code is damaged, -1312, -2, -5) */
  int32_t score;    /* what FP_CodeMatch writes to its score */
  int32_t accepted; /* 1 when result is 0, else 0 */
} FP_Candidate;

/*
 * Creates an empty gallery searched by threads threads (the caller's thread
 * included); 0 means one per core. threads may be 0..1024.
 * Returns the gallery handle, or 0 (threads out of range, out of memory, or
 * 65,535 galleries open). Thread-safe.
 */
FP_API int32_t FP_CreateGallery(int32_t threads);

/*
 * Destroys a gallery: the handle is refused from now on; its memory is freed
 * once the searches running on it have ended (this call does not wait).
 * Returns 0, or -41 when the handle does not designate an open gallery.
 * Thread-safe.
 */
FP_API int32_t FP_DestroyGallery(int32_t gallery);

/*
 * Adds the EnrolledCode enrolledCode (256 bytes, read only; may be NULL) to
 * the gallery under key, at the end of gallery order. When an entry already
 * has key, its code is replaced and it keeps its place. A damaged or missing
 * code is stored too, so that positions agree with a scan over the same
 * records, and never matches (its comparisons give -22, as FP_CodeMatch).
 * Returns
 *   0    stored;
 *   -22  stored, but the code is damaged (it will never match);
 *   -41  the handle does not designate an open gallery;
 *   -3   out of memory (the gallery is unchanged).
 * Thread-safe; waits for the searches running on this gallery to end.
 */
FP_API int32_t FP_GalleryAdd(int32_t gallery, uint64_t key,
                             const uint8_t *enrolledCode);

/*
 * Adds count EnrolledCodes at once (since 1.2): enrolledCodes holds them one
 * after another, count x 256 bytes (read only), the i-th under keys[i]
 * (count keys, read only). The gallery is left exactly as count calls of
 * FP_GalleryAdd(gallery, keys[i], the i-th code), one after another, would
 * leave it: new keys at the end of gallery order in the order given, a key
 * already present (or given twice) replaced in its place, damaged codes
 * stored too. The codes are prepared on the gallery's threads, the caller's
 * included, which is what makes this faster than the adds one by one.
 * results may be NULL; otherwise it receives count results, the i-th what
 * FP_GalleryAdd would have returned for the i-th code (0, or -22 damaged).
 * count may be 0 (nothing is done; keys and enrolledCodes may then be NULL).
 * Returns
 *   0    all stored;
 *   -22  all stored, but at least one code is damaged (results says which);
 *   -41  the handle does not designate an open gallery;
 *   -44  count < 0, or keys or enrolledCodes NULL while count > 0;
 *   -3   out of memory (nothing is stored; the gallery is unchanged).
 * On -41, -44 and -3 results is not written.
 * Thread-safe. The preparing runs while searches of this gallery go on; only
 * the storing waits for the searches running on it to end (searches that
 * start meanwhile wait for it), so a search sees the gallery wholly before or
 * wholly after the whole batch. Batches and adds made at the same time from
 * other threads are each stored whole, one after another.
 */
FP_API int32_t FP_GalleryAddMany(int32_t gallery, int32_t count,
                                 const uint64_t *keys,
                                 const uint8_t *enrolledCodes,
                                 int32_t *results);

/*
 * Removes the entry with key from the gallery; the entries after it move up
 * one place. Returns 0, -43 when no entry has key, -41 when the handle does
 * not designate an open gallery. Thread-safe; waits for the searches running
 * on this gallery to end.
 */
FP_API int32_t FP_GalleryRemove(int32_t gallery, uint64_t key);

/* The number of entries of a gallery (0 or more), or -41. Thread-safe. */
FP_API int32_t FP_GalleryCount(int32_t gallery);

/*
 * Prepares the PrimaryCode primaryCode (256 bytes, read only) for searches
 * and comparisons and writes its probe handle to *probe (0 on failure).
 * Returns 0, or
 *   -23  the primary code is missing or damaged (no handle is made);
 *   -44  probe is NULL;
 *   -3   out of memory (or 65,535 probes held).
 * Thread-safe.
 */
FP_API int32_t FP_PrepareProbe(const uint8_t *primaryCode, int32_t *probe);

/*
 * Releases a probe: the handle is refused from now on (a search still using
 * it finishes normally). Returns 0, or -42 when the handle does not
 * designate a prepared probe. Thread-safe.
 */
FP_API int32_t FP_ReleaseProbe(int32_t probe);

/*
 * Searches a gallery with a probe at a match level (as FP_CodeMatch's: its
 * low 16 bits count) and writes what it finds to candidates, an array of
 * capacity entries (capacity >= 1); *count receives the number written.
 *   FP_IDENTIFY_FIRST: the first entry in gallery order that FP_CodeMatch
 *     accepts: exactly what a scan in gallery order that stops at the first
 *     match finds. One candidate.
 *   FP_IDENTIFY_BEST: the accepted entry ranking first (highest score; the
 *     earliest of equal ones). One candidate.
 *   FP_IDENTIFY_TOP: the min(capacity, entries) entries ranking first,
 *     accepted or not, in ranking order, with their results and scores.
 * Returns
 *   0    found (first, best), or the ranking written (top; *count may be 0
 *        for an empty gallery);
 *   -1   no entry accepted (first, best; *count = 0);
 *   -24  the level is not 0..8, 30 or 40 (nothing compared);
 *   -41, -42  the gallery or probe handle is not open;
 *   -44  an unknown mode, capacity < 1, or candidates or count NULL;
 *   -3   out of memory.
 * Thread-safe: several searches may run at once; runs on the gallery's
 * threads and returns when the search is done.
 */
FP_API int32_t FP_Identify(int32_t gallery, int32_t probe, int32_t level,
                           int32_t mode, FP_Candidate *candidates,
                           int32_t capacity, int32_t *count);

/*
 * FP_CodeMatch with working storage of the calling thread's own: the same
 * arguments, results and score in every case, and safe to call from many
 * threads at once. It does not use FP_CodeMatch's process-wide storage, so
 * it may also run while another thread is in FP_CodeMatch. Each calling
 * thread keeps about 175 KB of working storage until it ends.
 * Returns as FP_CodeMatch, or -3 when that storage cannot be had.
 */
FP_API int32_t FP_CompareCodes(const uint8_t *primaryCode,
                               const uint8_t *enrolledCode, int32_t level,
                               int32_t *score);

/*
 * Searches count EnrolledCodes laid end to end at codes (count x 256 bytes,
 * read only) with a probe, without a gallery (since 1.2): exactly as
 * FP_Identify searches a gallery to which these codes were added in their
 * order, code i under key i (so key and position are both i), with the same
 * arguments, modes, candidates and results. Nothing is kept: each code is
 * decoded and only what its comparison reads is built, which costs less
 * than adding the codes to a gallery when each is compared once (records
 * read for one probe). Returns as FP_Identify (count may be 0; -44 also for
 * count < 0, or codes NULL with count > 0).
 * Thread-safe; runs on the calling thread only (call it from several
 * threads for several parts of a stream).
 */
FP_API int32_t FP_IdentifyCodes(int32_t probe, const uint8_t *codes,
                                int32_t count, int32_t level, int32_t mode,
                                FP_Candidate *candidates, int32_t capacity,
                                int32_t *found);

/*
 * A prepared probe against one EnrolledCode (256 bytes, read only) at a
 * level: the result and score FP_CodeMatch gives for the probe's code and
 * enrolledCode. Returns as FP_CodeMatch, or -42 (probe not prepared), or -3.
 * Thread-safe.
 */
FP_API int32_t FP_CompareProbe(int32_t probe, const uint8_t *enrolledCode,
                               int32_t level, int32_t *score);

/*
 * Whole-finger templates. Beside the 256-byte codes, which keep at most 30
 * minutiae near the core, a template holds every reliable minutia of the
 * finger's area of an image of any size and resolution, each with its
 * position in the image's own pixels, a real-valued angle, its type and a
 * quality, and a quality of the whole finger. It travels as an
 * ISO/IEC 19794-2:2005 finger minutiae record, which the library writes;
 * the library also reads the minutiae of any ISO or ANSI/INCITS 378-2004
 * record back. Nothing here touches the codes: the nine exports, their
 * codes and "center.bmp" are exactly as they were.
 *
 * The extraction, on the image brought to 500 dpi (bilinear sampling at any
 * other resolution):
 *   1. the direction field: the ridge orientation and its coherence for every
 *      8x8 block, from averaged squared Sobel gradients smoothed over 5x5
 *      blocks (Kass and Witkin 1987; Bazen and Gerez 2002);
 *   2. the finger's area: blocks whose grey levels spread (local variance)
 *      and whose gradients agree (coherence), cleaned by a majority filter,
 *      reduced to the largest area, holes filled;
 *   3. the ridge period of every 16x16 cell from the peaks of its
 *      x-signature, gaps filled from neighbours and smoothed (Hong, Wan and
 *      Jain 1998);
 *   4. contextual filtering: every block through an even Gabor filter tuned
 *      to its orientation and period, applied in two passes (across the
 *      ridges, then along them); ridge pixels are where the response is
 *      negative inside the area (ridges are dark on a light background);
 *   5. thinning to a one-pixel skeleton; candidates by the crossing number
 *      (1 a ridge ending, 3 a bifurcation);
 *   6. validation: spurs, short ridges and islands, bridges and small lakes
 *      (cut from the skeleton), minutiae within 1.5 ridge periods of the
 *      area's edge, broken ridges (two endings facing each other), clusters
 *      closer than half a period, and minutiae whose surroundings are too
 *      unclear (quality below 20);
 *   7. angles by the rule of the interchange formats (an ending points back
 *      along its ridge, a bifurcation between its two branches), refined by
 *      the direction field; quality from local clarity (coherence, how much
 *      of the block's grey variation the tuned filter keeps, contrast),
 *      lowered near the area's edge.
 *
 * A template context is a handle (a non-zero 32-bit value, checked through
 * the library's handle table: a closed, never-issued or foreign handle gives
 * -51 and nothing is touched) to the working storage of extractions, kept
 * and reused from one extraction to the next, and to the template of the
 * last extraction. Thread safety: every function below may be called from
 * any thread. A context is used by one thread at a time: a call made while
 * another thread is inside a call on the same context returns -57 at once
 * and changes nothing. Any number of contexts may be used on any threads at
 * once, also while other threads use any other export; the extraction
 * touches no file and no process-wide storage, with one exception:
 * FP_ExtractCapturedTemplate reads the capture's frame, so it belongs with
 * the single-threaded exports (see there). FP_ReadTemplateRecord needs no
 * context. Memory: about 30 bytes a pixel of the image at 500 dpi (5 MB for
 * a 400x400 image at 500 dpi, about 500 MB for 4096x4096) while a context
 * holds it; -3 when it cannot be had.
 */
#define FP_MAX_TEMPLATE_MINUTIAE 255 /* a safety bound: past it, the clearest are kept */
#define FP_TEMPLATE_MIN_SIDE 64
#define FP_TEMPLATE_MAX_SIDE 4096
#define FP_TEMPLATE_MIN_DPI 250
#define FP_TEMPLATE_MAX_DPI 1000

/* Minutia types, as the interchange records number them. */
#define FP_MINUTIA_OTHER 0 /* only in records of other extractors */
#define FP_MINUTIA_ENDING 1
#define FP_MINUTIA_BIFURCATION 2

/* Record formats. */
#define FP_RECORD_ISO 0  /* ISO/IEC 19794-2:2005, angles in 360/256 degrees */
#define FP_RECORD_ANSI 1 /* ANSI/INCITS 378-2004, angles in 2 degrees */

/* The largest record FP_WriteTemplateRecord writes: 255 minutiae. */
#define FP_MAX_RECORD_SIZE (30 + 4 + 6 * 255 + 2)

#define FP_ERR_TEMPLATE_CONTEXT (-51) /* template context handle not open */
#define FP_ERR_TEMPLATE_IMAGE (-52)   /* no pixels, a side, stride, size, resolution or flag
                                         outside what the extraction takes */
#define FP_ERR_NO_FINGER_AREA (-53)   /* no finger found in the image */
#define FP_ERR_NO_TEMPLATE (-54)      /* the context holds no template */
#define FP_ERR_RECORD (-55)           /* not a minutiae record, or a damaged one */
#define FP_ERR_CAPACITY (-56)         /* the caller's buffer is too small */
#define FP_ERR_CONTEXT_BUSY (-57)     /* another thread is using the context */
#define FP_ERR_NO_CAPTURED_FRAME (-58) /* no acquisition has read a frame yet */

/* One minutia (20 bytes). */
typedef struct FP_TemplateMinutia {
  float x;         /* image pixels from the left, pixel centres on whole numbers */
  float y;         /* image pixels from the top row (whatever the rows' order in memory) */
  float angle;     /* degrees counter-clockwise from the +x axis, [0, 360): an ending
                      points back along its ridge, a bifurcation between its branches */
  int32_t type;    /* FP_MINUTIA_ENDING, FP_MINUTIA_BIFURCATION (FP_MINUTIA_OTHER) */
  int32_t quality; /* 1..100 (from a record: as stored, 0 not given) */
} FP_TemplateMinutia;

/* What a context's template holds besides its minutiae. */
typedef struct FP_TemplateInfo {
  int32_t width;         /* the image's, pixels */
  int32_t height;
  int32_t resolution;    /* dots an inch, as given */
  int32_t fingerQuality; /* 0..100: the mean clarity of the finger's area,
                            lowered for an area smaller than 2.4 square cm */
  int32_t minutiae;      /* 0..FP_MAX_TEMPLATE_MINUTIAE */
} FP_TemplateInfo;

/* The header fields of a record and of the view read. */
typedef struct FP_RecordInfo {
  int32_t format;         /* FP_RECORD_ISO or FP_RECORD_ANSI */
  int32_t width;          /* the image's, pixels (0 when the record gives none) */
  int32_t height;
  int32_t xResolution;    /* pixels a centimetre (197 is 500 dpi) */
  int32_t yResolution;
  int32_t views;          /* finger views in the record */
  int32_t fingerPosition; /* of the view read: 0 unknown, 1..10 */
  int32_t viewNumber;
  int32_t impressionType;
  int32_t fingerQuality;  /* 0..100 (as stored) */
  int32_t minutiae;       /* in the view read, 0..255 */
} FP_RecordInfo;

/* Opens a template context. Returns its handle, or 0 when memory runs out
 * (or 65,535 contexts are open). Thread-safe. */
FP_API int32_t FP_OpenTemplateContext(void);

/* Closes a context and frees its storage (at once, or when a call still
 * running on it returns). Returns 0, or -51. Thread-safe. */
FP_API int32_t FP_CloseTemplateContext(int32_t context);

/*
 * Extracts the template of a greyscale image into the context, replacing
 * the template it held (after a failure it holds none).
 *   pixels      8-bit grey levels, read only; height rows of width pixels,
 *               the first row at pixels, each next row stride bytes on;
 *               rows top first, or bottom first with FP_FRAME_ROWS_BOTTOM_UP
 *               in flags (a bitmap file's order). Grey levels are used as
 *               they are: ridges dark, valleys light.
 *   size        the bytes readable at pixels: at least
 *               stride x (height - 1) + width.
 *   width, height  64..4096 each (FP_TEMPLATE_MIN_SIDE..FP_TEMPLATE_MAX_SIDE),
 *               and at most 4096 at 500 dpi too: below 500 dpi the image is
 *               enlarged, so at 250 dpi a side may be 2048 at most.
 *   stride      0 for packed rows (width), or width or more.
 *   resolution  dots an inch, 250..1000 (FP_TEMPLATE_MIN_DPI..MAX_DPI).
 *   flags       0 or FP_FRAME_ROWS_BOTTOM_UP; any other bit is refused.
 * Returns 0 (the template may hold no minutiae: a finger area without clear
 * minutiae), or
 *   -51  the context is not open;   -57  the context is in use;
 *   -52  pixels NULL, or a side, stride, size, resolution or flag refused;
 *   -53  no finger area found (fewer than 16 blocks of 8x8 pixels at 500 dpi);
 *   -3   out of memory.
 * Thread-safe on a context of the caller's (see above).
 */
FP_API int32_t FP_ExtractTemplate(int32_t context, const uint8_t *pixels, int32_t size,
                                  int32_t width, int32_t height, int32_t stride,
                                  int32_t resolution, int32_t flags);

/*
 * Extracts the template of the frame the last acquisition read: the 160,000
 * grey pixels of "input.bmp" (400x400 at 500 dpi) that FP_CatchFinger or
 * FP_CatchBlank read last, before they were thresholded. Call it after
 * FP_CatchFinger returned 0, before any other capture call, beside
 * FP_GetPrimaryCode (in either order), so that code and template come from
 * one placement; it changes nothing FP_GetPrimaryCode reads or writes.
 * Returns as FP_ExtractTemplate, or -58 when no acquisition has read a
 * frame since the library was loaded.
 * Thread safety: it reads the capture's process-wide frame, so call it
 * where the single-threaded exports are called (not while another thread
 * is in FP_CatchFinger or FP_CatchBlank); the context rules are those above.
 */
FP_API int32_t FP_ExtractCapturedTemplate(int32_t context);

/* The template's size, resolution, finger quality and minutia count.
 * Returns 0, -51, -57, -54 (no template), or -44 (info NULL). Thread-safe. */
FP_API int32_t FP_GetTemplateInfo(int32_t context, FP_TemplateInfo *info);

/*
 * Copies the template's minutiae to minutiae, an array of capacity entries,
 * in scan order (top to bottom, left to right at 500 dpi); *count receives
 * their number. capacity may be 0 (minutiae may then be NULL) to learn the
 * count; FP_MAX_TEMPLATE_MINUTIAE entries always suffice.
 * Returns 0, -56 when capacity < *count (the first capacity are written),
 * -51, -57, -54, or -44 (count NULL, capacity < 0, or minutiae NULL with
 * capacity > 0). Thread-safe.
 */
FP_API int32_t FP_GetTemplateMinutiae(int32_t context, FP_TemplateMinutia *minutiae,
                                      int32_t capacity, int32_t *count);

/*
 * Writes the context's template as a finger minutiae record of format
 * (FP_RECORD_ISO, the template record; or FP_RECORD_ANSI) into record, a
 * buffer of capacity bytes; *length receives the record's length
 * (24 + 4 + 6 x minutiae + 2 bytes for ISO, 26 + ... for ANSI; never more
 * than FP_MAX_RECORD_SIZE). One finger view: position 0 (unknown), view 0,
 * impression 0 (live-scan plain), the finger quality, every minutia with
 * its quality; positions rounded to whole pixels, angles to the format's
 * unit; the image's size and resolution (pixels a centimetre); no extended
 * data. Returns 0, -56 when capacity < *length (nothing written), -51, -57,
 * -54, or -44 (length NULL, an unknown format, capacity < 0, or record NULL
 * with capacity > 0). Thread-safe.
 */
FP_API int32_t FP_WriteTemplateRecord(int32_t context, int32_t format, uint8_t *record,
                                      int32_t capacity, int32_t *length);

/*
 * Reads view number view (0 the first) of an ISO/IEC 19794-2:2005 or
 * ANSI/INCITS 378-2004 finger minutiae record of length bytes (the record's
 * own length: the format is told by which length field equals it) and copies
 * every minutia of that view to minutiae (capacity entries), in the record's
 * order: positions as stored, angles in degrees (ISO's unit 360/256, ANSI's
 * 2), types and qualities as stored; *count receives the view's minutia
 * count, info (may be NULL) the header fields. Nothing is dropped: minutiae
 * of type "other" and without quality are kept.
 * Returns 0, -56 when capacity < *count (the first capacity are written),
 * -55 when the record is not one or is damaged (no "FMR" and version
 * " 20", a length that matches neither format, a view cut short, no view of
 * that number, no resolution, an undefined minutia type, a minutia outside
 * the image, an ANSI angle past 179; *count is then 0 and info cleared), or
 * -44 (record or count NULL, length < 0, capacity < 0, or minutiae NULL
 * with capacity > 0). Thread-safe: it needs no context and touches only
 * what it is given.
 */
FP_API int32_t FP_ReadTemplateRecord(const uint8_t *record, int32_t length, int32_t view,
                                     FP_RecordInfo *info, FP_TemplateMinutia *minutiae,
                                     int32_t capacity, int32_t *count);

/*
 * Template comparison (since 1.3). Two whole-finger templates (a context's
 * template or a finger minutiae record, ISO or ANSI, of any extractor) are
 * compared by their minutiae's local structures, whatever the finger's
 * position and rotation in either image, also when they overlap in part
 * and the skin is moderately distorted:
 *   1. every template is brought to 500 dpi from its resolution; a minutia
 *      record's positions are used relative to its own minutiae, so that a
 *      record that moves its window or origin compares the same; at most 80
 *      minutiae are used (past that, those of highest quality);
 *   2. around each minutia a cylinder code: 8 x 8 cells of 17.5 pixels
 *      (radius 70) turned with the minutia and 6 sections of direction,
 *      each cell one bit, set where the neighbours near it run in about the
 *      section's direction relative to the minutia; cells beyond the
 *      minutiae's convex hull (by more than 50 pixels) are left out
 *      (Cappelli, Ferrara and Maltoni, "Minutia Cylinder-Code", IEEE TPAMI
 *      32(12), 2010, the bit-vector form);
 *   3. the local similarity of every pair of minutiae whose directions
 *      differ by at most 90 degrees: 1 - |a xor b| / (|a| + |b|) over the
 *      cells valid in both, counted with population counts;
 *   4. global consolidation by relaxation: the best local pairs (as many as
 *      the smaller template has minutiae) support each other as far as the
 *      distances, direction differences and radial angles between their
 *      minutiae agree; the pairs that keep their strength best (4 to 12 by
 *      the templates' size, each minutia once) make the similarity: their
 *      strength, each weighted by its minutiae's qualities (0.7 + 0.3 x
 *      sqrt(qa qb) / 100), summed and divided by the number of pairs wanted
 *      (LSS-R of the same paper); a minutia whose record gives no quality
 *      (0) takes the finger quality (50 when that is 0 too);
 *   5. the similarity is reported on the false-match scale below.
 * Rotation: the local pairs need directions within 90 degrees, so two
 * impressions turned by up to about 60 degrees against each other compare
 * as if they were not turned; beyond about 80 degrees genuine pairs fall.
 * A context's template is compared exactly as the ISO record that
 * FP_WriteTemplateRecord writes of it: both give the same score against
 * any template. An ANSI record of the same template may differ by its
 * coarser angle unit.
 *
 * The score: a float on a scale that reads as a false match rate, a score
 * S meaning about one false match in 10^(S/10) comparisons of different
 * fingers (20: 1 in 100; 30: 1 in 1,000; 40: 1 in 10,000); 0 for pairs as
 * alike as a typical pair of different fingers, at most 99. A threshold of
 * 40 accepts about one impostor in 10,000. The scale is calibrated on the
 * similarities of the impostor pairs of FVC2002 DB1 set B (80 optical
 * images at 500 dpi and their mirror images: 11,520 pairs): up to about 33
 * it is the measured share of those pairs, beyond it the fitted tail of
 * their distribution. A set of 10 fingers cannot vouch for it on another
 * sensor or population: treat scores beyond 35 as an extrapolation, and
 * measure the rate on your own impostor pairs before relying on a
 * threshold (docs/accuracy.md).
 *
 * A prepared template is a handle (non-zero, checked through the library's
 * handle table: a released, never-issued or foreign handle gives -62) to a
 * template decoded once with its cylinders: compare it with many others,
 * or add it to galleries. Prepared templates never change: any number of
 * threads may use one at once. Memory: 72 bytes a minutia used and
 * about 80 bytes besides (2.8 KB for a template of 36 minutiae, at most
 * 5.9 KB).
 *
 * A template gallery is an in-memory set of prepared templates, each under
 * a 64-bit key of the caller's, searched on a pool of threads of its own
 * with the code gallery's modes (FP_IDENTIFY_FIRST, _BEST, _TOP) and its
 * thread-safety promises: every template gallery export may be called from
 * any thread at any time; searches run at the same time as one another;
 * adds and removals wait for the searches that are running and go before
 * searches that start after them, so a search sees the gallery wholly
 * before or wholly after a change; a destroyed gallery lives on until the
 * searches running in it return. Entries keep the order in which their
 * keys were first added; adding under a key present replaces that entry in
 * place. Findings rank by similarity (the score before the scale), equal
 * ones in gallery order; an entry is accepted when its score is at least
 * the search's threshold.
 */
#define FP_ERR_TEMPLATE_GALLERY (-61)  /* template gallery handle not open */
#define FP_ERR_PREPARED_TEMPLATE (-62) /* prepared template handle not open */

/*
 * The threshold of a match level for template searches and comparisons, so
 * that a host chooses one the way it chooses a code level: levels 1 (the
 * strictest, the desk's) to 8, each a false match rate (the scale above):
 *   level      1        2        3       4       5      6      7      8
 *   score      50       45       40      35      30     27     24     20
 *   about 1 in 100,000  31,600   10,000  3,160   1,000  500    250    100
 * Scores beyond 35 lie past what the calibration pairs measure: the rates
 * of the strictest levels are extrapolated (docs/accuracy.md gives what
 * each level accepts on the images at hand). *threshold receives the score. Returns 0, -24 (FP_ERR_MATCH_LEVEL:
 * a level outside 1..8; the code's levels 0, 30 and 40 read an enrolled
 * code's grade and have no template threshold), or -44 (threshold NULL).
 * Thread-safe.
 */
FP_API int32_t FP_TemplateLevelThreshold(int32_t level, float *threshold);

/* One finding of a template search (24 bytes). */
typedef struct FP_TemplateCandidate {
  uint64_t key;     /* the entry's key (FP_IdentifyTemplateRecords: the record's place) */
  int32_t position; /* the entry's place in gallery order, 0 first */
  float score;      /* on the false-match scale */
  int32_t accepted; /* 1: score >= the threshold */
} FP_TemplateCandidate;

/*
 * Prepares the template a context holds (as its ISO record). *prepared
 * receives the handle (0 on any failure). Returns 0, -51, -57, -54 (the
 * context holds no template), -44 (prepared NULL), or -3. Thread-safe; the
 * context's rules apply while it is read.
 */
FP_API int32_t FP_PrepareTemplate(int32_t context, int32_t *prepared);

/*
 * Prepares view view (0 the first) of a finger minutiae record of length
 * bytes (ISO/IEC 19794-2:2005 or ANSI/INCITS 378-2004, read as
 * FP_ReadTemplateRecord reads it). Returns 0, -55 (not a record, damaged,
 * or no such view), -44 (record or prepared NULL, length < 0) or -3.
 * Thread-safe.
 */
FP_API int32_t FP_PrepareTemplateRecord(const uint8_t *record, int32_t length, int32_t view,
                                        int32_t *prepared);

/* Releases a prepared template (galleries keep their own copy). Returns 0,
 * or -62. Thread-safe. */
FP_API int32_t FP_ReleaseTemplate(int32_t prepared);

/*
 * Compares two prepared templates (a template with itself too): *score
 * receives the score (0 on failure). The score of (a, b) may differ a
 * little from that of (b, a). Returns 0, -62 (either handle), -44 (score
 * NULL), or -3. Thread-safe: any number of comparisons at once, also of
 * the same templates; at most about 16 KB of working storage a calling thread,
 * kept until the thread ends.
 */
FP_API int32_t FP_CompareTemplates(int32_t probe, int32_t other, float *score);

/*
 * Compares view 0 of two records without handles: exactly the score that
 * FP_CompareTemplates gives for the two prepared. Returns 0, -55 (either
 * record), -44 (a pointer NULL, a length < 0), or -3. Thread-safe.
 */
FP_API int32_t FP_CompareTemplateRecords(const uint8_t *record, int32_t length,
                                         const uint8_t *other, int32_t otherLength,
                                         float *score);

/* Creates an empty template gallery searched by threads threads, the
 * caller's included (0: one per core; at most 1024). Returns its handle, or
 * 0 (threads out of range, or memory). Thread-safe. */
FP_API int32_t FP_CreateTemplateGallery(int32_t threads);

/* Destroys a template gallery (at once, or when its running searches
 * return). Returns 0, or -61. Thread-safe. */
FP_API int32_t FP_DestroyTemplateGallery(int32_t gallery);

/*
 * Adds a copy of a prepared template under key (replacing the entry of key
 * in place). Returns 0, -61, -62, or -3 (the gallery unchanged).
 */
FP_API int32_t FP_TemplateGalleryAdd(int32_t gallery, uint64_t key, int32_t prepared);

/*
 * Adds count records laid end to end at records (record i is lengths[i]
 * bytes, view 0 is used) under keys[i], as count FP_TemplateGalleryAdd
 * calls one after another would (a key given twice: the later record), but
 * prepared on the gallery's pool while searches go on. A record that is not
 * one or is damaged is stored as a template that matches nothing (score 0),
 * as a damaged record in a scan would be: results (NULL, or count entries)
 * receive 0 or -55 for each. Returns 0, -55 (some record refused, the others
 * stored), -61, -44 (count < 0, a length < 0, or keys, records or lengths
 * NULL with count > 0), or -3 (the gallery unchanged).
 */
FP_API int32_t FP_TemplateGalleryAddRecords(int32_t gallery, int32_t count, const uint64_t *keys,
                                            const uint8_t *records, const int32_t *lengths,
                                            int32_t *results);

/* Removes the entry of key. Returns 0, -43 (no entry has it), or -61. */
FP_API int32_t FP_TemplateGalleryRemove(int32_t gallery, uint64_t key);

/* The number of entries, or -61. */
FP_API int32_t FP_TemplateGalleryCount(int32_t gallery);

/* *bytes receives the bytes the gallery holds for its entries (templates,
 * order and key index). Returns 0, -61, or -44 (bytes NULL). */
FP_API int32_t FP_TemplateGalleryMemory(int32_t gallery, int64_t *bytes);

/*
 * Searches a template gallery with a prepared probe. mode:
 *   FP_IDENTIFY_FIRST  the first entry in gallery order whose score reaches
 *                      threshold (one candidate);
 *   FP_IDENTIFY_BEST   the accepted entry ranking first (one candidate);
 *   FP_IDENTIFY_TOP    the capacity entries ranking first, accepted or not,
 *                      in ranking order.
 * candidates: capacity >= 1 entries; *count receives how many were written.
 * Returns 0 (first, best: found; top: min(capacity, entries) written), -1
 * (FP_NO_MATCH: first and best found no accepted entry; *count 0), -61, -62,
 * -44 (an unknown mode, candidates or count NULL, capacity < 1, threshold
 * not a number), or -3. The result is the same whatever the number of
 * threads. Thread-safe (see above).
 */
FP_API int32_t FP_IdentifyTemplate(int32_t gallery, int32_t probe, float threshold, int32_t mode,
                                   FP_TemplateCandidate *candidates, int32_t capacity,
                                   int32_t *count);

/*
 * Searches count records laid end to end (record i is lengths[i] bytes,
 * view 0) with a prepared probe, without a gallery: exactly as
 * FP_IdentifyTemplate searches a gallery to which these records were added
 * in their order, record i under key i (damaged records match nothing).
 * Nothing is kept: each record is read, prepared, compared and dropped.
 * Returns as FP_IdentifyTemplate (count may be 0; -44 also for count < 0,
 * a length < 0, or records or lengths NULL with count > 0). Thread-safe;
 * runs on the calling thread only (call it from several threads for several
 * parts of a stream).
 */
FP_API int32_t FP_IdentifyTemplateRecords(int32_t probe, const uint8_t *records,
                                          const int32_t *lengths, int32_t count, float threshold,
                                          int32_t mode, FP_TemplateCandidate *candidates,
                                          int32_t capacity, int32_t *found);

#ifdef __cplusplus
}
#endif

#endif /* RIDGEKIT_H */
