/*
 * Checks segment table entries against SegmentLengthFormula and SegmentBearingFormula, which are
 * themselves pinned by hand-worked values. The tests that sweep sets or offsets build a table and
 * recompute what it should hold: the forward bearing from the formula, the reverse one as a half
 * turn from that, the relative angles with WrapAngle. An error shared by formula and table would
 * pass those comparisons, so the fixed numbers matter too. The builder restricted to members is
 * compared with the whole table instead.
 */
#include "match/segment_table.h"

#include <gtest/gtest.h>

#include <memory>

#include <vector>

#include "match/align_minutiae.h"
#include "testing/minutia_sets.h"

namespace ridgekit {
namespace {

// The offset (1, 2) has length 2.23 and angle 63.4, so truncation gives 2 and 63. Truncating
// toward zero from the other end gives -116, only 179 degrees from 63, so measuring both ways
// would let the two ends disagree about one segment.
TEST(SegmentTable, ReverseBearingIsDerivedFromTheForwardOne) {
  const std::int16_t x[] = {10, 11}, y[] = {10, 12}, degrees[] = {90, -157};
  SegmentTable table;
  BuildSegmentTable(2, x, y, degrees, &table);
  const SegmentEntry& forward = table.entry[0][1];
  const SegmentEntry& reverse = table.entry[1][0];
  EXPECT_EQ(forward.length, 2);
  EXPECT_EQ(reverse.length, 2);
  EXPECT_EQ(forward.bearing, 63);
  EXPECT_EQ(reverse.bearing, -117);  // measured from b it would truncate to -116
  EXPECT_EQ(SegmentBearingFormula(-1, -2), -116);
  EXPECT_EQ(forward.relFrom, 27);    // 90 - 63
  EXPECT_EQ(forward.relTo, 140);     // -157 - 63 = -220, wrapped
  EXPECT_EQ(reverse.relFrom, -40);   // -157 + 117
  EXPECT_EQ(reverse.relTo, -153);    // 90 + 117 = 207, wrapped
}

// A half turn must stay within -179..180, so 0 turns into 180 and 180 into 0. Coincident minutiae
// are the odd case: the formula gives 90 for (0, 0) from either end, yet the reverse entry must
// hold -90.
TEST(SegmentTable, ReverseOfHorizontalAndVerticalSegments) {
  struct Case {
    int dx, dy;
    int forward, reverse;
  };
  for (const Case& c : std::vector<Case>{
           {5, 0, 0, 180}, {-5, 0, 180, 0}, {0, 5, 90, -90}, {0, -5, -90, 90}, {0, 0, 90, -90}}) {
    // Starting at 100 keeps both coordinates positive for the negative offsets.
    const std::int16_t x[] = {100, static_cast<std::int16_t>(100 + c.dx)};
    const std::int16_t y[] = {100, static_cast<std::int16_t>(100 + c.dy)};
    const std::int16_t degrees[] = {0, 0};
    SegmentTable table;
    BuildSegmentTable(2, x, y, degrees, &table);
    EXPECT_EQ(table.entry[0][1].bearing, c.forward) << c.dx << " " << c.dy;
    EXPECT_EQ(table.entry[1][0].bearing, c.reverse) << c.dx << " " << c.dy;
  }
}

// Bearings truncate toward zero, not down: (-221, -1) lies near -179.7 and gives -179. In the last
// case the angle is just short of 53 degrees in size, and dividing by kAlignPi, slightly below pi,
// lifts it past 53.
TEST(SegmentTable, LengthAndBearingFormulas) {
  struct Case {
    int dx, dy;
    int length, bearing;
  };
  for (const Case& c : std::vector<Case>{
           {3, 4, 5, 53},         {1, 1, 1, 45},          {-1, 1, 1, 135},
           {-1, -1, 1, -135},     {221, 221, 312, 45},    {-221, -1, 221, -179},
           {-221, 0, 221, 180},   {0, 0, 0, 90},          {0, -7, 7, -90},
           {159, -211, 264, -53},  // -52 with the exact value of pi
       }) {
    EXPECT_EQ(SegmentLengthFormula(c.dx, c.dy), c.length) << c.dx << " " << c.dy;
    EXPECT_EQ(SegmentBearingFormula(c.dx, c.dy), c.bearing) << c.dx << " " << c.dy;
  }
}

TEST(SegmentTable, LookUpGivesExactlyTheFormulaValues) {
  // Going two pixels past the reach on each side covers the last offsets taken from the table, the
  // first ones left to the formula, and the switch between them.
  for (int dy = -kSegmentTableReach - 2; dy <= kSegmentTableReach + 2; ++dy) {
    for (int dx = -kSegmentTableReach - 2; dx <= kSegmentTableReach + 2; ++dx) {
      const SegmentGeometry measured = MeasureSegment(dx, dy);
      ASSERT_EQ(measured.length, SegmentLengthFormula(dx, dy)) << dx << " " << dy;
      ASSERT_EQ(measured.bearing, SegmentBearingFormula(dx, dy)) << dx << " " << dy;
    }
  }
  // Far outside the table, where an index computed without a range check would miss it altogether.
  EXPECT_EQ(MeasureSegment(3000, 4000).length, 5000);
  EXPECT_EQ(MeasureSegment(-3000, 0).bearing, 180);
}

TEST(SegmentTable, EveryEntryFollowsItsDefinition) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    // The first argument runs from 3 to 42 for these seeds and cannot pass 50 for any seed;
    // degrees and the table have room for kAlignCapacity minutiae.
    const testing::MinutiaSet set = testing::RandomMinutiaSet(2 + seed % 49, seed, 1, 2);
    std::int16_t degrees[kAlignCapacity];
    for (int i = 0; i < set.count(); ++i) degrees[i] = kDirectionDegrees[set.direction[i]];
    auto table = std::make_unique<SegmentTable>();
    BuildSegmentTable(set.count(), set.x.data(), set.y.data(), degrees, table.get());
    for (int a = 0; a < set.count(); ++a) {
      for (int b = a + 1; b < set.count(); ++b) {
        const int dx = set.x[b] - set.x[a], dy = set.y[b] - set.y[a];
        const int bearing = SegmentBearingFormula(dx, dy);
        // Testing for above 0 keeps the result in -179..180: 63 becomes -117, -90 becomes 90, and
        // 0 becomes 180, never -180.
        const int reverse = bearing > 0 ? bearing - 180 : bearing + 180;
        const SegmentEntry& forward = table->entry[a][b];
        const SegmentEntry& backward = table->entry[b][a];
        ASSERT_EQ(forward.length, SegmentLengthFormula(dx, dy));
        ASSERT_EQ(backward.length, forward.length);
        ASSERT_EQ(forward.bearing, bearing);
        ASSERT_EQ(backward.bearing, reverse);
        ASSERT_EQ(forward.relFrom, WrapAngle(degrees[a] - bearing));
        ASSERT_EQ(forward.relTo, WrapAngle(degrees[b] - bearing));
        // Seen from b the ends swap roles, so relFrom takes b's direction and relTo takes a's,
        // both against the reverse bearing.
        ASSERT_EQ(backward.relFrom, WrapAngle(degrees[b] - reverse));
        ASSERT_EQ(backward.relTo, WrapAngle(degrees[a] - reverse));
      }
    }
  }
}

// Every offset a 224x224 window holds, under changing directions, as the
// table builds them in its steps of several segments at once (the lengths
// in single precision, the angles in lanes): a row of nine minutiae from one
// corner, so that the later ones fill a whole step and a partial one.
TEST(SegmentTable, EveryOffsetOfTheWindowFollowsTheDefinition) {
  constexpr int kRow = 9;
  auto table = std::make_unique<SegmentTable>();
  std::int16_t x[kRow], y[kRow], degrees[kRow];
  for (int dy = -kSegmentTableReach; dy <= kSegmentTableReach; ++dy) {
    // Each build covers eight consecutive offsets, so the step is kRow - 1. The last dx0 is 219,
    // which leaves 219, 220 and 221.
    for (int dx0 = -kSegmentTableReach; dx0 <= kSegmentTableReach; dx0 += kRow - 1) {
      // Minutia 0 at the origin of the offsets; the others at dx0 .. dx0 + 7
      // (at most the reach) and dy from it, all in the window.
      x[0] = static_cast<std::int16_t>(dx0 < 0 ? 1 - dx0 : 1);
      // With the origin moved to 1 - dy for negative offsets, coordinates stay within 1..222: dy =
      // -221 puts minutia 0 at 222 and the others at 1.
      y[0] = static_cast<std::int16_t>(dy < 0 ? 1 - dy : 1);
      for (int k = 1; k < kRow; ++k) {
        // The clamp repeats the reach once the offsets run out: at dx0 = 219, minutiae 4 to 8
        // coincide at 221.
        const int dx = dx0 + k - 1 < kSegmentTableReach ? dx0 + k - 1 : kSegmentTableReach;
        x[k] = static_cast<std::int16_t>(x[0] + dx);
        y[k] = static_cast<std::int16_t>(y[0] + dy);
      }
      // The mask also brings negative sums into 0..15: -884 gives 12. Steps of 5 modulo 16 give
      // the nine minutiae nine different directions.
      for (int k = 0; k < kRow; ++k) degrees[k] = kDirectionDegrees[(dy + dx0 * 3 + k * 5) & 15];
      BuildSegmentTable(kRow, x, y, degrees, table.get());
      // Only segments with minutia 0 at one end are checked; the others share one y, so theirs are
      // horizontal or of no length.
      for (int b = 1; b < kRow; ++b) {
        const int ddx = x[b] - x[0], ddy = y[b] - y[0];
        const int bearing = SegmentBearingFormula(ddx, ddy);
        const int reverse = bearing > 0 ? bearing - 180 : bearing + 180;
        const SegmentEntry& forward = table->entry[0][b];
        const SegmentEntry& backward = table->entry[b][0];
        ASSERT_EQ(forward.length, SegmentLengthFormula(ddx, ddy)) << ddx << " " << ddy;
        ASSERT_EQ(backward.length, forward.length) << ddx << " " << ddy;
        ASSERT_EQ(forward.bearing, bearing) << ddx << " " << ddy;
        ASSERT_EQ(backward.bearing, reverse) << ddx << " " << ddy;
        ASSERT_EQ(forward.relFrom, WrapAngle(degrees[0] - bearing)) << ddx << " " << ddy;
        ASSERT_EQ(forward.relTo, WrapAngle(degrees[b] - bearing)) << ddx << " " << ddy;
        ASSERT_EQ(backward.relFrom, WrapAngle(degrees[b] - reverse)) << ddx << " " << ddy;
        ASSERT_EQ(backward.relTo, WrapAngle(degrees[0] - reverse)) << ddx << " " << ddy;
      }
    }
  }
}

TEST(SegmentTable, AmongMembersWritesTheirEntriesOnlyAndAsTheWholeTableHasThem) {
  // A marker no built entry can match, since a length is never negative.
  constexpr SegmentEntry kUntouched = {-7777, -7777, -7777, -7777};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    const testing::MinutiaSet set = testing::RandomMinutiaSet(2 + seed % 49, seed, 1, 2);
    std::int16_t degrees[kAlignCapacity];
    for (int i = 0; i < set.count(); ++i) degrees[i] = kDirectionDegrees[set.direction[i]];
    auto whole = std::make_unique<SegmentTable>();
    BuildSegmentTable(set.count(), set.x.data(), set.y.data(), degrees, whole.get());
    // Members of every kind: none, all, every other, a seeded scatter, and
    // bits beyond the count.
    const std::uint64_t scatter = (std::uint64_t{0x9E3779B97F4A7C15} * seed) ^ (seed << 20);
    for (const std::uint64_t members :
         {std::uint64_t{0}, ~std::uint64_t{0}, std::uint64_t{0x5555555555555555}, scatter}) {
      // A fresh table for each mask, so that entries written for one cannot hide a missing write
      // for the next.
      auto among = std::make_unique<SegmentTable>();
      for (auto& row : among->entry)
        for (SegmentEntry& entry : row) entry = kUntouched;
      BuildSegmentRowsAmong(set.count(), set.x.data(), set.y.data(), degrees, members,
                            &among->entry[0][0], kAlignCapacity);
      // Runs over the full capacity rather than the count, so that a write past the set's own rows
      // or columns shows as well.
      for (int a = 0; a < kAlignCapacity; ++a) {
        for (int b = 0; b < kAlignCapacity; ++b) {
          // The diagonal counts as written for a member, so its zeros must replace the marker.
          // With three minutiae and members 0 and 2, entries [0][0], [0][2], [2][0] and [2][2] are
          // expected and the rest keep the marker.
          const bool written = a < set.count() && b < set.count() && ((members >> a) & 1u) &&
                               ((members >> b) & 1u);
          const SegmentEntry& got = among->entry[a][b];
          const SegmentEntry& want = written ? whole->entry[a][b] : kUntouched;
          ASSERT_EQ(got.length, want.length) << seed << " " << members << " " << a << " " << b;
          ASSERT_EQ(got.bearing, want.bearing) << seed << " " << a << " " << b;
          ASSERT_EQ(got.relFrom, want.relFrom) << seed << " " << a << " " << b;
          ASSERT_EQ(got.relTo, want.relTo) << seed << " " << a << " " << b;
        }
      }
    }
  }
}

}  // namespace
}  // namespace ridgekit
