/*
 * Prepares a probe once, keeps it with a copy of its bytes, and scores stored values against it
 * one call at a time. The copy is written only after the library succeeds, so a nonzero handle
 * belongs to the bytes beside it. Comparing just reads the probe and must follow a successful
 * prepare; RkRankingScore then turns a code comparison into a score.
 */
#include "row_compare.h"

#include <string.h>

int RkIsCodeLevel(int32_t level) {
  return (level >= 0 && level <= 8) || level == 30 || level == 40;
}

void RkReleaseCodeProbe(RkCodeProbe *probe) {
  if (probe->handle != 0) FP_ReleaseProbe(probe->handle);
  probe->handle = 0;
}

int RkPrepareCodeProbe(RkCodeProbe *probe, const uint8_t *bytes, size_t size) {
  if (size != FP_CODE_SIZE || bytes == NULL) {
    RkReleaseCodeProbe(probe);
    return RK_PROBE_WRONG_SIZE;
  }
  if (probe->handle != 0 && memcmp(probe->code, bytes, FP_CODE_SIZE) == 0) return RK_PROBE_READY;
  /* Released before the new prepare, so a failure below leaves handle 0 instead of the previous
     probe. */
  RkReleaseCodeProbe(probe);
  int32_t handle = 0;
  const int32_t prepared = FP_PrepareProbe(bytes, &handle);
  if (prepared == FP_ERR_PRIMARY_CODE) return RK_PROBE_DAMAGED;
  if (prepared != FP_OK) return RK_PROBE_NO_MEMORY;
  probe->handle = handle;
  memcpy(probe->code, bytes, FP_CODE_SIZE);
  return RK_PROBE_READY;
}

int32_t RkCompareCode(const RkCodeProbe *probe, const uint8_t *code, size_t size, int32_t level,
                      RkCodeComparison *out) {
  out->reported = 0;
  if (size != FP_CODE_SIZE || code == NULL) {
    out->result = RK_NOT_A_CODE;
    return out->result;
  }
  out->result = FP_CompareProbe(probe->handle, code, level, &out->reported);
  return out->result;
}

int32_t RkRankingScore(const RkCodeComparison *comparison) {
  /* Integer division drops the last digit: reported 3309 gives 330 - 100 = 230. */
  if (comparison->result == FP_OK) return comparison->reported / 10 - 100;
  if (comparison->result == FP_NO_MATCH) return comparison->reported;
  return 0;
}

void RkReleaseTemplateProbe(RkTemplateProbe *probe) {
  if (probe->prepared != 0) FP_ReleaseTemplate(probe->prepared);
  probe->prepared = 0;
  probe->size = 0;
}

int RkPrepareTemplateProbe(RkTemplateProbe *probe, const uint8_t *bytes, size_t size) {
  if (size == 0 || size > RK_MAX_TEMPLATE_PROBE || bytes == NULL) {
    RkReleaseTemplateProbe(probe);
    return RK_PROBE_WRONG_SIZE;
  }
  /* Sizes are compared first, so memcmp stays within both buffers and a prefix of the kept record
     does not match. */
  if (probe->prepared != 0 && probe->size == size && memcmp(probe->record, bytes, size) == 0)
    return RK_PROBE_READY;
  RkReleaseTemplateProbe(probe);
  int32_t prepared = 0;
  const int32_t result = FP_PrepareTemplateRecord(bytes, (int32_t)size, 0, &prepared);
  if (result == FP_ERR_RECORD) return RK_PROBE_DAMAGED;
  if (result != FP_OK) return RK_PROBE_NO_MEMORY;
  probe->prepared = prepared;
  probe->size = size;
  memcpy(probe->record, bytes, size);
  return RK_PROBE_READY;
}

int32_t RkCompareTemplate(const RkTemplateProbe *probe, const uint8_t *record, size_t size,
                          float *score) {
  *score = 0.0f;
  /* No threshold is needed for the score alone: every entry of a top search
   * is written. A record too large for 32 bits is no record. */
  if (size > INT32_MAX) return FP_OK;
  /* Gives the library a real pointer when record is NULL; length is still size, so NULL goes only
     with size 0. */
  static const uint8_t kEmpty[1] = {0};
  const int32_t length = (int32_t)size;
  FP_TemplateCandidate candidate;
  int32_t found = 0;
  const int32_t result =
      FP_IdentifyTemplateRecords(probe->prepared, record != NULL ? record : kEmpty, &length, 1,
                                 0.0f, FP_IDENTIFY_TOP, &candidate, 1, &found);
  /* Other failures fall through to FP_OK with the score still 0, so only lack of memory reaches
     the caller as an error. */
  if (result == FP_ERR_NO_MEMORY) return FP_ERR_NO_MEMORY;
  if (result == FP_OK && found == 1) *score = candidate.score;
  return FP_OK;
}
