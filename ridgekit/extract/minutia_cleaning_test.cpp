#include "extract/minutia_cleaning.h"

#include <gtest/gtest.h>

#include <random>

#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "extract/minutia_detection.h"
#include "extract/ridge_walks.h"
#include "extract/skeleton_canvas.h"
#include "extract/skeleton_picture.h"
#include "testing/working_dir.h"

namespace ridgekit {
namespace {

using testing::Canvas;
using testing::kSide;
using testing::ListFixture;
using testing::ReadBytes;
using testing::TestDataPath;
using testing::WorkingDirTest;

constexpr int kField = 28;

// A field whose foreground is the block rectangle [left..right] x [top..bottom].
std::vector<std::uint8_t> RectangleField(int left, int top, int right, int bottom) {
  std::vector<std::uint8_t> field(kField * kField, 255);
  for (int by = top; by <= bottom; ++by) {
    for (int bx = left; bx <= right; ++bx) field[by * kField + bx] = 3;
  }
  return field;
}

TEST(RemoveBorderBlockMinutiae, DropsMinutiaeInTheFirstForegroundBlockFromEachSide) {
  std::vector<std::uint8_t> field = RectangleField(5, 5, 20, 20);
  field[12 * kField + 5] = 255;  // row 12 now starts one block further right
  ListFixture list;
  list.Add(44, 100, 1);   // block (5, 12): background now, kept
  list.Add(50, 100, 2);   // block (6, 12): first from the left in row 12
  list.Add(60, 100, 3);   // block (7, 12): inside
  list.Add(100, 44, 4);   // block (12, 5): first from the top
  list.Add(100, 167, 5);  // block (12, 20): first from the bottom
  list.Add(167, 100, 6);  // block (20, 12): first from the right
  list.Add(100, 100, 7);  // block (12, 12): inside
  list.Add(47, 47, 8);    // block (5, 5): corner
  RemoveBorderBlockMinutiae(field.data(), 224, 224, 8, list.count, list.xs, list.ys, list.directions);
  ASSERT_EQ(list.count, 3);
  const int expected[3][3] = {{44, 100, 1}, {60, 100, 3}, {100, 100, 7}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list.xs[i], expected[i][0]);
    EXPECT_EQ(list.ys[i], expected[i][1]);
    EXPECT_EQ(list.directions[i], expected[i][2]);
  }
}

TEST(RemoveBorderBlockMinutiae, ARowOfOneForegroundBlockHasOneBoundaryBlock) {
  std::vector<std::uint8_t> field(kField * kField, 255);
  field[10 * kField + 14] = 1;
  ListFixture list;
  list.Add(115, 85);
  list.Add(115, 95);
  RemoveBorderBlockMinutiae(field.data(), 224, 224, 8, list.count, list.xs, list.ys, list.directions);
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.ys[0], 95);
}

// Marks the listed pixels as RepairSkeleton does before repairing.
void Mark(Canvas& c, std::initializer_list<Point> points) {
  for (Point p : points) c.Set(p.x, p.y, 3);
}

TEST(JoinGap, JoinsTwoFacingEndingsSixPixelsApart) {
  Canvas c;
  c.Run({60, 100}, 1, 0, 41);   // x 60..100
  c.Run({106, 100}, 1, 0, 45);  // x 106..150
  Mark(c, {{100, 100}, {106, 100}});
  JoinGap(c.View(), {100, 100});
  for (int x = 60; x <= 150; ++x) EXPECT_EQ(c.At(x, 100), 1) << x;
  EXPECT_EQ(c.CountSet(), 91);
}

TEST(JoinGap, LeavesEndingsOfParallelRidgesPointingTheSameWay) {
  Canvas c;
  c.Run({60, 100}, 1, 0, 41);
  c.Run({60, 106}, 1, 0, 41);
  Mark(c, {{100, 100}, {100, 106}});
  const std::vector<std::uint8_t> before = c.Pixels();
  JoinGap(c.View(), {100, 100});
  EXPECT_EQ(c.Pixels(), before);
}

TEST(JoinGap, LeavesTheTwoEndsOfOneShortPiece) {
  Canvas c;
  c.Run({100, 100}, 1, -1, 5);
  c.Run({104, 96}, 1, 1, 5);  // a short arch whose ends face each other
  Mark(c, {{100, 100}, {108, 100}});
  const std::vector<std::uint8_t> before = c.Pixels();
  JoinGap(c.View(), {100, 100});
  EXPECT_EQ(c.Pixels(), before);
}

TEST(JoinGap, TakesTheBestAlignedPartner) {
  Canvas c;
  c.Run({60, 100}, 1, 0, 41);   // ending at (100, 100) pointing right
  c.Run({108, 100}, 1, 0, 40);  // straight ahead
  c.Run({106, 104}, 1, 0, 40);  // ahead but off the line
  Mark(c, {{100, 100}, {108, 100}, {106, 104}});
  JoinGap(c.View(), {100, 100});
  for (int x = 100; x <= 108; ++x) EXPECT_EQ(c.At(x, 100), 1) << x;
  EXPECT_EQ(c.At(106, 104), 3);
}

TEST(CloseLoop, ASmallLoopBecomesOneStraightPiece) {
  Canvas c;
  c.Run({40, 100}, 1, 0, 41);  // x 40..80, B at 80
  c.Set(81, 99);
  c.Run({82, 98}, 1, 0, 7);  // upper arm 82..88
  c.Set(89, 99);
  c.Set(81, 101);
  c.Run({82, 102}, 1, 0, 7);  // lower arm
  c.Set(89, 101);
  c.Run({90, 100}, 1, 0, 41);  // M at 90, ridge to 130
  Mark(c, {{80, 100}, {90, 100}});
  CloseLoop(c.View(), {80, 100});
  for (int x = 40; x <= 130; ++x) EXPECT_EQ(c.At(x, 100), 1) << x;
  EXPECT_EQ(c.CountSet(), 91);
}

Canvas ParallelRidgesWithBridge() {
  Canvas c;
  c.Run({40, 100}, 1, 0, 121);
  c.Run({40, 110}, 1, 0, 121);
  c.Run({100, 101}, 0, 1, 9);
  return c;
}

TEST(RemoveBridge, ErasesAShortRidgeBetweenTwoParallelRidges) {
  Canvas c = ParallelRidgesWithBridge();
  Mark(c, {{100, 100}, {100, 110}});
  RemoveBridge(c.View(), {100, 100});
  for (int y = 101; y <= 109; ++y) EXPECT_EQ(c.At(100, y), 0) << y;
  EXPECT_EQ(c.At(100, 110), 1);  // the far bifurcation is plain ridge now
  EXPECT_EQ(c.At(100, 100), 3);
}

TEST(RemoveBridge, LeavesAForkWhoseBranchesRunCloseTogether) {
  Canvas c;
  c.Run({40, 100}, 1, 0, 61);    // stem, x 40..100
  c.Run({101, 99}, 1, -1, 2);    // upper branch: up to row 98, then right
  c.Run({103, 98}, 1, 0, 57);
  c.Run({101, 101}, 1, 1, 2);    // lower branch: down to row 102, then right
  c.Run({103, 102}, 1, 0, 57);
  c.Run({112, 103}, 0, 1, 30);   // makes (112, 102) a bifurcation within reach
  Mark(c, {{100, 100}, {112, 102}});
  const std::vector<std::uint8_t> before = c.Pixels();
  RemoveBridge(c.View(), {100, 100});
  EXPECT_EQ(c.Pixels(), before);
}

TEST(RemoveBridge, LeavesABifurcationBetweenTwoFoundOnesOnOneStraightRidge) {
  Canvas c;
  c.Run({40, 100}, 1, 0, 121);
  c.Run({100, 101}, 0, 1, 30);  // a long branch down from (100, 100)
  c.Run({90, 99}, 0, -1, 30);   // branches up at 90 and 110
  c.Run({110, 99}, 0, -1, 30);
  Mark(c, {{100, 100}, {90, 100}, {110, 100}});
  const std::vector<std::uint8_t> before = c.Pixels();
  RemoveBridge(c.View(), {100, 100});
  EXPECT_EQ(c.Pixels(), before);
}

// A path of single steps from a, each (dx, dy) one of the eight neighbour
// offsets; returns the last pixel.
Point Path(Canvas& c, Point a, std::initializer_list<Offset> steps) {
  Point p = a;
  c.Set(p.x, p.y);
  for (const Offset& o : steps) {
    p = {p.x + o.dx, p.y + o.dy};
    c.Set(p.x, p.y);
  }
  return p;
}

constexpr Offset kN{0, -1}, kS{0, 1}, kNW{-1, -1}, kNE{1, -1}, kSW{-1, 1}, kSE{1, 1};

struct BridgeSpreadCase {
  Offset reach;  // where the walk up and to the left ends, from B
  double closest;
  bool removed;
};

// B at (100, 100) with a branch straight up to a bifurcation on a crossing
// ridge, a branch to the right and one that climbs to the upper left. The
// closest pair is (up, upper left): just over 40 degrees apart, the branch to
// the bifurcation is a bridge.
TEST(RemoveBridge, ABranchPairJustOverFortyDegreesApartIsABridge) {
  const BridgeSpreadCase cases[] = {
      {{-6, -7}, 40.60129464500447, true},   // 130.60 against 90
      {{-6, -8}, 36.86989764584402, false},  // 126.87 against 90
  };
  for (const BridgeSpreadCase& k : cases) {
    Canvas c;
    c.Run({80, 85}, 1, 0, 41);    // the crossing ridge; M at (100, 85)
    c.Run({100, 86}, 0, 1, 14);   // up from B to M
    c.Run({101, 100}, 1, 0, 40);  // to the right
    Point p = Path(c, {99, 100}, {kNW, kNW, kNW, kNW, kNW});
    while (p.y > 100 + k.reach.dy) p = Path(c, p, {kN});
    ASSERT_EQ(p, Point(100 + k.reach.dx, 100 + k.reach.dy));
    Mark(c, {{100, 100}, {100, 85}});
    const double angles[3] = {AngleBetween({100, 100}, {100, 88}), AngleBetween({100, 100}, p), 0};
    const ClosestPair closest = ClosestBranchPair(angles);
    EXPECT_EQ(closest.first, 0);
    EXPECT_NEAR(closest.difference, k.closest, 1e-12);
    RemoveBridge(c.View(), {100, 100});
    for (int y = 86; y <= 99; ++y) EXPECT_EQ(c.At(100, y), k.removed ? 0 : 1) << y;
    EXPECT_EQ(c.At(100, 85), k.removed ? 1 : 3);
  }
}

TEST(RemoveBridge, FortyDegreesOrLessIsAFork) {
  EXPECT_FALSE(SpreadsLikeABridge(40.0));
  EXPECT_FALSE(SpreadsLikeABridge(39.999));
  EXPECT_TRUE(SpreadsLikeABridge(std::nextafter(40.0, 41.0)));
  EXPECT_TRUE(SpreadsLikeABridge(40.24));
}

// Angles equal in exact arithmetic are a tie even where their doubles differ
// in the last bits: a mirror-symmetric fork gives d01 = 180 - 75.96 and
// d12 = 360 - 255.96, and d01 goes first.
TEST(RemoveBridge, AnExactTieOfBranchPairsKeepsTheEarlierPair) {
  Canvas c;
  // Branch 0 climbs at 75.96 degrees (one column every four rows) to a
  // bifurcation on a crossing ridge; branch 1 runs left, branch 2 is the
  // mirror image of branch 0 and ends freely.
  Point up = Path(c, {100, 99}, {kN, kN, kNE, kN, kN, kN, kNE, kN, kN, kN, kNE, kN, kN, kN});
  ASSERT_EQ(up, Point(103, 85));
  c.Run({80, 84}, 1, 0, 51);
  c.Run({60, 100}, 1, 0, 40);  // x 60..99
  Path(c, {100, 101}, {kS, kS, kSE, kS, kS, kS, kSE, kS, kS, kS, kSE, kS, kS, kS, kS, kS});
  Mark(c, {{100, 100}, {103, 84}});
  const double angles[3] = {AngleBetween({100, 100}, {103, 88}), AngleBetween({100, 100}, {88, 100}),
                            AngleBetween({100, 100}, {103, 112})};
  ASSERT_NE(AngleDifference(angles[0], angles[1]), AngleDifference(angles[1], angles[2]));
  EXPECT_EQ(ClosestBranchPair(angles).first, 0);
  RemoveBridge(c.View(), {100, 100});
  // The pair (0, 1) has one found branch, so branch 0 is the bridge; the pair
  // (1, 2) would have none and leave everything.
  EXPECT_EQ(c.At(100, 99), 0);
  EXPECT_EQ(c.At(103, 85), 0);
  EXPECT_EQ(c.At(103, 84), 1);
}

// Two partners whose misalignments are both 45 degrees in exact arithmetic:
// one found from atan2 identities (-63.43 + 108.43), one exactly. The first
// recorded partner is joined.
TEST(JoinGap, AnExactTieOfMisalignmentsJoinsTheFirstRecordedPartner) {
  Canvas c;
  c.Run({100, 70}, 0, 1, 30);  // E at (100, 100), its ridge going up
  // Q1 at offset (4, 8), its ridge going down, four columns left in twelve rows.
  Point q1 = Path(c, {104, 108}, {kS, kS, kSW, kS, kS, kSW, kS, kS, kSW, kS, kS, kSW, kS, kS, kS});
  ASSERT_EQ(q1, Point(100, 123));
  c.Run({107, 107}, 1, 0, 34);  // Q2 at offset (7, 7), its ridge going right
  Mark(c, {{100, 100}, {104, 108}, {107, 107}});
  const double m1 = std::fabs(AngleBetween({100, 100}, {104, 108}) - EndingAngle(c.View(), {104, 108}));
  const double m2 = std::fabs(AngleBetween({100, 100}, {107, 107}) - EndingAngle(c.View(), {107, 107}));
  ASSERT_NEAR(m1, 45.0, 1e-12);
  ASSERT_NEAR(m2, 45.0, 1e-12);
  ASSERT_NE(m1, m2);
  JoinGap(c.View(), {100, 100});
  EXPECT_EQ(c.At(102, 104), 1);  // on the line from E to Q1
  EXPECT_NE(c.At(104, 108), 3);
  EXPECT_EQ(c.At(107, 107), 3);
}

TEST(CutShortBranches, CutsABranchThatEndsWithinReach) {
  Canvas c;
  c.Run({40, 100}, 1, 0, 121);
  c.Run({100, 99}, 0, -1, 12);  // up to (100, 88)
  Mark(c, {{100, 100}, {100, 88}});
  CutShortBranches(c.View(), {100, 100});
  for (int y = 89; y <= 99; ++y) EXPECT_EQ(c.At(100, y), 0) << y;
  EXPECT_EQ(c.At(100, 88), 1);
  EXPECT_EQ(c.At(100, 100), 3);
}

struct ClusterCase {
  int dx, dy;
  bool bothStay;
};

TEST(RemoveClusteredMinutiae, OfTwoWithinEightPixelsTheLaterStays) {
  const ClusterCase cases[] = {{8, 3, false}, {9, 3, true}, {3, 8, false}, {3, 9, true},
                               {-8, -8, false}, {0, 0, false}};
  for (const ClusterCase& c : cases) {
    ListFixture list;
    list.Add(100, 100, 1);
    list.Add(100 + c.dx, 100 + c.dy, 2);
    list.Add(30, 30, 3);
    RemoveClusteredMinutiae(list.count, list.xs, list.ys, list.directions);
    ASSERT_EQ(list.count, c.bothStay ? 3 : 2) << c.dx << "," << c.dy;
    if (!c.bothStay) {
      EXPECT_EQ(list.xs[0], 100 + c.dx);
      EXPECT_EQ(list.directions[0], 2);
      EXPECT_EQ(list.directions[1], 3);
    }
  }
}

class RepairSkeletonTest : public WorkingDirTest {
 protected:
  void Install200() { std::filesystem::copy_file(TestDataPath("200.bmp"), "200.bmp"); }
  void Detect(Canvas& c, ListFixture& list) {
    DetectCandidates(c.Data(), list.count, list.xs, list.ys, kSide, kSide);
  }
};

TEST_F(RepairSkeletonTest, JoinedEndingsLeaveTheList) {
  Canvas c;
  c.Run({60, 100}, 1, 0, 41);
  c.Run({106, 100}, 1, 0, 45);
  ListFixture list;
  Detect(c, list);
  ASSERT_EQ(list.count, 4);
  EXPECT_EQ(RepairSkeleton(c.Data(), list.count, list.xs, list.ys, list.directions, kSide, kSide), 0);
  ASSERT_EQ(list.count, 2);
  EXPECT_TRUE(list.Holds(60, 100));
  EXPECT_TRUE(list.Holds(150, 100));
  for (int x = 60; x <= 150; ++x) EXPECT_EQ(c.At(x, 100), 1) << x;
}

TEST_F(RepairSkeletonTest, ALoopBetweenTwoBifurcationsLeavesNeither) {
  Canvas c;
  c.Run({40, 100}, 1, 0, 41);
  c.Set(81, 99);
  c.Run({82, 98}, 1, 0, 7);
  c.Set(89, 99);
  c.Set(81, 101);
  c.Run({82, 102}, 1, 0, 7);
  c.Set(89, 101);
  c.Run({90, 100}, 1, 0, 41);
  ListFixture list;
  Detect(c, list);
  ASSERT_TRUE(list.Holds(80, 100));
  ASSERT_TRUE(list.Holds(90, 100));
  RepairSkeleton(c.Data(), list.count, list.xs, list.ys, list.directions, kSide, kSide);
  EXPECT_EQ(list.count, 2);
  EXPECT_FALSE(list.Holds(80, 100));
  EXPECT_FALSE(list.Holds(90, 100));
  EXPECT_EQ(c.CountSet(), 91);
}

TEST_F(RepairSkeletonTest, ABridgeAndItsBifurcationsGo) {
  Canvas c = ParallelRidgesWithBridge();
  ListFixture list;
  Detect(c, list);
  ASSERT_EQ(list.count, 6);
  RepairSkeleton(c.Data(), list.count, list.xs, list.ys, list.directions, kSide, kSide);
  EXPECT_FALSE(list.Holds(100, 100));
  EXPECT_FALSE(list.Holds(100, 110));
  for (int y = 101; y <= 109; ++y) EXPECT_EQ(c.At(100, y), 0);
}

TEST_F(RepairSkeletonTest, ShortBranchIsCutAndTheImageEndsInZerosAndOnes) {
  Canvas c;
  c.Run({40, 100}, 1, 0, 121);
  c.Run({100, 99}, 0, -1, 12);
  c.Set(30, 30);  // a lone pixel
  ListFixture list;
  Detect(c, list);
  ASSERT_EQ(list.count, 4);
  RepairSkeleton(c.Data(), list.count, list.xs, list.ys, list.directions, kSide, kSide);
  // The bifurcation lost its branch and is plain ridge; the cut ending is gone.
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(c.At(100, 88), 0);
  EXPECT_EQ(c.At(30, 30), 0);
  EXPECT_EQ(c.CountSet(), 121);
  for (std::uint8_t p : c.Pixels()) ASSERT_LE(p, 1);
}

TEST_F(RepairSkeletonTest, WritesTheSkeletonPictureUnderTheHeaderOf200) {
  Install200();
  Canvas c;
  c.Run({40, 100}, 1, 0, 121);
  c.Run({100, 99}, 0, -1, 30);
  c.Run({5, 5}, 1, 0, 3);  // outside the picture
  ListFixture list;
  Detect(c, list);
  RepairSkeleton(c.Data(), list.count, list.xs, list.ys, list.directions, kSide, kSide);
  const std::vector<std::uint8_t> picture = ReadBytes("center.bmp");
  ASSERT_EQ(picture.size(), 1078u + 40000u);
  const std::vector<std::uint8_t> header = ReadBytes("200.bmp");
  EXPECT_TRUE(std::equal(picture.begin(), picture.begin() + 1078, header.begin()));
  auto level = [&](int x, int y) { return picture[1078 + (211 - y) * 200 + (x - 12)]; };
  EXPECT_EQ(level(60, 100), 150);
  EXPECT_EQ(level(40, 100), 250);   // ending, still marked
  EXPECT_EQ(level(100, 100), 250);  // bifurcation
  EXPECT_EQ(level(100, 70), 250);
  EXPECT_EQ(level(60, 101), 0);
  int grey = 0;
  for (std::size_t i = 1078; i < picture.size(); ++i) grey += picture[i] == 150;
  EXPECT_EQ(grey, 121 + 30 - 4);  // less two endings, the bifurcation, the branch ending
}

TEST_F(RepairSkeletonTest, WithoutAHeaderNoPictureIsWrittenAndTheRepairIsTheSame) {
  Canvas c;
  c.Run({40, 100}, 1, 0, 121);
  c.Run({100, 99}, 0, -1, 12);
  Canvas withPicture = c;
  ListFixture list, reference;
  Detect(c, list);
  Detect(withPicture, reference);
  RepairSkeleton(c.Data(), list.count, list.xs, list.ys, list.directions, kSide, kSide);
  EXPECT_FALSE(std::filesystem::exists("center.bmp"));

  // A short "200.bmp" is no header either.
  testing::WriteBytes("200.bmp", std::vector<std::uint8_t>(500, 7));
  EXPECT_FALSE(WriteSkeletonPicture(c.Data(), kSide));
  EXPECT_FALSE(std::filesystem::exists("center.bmp"));

  std::filesystem::remove("200.bmp");
  Install200();
  std::filesystem::create_directory("center.bmp");  // cannot be written
  RepairSkeleton(withPicture.Data(), reference.count, reference.xs, reference.ys, reference.directions,
                 kSide, kSide);
  EXPECT_EQ(c.Pixels(), withPicture.Pixels());
  EXPECT_EQ(list.count, reference.count);
}

// The picture is overwritten in place when it can be; whatever "center.bmp"
// held before, shorter, as long or longer, afterwards it is the picture alone.
TEST_F(RepairSkeletonTest, ThePictureReplacesWhateverCenterBmpHeld) {
  Install200();
  Canvas c;
  c.Run({40, 100}, 1, 0, 121);
  ASSERT_TRUE(WriteSkeletonPicture(c.Data(), kSide));
  const std::vector<std::uint8_t> picture = ReadBytes("center.bmp");
  ASSERT_EQ(picture.size(), 1078u + 40000u);
  for (std::size_t size : {std::size_t{10}, picture.size(), picture.size() + 5000}) {
    SCOPED_TRACE(size);
    testing::WriteBytes("center.bmp", std::vector<std::uint8_t>(size, 0x5A));
    EXPECT_TRUE(WriteSkeletonPicture(c.Data(), kSide));
    EXPECT_EQ(ReadBytes("center.bmp"), picture);
  }
}

TEST_F(RepairSkeletonTest, ATurnedOffPictureIsNotWritten) {
  Install200();
  Canvas c;
  c.Run({40, 100}, 1, 0, 121);
  EnableSkeletonPicture(false);
  const bool written = WriteSkeletonPicture(c.Data(), kSide);
  EnableSkeletonPicture(true);
  EXPECT_FALSE(written);
  EXPECT_FALSE(std::filesystem::exists("center.bmp"));
  EXPECT_TRUE(WriteSkeletonPicture(c.Data(), kSide));
}

// Settling sixteen pixels at a time against pixel by pixel in scan order:
// the same image on pictures of every density (lone pixels among clusters,
// values 1 and 3, set pixels on the image's edges), on several sizes.
TEST(SettleSkeleton, EqualsThePlainFormOnRandomPictures) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{224, 224}, {18, 5}, {17, 17}, {40, 3}, {61, 100}, {2, 2}};
  for (unsigned seed = 1; seed <= 48; ++seed) {
    std::mt19937 random(seed);
    const Size size = sizes[seed % (sizeof sizes / sizeof sizes[0])];
    const int density = 1 + static_cast<int>(random() % 60);
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(size.width) * size.height);
    for (auto& p : picture) {
      const int r = static_cast<int>(random() % 100);
      p = r >= density ? 0 : (r % 4 == 0 ? 3 : 1);
    }
    std::vector<std::uint8_t> fast = picture, plain = picture;
    SettleSkeleton(fast.data(), size.width, size.height);
    SettleSkeletonReference(plain.data(), size.width, size.height);
    EXPECT_EQ(fast, plain) << "seed " << seed << ", density " << density;
  }
}

}  // namespace
}  // namespace ridgekit
