/*
 * Checks the skeleton walks, the line drawing and the angle helpers on small synthetic skeletons
 * whose pixels are known. A typical walk test draws a straight ridge on a Canvas, marks pixels
 * with 3 and starts beside the marked end, passing the code of the step that led there. That code
 * matters because a walk ignores a mark directly behind it and may not step back. View shares the
 * canvas's pixels, so erasing and drawing show up in At and CountSet.
 */
#include "extract/ridge_walks.h"

#include <gtest/gtest.h>

#include <vector>

#include "extract/skeleton_canvas.h"

namespace ridgekit {
namespace {

using testing::Canvas;

// The dot product of two steps is negative exactly when the turn exceeds 90 degrees. After E (1,
// 0), N (0, -1) gives 0 and is allowed, while NW (-1, -1) gives -1 and is not.
TEST(StepAllowed, AWalkNeverTurnsBackByMoreThanARightAngle) {
  for (int last = kStepNW; last <= kStepSE; ++last) {
    for (int next = kStepNW; next <= kStepSE; ++next) {
      const Offset a = StepOffset(last);
      const Offset b = StepOffset(next);
      EXPECT_EQ(StepAllowed(last, next), a.dx * b.dx + a.dy * b.dy >= 0) << last << "->" << next;
    }
    EXPECT_FALSE(StepAllowed(last, 9 - last));
  }
}

TEST(StepCodes, OppositeStepsAddUpToNine) {
  for (int code = kStepNW; code <= kStepSE; ++code) {
    const Offset a = StepOffset(code);
    const Offset b = StepOffset(9 - code);
    EXPECT_EQ(a.dx, -b.dx);
    EXPECT_EQ(a.dy, -b.dy);
    EXPECT_EQ(StepCodeTowards({10, 10}, {10 + a.dx, 10 + a.dy}), code);
  }
}

// With firstStep 0 the loop looks at 12 pixels, 51 to 62, and returns the last of them, although
// it has already stepped on to 63.
TEST(TraceRidge, ReturnsThePixelReachedAfterElevenStepsOfAnOpenRidge) {
  Canvas c;
  c.Run({50, 100}, 1, 0, 60);
  c.Set(50, 100, 3);
  EXPECT_EQ(TraceRidge(c.View(), {51, 100}, 0, kStepE), Point(62, 100));
  EXPECT_DOUBLE_EQ(EndingAngle(c.View(), {50, 100}), 0);
}

TEST(TraceRidge, StopsAtAMarkedNeighbourAndAtAMarkedBranchPoint) {
  Canvas c;
  c.Run({50, 100}, 1, 0, 60);
  c.Set(50, 100, 3);
  c.Set(56, 100, 3);  // a marked pixel with two neighbours: seen from its neighbour
  // At 51 the mark at 50 lies behind the walk and is skipped; at 55 the mark ahead is returned
  // without stepping onto it.
  EXPECT_EQ(TraceRidge(c.View(), {51, 100}, 0, kStepE), Point(56, 100));
  c.Set(52, 100, 3);
  c.Set(52, 101, 1);  // now three neighbours: the walk ends on it
  EXPECT_EQ(TraceRidge(c.View(), {52, 100}, 0, kStepE), Point(52, 100));
}

TEST(TraceRidge, AWalkThatCannotStepEndsWhereItIs) {
  Canvas c;
  c.Run({50, 100}, 1, 0, 5);
  c.Set(50, 100, 3);
  EXPECT_EQ(TraceRidge(c.View(), {51, 100}, 0, kStepE), Point(54, 100));
}

struct AngleCase {
  int dx, dy, angle;
};

// y grows downwards, so a ridge drawn with dy = -1 has a positive angle: (1, -1) is traced to
// (112, 88), 12 up and 12 right, which gives 45.
TEST(EndingAngle, PointsFromTheEndingIntoItsRidge) {
  const AngleCase cases[] = {{1, 0, 0},  {-1, 0, 180}, {0, -1, 90},  {0, 1, -90},
                             {1, -1, 45}, {-1, -1, 135}, {-1, 1, -135}, {1, 1, -45}};
  for (const AngleCase& a : cases) {
    Canvas c;
    c.Run({100, 100}, a.dx, a.dy, 30);
    c.Set(100, 100, 3);
    EXPECT_NEAR(EndingAngle(c.View(), {100, 100}), a.angle, 1e-12) << a.dx << "," << a.dy;
  }
}

TEST(AngleBetween, RealDegreesWithExactVerticals) {
  EXPECT_EQ(AngleBetween({10, 10}, {10, 4}), 90.0);
  EXPECT_EQ(AngleBetween({10, 10}, {10, 14}), -90.0);
  // Coincident points take the vertical branch, where up is 0 and not positive, hence -90.
  EXPECT_EQ(AngleBetween({10, 10}, {10, 10}), -90.0);
  // Fractions of a degree are kept, with the exact value of pi.
  EXPECT_NEAR(AngleBetween({10, 10}, {20, 9}), 5.710593137499643, 1e-12);
  EXPECT_NEAR(AngleBetween({10, 10}, {4, 3}), 130.60129464500447, 1e-12);
  EXPECT_NEAR(AngleBetween({10, 10}, {11, 6}), 75.96375653207353, 1e-12);
  EXPECT_DOUBLE_EQ(AngleDifference(170, -170), 20);
  EXPECT_DOUBLE_EQ(AngleDifference(-90, 90), 180);
  EXPECT_DOUBLE_EQ(AngleDifference(30.25, 10), 20.25);
  EXPECT_DOUBLE_EQ(AngleDifference(179.5, -179.5), 1);
}

TEST(FindMinutia, FindsAMarkWithinSixteenStepsOnly) {
  Canvas c;
  c.Run({50, 100}, 1, 0, 60);
  c.Set(50, 100, 3);
  // The walk looks at 16 pixels, 51 to 66, and sees the mark next to the last.
  c.Set(67, 100, 3);
  FoundMinutia found = FindMinutia(c.View(), {51, 100}, kStepE);
  EXPECT_TRUE(found.found);
  EXPECT_EQ(found.pixel, Point(67, 100));
  c.Set(67, 100, 1);
  // From 66, the last pixel looked at, the mark at 68 is two pixels away and stays unseen.
  c.Set(68, 100, 3);
  EXPECT_FALSE(FindMinutia(c.View(), {51, 100}, kStepE).found);
  // The start itself may be the mark.
  EXPECT_TRUE(FindMinutia(c.View(), {68, 100}, kStepE).found);
}

// At 59 the walk sees the mark at 60, clears 59 and stops, so it never steps onto the target.
TEST(EraseRidge, ClearsABranchUpToButNotIncludingTheMinutia) {
  Canvas c;
  c.Run({50, 100}, 1, 0, 11);  // 50..60
  c.Set(50, 100, 3);
  c.Set(60, 100, 3);
  EraseRidge(c.View(), {51, 100}, {60, 100}, kStepE);
  for (int x = 51; x < 60; ++x) EXPECT_EQ(c.At(x, 100), 0) << x;
  EXPECT_EQ(c.At(60, 100), 3);
  EXPECT_EQ(c.At(50, 100), 3);
}

TEST(EraseRidge, ClearsTheTargetWhenItIsReachedUnmarked) {
  Canvas c;
  c.Run({50, 100}, 1, 0, 6);  // 50..55, nothing marked ahead
  c.Set(50, 100, 3);
  EraseRidge(c.View(), {51, 100}, {53, 100}, kStepE);
  EXPECT_EQ(c.At(52, 100), 0);
  EXPECT_EQ(c.At(53, 100), 0);
  EXPECT_EQ(c.At(54, 100), 1);
}

struct LineCase {
  Point a, b;
  std::vector<Point> pixels;
};

// Division truncates toward zero and offsets are measured from a, so swapping the ends can move
// pixels: at x = 11 the line from (10, 10) gives 10 + 3 / 6 = 10, the reversed one 13 + 15 / -6 =
// 11.
TEST(DrawLine, SetsOnePixelAColumnOrARowWithTruncatedOffsets) {
  const LineCase cases[] = {
      {{10, 10}, {13, 10}, {{10, 10}, {11, 10}, {12, 10}, {13, 10}}},
      {{10, 10}, {10, 7}, {{10, 7}, {10, 8}, {10, 9}, {10, 10}}},
      {{10, 10}, {16, 13}, {{10, 10}, {11, 10}, {12, 11}, {13, 11}, {14, 12}, {15, 12}, {16, 13}}},
      {{16, 13}, {10, 10}, {{10, 10}, {11, 11}, {12, 11}, {13, 12}, {14, 12}, {15, 13}, {16, 13}}},
      {{10, 10}, {12, 16}, {{10, 10}, {10, 11}, {10, 12}, {11, 13}, {11, 14}, {11, 15}, {12, 16}}},
      {{10, 10}, {13, 7}, {{10, 10}, {11, 9}, {12, 8}, {13, 7}}},
  };
  for (const LineCase& line : cases) {
    Canvas c;
    DrawLine(c.View(), line.a, line.b);
    EXPECT_EQ(c.CountSet(), static_cast<int>(line.pixels.size()));
    for (Point p : line.pixels) EXPECT_EQ(c.At(p.x, p.y), 1) << p.x << "," << p.y;
  }
}

// The range includes dx = dy = 0, which takes the steep branch and sets one pixel without
// dividing.
TEST(DrawLine, BothEndsLieOnTheLineWhateverTheSlope) {
  for (int dx = -23; dx <= 23; ++dx) {
    for (int dy = -23; dy <= 23; ++dy) {
      Canvas c;
      const Point a{100, 100};
      const Point b{100 + dx, 100 + dy};
      DrawLine(c.View(), a, b);
      ASSERT_EQ(c.At(a.x, a.y), 1);
      ASSERT_EQ(c.At(b.x, b.y), 1) << dx << "," << dy;
      ASSERT_EQ(c.CountSet(), std::max(std::abs(dx), std::abs(dy)) + 1);
    }
  }
}

TEST(IsCorner, TwoNeighboursOneVerticalOneHorizontal) {
  Canvas c;
  c.Set(10, 9);
  c.Set(11, 10);
  EXPECT_TRUE(IsCorner(c.View(), {10, 10}));
  c.Set(9, 10);
  EXPECT_FALSE(IsCorner(c.View(), {10, 10}));  // three neighbours
  Canvas straight;
  straight.Set(9, 10);
  straight.Set(11, 10);
  EXPECT_FALSE(IsCorner(straight.View(), {10, 10}));
  Canvas diagonal;
  diagonal.Set(9, 9);
  diagonal.Set(11, 10);
  // (9, 9) counts as a neighbour but is neither vertical nor horizontal, so only the horizontal
  // half of the test holds.
  EXPECT_FALSE(IsCorner(diagonal.View(), {10, 10}));
}

TEST(Walks, NeverLeaveTheImage) {
  Canvas c;
  c.Run({0, 223}, 1, 0, 224);
  c.Run({223, 0}, 0, 1, 224);
  c.Set(5, 223, 3);
  EXPECT_FALSE(FindMinutia(c.View(), {200, 223}, kStepE).found);
  EXPECT_FALSE(FindMinutia(c.View(), {223, 10}, kStepS).found);
  // The target is never met, so the 16-step limit ends this walk. It clears (223, 210) down to
  // (223, 222), where SW is tried before S, so it cuts the corner to (222, 223) and goes on west.
  EraseRidge(c.View(), {223, 210}, {0, 0}, kStepS);
  EXPECT_EQ(c.At(223, 210), 0);
  TraceRidge(c.View(), {220, 223}, 0, kStepE);
}

}  // namespace
}  // namespace ridgekit
