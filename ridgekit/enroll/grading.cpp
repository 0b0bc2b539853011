#include "enroll/grading.h"

namespace ridgekit {

namespace {

// The lowest similarity of levels 1 to 5.
constexpr double kLevelFloors[kLevelCount - 1] = {300, 600, 1200, 2500, 5000};

constexpr int kGradeLetterBase = 70;

// How the histogram is graded from its peak level: the grade when the
// similarities at the peak level or above are a strict majority of those at
// levels 1 to 5, the grade one lower otherwise. Peaks at 1 and 2 are the grade
// themselves.
int GradeFromPeak(const std::uint8_t levelCounts[kLevelCount], int total, int peakLevel) {
  if (peakLevel <= 2) return peakLevel;
  int atOrAbove = 0;
  for (int level = peakLevel; level < kLevelCount; ++level) atOrAbove += levelCounts[level];
  return total - atOrAbove < atOrAbove ? peakLevel : peakLevel - 1;
}

}  // namespace

int SimilarityLevel(double similarity) {
  int level = 0;
  while (level < kLevelCount - 1 && similarity >= kLevelFloors[level]) ++level;
  return level;
}

int GradeFromHistogram(std::uint8_t levelCounts[kLevelCount], double similarity) {
  std::uint8_t& bin = levelCounts[SimilarityLevel(similarity)];
  bin = static_cast<std::uint8_t>(bin + 1);

  int total = 0;
  int peak = 0;
  int peakLevel = 1;
  for (int level = 1; level < kLevelCount; ++level) {
    total += levelCounts[level];
    if (levelCounts[level] > peak) {
      peak = levelCounts[level];
      peakLevel = level;
    }
  }
  // Too few similarities above level 0 to say anything yet.
  if (levelCounts[0] + 3 > total && levelCounts[0] >= peak && peak < 3) return 0;
  return GradeFromPeak(levelCounts, total, peakLevel);
}

std::int16_t GradeLetterOf(int grade) {
  return grade == 0 ? kNeedMoreSamples : static_cast<std::int16_t>(kGradeLetterBase - grade);
}

int CompareGrades(std::int16_t oldGrade, std::int16_t newGrade) {
  if (oldGrade == newGrade) return 0;
  if (newGrade == kNeedMoreSamples) return 1;
  if (oldGrade == kNeedMoreSamples) return -1;
  return newGrade < oldGrade ? -1 : 1;
}

}  // namespace ridgekit
