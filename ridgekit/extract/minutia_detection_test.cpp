/*
 * Checks the two lookup tables, candidate detection and spur removal against results worked out by
 * hand. The drawing tests put a skeleton on a Canvas and let DetectCandidates mark it and fill a
 * ListFixture. The spur tests hand both on to RemoveSpurs, which refuses fewer than four entries,
 * so their drawings are laid out to yield four candidates. The last test compares the fast
 * detection with the plain one on random pictures.
 */
#include "extract/minutia_detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "extract/skeleton_canvas.h"

namespace ridgekit {
namespace {

using testing::Canvas;
using testing::kSide;
using testing::ListFixture;

// Neighbours around the pixel in the order N, NE, E, SE, S, SW, W, NW, as
// classification bits.
constexpr int kAround[8] = {64, 32, 16, 8, 4, 2, 1, 128};

// Counts the runs of set neighbours round the closed ring by their unset-to-set changes. One run
// of at most two pixels is an ending; three runs with three or four set are a bifurcation. Code 21
// (E, S, W) has three runs and passes, code 17 (E, W) has two and fails.
bool CrossingNumberRule(int code) {
  int crossings = 0, set = 0;
  for (int i = 0; i < 8; ++i) {
    const bool here = code & kAround[i];
    const bool next = code & kAround[(i + 1) % 8];
    crossings += !here && next;
    set += here;
  }
  return (crossings == 1 && set <= 2) || (crossings == 3 && (set == 3 || set == 4));
}

// Code 156 (NW, E, SE, S) makes two runs and 170 (the four diagonals) makes four, so the rule
// refuses both although the table holds them; 129 (W, NW) is the reverse case.
TEST(MinutiaTable, FollowsTheCrossingNumberRuleWithItsFourExceptions) {
  int ones = 0;
  for (int code = 0; code < 256; ++code) {
    bool expected = CrossingNumberRule(code);
    if (code == 129) expected = false;
    if (code == 156 || code == 170 || code == 190) expected = true;
    EXPECT_EQ(MinutiaTable[code], expected ? 1 : 0) << "code " << code;
    ones += MinutiaTable[code];
  }
  EXPECT_EQ(ones, 58);
  // The exceptions are exceptions: the rule alone says otherwise.
  EXPECT_TRUE(CrossingNumberRule(129));
  EXPECT_FALSE(CrossingNumberRule(156));
}

// Trace codes count clockwise from N = 1, unlike the classification bits, where N is 64; 41 is
// thus N with SE and SW. Code 0 offers no way on and 3 (N, NE) offers two, so both stop the trace.
TEST(RidgeTraceSteps, SingleNeighboursAndStraightOnPastTwoFarDiagonals) {
  const std::pair<int, Neighbour> steps[] = {
      {1, kN},  {2, kNE},  {4, kE},  {8, kSE},   {16, kS},  {32, kSW},
      {64, kW}, {128, kNW}, {41, kN}, {164, kE}, {146, kS}, {74, kW}};
  int stepping = 0;
  for (int code = 0; code < 256; ++code) stepping += RidgeTraceSteps.step[code] >= 0;
  EXPECT_EQ(stepping, 12);
  for (const auto& [code, step] : steps) EXPECT_EQ(RidgeTraceSteps.step[code], step) << code;
  EXPECT_EQ(RidgeTraceSteps.step[0], -1);
  EXPECT_EQ(RidgeTraceSteps.step[3], -1);
}

TEST(DetectCandidates, MarksEndingsAndBifurcationsInScanOrder) {
  Canvas skeleton;
  skeleton.Run({50, 60}, 1, 0, 51);  // x 50..100
  skeleton.Run({75, 61}, 0, 1, 20);  // down to y 80
  ListFixture list;
  EXPECT_EQ(DetectCandidates(skeleton.Data(), list.count, list.xs, list.ys, kSide, kSide), 0);
  ASSERT_EQ(list.count, 4);
  const int expected[4][2] = {{50, 60}, {75, 60}, {100, 60}, {75, 80}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list.xs[i], expected[i][0]);
    EXPECT_EQ(list.ys[i], expected[i][1]);
    EXPECT_EQ(skeleton.At(expected[i][0], expected[i][1]), 3);
  }
  // Beside the junction the neighbours are W, E and SE (code 25): two runs, hence plain ridge.
  EXPECT_EQ(skeleton.At(74, 60), 1);
  EXPECT_EQ(skeleton.At(75, 61), 1);
  EXPECT_EQ(skeleton.CountSet(), 51 + 20);
}

TEST(DetectCandidates, StopsAtTheThousandthCandidate) {
  // Two-pixel dashes: both pixels of each are endings; 146 a row.
  Canvas skeleton;
  std::vector<Point> inScanOrder;
  for (int y = 1; y <= 13; y += 2) {
    // The gaps and the blank rows between leave each pixel only its partner as neighbour: code 16
    // for the left one, 1 for the right.
    for (int x = 1; x + 1 <= 222; x += 3) {
      skeleton.Set(x, y);
      skeleton.Set(x + 1, y);
      inScanOrder.push_back({x, y});
      inScanOrder.push_back({x + 1, y});
    }
  }
  ASSERT_GT(inScanOrder.size(), 1000u);
  ListFixture list;
  DetectCandidates(skeleton.Data(), list.count, list.xs, list.ys, kSide, kSide);
  ASSERT_EQ(list.count, 1000);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(Point(list.xs[i], list.ys[i]), inScanOrder[i]) << i;
  }
  EXPECT_EQ(skeleton.At(inScanOrder[999].x, inScanOrder[999].y), 3);
  EXPECT_EQ(skeleton.At(inScanOrder[1000].x, inScanOrder[1000].y), 1);
}

struct SpurCase {
  const char* name;
  int length;  // pixels of the spur, its ending included
  bool sideBranch;
  bool erased;
};

class RemoveSpursTest : public ::testing::TestWithParam<SpurCase> {};

// With a limit of 8 the trace may collect eight pixels behind the spur's ending. Branch9 ends at
// (110, 91): y 92 to 99 fill the path and the trace stops beside the ridge, so all nine go.
// Branch10 needs a ninth step and is kept as genuine, as is the long ridge from either end.
TEST_P(RemoveSpursTest, ErasesShortSpursUpToTheJunction) {
  const SpurCase c = GetParam();
  Canvas skeleton;
  skeleton.Run({40, 100}, 1, 0, 141);  // a long ridge, x 40..180
  std::vector<Point> spur;
  if (c.sideBranch) {
    for (int k = 1; k <= c.length; ++k) spur.push_back({110, 100 - k});
  } else {
    for (int k = 0; k < c.length; ++k) spur.push_back({60, 150 + k});
  }
  for (Point p : spur) skeleton.Set(p.x, p.y);

  ListFixture list;
  DetectCandidates(skeleton.Data(), list.count, list.xs, list.ys, kSide, kSide);
  ASSERT_EQ(list.count, 4);
  EXPECT_EQ(RemoveSpurs(8, list.count, list.xs, list.ys, skeleton.Data(), kSide, kSide), 0);
  for (Point p : spur) EXPECT_EQ(skeleton.At(p.x, p.y) != 0, !c.erased) << p.x << "," << p.y;
  for (int x = 40; x <= 180; ++x) ASSERT_NE(skeleton.At(x, 100), 0) << x;

  // Detected again, the junction of an erased branch is plain ridge.
  ListFixture again;
  DetectCandidates(skeleton.Data(), again.count, again.xs, again.ys, kSide, kSide);
  // The two left are the ends of the long ridge; a kept spur adds its ending and junction, or its
  // own two ends.
  EXPECT_EQ(again.count, c.erased ? 2 : 4);
  if (c.sideBranch) {
    EXPECT_EQ(skeleton.At(110, 100), c.erased ? 1 : 3);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spurs, RemoveSpursTest,
    ::testing::Values(SpurCase{"Branch5", 5, true, true}, SpurCase{"Branch9", 9, true, true},
                      SpurCase{"Branch10", 10, true, false}, SpurCase{"Free9", 9, false, true},
                      SpurCase{"Free10", 10, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit counts pixels, not distance: the ending (119, 91) has eight pixels behind it, down to
// (111, 99), which touches the ridge.
TEST(RemoveSpurs, ADiagonalBranchOfNinePixelsGoesToo) {
  Canvas skeleton;
  skeleton.Run({40, 100}, 1, 0, 141);
  skeleton.Run({111, 99}, 1, -1, 9);
  ListFixture list;
  DetectCandidates(skeleton.Data(), list.count, list.xs, list.ys, kSide, kSide);
  ASSERT_EQ(list.count, 4);
  RemoveSpurs(8, list.count, list.xs, list.ys, skeleton.Data(), kSide, kSide);
  EXPECT_EQ(skeleton.CountSet(), 141);
}

TEST(RemoveSpurs, RefusesAShortListAndCoordinatesOnTheEdge) {
  Canvas skeleton;
  ListFixture list;
  for (int i = 0; i < 3; ++i) list.Add(10 + i * 20, 10);
  EXPECT_EQ(RemoveSpurs(8, list.count, list.xs, list.ys, skeleton.Data(), kSide, kSide), -1061);
  list.Add(223, 50);
  EXPECT_EQ(RemoveSpurs(8, list.count, list.xs, list.ys, skeleton.Data(), kSide, kSide), -1062);
  list.xs[3] = 222;
  list.ys[3] = 0;
  EXPECT_EQ(RemoveSpurs(8, list.count, list.xs, list.ys, skeleton.Data(), kSide, kSide), -1062);
  list.ys[3] = 222;
  EXPECT_EQ(RemoveSpurs(8, list.count, list.xs, list.ys, skeleton.Data(), kSide, kSide), 0);
  // The count is checked before the coordinates are read, so four entries are enough here.
  EXPECT_EQ(RemoveSpurs(8, 1001, list.xs, list.ys, skeleton.Data(), kSide, kSide), -1061);
}

// The detection sixteen pixels at a time against the plain one: the same
// list and the same marks on pictures of every density, with values 1 and 3
// already among the set pixels, on windows of several widths (the narrow
// ones take the plain path), and past the thousandth candidate.
TEST(DetectCandidates, EqualsThePlainDetectionOnRandomPictures) {
  struct Size {
    int width, height;
  };
  // Width 18 holds exactly one span of sixteen inner pixels; 17 falls one short and takes the
  // plain path. Width 33 needs two spans, the second moved back from x = 17 to 16 and skipping the
  // pixel already done.
  const Size sizes[] = {{224, 224}, {18, 40}, {17, 30}, {33, 33}, {100, 61}, {3, 3}};
  for (unsigned seed = 1; seed <= 48; ++seed) {
    std::mt19937 random(seed);
    const Size size = sizes[seed % (sizeof sizes / sizeof sizes[0])];
    const int density = 1 + static_cast<int>(random() % 90);
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(size.width) * size.height);
    for (auto& p : picture) {
      const int r = static_cast<int>(random() % 100);
      // Any value but 0 must count as set. Below the density, r = 6 gives 3, r = 7 gives 200 and r
      // = 8 gives 1.
      p = r >= density ? 0 : (r % 3 == 0 ? 3 : (r % 7 == 0 ? 200 : 1));
    }
    std::vector<std::uint8_t> fast = picture, plain = picture;
    ListFixture a, b;
    ASSERT_EQ(DetectCandidates(fast.data(), a.count, a.xs, a.ys, size.width, size.height), 0);
    ASSERT_EQ(DetectCandidatesReference(plain.data(), b.count, b.xs, b.ys, size.width, size.height), 0);
    const std::string what = "seed " + std::to_string(seed) + ", density " + std::to_string(density);
    // The counts must agree first, as a.count bounds both comparisons below. Slots past it may
    // differ: the fast path writes the next free slot even for a pixel that is no candidate.
    ASSERT_EQ(a.count, b.count) << what;
    EXPECT_TRUE(std::equal(a.xs, a.xs + a.count, b.xs)) << what;
    EXPECT_TRUE(std::equal(a.ys, a.ys + a.count, b.ys)) << what;
    EXPECT_EQ(fast, plain) << what;
  }
}

}  // namespace
}  // namespace ridgekit
