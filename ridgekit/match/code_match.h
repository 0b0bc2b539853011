// FP_CodeMatch behind the export: a fresh primary code against a stored
// enrolled code, as a score on a fixed scale and a decision at a match level.
#pragma once

#include <cstdint>

#include "extract/feature_code.h"
#include "match/align_context.h"
#include "result_code.h"

namespace ridgekit {

constexpr ResultCode kNoMatch = -1;
constexpr ResultCode kBadEnrolledCode = -22;
constexpr ResultCode kBadPrimaryCode = -23;
constexpr ResultCode kBadMatchLevel = -24;

// Matching reads at most this many minutiae from a code.
constexpr int kMatchMinutiae = 32;

// The score threshold T of a level (the low 16 bits of the caller's value,
// signed), -24 for a level outside the table, -22 when a level that takes its
// threshold from the enrolled code's grade letter meets an unknown grade.
int MatchThreshold(std::int16_t level, const std::uint8_t* enrolledPlain);

// The similarity of an alignment on the score scale, before truncation.
double MapSimilarity(double similarity);

// The minutiae of a plain code: returns the count (byte 0) and fills the
// arrays, which hold kMatchMinutiae entries, from the triples.
std::int16_t UnpackMinutiae(const std::uint8_t* plainCode, std::int16_t* x, std::int16_t* y,
                            std::int16_t* direction);

// The decision of a level on a truncated score, with the orientation
// comparison where the level asks for it; writes the score the caller sees.
// 0 a match, -1 no match.
ResultCode DecideMatch(std::int16_t level, int threshold, std::int32_t score,
                       const std::uint8_t* primaryPlain, const std::uint8_t* enrolledPlain,
                       std::int32_t* reported);

// The work storage of one comparison: the two decoded work blocks, the
// minutia arrays and the alignment's storage. One context serves one
// comparison at a time; FP_CodeMatch uses one process-wide context, and a
// thread that compares codes on its own uses one of its own. Large (about
// 175 KB): heap or static storage, not a stack.
struct MatchContext {
  std::uint8_t primaryBlock[kCodeSize];
  std::uint8_t enrolledBlock[kCodeSize];
  std::int16_t primaryX[kMatchMinutiae], primaryY[kMatchMinutiae],
      primaryDirection[kMatchMinutiae];
  std::int16_t enrolledX[kMatchMinutiae], enrolledY[kMatchMinutiae],
      enrolledDirection[kMatchMinutiae];
  AlignContext align;
};

// The whole comparison of two scrambled codes; score (if not null) is always
// written, the codes are only read. Uses the process-wide context: one
// thread at a time.
ResultCode CodeMatch(const std::uint8_t* primaryCode, const std::uint8_t* enrolledCode,
                     std::int32_t level, std::int32_t* score);

// The same comparison in the caller's context: re-entrant, given one context
// a thread.
ResultCode CodeMatchIn(MatchContext* context, const std::uint8_t* primaryCode,
                       const std::uint8_t* enrolledCode, std::int32_t level, std::int32_t* score);

}  // namespace ridgekit
