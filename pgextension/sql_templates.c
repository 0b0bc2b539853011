/*
 * The SQL functions on the whole-finger templates of the templates table:
 * fp_template_score and fp_template_match, by the pattern of the codes'
 * (sql_codes.c): the probe record prepared once per call site while its
 * bytes stay the same, one stored record compared a call, a damaged or
 * empty record scoring 0.
 */
#include "postgres.h"

#include "fmgr.h"
#include "miscadmin.h"
#include "utils/memutils.h"

#include "row_compare.h"

typedef struct TemplateProbeCache {
  RkTemplateProbe probe;
  MemoryContextCallback release;
} TemplateProbeCache;

static void ReleaseCachedTemplateProbe(void *arg) {
  RkReleaseTemplateProbe((RkTemplateProbe *)arg);
}

static const RkTemplateProbe *TemplateProbe(FunctionCallInfo fcinfo, bytea *probe) {
  TemplateProbeCache *cache = (TemplateProbeCache *)fcinfo->flinfo->fn_extra;
  if (cache == NULL) {
    cache = MemoryContextAllocZero(fcinfo->flinfo->fn_mcxt, sizeof *cache);
    cache->release.func = ReleaseCachedTemplateProbe;
    cache->release.arg = &cache->probe;
    MemoryContextRegisterResetCallback(fcinfo->flinfo->fn_mcxt, &cache->release);
    fcinfo->flinfo->fn_extra = cache;
  }
  const size_t size = VARSIZE_ANY_EXHDR(probe);
  switch (RkPrepareTemplateProbe(&cache->probe, (const uint8_t *)VARDATA_ANY(probe), size)) {
    case RK_PROBE_READY:
      return &cache->probe;
    case RK_PROBE_WRONG_SIZE:
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("the template probe is %zu bytes long; it takes 1 to %d", size,
                             RK_MAX_TEMPLATE_PROBE)));
      break;
    case RK_PROBE_DAMAGED:
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("the template probe is no finger minutiae record (or a damaged one)")));
      break;
    default:
      ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY),
                      errmsg("out of memory preparing the template probe")));
  }
  return NULL;
}

static float CompareTemplateRow(FunctionCallInfo fcinfo) {
  bytea *record = PG_GETARG_BYTEA_PP(0);
  bytea *probe = PG_GETARG_BYTEA_PP(1);
  CHECK_FOR_INTERRUPTS();
  const RkTemplateProbe *prepared = TemplateProbe(fcinfo, probe);
  float score = 0.0f;
  if (RkCompareTemplate(prepared, (const uint8_t *)VARDATA_ANY(record),
                        VARSIZE_ANY_EXHDR(record), &score) != FP_OK)
    ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory comparing templates")));
  return score;
}

/* fp_template_score(template bytea, probe bytea) -> real: the score on the
 * false-match scale. */
PG_FUNCTION_INFO_V1(fp_template_score);
Datum fp_template_score(PG_FUNCTION_ARGS) { PG_RETURN_FLOAT4(CompareTemplateRow(fcinfo)); }

/* fp_template_match(template bytea, probe bytea, level integer) -> boolean:
 * the score reaches the threshold of the level (1 to 8). */
PG_FUNCTION_INFO_V1(fp_template_match);
Datum fp_template_match(PG_FUNCTION_ARGS) {
  const int32 level = PG_GETARG_INT32(2);
  float threshold = 0.0f;
  if (FP_TemplateLevelThreshold(level, &threshold) != FP_OK)
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("template match level %d is not one of 1 to 8", level)));
  PG_RETURN_BOOL(CompareTemplateRow(fcinfo) >= threshold);
}
