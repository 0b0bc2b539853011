#include "eval/verification_metrics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ridgekit::tool {
namespace {

// Score sets small enough to work out by hand; the expected figures follow
// the competition definitions step by step (see the comments).
struct SummaryCase {
  const char* name;
  ScoreSets scores;
  double eer, low, high;
  int t1, t2;
  double fmr100, zeroFmr, zeroFnmr;
};

const SummaryCase kSummaryCases[] = {
    // Apart: t = 10 has FMR 0 and FNMR 0.
    {"separated", {{10, 20}, {1, 2}}, 0, 0, 0, 10, 10, 0, 0, 0},
    // One score each, equal: t = 5 accepts both (FMR 1, FNMR 0), t = 6
    // rejects both; the sums tie, so [FNMR(t1), FMR(t1)] = [0, 1].
    {"equal", {{5}, {5}}, 0.5, 0, 1, 5, 6, 1, 1, 1},
    // Rates cross exactly at t = 5 (0.25 each); FMR reaches 0 at t = 7 with
    // FNMR 0.5, FNMR is 0 up to t = 3 where FMR is 0.5.
    {"crossing", {{3, 5, 7, 9}, {1, 2, 4, 6}}, 0.25, 0.25, 0.25, 5, 5, 0.5, 0.5, 0.5},
    // t1 = 3 (FNMR 1/2 <= FMR 2/3), t2 = 4 (FNMR 1/2 >= FMR 0); the sums are
    // 7/6 and 1/2, so the interval is [FMR(t2), FNMR(t2)] = [0, 1/2].
    {"second interval", {{2, 4}, {1, 3, 3}}, 0.25, 0, 0.5, 3, 4, 0.5, 0.5, 2.0 / 3},
    // t1 = 2 (FNMR 0, FMR 2/3), t2 = 3 (FNMR 1/2, FMR 1/3); the sums are 2/3
    // and 5/6, so the interval is [FNMR(t1), FMR(t1)] = [0, 2/3].
    {"first interval", {{2, 2, 3, 3}, {1, 2, 3}}, 1.0 / 3, 0, 2.0 / 3, 2, 3, 1, 1, 2.0 / 3},
};

TEST(Summarise, FollowsTheCompetitionDefinitions) {
  for (const SummaryCase& c : kSummaryCases) {
    SCOPED_TRACE(c.name);
    const VerificationSummary s = Summarise(c.scores);
    EXPECT_DOUBLE_EQ(s.eer.eer, c.eer);
    EXPECT_DOUBLE_EQ(s.eer.low, c.low);
    EXPECT_DOUBLE_EQ(s.eer.high, c.high);
    EXPECT_EQ(s.eer.t1, c.t1);
    EXPECT_EQ(s.eer.t2, c.t2);
    EXPECT_DOUBLE_EQ(s.fmr100, c.fmr100);
    EXPECT_DOUBLE_EQ(s.zeroFmr, c.zeroFmr);
    EXPECT_DOUBLE_EQ(s.zeroFnmr, c.zeroFnmr);
  }
}

TEST(RatesAt, CountsScoresAtTheThresholdAsAccepted) {
  const ScoreSets scores{{3, 5, 7, 9}, {1, 2, 4, 6}};
  struct Case {
    int threshold;
    std::size_t falseMatches, falseNonMatches;
  };
  const Case cases[] = {{0, 4, 0}, {4, 2, 1}, {5, 1, 1}, {6, 1, 2}, {10, 0, 4}};
  for (const Case& c : cases) {
    const OperatingPoint p = RatesAt(scores, c.threshold);
    EXPECT_EQ(p.falseMatches, c.falseMatches) << c.threshold;
    EXPECT_EQ(p.falseNonMatches, c.falseNonMatches) << c.threshold;
    EXPECT_DOUBLE_EQ(p.fmr, c.falseMatches / 4.0);
    EXPECT_DOUBLE_EQ(p.fnmr, c.falseNonMatches / 4.0);
  }
  const OperatingPoint none = RatesAt({{}, {1}}, 1);
  EXPECT_TRUE(std::isnan(none.fnmr));
  EXPECT_DOUBLE_EQ(none.fmr, 1);
}

TEST(DetCurve, HasAPointAtEveryScoreAndOneAboveTheHighest) {
  const std::vector<OperatingPoint> curve = DetCurve({{7, 3, 3}, {1, 7}});
  const int thresholds[] = {1, 3, 7, 8};
  ASSERT_EQ(curve.size(), std::size(thresholds));
  for (std::size_t i = 0; i < curve.size(); ++i) {
    EXPECT_EQ(curve[i].threshold, thresholds[i]);
    const OperatingPoint direct = RatesAt({{7, 3, 3}, {1, 7}}, thresholds[i]);
    EXPECT_EQ(curve[i].falseMatches, direct.falseMatches);
    EXPECT_EQ(curve[i].falseNonMatches, direct.falseNonMatches);
  }
  EXPECT_DOUBLE_EQ(curve.front().fmr, 1);
  EXPECT_DOUBLE_EQ(curve.front().fnmr, 0);
  EXPECT_DOUBLE_EQ(curve.back().fmr, 0);
  EXPECT_DOUBLE_EQ(curve.back().fnmr, 1);
  EXPECT_TRUE(DetCurve({{}, {1}}).empty());
  EXPECT_TRUE(DetCurve({{1}, {}}).empty());
}

// FMR100 admits exactly 1 false match in 100 impostor comparisons; FMR1000
// admits none of 100, so it equals ZeroFMR.
TEST(Summarise, ComparesTheFmrBoundsExactly) {
  ScoreSets scores{{10, 60}, std::vector<int>(99, 0)};
  scores.impostor.push_back(50);
  const VerificationSummary s = Summarise(scores);
  EXPECT_DOUBLE_EQ(s.fmr100, 0);     // t = 1: one false match, no false non-match
  EXPECT_DOUBLE_EQ(s.fmr1000, 0.5);  // t = 51: 10 is rejected
  EXPECT_DOUBLE_EQ(s.zeroFmr, 0.5);

  scores.impostor.push_back(50);  // two false matches at t = 1 are 2 in 101 > 1%
  EXPECT_DOUBLE_EQ(Summarise(scores).fmr100, 0.5);
}

TEST(Summarise, IsUndefinedWithoutBothKindsOfComparison) {
  for (const ScoreSets& scores : {ScoreSets{{}, {1, 2}}, ScoreSets{{1, 2}, {}}}) {
    const VerificationSummary s = Summarise(scores);
    EXPECT_TRUE(std::isnan(s.eer.eer));
    EXPECT_TRUE(std::isnan(s.fmr100));
    EXPECT_TRUE(std::isnan(s.zeroFmr));
    EXPECT_TRUE(std::isnan(s.zeroFnmr));
  }
}

}  // namespace
}  // namespace ridgekit::tool
