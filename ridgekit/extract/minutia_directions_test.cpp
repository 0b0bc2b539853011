/*
 * Tests the step table and the direction arithmetic on literal values, then each list step on
 * small hand-made lists. AssignDirections gets ridges drawn on a canvas, which it may also change;
 * the other steps need the list alone. Since a list of fewer than four entries is refused before
 * and after each step, many cases carry four extra entries that are expected to survive. The local
 * helpers fix the step count, the limit and the window size, so the expected numbers below depend
 * on them.
 */
#include "extract/minutia_directions.h"

#include <gtest/gtest.h>

#include <vector>

#include "extract/skeleton_canvas.h"

namespace ridgekit {
namespace {

using testing::Canvas;
using testing::kSide;
using testing::ListFixture;

TEST(DirectionSteps, CutTheCornerOfAStaircaseAndStepOnSingleNeighbours) {
  struct Row {
    int code;
    int step;
    int clear;
  };
  const Row rows[] = {
      {1, kN, -1},    {2, kNE, -1},  {3, kNE, kN},   {4, kE, -1},   {6, kNE, kE},
      {8, kSE, -1},   {12, kSE, kE}, {16, kS, -1},   {24, kSE, kS}, {32, kSW, -1},
      {41, kN, -1},   {48, kSW, kS}, {64, kW, -1},   {74, kW, -1},  {96, kSW, kW},
      {128, kNW, -1}, {129, kNW, kN}, {146, kS, -1}, {164, kE, -1}, {192, kNW, kW},
  };
  int stepping = 0;
  for (int code = 0; code < 256; ++code) stepping += DirectionSteps.entries[code].step >= 0;
  // Eight single neighbours, eight diagonals with an adjacent four-neighbour and four straight
  // codes make twenty, as many as there are rows, so every code not listed stops the walk.
  EXPECT_EQ(stepping, 20);
  for (const Row& r : rows) {
    EXPECT_EQ(DirectionSteps.entries[r.code].step, r.step) << r.code;
    EXPECT_EQ(DirectionSteps.entries[r.code].clear, r.clear) << r.code;
    // A cleared pixel is a four-neighbour next to the diagonal stepped onto.
    if (r.clear >= 0) {
      EXPECT_EQ(r.clear % 2, 1);
      EXPECT_EQ(r.step % 2, 0);
      EXPECT_EQ(r.code, kTraceBit[r.step] | kTraceBit[r.clear]);
    }
  }
}

TEST(DirectionVote, SixteenLevelsClockwiseFromRight) {
  struct Case {
    int dx, dy, vote;
  };
  // The cases sit on the sector bounds: (9, 4) has slope 4 and enters the second sector, while (9,
  // 3) has slope 3 and stays in the first. (9, 9) has slope 10 and is the first value of the
  // third.
  const Case cases[] = {{9, 0, 0},  {9, 9, 2},  {0, 9, 4},  {-9, 9, 5},  {-9, 0, 8},
                        {-9, -9, 10}, {0, -9, 11}, {9, -9, 13}, {9, 4, 1},  {3, 9, 3},
                        {9, -4, 14}, {-9, 3, 7},  {-9, 4, 6},  {9, 3, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(DirectionVote({100, 100}, {100 + c.dx, 100 + c.dy}), c.vote) << c.dx << "," << c.dy;
  }
}

TEST(BifurcationDirection, LiesBetweenTheTwoClosestVotes) {
  // Half of a gap of 1 is cut to 0, so the result stays on the first vote.
  EXPECT_EQ(BifurcationDirection(0, 1, 8), 0);
  // The closest pair lies across the wrap: 14 + 4 is 2 on the circle, and 14 + 2 gives 0.
  EXPECT_EQ(BifurcationDirection(14, 2, 8), 0);
  // Both 8 and 4 and 4 and 0 are 4 apart; the pair tested first wins, otherwise the answer would
  // be 2.
  EXPECT_EQ(BifurcationDirection(8, 4, 0), 6);
  EXPECT_EQ(BifurcationDirection(3, 9, 7), 8);   // pair (1, 2) = (9, 7): 9 - 1
  EXPECT_EQ(BifurcationDirection(12, 5, 10), 11);  // pair (2, 0) = (10, 12): 10 + 1
}

// Four endings, one in each quarter of the window, whose ridges all run the
// same way.
void FourEndings(Canvas& c, ListFixture& list, int dx, int dy) {
  // The starts are 100 pixels apart and the ridges 30 long, so no walk meets another ridge or
  // entry. Only the near end of each ridge is listed.
  for (Point p : {Point{60, 60}, Point{160, 60}, Point{60, 160}, Point{160, 160}}) {
    c.Run(p, dx, dy, 30);
    list.Add(p.x, p.y);
  }
}

// Eight steps beyond the first branch pixel put the voting point 9 pixels from the minutia, so a
// ridge needs at least 10 pixels, its ending included, to give a vote.
ResultCode Assign(Canvas& c, ListFixture& list) {
  return AssignDirections(8, list.count, list.xs, list.ys, list.directions, c.Data(), kSide, kSide);
}

TEST(AssignDirections, AnEndingPointsAlongItsStraightRidge) {
  struct Case {
    int dx, dy, direction;
  };
  // Down is 4 and up is 11, not 12, because vertical lines take the steepest sector of their half.
  // The other opposite pairs here differ by 8.
  const Case cases[] = {{1, 0, 0}, {-1, 0, 8}, {0, 1, 4}, {0, -1, 11},
                        {1, 1, 2}, {1, -1, 13}, {-1, 1, 5}, {-1, -1, 10}};
  for (const Case& c : cases) {
    Canvas image;
    ListFixture list;
    FourEndings(image, list, c.dx, c.dy);
    ASSERT_EQ(Assign(image, list), 0);
    ASSERT_EQ(list.count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list.directions[i], c.direction) << c.dx << "," << c.dy;
  }
}

TEST(AssignDirections, AStaircaseRidgeIsWalkedAsItsDiagonal) {
  Canvas image;
  ListFixture list;
  for (Point p : {Point{60, 60}, Point{160, 60}, Point{60, 160}, Point{160, 160}}) {
    // The extra pixel gives the ridge an end with a single neighbour, so there is one branch to
    // walk, starting at (60, 60).
    image.Set(p.x - 1, p.y);  // the ending
    for (int k = 0; k < 15; ++k) {
      image.Set(p.x + k, p.y + k);
      image.Set(p.x + k + 1, p.y + k);  // a four-connected staircase
    }
    list.Add(p.x - 1, p.y);
  }
  ASSERT_EQ(Assign(image, list), 0);
  // Eight diagonal steps from (60, 60): 9 across and 8 down from the ending.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list.directions[i], 1);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(image.At(61 + k, 60 + k), 0) << k;  // corners cut
  // The ninth corner survives, because the walk stops at (68, 68) after its eighth step and clears
  // nothing there.
  EXPECT_EQ(image.At(69, 68), 1);
}

TEST(AssignDirections, ABifurcationGetsTwentyPlusTheDirectionBetweenItsClosestBranches) {
  Canvas image;
  ListFixture list;
  // A T: branches left (8), down (4) and right (0); the closest pair is
  // (8, 4), so the direction is 6.
  image.Run({80, 100}, 1, 0, 41);
  image.Run({100, 101}, 0, 1, 20);
  list.Add(100, 100);
  FourEndings(image, list, 0, -1);
  ASSERT_EQ(Assign(image, list), 0);
  ASSERT_EQ(list.count, 5);
  EXPECT_EQ(list.directions[0], 26);
}

TEST(AssignDirections, DropsMinutiaeWithinFivePixelsOfTheEdge) {
  Canvas image;
  ListFixture list;
  // The entries come in pairs, one just outside and one just inside the margin on each side: 4 and
  // 5, 219 and 218. The four survivors are just enough for the output check.
  image.Run({4, 100}, 1, 0, 30);
  list.Add(4, 100);
  image.Run({5, 110}, 1, 0, 30);
  list.Add(5, 110);
  image.Run({100, 219}, 0, -1, 30);
  list.Add(100, 219);
  image.Run({120, 218}, 0, -1, 30);
  list.Add(120, 218);
  image.Run({219, 40}, -1, 0, 30);
  list.Add(219, 40);
  image.Run({218, 50}, -1, 0, 30);
  list.Add(218, 50);
  image.Run({60, 4}, 0, 1, 30);
  list.Add(60, 4);
  image.Run({70, 5}, 0, 1, 30);
  list.Add(70, 5);
  ASSERT_EQ(Assign(image, list), 0);
  ASSERT_EQ(list.count, 4);
  EXPECT_TRUE(list.Holds(5, 110));
  EXPECT_TRUE(list.Holds(120, 218));
  EXPECT_TRUE(list.Holds(218, 50));
  EXPECT_TRUE(list.Holds(70, 5));
}

TEST(AssignDirections, AnEndingWhoseRidgeEndsWithinReachGoesWithTheOtherEnd) {
  Canvas image;
  ListFixture list;
  // The walk starts at x = 101, makes four steps and finds nothing at 105. That is not its first
  // look-up, so it drops its own entry and the one listed where it stopped.
  image.Run({100, 100}, 1, 0, 6);  // both ends listed
  list.Add(100, 100);
  list.Add(105, 100);
  image.Run({100, 120}, 0, 1, 2);  // two pixels: the walk stops at its first look-up
  list.Add(100, 120);
  image.Run({120, 120}, 1, 0, 3);  // n = 2 in the middle of a ridge
  list.Add(121, 120);
  FourEndings(image, list, 1, 0);
  ASSERT_EQ(Assign(image, list), 0);
  ASSERT_EQ(list.count, 5);
  EXPECT_FALSE(list.Holds(100, 100));
  EXPECT_FALSE(list.Holds(105, 100));
  EXPECT_FALSE(list.Holds(121, 120));
  // The two-pixel ridge gave no vote and keeps direction 0; its far pixel is gone.
  EXPECT_TRUE(list.Holds(100, 120));
  // The three entries listed around it are gone, so the two-pixel ridge now comes first.
  EXPECT_EQ(list.directions[0], 0);
  EXPECT_EQ(image.At(100, 121), 0);
}

TEST(AssignDirections, ChecksItsInputAndItsOutput) {
  Canvas image;
  ListFixture list;
  for (int i = 0; i < 3; ++i) list.Add(50 + 10 * i, 50);
  EXPECT_EQ(Assign(image, list), -1231);
  list.Add(223, 50);
  EXPECT_EQ(Assign(image, list), -1232);
  list.xs[3] = 80;
  // Four lone pixels: no branches, every entry dropped.
  EXPECT_EQ(Assign(image, list), -2231);
  // The code reports a list that was already compacted: the caller is left with no entries, not
  // with the four it passed in.
  EXPECT_EQ(list.count, 0);
}

ResultCode Facing(ListFixture& list) {
  return RemoveFacingEndings(list.count, list.xs, list.ys, list.directions, kSide, kSide);
}

void AddFar(ListFixture& list) {
  // Equal directions and a spacing of 40 keep these from pairing with each other, and their row is
  // far from the entries under test. They hold the count at four when a pair is dropped.
  for (int i = 0; i < 4; ++i) list.Add(20 + 40 * i, 200, 0);
}

TEST(RemoveFacingEndings, DropsClosePairsPointingAtEachOther) {
  struct Case {
    int dx, dy, d1, d2;
    bool dropped;
  };
  // Covers a distance of 7 against 8 and turns of 7, 8 and 9 against 10 and 11. The last two cases
  // are close but hold bifurcation bytes; 22 and 30 even differ by 8, and still nothing is
  // dropped.
  const Case cases[] = {{7, 7, 2, 10, true},  {8, 0, 2, 10, false}, {7, 7, 2, 13, false},
                        {0, 7, 2, 9, true},   {-7, 0, 11, 2, true}, {0, 7, 2, 11, true},
                        {0, 7, 2, 12, false}, {3, 3, 2, 26, false}, {3, 3, 22, 30, false}};
  for (const Case& c : cases) {
    ListFixture list;
    list.Add(100, 100, c.d1);
    list.Add(100 + c.dx, 100 + c.dy, c.d2);
    AddFar(list);
    ASSERT_EQ(Facing(list), 0);
    EXPECT_EQ(list.count, c.dropped ? 4 : 6) << c.dx << "," << c.dy << " " << c.d1 << "/" << c.d2;
  }
}

TEST(RemoveFacingEndings, AnEndingDroppedWithOneIsNotPairedAgain) {
  ListFixture list;
  list.Add(100, 100, 2);
  list.Add(103, 103, 10);
  // Two pixels from the second entry and opposite to it, so it would be dropped too if a marked
  // entry could be paired again.
  list.Add(105, 105, 2);
  AddFar(list);
  ASSERT_EQ(Facing(list), 0);
  ASSERT_EQ(list.count, 5);
  EXPECT_TRUE(list.Holds(105, 105));
}

TEST(RemoveFacingEndings, FailsBelowFourBeforeAndAfter) {
  ListFixture list;
  list.Add(100, 100, 2);
  list.Add(103, 103, 10);
  list.Add(150, 150, 0);
  EXPECT_EQ(Facing(list), -1211);
  list.Add(0, 150, 0);
  EXPECT_EQ(Facing(list), -1212);
  list.xs[3] = 170;
  // The input is valid now, but dropping the facing pair leaves two entries, so the output check
  // fails.
  EXPECT_EQ(Facing(list), -2211);
}

ResultCode Central(ListFixture& list) {
  return KeepCentralMinutiae(list.count, list.xs, list.ys, list.directions, 30, kSide, kSide);
}

TEST(KeepCentralMinutiae, DropsTheFarthestAndOfTwoEquallyFarTheEarlier) {
  ListFixture list;
  // The farthest of these is (100, 100), at 144 + 144 = 288 from the centre in squared distance,
  // against 2500 for the two entries added next.
  for (int i = 0; i < 29; ++i) list.Add(100 + i % 10, 100 + i / 10, i % 16);
  list.Add(112 + 50, 112, 3);  // 50 away, the farthest; listed before its twin
  list.Add(112, 112 - 50, 4);
  ASSERT_EQ(list.count, 31);
  ASSERT_EQ(Central(list), 0);
  ASSERT_EQ(list.count, 30);
  EXPECT_FALSE(list.Holds(162, 112));
  EXPECT_TRUE(list.Holds(112, 62));
  // The later twin has moved up into the last place and brought its direction along.
  EXPECT_EQ(list.directions[29], 4);
  for (int i = 0; i < 29; ++i) EXPECT_EQ(list.xs[i], 100 + i % 10);  // order kept
}

TEST(KeepCentralMinutiae, KeepsTheNearestThirtyOfMany) {
  ListFixture list;
  // The multipliers scatter the points over 12..211 in both axes, inside the valid range of
  // 1..222, and give no two the same x.
  for (int i = 0; i < 100; ++i) list.Add(12 + (i * 37) % 200, 12 + (i * 53) % 200, 1);
  std::vector<int> distances;
  for (int i = 0; i < 100; ++i) {
    distances.push_back((list.xs[i] - 112) * (list.xs[i] - 112) + (list.ys[i] - 112) * (list.ys[i] - 112));
  }
  std::vector<int> sorted = distances;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(Central(list), 0);
  ASSERT_EQ(list.count, 30);
  for (int i = 0; i < 30; ++i) {
    // Compares distances with the thirtieth smallest instead of naming entries, so ties at the
    // limit do not matter.
    EXPECT_LE((list.xs[i] - 112) * (list.xs[i] - 112) + (list.ys[i] - 112) * (list.ys[i] - 112), sorted[29]);
  }
}

TEST(KeepCentralMinutiae, ThirtyOrFewerPassUnchanged) {
  ListFixture list;
  for (int i = 0; i < 30; ++i) list.Add(10 + 7 * i, 20 + 6 * i, i % 16);
  ListFixture before = list;
  ASSERT_EQ(Central(list), 0);
  ASSERT_EQ(list.count, 30);
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(list.xs[i], before.xs[i]);
    EXPECT_EQ(list.directions[i], before.directions[i]);
  }
}

TEST(MinutiaListChecks, CountThenEntryByEntryCoordinatesThenDirection) {
  struct Case {
    int entry;
    int x, y, direction;
    ResultCode expected;
  };
  // The values sit on both sides of each bound: 222 and 223, 0, 15 and 16, 19 and 20, 35 and 36.
  // In the last row one entry has a bad x and a bad direction, and the coordinate is reported.
  const Case cases[] = {
      {0, 223, 50, 0, -1222},  {0, 50, 223, 0, -1222}, {0, 0, 50, 0, -1222},
      {0, 50, 0, 0, -1222},    {0, 50, 50, 36, -1223}, {0, 50, 50, 255, -1223},
      {0, 50, 50, 16, -1224},  {0, 50, 50, 19, -1224}, {0, 50, 50, 20, 0},
      {0, 50, 50, 35, 0},      {0, 222, 222, 15, 0},   {2, 223, 50, 40, -1222},
  };
  for (const Case& c : cases) {
    ListFixture list;
    for (int i = 0; i < 4; ++i) list.Add(100, 100, 0);
    list.xs[c.entry] = static_cast<std::uint8_t>(c.x);
    list.ys[c.entry] = static_cast<std::uint8_t>(c.y);
    list.directions[c.entry] = static_cast<std::uint8_t>(c.direction);
    EXPECT_EQ(Central(list), c.expected) << c.x << "," << c.y << " " << c.direction;
  }
  // An earlier bad direction wins over a later bad coordinate.
  ListFixture list;
  for (int i = 0; i < 4; ++i) list.Add(100, 100, 0);
  list.directions[0] = 17;
  list.xs[1] = 0;
  EXPECT_EQ(Central(list), -1224);
  list.count = 3;
  EXPECT_EQ(Central(list), -1221);
  // The list holds four entries, so the count has to be refused before the entries are read.
  list.count = 1001;
  EXPECT_EQ(Central(list), -1221);
}

TEST(FoldBifurcationDirections, TakesTwentyFromBifurcationsOnly) {
  // Holds both ends of the ending range and of the bifurcation range, plus one value between: 27 -
  // 20 = 7.
  std::uint8_t directions[] = {0, 15, 20, 35, 27};
  FoldBifurcationDirections(5, directions);
  const std::uint8_t expected[] = {0, 15, 0, 15, 7};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(directions[i], expected[i]);
}

}  // namespace
}  // namespace ridgekit
