/*
 * Compares two scrambled codes and decides whether they match at a level. CodeMatchIn copies and
 * decodes both codes, looks up the threshold, aligns the minutiae, maps the similarity to a score
 * and leaves the verdict to DecideMatch, which may consult the orientation maps. A failing step
 * returns its own code and leaves the score at 0. The working data lives in the MatchContext;
 * CodeMatch lends the process-wide one, so its calls must not overlap.
 */
#include "match/code_match.h"

#include <cstring>

#include "extract/feature_code.h"
#include "match/align_minutiae.h"
#include "match/orientation_compare.h"

namespace ridgekit {

namespace {

// Levels that take their threshold from the enrolled code's grade letter.
constexpr int kFromGrade = 0;

struct LevelThreshold {
  std::int16_t level;
  int threshold;
};
// The fixed thresholds are all above 0, which leaves 0 free to mark the levels that look at the
// grade.
constexpr LevelThreshold kLevelThresholds[] = {
    {1, 2500}, {2, 2000}, {3, 1500}, {4, 1000}, {5, 500}, {6, 400},
    {7, 300},  {8, 230},  {40, 500}, {0, kFromGrade},    {30, kFromGrade},
};

struct GradeThreshold {
  std::uint8_t grade;
  int threshold;
};
// Grade 0, a code without a letter, has a row of its own and is treated like 'B'. Any other byte
// not listed makes the lookup fail.
constexpr GradeThreshold kGradeThresholds[] = {
    {0, 1000}, {'A', 1500}, {'B', 1000}, {'C', 500}, {'D', 500}, {'E', 500}, {'R', 500},
};

// Replaces the score of a comparison rescued by orientation; the caller then sees (500 + 100) * 10
// = 6000.
constexpr std::int32_t kOrientationScore = 500;

// Work storage of FP_CodeMatch, shared by every call (static: zero at load,
// nothing to free).
MatchContext processContext;

// Any result but kOk counts as disagreement, also the refusal of codes without a map. The value
// itself is dropped.
bool OrientationAgrees(const std::uint8_t* primaryPlain, const std::uint8_t* enrolledPlain,
                       OrientationMode mode) {
  int value;
  return CompareOrientation(primaryPlain, enrolledPlain, mode, &value) == kOk;
}

}  // namespace

// Thresholds are positive and errors negative, so the sign is enough for the caller to tell them
// apart.
int MatchThreshold(std::int16_t level, const std::uint8_t* enrolledPlain) {
  for (const LevelThreshold& row : kLevelThresholds) {
    if (row.level != level) continue;
    if (row.threshold != kFromGrade) return row.threshold;
    for (const GradeThreshold& grade : kGradeThresholds)
      if (grade.grade == enrolledPlain[kCodeGradeLetter]) return grade.threshold;
    return kBadEnrolledCode;
  }
  return kBadMatchLevel;
}

// Each branch is evaluated exactly as the scale defines it: the score is
// truncated afterwards, so a reordered formula could move a score by one.
double MapSimilarity(double s) {
  // The cap also keeps the later conversion to int32 within range.
  if (s >= 100000) return 100000;
  if (s >= 2500) return s;
  // For example 1850: 650 / 1300 * 500 + 2000 = 2250. Each test relies on the ones above it having
  // failed.
  if (s >= 1200) return (s - 1200) / 1300 * 500 + 2000;
  if (s >= 900) return (s - 900) / 300 * 500 + 1500;
  if (s >= 600) return (s - 600) / 300 * 500 + 1000;
  if (s >= 300) return ((s - 300) / 300 + 1) * 500;
  if (s >= 0) return s / 300 * 500;
  // Negative values end here, and so does a NaN, which fails each comparison above.
  return 0;
}

std::int16_t UnpackMinutiae(const std::uint8_t* plainCode, std::int16_t* x, std::int16_t* y,
                            std::int16_t* direction) {
  const int count = plainCode[kCodeCount] < kMatchMinutiae ? plainCode[kCodeCount] : kMatchMinutiae;
  for (int k = 0; k < count; ++k) {
    x[k] = plainCode[kCodeTriples + 3 * k];
    y[k] = plainCode[kCodeTriples + 3 * k + 1];
    direction[k] = plainCode[kCodeTriples + 3 * k + 2];
  }
  // The stored count is returned, not the limited one. A count byte of 40 fills 32 entries but
  // returns 40, which lies outside the 4..30 the alignment takes.
  return plainCode[kCodeCount];
}

ResultCode DecideMatch(std::int16_t level, int threshold, std::int32_t score,
                       const std::uint8_t* primaryPlain, const std::uint8_t* enrolledPlain,
                       std::int32_t* reported) {
  const std::uint8_t grade = enrolledPlain[kCodeGradeLetter];
  bool match = score >= threshold;
  // Orientation is consulted just where it can change the verdict: it may rescue a low score at
  // levels 0 and 40, and overturn a sufficient one at level 30. A code of grade 0 is exempt from
  // the check at level 30.
  if (level == 0 && !match && (grade == 'E' || grade == 'R') &&
      OrientationAgrees(primaryPlain, enrolledPlain, kOrientationLoose)) {
    score = kOrientationScore;
    match = true;
  } else if (level == 30 && match && grade != 0 &&
             !OrientationAgrees(primaryPlain, enrolledPlain, kOrientationStrict)) {
    score = 0;
    match = false;
  } else if (level == 40 && !match &&
             OrientationAgrees(primaryPlain, enrolledPlain, kOrientationMedium)) {
    score = kOrientationScore;
    match = true;
  }
  // With thresholds from the table, a failed score is at most 2499, while the lowest match reports
  // (230 + 100) * 10 = 3300, so the two ranges do not meet.
  if (!match) {
    *reported = score;
    return kNoMatch;
  }
  *reported = (score + 100) * 10;
  return kOk;
}

ResultCode CodeMatch(const std::uint8_t* primaryCode, const std::uint8_t* enrolledCode,
                     std::int32_t level, std::int32_t* score) {
  return CodeMatchIn(&processContext, primaryCode, enrolledCode, level, score);
}

ResultCode CodeMatchIn(MatchContext* context, const std::uint8_t* primaryCode,
                       const std::uint8_t* enrolledCode, std::int32_t level, std::int32_t* score) {
  std::uint8_t* primaryBlock = context->primaryBlock;
  std::uint8_t* enrolledBlock = context->enrolledBlock;
  std::int16_t *primaryX = context->primaryX, *primaryY = context->primaryY,
               *primaryDirection = context->primaryDirection;
  std::int16_t *enrolledX = context->enrolledX, *enrolledY = context->enrolledY,
               *enrolledDirection = context->enrolledDirection;
  std::int32_t discarded;
  if (score == nullptr) score = &discarded;
  *score = 0;
  if (primaryCode == nullptr) return kBadPrimaryCode;
  if (enrolledCode == nullptr) return kBadEnrolledCode;

  // Decoding works in place, so it is done on copies and the caller's codes stay scrambled.
  std::memcpy(primaryBlock, primaryCode, kCodeSize);
  std::memcpy(enrolledBlock, enrolledCode, kCodeSize);
  if (DecodeFeatureCode(primaryBlock, PrimaryCodeKey, kCodeWindowSize, kCodeWindowSize) != kOk)
    return kBadPrimaryCode;
  if (DecodeFeatureCode(enrolledBlock, EnrolledCodeKey, kCodeWindowSize, kCodeWindowSize) != kOk)
    return kBadEnrolledCode;

  // 65537 becomes level 1 and 65535 becomes -1.
  const std::int16_t matchLevel = static_cast<std::int16_t>(static_cast<std::uint16_t>(level));
  const int threshold = MatchThreshold(matchLevel, enrolledBlock);
  // An unknown level or grade ends the call before the alignment is paid for.
  if (threshold < 0) return static_cast<ResultCode>(threshold);

  const std::int16_t primaryCount = UnpackMinutiae(primaryBlock, primaryX, primaryY, primaryDirection);
  const std::int16_t enrolledCount =
      UnpackMinutiae(enrolledBlock, enrolledX, enrolledY, enrolledDirection);
  double similarity;
  const ResultCode aligned =
      AlignMinutiaeIn(&context->align, primaryCount, primaryX, primaryY, primaryDirection,
                      enrolledCount, enrolledX, enrolledY, enrolledDirection, &similarity, nullptr,
                      kCodeWindowSize, kCodeWindowSize);
  if (aligned != kOk) return aligned;

  // Truncation can decide: 499.9 becomes 499 and misses a threshold of 500.
  const std::int32_t mapped = static_cast<std::int32_t>(MapSimilarity(similarity));
  *score = mapped;
  return DecideMatch(matchLevel, threshold, mapped, primaryBlock, enrolledBlock, score);
}

}  // namespace ridgekit
