/*
 * Turns the library's scores and thresholds into the integer scales the commands compare and
 * print. Both level tables are filled by calls into the library before main runs, so another
 * source file's static initialisers must not count on them. Template scores pass through
 * TemplateTenths on both sides, the score and the threshold, which keeps comparisons in whole
 * tenths.
 */
#include "library/score_scale.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "extract/feature_code.h"
#include "match/code_match.h"
#include "ridgekit.h"

namespace ridgekit::tool {

namespace {

// Levels 1 to 8 do not look at the enrolled code.
std::array<MatchLevel, 8> PlainLevels() {
  const std::uint8_t enrolledPlain[kCodeSize] = {};
  std::array<MatchLevel, 8> levels{};
  for (int l = 1; l <= 8; ++l)
    levels[static_cast<std::size_t>(l - 1)] = {
        l, MatchThreshold(static_cast<std::int16_t>(l), enrolledPlain)};
  return levels;
}

std::array<MatchLevel, 8> TemplateLevels() {
  std::array<MatchLevel, 8> levels{};
  for (int l = 1; l <= 8; ++l)
    levels[static_cast<std::size_t>(l - 1)] = {l, TemplateTenths(TemplateLevelThreshold(l))};
  return levels;
}

}  // namespace

const std::array<MatchLevel, 8> kMatchLevels = PlainLevels();
const std::array<MatchLevel, 8> kTemplateLevels = TemplateLevels();

// Undoes the transformation of a match: a reported 1620 gives 162 - 100 = 62.
int RawScore(int result, int reportedScore) {
  if (result == 0) return reportedScore / 10 - 100;
  if (result == -1) return reportedScore;
  return 0;
}

bool AcceptedAtLevel(int rawScore, const MatchLevel& level) { return rawScore >= level.threshold; }

int LevelThreshold(int level, const std::uint8_t enrolled[256]) {
  std::uint8_t plain[kCodeSize];
  // The key is applied to a local copy, so the caller's enrolled code keeps its encoded form.
  std::memcpy(plain, enrolled, kCodeSize);
  if (DecodeFeatureCode(plain, EnrolledCodeKey, kCodeWindowSize, kCodeWindowSize) != 0) return -1;
  const int threshold =
      MatchThreshold(static_cast<std::int16_t>(static_cast<std::uint16_t>(level)), plain);
  return threshold < 0 ? -1 : threshold;
}

// Cuts downwards: 49.97 becomes 499.7 and then 499, which stays below a threshold of 500.
int TemplateTenths(float score) {
  // In double: a whole score (every level's threshold) stays whole.
  return static_cast<int>(std::floor(static_cast<double>(score) * 10));
}

std::string TenthsText(int tenths) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d", tenths / 10, tenths % 10);
  return text;
}

double TenthsValue(int tenths) { return tenths / 10.0; }

float TemplateLevelThreshold(int level) {
  float threshold = 0;
  return FP_TemplateLevelThreshold(level, &threshold) == FP_OK ? threshold : -1;
}

}  // namespace ridgekit::tool
