#include "match/rigid_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ridgekit {
namespace {

ChosenPair Pair(int xA, int yA, int xB, int yB, double weight = 1.0) {
  return {static_cast<std::int16_t>(xA), static_cast<std::int16_t>(yA), 0,
          static_cast<std::int16_t>(xB), static_cast<std::int16_t>(yB), 0, weight};
}

TEST(FitRigidMotion, IdenticalPointsGiveTheIdentity) {
  const std::vector<ChosenPair> pairs = {Pair(10, 20, 10, 20), Pair(150, 30, 150, 30),
                                         Pair(90, 200, 90, 200)};
  const RigidMotion motion = FitRigidMotion(pairs.data(), 3);
  EXPECT_EQ(motion.cosine, 1.0);
  EXPECT_EQ(motion.sine, 0.0);
  EXPECT_EQ(motion.tx, 0.0);
  EXPECT_EQ(motion.ty, 0.0);
  for (const ChosenPair& p : pairs) EXPECT_EQ(PairResidual(motion, p), 0.0);
}

TEST(FitRigidMotion, RecoversATurnAndShift) {
  const double turn = 0.3;
  std::vector<ChosenPair> pairs;
  for (int k = 0; k < 6; ++k) {
    const int x = 30 + 29 * k, y = 200 - 31 * k + (k % 2) * 40;
    pairs.push_back(Pair(x, y, static_cast<int>(std::lround(std::cos(turn) * x - std::sin(turn) * y + 40)),
                         static_cast<int>(std::lround(std::sin(turn) * x + std::cos(turn) * y - 25))));
  }
  const RigidMotion motion = FitRigidMotion(pairs.data(), 6);
  EXPECT_NEAR(std::atan2(motion.sine, motion.cosine), turn, 0.01);
  EXPECT_NEAR(motion.tx, 40, 1.5);
  EXPECT_NEAR(motion.ty, -25, 1.5);
  for (const ChosenPair& p : pairs) EXPECT_LT(PairResidual(motion, p), 1.0);
}

// An exact quarter turn cancels the cosine sum, and the fit takes its right
// angle from the alignment's own half turn.
TEST(FitRigidMotion, AQuarterTurnIsTheRightAngleOfTheAlignment) {
  std::vector<ChosenPair> pairs;
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{20, 30}, {120, 40}, {70, 160}, {180, 190}})
    pairs.push_back(Pair(x, y, 210 - y, x + 5));
  const RigidMotion motion = FitRigidMotion(pairs.data(), 4);
  EXPECT_EQ(motion.cosine, std::cos(kAlignPi / 2));
  EXPECT_EQ(motion.sine, std::sin(kAlignPi / 2));
  for (const ChosenPair& p : pairs) EXPECT_LT(PairResidual(motion, p), 1e-6);
}

// The square's corners pushed outward by (6, 6) keep a residual of 72 under
// the identity fit: inside the first tolerance (125), outside the second (64).
std::vector<ChosenPair> SpreadCorners() {
  return {Pair(60, 60, 54, 54, 2.0), Pair(160, 60, 166, 54, 2.0), Pair(60, 160, 54, 166, 2.0),
          Pair(160, 160, 166, 166, 2.0)};
}

TEST(RefinePairs, KeepsPairsThatFollowTheMotionAndAveragesThem) {
  std::vector<ChosenPair> pairs;
  for (int k = 0; k < 7; ++k) pairs.push_back(Pair(30 + 25 * k, 40 + 20 * (k % 3), 35 + 25 * k, 37 + 20 * (k % 3), k + 1.0));
  pairs.push_back(Pair(100, 100, 130, 100, 50.0));  // far off the motion
  pairs.push_back(Pair(120, 180, 125, 181, 9.0));   // four pixels off: within 125, then 64
  RefinedPairs refined;
  RefinePairs(pairs.data(), static_cast<int>(pairs.size()), &refined);
  ASSERT_EQ(refined.count, 8);
  for (int t = 0; t < 7; ++t) EXPECT_EQ(refined.pair[t].weight, t + 1.0);
  EXPECT_EQ(refined.pair[7].xA, 120);
  EXPECT_EQ(refined.pair[7].xB, 125);
  EXPECT_DOUBLE_EQ(refined.meanWeight, (28.0 + 9.0) / 8);
  // A shift alone would leave 7 x 0.5^2 + 3.5^2 = 14 over 8 pairs; the fitted
  // turn can only do better.
  EXPECT_GT(refined.meanResidual, 0.0);
  EXPECT_LE(refined.meanResidual, 14.0 / 8);
}

TEST(RefinePairs, TheSecondToleranceMayLeaveOneToThreePairs) {
  // Pairs centred on the square that follow the identity exactly, so that the
  // second fit is still the identity.
  const std::vector<std::vector<ChosenPair>> centres = {
      {Pair(110, 110, 110, 110, 3.0)},
      {Pair(100, 120, 100, 120, 5.0), Pair(120, 100, 120, 100, 7.0)},
      {Pair(110, 110, 110, 110, 3.0), Pair(100, 120, 100, 120, 5.0), Pair(120, 100, 120, 100, 7.0)},
  };
  for (const std::vector<ChosenPair>& centre : centres) {
    std::vector<ChosenPair> list = SpreadCorners();
    list.insert(list.end(), centre.begin(), centre.end());
    RefinedPairs refined;
    RefinePairs(list.data(), static_cast<int>(list.size()), &refined);
    const int kept = static_cast<int>(centre.size());
    ASSERT_EQ(refined.count, kept);
    double weights = 0;
    for (int t = 0; t < kept; ++t) {
      EXPECT_EQ(refined.pair[t].xA, centre[t].xA);
      weights += centre[t].weight;
    }
    EXPECT_DOUBLE_EQ(refined.meanWeight, weights / kept);
    EXPECT_NEAR(refined.meanResidual, 0.0, 1e-9);
  }
  const std::vector<ChosenPair> corners = SpreadCorners();
  RefinedPairs refined;
  RefinePairs(corners.data(), 4, &refined);
  EXPECT_EQ(refined.count, 0);
}

TEST(RefinePairs, FewerThanFourWithinTheFirstToleranceLeaveNothing) {
  // The corners of a square sent to the wrong corners: no rigid motion fits.
  const std::vector<ChosenPair> pairs = {Pair(60, 60, 160, 160), Pair(160, 60, 60, 60),
                                         Pair(60, 160, 160, 60), Pair(160, 160, 60, 160),
                                         Pair(100, 100, 100, 100)};
  const RigidMotion first = FitRigidMotion(pairs.data(), 4);
  int within = 0;
  for (const ChosenPair& p : pairs) within += PairResidual(first, p) < 125;
  ASSERT_LT(within, 4);
  RefinedPairs refined;
  RefinePairs(pairs.data(), 5, &refined);
  EXPECT_EQ(refined.count, 0);
  EXPECT_EQ(refined.meanWeight, 0.0);
}

}  // namespace
}  // namespace ridgekit
