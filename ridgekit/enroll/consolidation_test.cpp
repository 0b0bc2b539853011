#include "enroll/consolidation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "enroll/enrollment_session.h"
#include "enroll/sample_codes_for_test.h"
#include "extract/feature_code.h"
#include "testing/minutia_sets.h"

namespace ridgekit {
namespace {

TEST(SamplesAgree, ASimilarityOf300BetweenTwoSamplesIsEnough) {
  const struct {
    const char* what;
    double a01, a12, a20;
    bool agree;
  } cases[] = {
      {"exactly 300 once", 0, 300, 0, true},
      {"299.99 everywhere", 299.99, 299.99, 299.99, false},
      {"nothing aligned", 0, 0, 0, false},
      {"far above", 12000, 0, 0, true},
  };
  for (const auto& c : cases) {
    // The diagonal never counts, however large.
    SimilarityMatrix similarity = {
        {9999, 299.99, 299.99}, {299.99, 9999, 299.99}, {299.99, 299.99, 9999}};
    similarity[0][1] = c.a01;
    similarity[1][2] = c.a12;
    similarity[2][0] = c.a20;
    EXPECT_EQ(SamplesAgree(similarity), c.agree) << c.what;
  }
}

TEST(RankSamples, GreaterTotalsRankHigherAndTiesGoToTheLowerSlot) {
  const struct {
    const char* what;
    double total[3];
    int best, second, worst;
  } cases[] = {
      {"all equal", {700, 700, 700}, 0, 1, 2},
      {"all different", {10, 30, 20}, 1, 2, 0},
      {"two share the top", {30, 30, 10}, 0, 1, 2},
      {"two share the top, later slots", {10, 30, 30}, 1, 2, 0},
      {"two share the top around the weakest", {30, 10, 30}, 0, 2, 1},
      {"two share the bottom", {5, 5, 9}, 2, 0, 1},
      // Sample 0 aligned with neither other; those two agree at 500.
      {"an unaligned sample is worst", {0, 500, 500}, 1, 2, 0},
  };
  for (const auto& c : cases) {
    const SamplePlaces places = RankSamples(c.total);
    EXPECT_EQ(places.best, c.best) << c.what;
    EXPECT_EQ(places.second, c.second) << c.what;
    EXPECT_EQ(places.worst, c.worst) << c.what;
  }
}

void SetPairs(PairList& list, const std::vector<std::pair<int, int>>& firstSecond) {
  list.count = static_cast<std::int16_t>(firstSecond.size());
  for (std::size_t t = 0; t < firstSecond.size(); ++t) {
    list.first[t] = static_cast<std::int16_t>(firstSecond[t].first);
    list.second[t] = static_cast<std::int16_t>(firstSecond[t].second);
  }
}

TEST(FindTriples, KeepsTheMinutiaeThatAllThreePairListsChainTogether) {
  auto record = std::make_unique<EnrollmentRecord>();
  const SamplePlaces places{1, 0, 2};
  // (first, second) = (minutia of second, minutia of best).
  SetPairs(PairListOf(*record, 1, 0), {{0, 5}, {1, 6}, {2, 7}, {3, 8}, {4, 9}});
  // (minutia of worst, minutia of best); best 7 appears twice, the first counts.
  SetPairs(PairListOf(*record, 1, 2), {{10, 5}, {11, 6}, {12, 7}, {13, 7}, {14, 9}});
  // (minutia of worst, minutia of second).
  SetPairs(PairListOf(*record, 0, 2), {{10, 0}, {11, 9}, {13, 2}, {12, 2}, {14, 4}});
  // Lists that play no part here.
  SetPairs(PairListOf(*record, 0, 1), {{1, 1}});
  SetPairs(PairListOf(*record, 2, 1), {{1, 1}});

  TripleLists triples;
  FindTriples(*record, places, &triples);
  // best 6: worst 11 pairs with second 9, not 1; best 8: no worst partner.
  ASSERT_EQ(triples.count, 3);
  const std::int16_t best[] = {5, 7, 9}, second[] = {0, 2, 4}, worst[] = {10, 12, 14};
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(triples.best[t], best[t]) << t;
    EXPECT_EQ(triples.second[t], second[t]) << t;
    EXPECT_EQ(triples.worst[t], worst[t]) << t;
  }
}

TEST(FindTriples, EmptyPairListsGiveNoTriples) {
  auto record = std::make_unique<EnrollmentRecord>();
  SetPairs(PairListOf(*record, 0, 1), {{0, 0}, {1, 1}});
  TripleLists triples;
  FindTriples(*record, {0, 1, 2}, &triples);
  EXPECT_EQ(triples.count, 0);
}

std::vector<testing::TestMinutia> MinutiaeOf(const testing::MinutiaSet& set) {
  std::vector<testing::TestMinutia> minutiae;
  for (int k = 0; k < set.count(); ++k) minutiae.push_back({set.x[k], set.y[k], set.direction[k]});
  return minutiae;
}

// Three placements of one finger: the template comes out in the frame of the
// best sample, each of its points on one of that sample's minutiae.
TEST(ConsolidateSamples, BringsThreePlacementsIntoTheFrameOfTheBest) {
  const testing::MinutiaSet finger = testing::RandomMinutiaSet(26, 11);
  std::vector<int> source;
  const testing::MinutiaSet placements[] = {
      testing::MovedCopy(finger, 6, 7, -5, &source),
      finger,
      testing::MovedCopy(finger, -5, -6, 4, &source),
  };
  auto record = std::make_unique<EnrollmentRecord>();
  OpenEnrollment(*record, 0);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    ASSERT_EQ(
        StoreSample(*record, testing::PrimaryCodeOf(MinutiaeOf(placements[slot])).data(), slot), 0);
  }
  ASSERT_EQ(ConsolidateSamples(*record), 0);
  EXPECT_GE(record->result, 65);
  EXPECT_LE(record->result, 69);

  testing::CodeBlock code;
  std::memcpy(code.data(), record->enrolledCode, kCodeSize);
  const testing::CodeBlock plain = testing::PlainCodeOf(code, EnrolledCodeKey);
  // The unmoved placement agrees best with both others; the moved copies are
  // farther apart from each other. Nearly every minutia is confirmed by a
  // second placement, and only with the fitted transforms do the turned
  // copies land within reach of the points of best.
  ASSERT_GE(plain[0], 20);
  EXPECT_EQ(record->slotFree[1], 0);
  EXPECT_EQ(record->slotFree[0] + record->slotFree[2], 1);
  for (int k = 0; k < plain[0]; ++k) {
    bool onBest = false;
    for (int i = 0; i < finger.count(); ++i) {
      onBest = onBest || (std::abs(finger.x[i] - plain[1 + 3 * k]) <= 2 &&
                          std::abs(finger.y[i] - plain[2 + 3 * k]) <= 2);
    }
    EXPECT_TRUE(onBest) << "point " << k;
  }
}

}  // namespace
}  // namespace ridgekit
