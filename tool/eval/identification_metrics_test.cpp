#include "eval/identification_metrics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ridgekit::tool {
namespace {

struct ReturnedCase {
  const char* name;
  Search search;
  int threshold, skip, first, best;
};

TEST(ReturnedEntry, FirstStopsAtTheFirstAcceptedEntryAndBestTakesTheHighest) {
  const ReturnedCase cases[] = {
      {"none accepted", {0, {10, 20, 30}}, 31, -1, -1, -1},
      {"first is not the highest", {2, {10, 250, 300}}, 250, -1, 1, 2},
      {"a tie for the highest goes to the earlier", {2, {300, 10, 300}}, 250, -1, 0, 0},
      {"the threshold itself is accepted", {0, {250}}, 250, -1, 0, 0},
      {"a skipped entry is not in the gallery", {0, {900, 260, 280}}, 250, 0, 1, 2},
      {"empty gallery", {-1, {}}, 0, -1, -1, -1},
  };
  for (const ReturnedCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReturnedEntry(c.search, c.threshold, SearchMode::First, c.skip), c.first);
    EXPECT_EQ(ReturnedEntry(c.search, c.threshold, SearchMode::Best, c.skip), c.best);
  }
}

TEST(MateRank, CountsEveryOtherEntryScoringAtLeastAsHigh) {
  EXPECT_EQ(MateRank({1, {5, 90, 7}}), 1);
  EXPECT_EQ(MateRank({1, {95, 90, 7}}), 2);
  EXPECT_EQ(MateRank({1, {90, 90, 90}}), 3);  // ties count against
  EXPECT_EQ(MateRank({2, {0, 0, 0}}), 3);     // a failed search ranks last
  EXPECT_EQ(MateRank({-1, {50}}), 0);
  EXPECT_EQ(MateRank({3, {50}}), 0);
}

TEST(CumulativeMatchCurve, RisesToTheShareOfSearchesWithAnEnrolledMate) {
  const std::vector<Search> searches = {
      {0, {100, 1, 2}},   // rank 1
      {1, {100, 50, 2}},  // rank 2
      {2, {100, 50, 2}},  // rank 3
      {-1, {9, 9, 9}},    // finger not enrolled: never found
  };
  const std::vector<double> cmc = CumulativeMatchCurve(searches, 4);
  ASSERT_EQ(cmc.size(), 4u);
  EXPECT_DOUBLE_EQ(cmc[0], 0.25);
  EXPECT_DOUBLE_EQ(cmc[1], 0.5);
  EXPECT_DOUBLE_EQ(cmc[2], 0.75);
  EXPECT_DOUBLE_EQ(cmc[3], 0.75);
  EXPECT_TRUE(std::isnan(CumulativeMatchCurve({}, 3)[0]));
}

TEST(OpenSetRatesAt, FirstMissesWhereAnEarlierEntryIsAcceptedAndBestDoesNot) {
  const std::vector<Search> searches = {
      {2, {260, 0, 900}},  // first returns 0 (a miss), best the mate
      {0, {300, 0, 0}},    // both find it; without it nothing is returned
      {1, {0, 100, 0}},    // the mate is below the threshold: both miss
      {-1, {0, 400, 0}},   // no mate: both miss, and it is a false positive
  };
  const OpenSetRates rates = OpenSetRatesAt(searches, 250);
  EXPECT_EQ(rates.mated, 4u);
  EXPECT_EQ(rates.nonMated, 4u);
  EXPECT_EQ(rates.missedFirst, 3u);
  EXPECT_EQ(rates.missedBest, 2u);
  // Without their mates: search 0 still returns entry 0, search 3 entry 1.
  EXPECT_EQ(rates.falsePositives, 2u);
  EXPECT_DOUBLE_EQ(rates.fnirFirst, 0.75);
  EXPECT_DOUBLE_EQ(rates.fnirBest, 0.5);
  EXPECT_DOUBLE_EQ(rates.fpir, 0.5);
  EXPECT_TRUE(std::isnan(OpenSetRatesAt({}, 250).fpir));
}

}  // namespace
}  // namespace ridgekit::tool
