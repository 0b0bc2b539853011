/*
 * The comparisons behind the extension's SQL functions, without the server's
 * headers: a probe prepared once and kept while the probe bytes stay the
 * same, and one stored value's comparison with it. The SQL functions
 * (sql_codes.c, sql_templates.c) call nothing else of the library, so these
 * few functions are what a damaged or hostile row can reach; the fuzz target
 * fuzz_sql_functions drives them as the server does.
 *
 * Stored values of any size are taken: a value that is not 256 bytes is no
 * code and is never compared (RK_NOT_A_CODE), a damaged 256-byte code
 * compares as FP_CodeMatch compares it (result -22, score 0). Nothing here
 * allocates but the library's prepared probes, released by the Release
 * functions. Not thread-safe: a server backend is one thread, and each
 * backend (parallel workers too) prepares its own probes.
 */
#ifndef RIDGEKIT_ROW_COMPARE_H
#define RIDGEKIT_ROW_COMPARE_H

#include <stddef.h>
#include <stdint.h>

#include "ridgekit.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Outcomes of preparing a probe. */
#define RK_PROBE_READY 0
#define RK_PROBE_WRONG_SIZE 1 /* a code probe not 256 bytes, a template probe empty or too large */
#define RK_PROBE_DAMAGED 2    /* not a primary code / not a minutiae record */
#define RK_PROBE_NO_MEMORY 3

/* A stored value that is not 256 bytes: no code, never compared. */
#define RK_NOT_A_CODE 1

/* The largest template probe kept: the store's templates column takes up to
 * 4096 bytes. */
#define RK_MAX_TEMPLATE_PROBE 4096

/* A prepared primary code, with the bytes it was prepared from. */
typedef struct RkCodeProbe {
  int32_t handle; /* FP_PrepareProbe's; 0 none */
  uint8_t code[FP_CODE_SIZE];
} RkCodeProbe;

/* One stored code's comparison with a probe. */
typedef struct RkCodeComparison {
  int32_t result;   /* what FP_CodeMatch returns for the pair (0 accepted), or RK_NOT_A_CODE */
  int32_t reported; /* what FP_CodeMatch writes to its score (0 for RK_NOT_A_CODE) */
} RkCodeComparison;

/* True for the match levels FP_CodeMatch has: 0 to 8, 30 and 40 (the SQL
 * functions take no other 32-bit values, even those whose low 16 bits are
 * one of them). */
int RkIsCodeLevel(int32_t level);

/* Prepares bytes (size of them) as *probe, or keeps *probe as it is when it
 * was prepared from the same bytes. A probe zeroed by the caller holds none.
 * Returns an RK_PROBE_* outcome; on any failure *probe holds none. */
int RkPrepareCodeProbe(RkCodeProbe *probe, const uint8_t *bytes, size_t size);
void RkReleaseCodeProbe(RkCodeProbe *probe);

/* Compares a stored value (size bytes; code may be NULL when size is 0) with
 * a prepared probe at a level (RkIsCodeLevel). Returns FP_CodeMatch's result
 * as *out holds it: 0 accepted, RK_NOT_A_CODE, or a result of the engine's
 * (-1 not accepted, -22 damaged, -3 out of memory, ...). */
int32_t RkCompareCode(const RkCodeProbe *probe, const uint8_t *code, size_t size, int32_t level,
                      RkCodeComparison *out);

/* The score by which the engine ranks a comparison, 0..100000: an accepted
 * pair's score before the match transform, a refused pair's plain score, 0
 * for a comparison that failed. The score of `ridgekit match`. */
int32_t RkRankingScore(const RkCodeComparison *comparison);

/* A prepared finger minutiae record (view 0), with the bytes it was made of. */
typedef struct RkTemplateProbe {
  int32_t prepared; /* FP_PrepareTemplateRecord's; 0 none */
  size_t size;
  uint8_t record[RK_MAX_TEMPLATE_PROBE];
} RkTemplateProbe;

/* The same for a template probe (1..RK_MAX_TEMPLATE_PROBE bytes). */
int RkPrepareTemplateProbe(RkTemplateProbe *probe, const uint8_t *bytes, size_t size);
void RkReleaseTemplateProbe(RkTemplateProbe *probe);

/* The template comparison's score (the false-match scale, 0..99) of a stored
 * record against a prepared probe: what FP_CompareTemplateRecords gives for
 * (probe, record). A record that is not one or is damaged scores 0. Returns
 * 0, or FP_ERR_NO_MEMORY (*score 0). */
int32_t RkCompareTemplate(const RkTemplateProbe *probe, const uint8_t *record, size_t size,
                          float *score);

#ifdef __cplusplus
}
#endif

#endif /* RIDGEKIT_ROW_COMPARE_H */
