/*
 * The SQL functions on the 256-byte codes of table1: fp_score, fp_match and
 * the planner's estimate for fp_match. Each prepares its probe once per
 * call site of a query (kept in fn_extra while the probe bytes stay the
 * same, released with the query's memory) and compares one stored code a
 * call; a stored value that is not a code never matches and has no score,
 * and nothing a row holds can make the library read outside it.
 */
#include "postgres.h"

#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/supportnodes.h"
#include "utils/memutils.h"

#include "row_compare.h"
#include "sql_functions.h"

PG_MODULE_MAGIC;

typedef struct CodeProbeCache {
  RkCodeProbe probe;
  MemoryContextCallback release;
} CodeProbeCache;

static void ReleaseCachedCodeProbe(void *arg) { RkReleaseCodeProbe((RkCodeProbe *)arg); }

/* The call site's prepared probe for these bytes: prepared on the first
 * call and whenever the probe changes. A probe that is no primary code is
 * the caller's error. */
static const RkCodeProbe *CodeProbe(FunctionCallInfo fcinfo, bytea *probe) {
  CodeProbeCache *cache = (CodeProbeCache *)fcinfo->flinfo->fn_extra;
  if (cache == NULL) {
    cache = MemoryContextAllocZero(fcinfo->flinfo->fn_mcxt, sizeof *cache);
    cache->release.func = ReleaseCachedCodeProbe;
    cache->release.arg = &cache->probe;
    MemoryContextRegisterResetCallback(fcinfo->flinfo->fn_mcxt, &cache->release);
    fcinfo->flinfo->fn_extra = cache;
  }
  const size_t size = VARSIZE_ANY_EXHDR(probe);
  switch (RkPrepareCodeProbe(&cache->probe, (const uint8_t *)VARDATA_ANY(probe), size)) {
    case RK_PROBE_READY:
      return &cache->probe;
    case RK_PROBE_WRONG_SIZE:
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("the probe is %zu bytes long; a primary code is %d bytes", size,
                             FP_CODE_SIZE)));
      break;
    case RK_PROBE_DAMAGED:
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("the probe is no primary code (damaged, or an enrolled code)")));
      break;
    default:
      ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY),
                      errmsg("out of memory preparing the probe")));
  }
  return NULL;
}

static void CheckLevel(int32 level) {
  if (!RkIsCodeLevel(level))
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("match level %d is not one of 0 to 8, 30 or 40", level)));
}

bool RkCompareSqlRow(FunctionCallInfo fcinfo, int codeArgument, int probeArgument, int32 level,
                     RkCodeComparison *comparison) {
  bytea *code = PG_GETARG_BYTEA_PP(codeArgument);
  bytea *probe = PG_GETARG_BYTEA_PP(probeArgument);
  CHECK_FOR_INTERRUPTS();
  CheckLevel(level);
  const RkCodeProbe *prepared = CodeProbe(fcinfo, probe);
  const int32 result = RkCompareCode(prepared, (const uint8_t *)VARDATA_ANY(code),
                                     VARSIZE_ANY_EXHDR(code), level, comparison);
  if (result == FP_ERR_NO_MEMORY)
    ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory comparing codes")));
  return result != RK_NOT_A_CODE;
}

/* fp_score(code bytea, probe bytea [, level integer]) -> integer: the
 * ranking score of the pair at the level (1 without one), NULL when the
 * stored value is no code. */
PG_FUNCTION_INFO_V1(fp_score);
Datum fp_score(PG_FUNCTION_ARGS) {
  const int32 level = PG_NARGS() > 2 ? PG_GETARG_INT32(2) : 1;
  RkCodeComparison comparison;
  if (!RkCompareSqlRow(fcinfo, 0, 1, level, &comparison)) PG_RETURN_NULL();
  PG_RETURN_INT32(RkRankingScore(&comparison));
}

/* fp_match(code bytea, probe bytea, level integer) -> boolean: FP_CodeMatch
 * accepts the pair at the level. */
PG_FUNCTION_INFO_V1(fp_match);
Datum fp_match(PG_FUNCTION_ARGS) {
  RkCodeComparison comparison;
  const bool coded = RkCompareSqlRow(fcinfo, 0, 1, PG_GETARG_INT32(2), &comparison);
  PG_RETURN_BOOL(coded && comparison.result == FP_OK);
}

/* Matches are rare: one finger among many. Told so, the planner scans a
 * large table in parallel instead of walking the ID index in the hope of
 * an early match. */
#define RK_MATCH_SELECTIVITY 1e-6

PG_FUNCTION_INFO_V1(fp_match_support);
Datum fp_match_support(PG_FUNCTION_ARGS) {
  Node *request = (Node *)PG_GETARG_POINTER(0);
  if (IsA(request, SupportRequestSelectivity)) {
    SupportRequestSelectivity *selectivity = (SupportRequestSelectivity *)request;
    selectivity->selectivity = RK_MATCH_SELECTIVITY;
    PG_RETURN_POINTER(selectivity);
  }
  PG_RETURN_POINTER(NULL);
}

/* fp_result(code bytea, probe bytea, level integer) -> integer: what
 * FP_CodeMatch returns for the pair (0 accepted, -1 not accepted, -22 a
 * damaged code, ...); NULL when the stored value is no code. */
PG_FUNCTION_INFO_V1(fp_result);
Datum fp_result(PG_FUNCTION_ARGS) {
  RkCodeComparison comparison;
  if (!RkCompareSqlRow(fcinfo, 0, 1, PG_GETARG_INT32(2), &comparison)) PG_RETURN_NULL();
  PG_RETURN_INT32(comparison.result);
}
