#include "enroll/grading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ridgekit {
namespace {

TEST(SimilarityLevel, FloorsBelongToTheLevelTheyOpen) {
  const struct {
    double similarity;
    int level;
  } cases[] = {
      {0, 0},    {299.99, 0},  {300, 1},  {599.99, 1},  {600, 2},  {1199.99, 2},
      {1200, 3}, {2499.99, 3}, {2500, 4}, {4999.99, 4}, {5000, 5}, {1e9, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(SimilarityLevel(c.similarity), c.level) << c.similarity;
}

// A similarity inside each level.
constexpr double kSimilarityAtLevel[kLevelCount] = {100, 400, 800, 1500, 3000, 6000};

TEST(GradeFromHistogram, ThreeSimilaritiesOfAConsolidationGradeAsTheLastCallSays) {
  const struct {
    std::vector<int> levels;
    std::int16_t letter;
  } cases[] = {
      {{5, 5, 5}, 'A'}, {{5, 5, 1}, 'A'}, {{4, 4, 4}, 'B'}, {{4, 4, 5}, 'B'},
      {{5, 4, 3}, 'C'}, {{2, 2, 0}, 'D'}, {{5, 1, 1}, 'E'}, {{1, 1, 1}, 'E'},
      {{3, 0, 0}, -32}, {{0, 0, 5}, -32}, {{0, 2, 3}, -32},
  };
  for (const auto& c : cases) {
    std::uint8_t levelCounts[kLevelCount] = {};
    int grade = -1;
    for (int level : c.levels) grade = GradeFromHistogram(levelCounts, kSimilarityAtLevel[level]);
    EXPECT_EQ(GradeLetterOf(grade), c.letter)
        << c.levels[0] << ", " << c.levels[1] << ", " << c.levels[2];
  }
}

TEST(GradeFromHistogram, CountsTheSimilarityAndGradesByMajorityAtThePeak) {
  // Peak at level 4 (three), levels 4 and 5 hold 4 of 7 above level 0: "B".
  std::uint8_t counts[kLevelCount] = {0, 1, 1, 1, 3, 0};
  EXPECT_EQ(GradeFromHistogram(counts, 5000), 4);
  EXPECT_EQ(counts[5], 1);
  // Peak at level 4, levels 4 and 5 hold 3 of 6: no majority, one lower.
  std::uint8_t even[kLevelCount] = {0, 1, 1, 1, 3, 0};
  EXPECT_EQ(GradeFromHistogram(even, 100), 3);
  EXPECT_EQ(even[0], 1);
  // Peak at level 5 against many weaker ones: 5 only by majority.
  std::uint8_t strong[kLevelCount] = {0, 0, 2, 0, 0, 2};
  EXPECT_EQ(GradeFromHistogram(strong, 5000), 5);
  // Three at level 2 and three at level 5: the lower level is the peak.
  std::uint8_t tie[kLevelCount] = {0, 0, 3, 0, 0, 2};
  EXPECT_EQ(GradeFromHistogram(tie, 5000), 2);
}

TEST(GradeFromHistogram, ACounterWrapsAt256) {
  std::uint8_t counts[kLevelCount] = {0, 0, 0, 0, 0, 255};
  GradeFromHistogram(counts, 5000);
  EXPECT_EQ(counts[5], 0);
}

TEST(GradeLetterOf, GradesFiveToOneAreAToE) {
  EXPECT_EQ(GradeLetterOf(5), 65);
  EXPECT_EQ(GradeLetterOf(4), 66);
  EXPECT_EQ(GradeLetterOf(1), 69);
  EXPECT_EQ(GradeLetterOf(0), -32);
}

TEST(CompareGrades, NoGradeIsBelowEveryLetter) {
  const struct {
    std::int16_t oldGrade;
    std::int16_t newGrade;
    int expected;
  } cases[] = {
      {'B', 'D', 1}, {'B', 'A', -1}, {'C', 'C', 0}, {-32, 'E', -1}, {'A', -32, 1}, {-32, -32, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareGrades(c.oldGrade, c.newGrade), c.expected) << c.oldGrade << " " << c.newGrade;
  }
}

}  // namespace
}  // namespace ridgekit
