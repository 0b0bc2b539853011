/*
 * Works the accumulator's steps through on small point sets whose outcome can be calculated by
 * hand: the fit, the mapping, the merge, the selection and the encoding. SetOf, SampleOf and
 * PairsOf turn lists of points into the arrays these steps take, and PointsOf turns a set back
 * into a list, so one comparison covers count, order, directions and votes. The encoding tests
 * also depend on a global orientation flag, which their fixture sets before a test and puts back
 * to 0 afterwards.
 */
#include "enroll/template_accumulator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "enroll/sample_codes_for_test.h"

namespace ridgekit {
namespace {

using testing::CodeBlock;
using testing::PlainCodeOf;

// Votes default to 1, the count a newly added point gets, so a row leaves them out for a point
// seen once. Equality includes the votes, so a lost or doubled confirmation fails a comparison.
struct Point {
  int x;
  int y;
  int direction;
  int votes = 1;
  bool operator==(const Point&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and prints points with it; without
// it a mismatch would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const Point& p) {
  return out << "(" << p.x << ", " << p.y << ", d" << p.direction << ", v" << p.votes << ")";
}

TemplateSet SetOf(const std::vector<Point>& points) {
  TemplateSet set{};
  for (const Point& p : points) {
    const int k = set.count++;
    set.x[k] = static_cast<std::int16_t>(p.x);
    set.y[k] = static_cast<std::int16_t>(p.y);
    set.direction[k] = static_cast<std::int16_t>(p.direction);
    set.votes[k] = static_cast<std::int16_t>(p.votes);
  }
  return set;
}

// Reads the first count entries alone, because what lies beyond them has no meaning and must not
// affect a comparison.
std::vector<Point> PointsOf(const TemplateSet& set) {
  std::vector<Point> points;
  for (int k = 0; k < set.count; ++k)
    points.push_back({set.x[k], set.y[k], set.direction[k], set.votes[k]});
  return points;
}

TransformedSample SampleOf(const std::vector<Point>& points) {
  TransformedSample sample{};
  for (const Point& p : points) {
    const int k = sample.count++;
    sample.x[k] = static_cast<std::int16_t>(p.x);
    sample.y[k] = static_cast<std::int16_t>(p.y);
    sample.direction[k] = static_cast<std::int16_t>(p.direction);
  }
  return sample;
}

// Source and target points given as parallel lists, paired index by index.
struct PointPairs {
  std::vector<std::int16_t> sourceX, sourceY, targetX, targetY, index;
};

// Fills index with 0, 1, 2 and so on, to be used for both sides. target needs at least as many
// points as source, whose size drives the loop.
PointPairs PairsOf(const std::vector<Point>& source, const std::vector<Point>& target) {
  PointPairs pairs;
  for (std::size_t k = 0; k < source.size(); ++k) {
    pairs.sourceX.push_back(static_cast<std::int16_t>(source[k].x));
    pairs.sourceY.push_back(static_cast<std::int16_t>(source[k].y));
    pairs.targetX.push_back(static_cast<std::int16_t>(target[k].x));
    pairs.targetY.push_back(static_cast<std::int16_t>(target[k].y));
    pairs.index.push_back(static_cast<std::int16_t>(k));
  }
  return pairs;
}

ResultCode Fit(const PointPairs& pairs, SimilarityTransform* transform) {
  return FitSimilarity(static_cast<int>(pairs.index.size()), pairs.sourceX.data(),
                       pairs.sourceY.data(), pairs.index.data(), pairs.targetX.data(),
                       pairs.targetY.data(), pairs.index.data(), transform);
}

const std::vector<Point> kSource = {{10, 20, 0}, {60, 25, 0}, {30, 90, 0}, {100, 140, 0}};

TEST(FitSimilarity, RecoversTheTransformThatMadeTheTargets) {
  const struct {
    const char* what;
    SimilarityTransform transform;
  } cases[] = {
      {"identity", {0, 0, 1, 0}},
      {"translation", {7, -12, 1, 0}},
      {"quarter turn", {150, 3, 0, 1}},
      {"half turn at double size", {200, 220, -2, 0}},
  };
  for (const auto& c : cases) {
    std::vector<Point> target;
    const SimilarityTransform& t = c.transform;
    for (const Point& p : kSource) {
      // The casts lose nothing because the transforms and sources are whole numbers: the quarter
      // turn takes (10, 20) to (0 − 20 + 150, 10 + 0 + 3) = (130, 13).
      target.push_back({static_cast<int>(t.a * p.x - t.b * p.y + t.tx),
                        static_cast<int>(t.b * p.x + t.a * p.y + t.ty), 0});
    }
    SimilarityTransform fitted{};
    ASSERT_EQ(Fit(PairsOf(kSource, target), &fitted), 0) << c.what;
    EXPECT_DOUBLE_EQ(fitted.tx, t.tx) << c.what;
    EXPECT_DOUBLE_EQ(fitted.ty, t.ty) << c.what;
    EXPECT_DOUBLE_EQ(fitted.a, t.a) << c.what;
    EXPECT_DOUBLE_EQ(fitted.b, t.b) << c.what;
  }
}

TEST(FitSimilarity, PicksPointsThroughTheIndexLists) {
  // Source point 3 pairs with target point 0 and so on; the targets are the
  // sources moved by (5, 5).
  const std::int16_t sourceX[] = {10, 60, 30, 100}, sourceY[] = {20, 25, 90, 140};
  const std::int16_t targetX[] = {105, 35, 65, 15}, targetY[] = {145, 95, 30, 25};
  // The first pair is source 3, (100, 140), with target 0, (105, 145). Ignoring sourceIndex would
  // pair (10, 20) with (105, 145), and the fit would no longer be a plain shift.
  const std::int16_t sourceIndex[] = {3, 2, 1, 0}, targetIndex[] = {0, 1, 2, 3};
  SimilarityTransform fitted{};
  ASSERT_EQ(FitSimilarity(4, sourceX, sourceY, sourceIndex, targetX, targetY, targetIndex, &fitted),
            0);
  EXPECT_DOUBLE_EQ(fitted.tx, 5);
  EXPECT_DOUBLE_EQ(fitted.ty, 5);
  EXPECT_DOUBLE_EQ(fitted.a, 1);
  EXPECT_DOUBLE_EQ(fitted.b, 0);
}

TEST(FitSimilarity, CoincidentSourcePointsCannotBeFitted) {
  const SimilarityTransform untouched{1, 2, 3, 4};
  // No pair and a single pair count as coinciding too: in each case the sources have no spread to
  // take a scale or an angle from.
  for (int count : {0, 1, 3}) {
    const std::vector<Point> same(count, Point{40, 40, 0});
    std::vector<Point> target;
    for (int k = 0; k < count; ++k) target.push_back({10 * k, 5 * k, 0});
    SimilarityTransform fitted = untouched;
    EXPECT_EQ(Fit(PairsOf(same, target), &fitted), -32) << count;
    // A refused fit must leave the caller's transform alone; four doubles have no padding, so
    // comparing the bytes is exact.
    EXPECT_EQ(std::memcmp(&fitted, &untouched, sizeof fitted), 0) << count;
  }
}

TEST(FitSimilarity, SumsStayExactForLargeCoordinates) {
  // 360 pairs of far-out points (beyond the window, as transformed samples may
  // be): the sums' products would overflow 32 bits.
  std::vector<Point> source, target;
  // x falls from 3000 to 487. The x values alone add up to 627,660, whose square is about 390
  // billion, while a signed 32-bit integer ends near 2.1 billion.
  for (int k = 0; k < 360; ++k) {
    source.push_back({3000 - k * 7, -3000 + k * 11, 0});
    target.push_back({3000 - k * 7 + 3, -3000 + k * 11 - 4, 0});
  }
  SimilarityTransform fitted{};
  ASSERT_EQ(Fit(PairsOf(source, target), &fitted), 0);
  EXPECT_NEAR(fitted.tx, 3, 1e-6);
  EXPECT_NEAR(fitted.ty, -4, 1e-6);
  EXPECT_NEAR(fitted.a, 1, 1e-9);
  EXPECT_NEAR(fitted.b, 0, 1e-9);
}

TEST(ApplySimilarity, IdentityLeavesEveryPointAsItWas) {
  std::vector<std::int16_t> x, y, d;
  for (int k = 0; k < 16; ++k) {
    x.push_back(static_cast<std::int16_t>(1 + 13 * k));
    y.push_back(static_cast<std::int16_t>(222 - 11 * k));
    d.push_back(static_cast<std::int16_t>(k));
  }
  TransformedSample out{};
  ApplySimilarity(16, x.data(), y.data(), d.data(), {0, 0, 1, 0}, &out);
  ASSERT_EQ(out.count, 16);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(out.x[k], x[k]);
    EXPECT_EQ(out.y[k], y[k]);
    EXPECT_EQ(out.direction[k], d[k]);
  }
}

TEST(ApplySimilarity, AQuarterTurnAddsFourToEveryDirection) {
  std::vector<std::int16_t> x, y, d;
  for (int k = 0; k < 16; ++k) {
    x.push_back(static_cast<std::int16_t>(10 + k));
    y.push_back(static_cast<std::int16_t>(40 + 2 * k));
    d.push_back(static_cast<std::int16_t>(k));
  }
  TransformedSample out{};
  // With a = 0 and b = 1 the turn is 90 degrees, four steps of 22.5, so direction 13 becomes 17
  // and wraps to 1. The shift of 100 keeps x positive: (10, 40) goes to (60, 10).
  ApplySimilarity(16, x.data(), y.data(), d.data(), {100, 0, 0, 1}, &out);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(out.direction[k], (k + 4) % 16) << k;
    EXPECT_EQ(out.x[k], 100 - y[k]) << k;
    EXPECT_EQ(out.y[k], x[k]) << k;
  }
}

TEST(ApplySimilarity, RoundsByAddingAHalfAndTruncatingTowardZero) {
  const struct {
    const char* what;
    SimilarityTransform transform;
    int x, y, direction;
    // A whole negative result comes out one higher, as the half turn shows: −50 + 0.5 = −49.5
    // truncates to −49, and −60 ends at −59. Its direction is 12 + 8 = 20, which wraps to 4.
    int expectedX, expectedY, expectedDirection;
  } cases[] = {
      // 10 - 0.7 + 0.5 = 9.8 and 20 + 0.5 + 0.4 = 20.9.
      {"fractions below a half go down", {-0.7, 0.4, 1, 0}, 10, 20, 3, 9, 20, 3},
      {"fractions of a half go up", {0.5, 0.5, 1, 0}, 10, 20, 3, 11, 21, 3},
      // 0 - 0.7 + 0.5 = -0.2 truncates to 0, not to -1.
      {"toward zero for negatives", {-0.7, -0.7, 1, 0}, 0, 0, 3, 0, 0, 3},
      {"points may leave the window", {-30, 250, 1, 0}, 10, 20, 3, -19, 270, 3},
      // A quarter turn the other way: (0·22.5 − 90) ÷ 22.5 + 0.5 = −3.5,
      // which truncates to −3 and wraps to 13.
      {"negative turns truncate toward zero", {0, 0, 0, -1}, 50, 60, 0, 60, -49, 13},
      {"a half turn wraps past 15", {0, 0, -1, 0}, 50, 60, 12, -49, -59, 4},
  };
  for (const auto& c : cases) {
    const std::int16_t x = static_cast<std::int16_t>(c.x), y = static_cast<std::int16_t>(c.y);
    const std::int16_t d = static_cast<std::int16_t>(c.direction);
    TransformedSample out{};
    ApplySimilarity(1, &x, &y, &d, c.transform, &out);
    EXPECT_EQ(out.x[0], c.expectedX) << c.what;
    EXPECT_EQ(out.y[0], c.expectedY) << c.what;
    EXPECT_EQ(out.direction[0], c.expectedDirection) << c.what;
  }
}

TEST(MergeSample, ConfirmsNearPointsAndAddsOnlyClearlySeparateOnes) {
  const struct {
    const char* what;
    // Confirming averages by votes: with two votes behind 50, a sample at 56 gives (2·50 + 56) ÷ 3
    // = 52, and 47 gives 147 ÷ 3 = 49. Fractions are dropped, so 50 and 55 meet at 52.
    std::vector<Point> set;
    // The order of the sample matters. (51, 51) and (49, 49) are equally near to (50, 50); the
    // earlier one is used, giving 101 ÷ 2 = 50, where the later would have given 49.
    std::vector<Point> sample;
    // An added point has to be at least 8 off in both x and y from every point already there,
    // including those added in the same pass: (104, 150) is only 4 beside (100, 100) and stays
    // out.
    std::vector<Point> expected;
  } cases[] = {
      {"a near point moves the template point to the average",
       {{50, 50, 3}},
       {{55, 52, 4}},
       {{52, 51, 3, 2}}},
      {"directions 15 and 1 merge to 0", {{50, 50, 15}}, {{50, 50, 1}}, {{50, 50, 0, 2}}},
      {"directions 14 and 1 are 3 apart", {{50, 50, 14}}, {{50, 50, 1}}, {{50, 50, 14}}},
      {"an average below 0 wraps to 15", {{50, 50, 14}}, {{50, 50, 0}}, {{50, 50, 15, 2}}},
      {"an average of 16 wraps to 0", {{50, 50, 1}}, {{50, 50, 15}}, {{50, 50, 0, 2}}},
      {"the third vote weighs the template point twice",
       {{50, 50, 3, 2}},
       {{56, 47, 3}},
       {{52, 49, 3, 3}}},
      {"7 and 7 off is too far to confirm and too near to add",
       {{50, 50, 3}},
       {{57, 57, 3}},
       {{50, 50, 3}}},
      {"8 off in x is no candidate, 3 off in y too near to add",
       {{50, 50, 3}},
       {{58, 53, 3}},
       {{50, 50, 3}}},
      {"8 off in x and in y is added", {{50, 50, 3}}, {{58, 42, 9}}, {{50, 50, 3}, {58, 42, 9}}},
      {"the nearest candidate confirms, the lowest index among equals",
       {{50, 50, 3}},
       {{53, 50, 3}, {51, 51, 3}, {49, 49, 3}},
       {{50, 50, 3, 2}}},
      {"a sample point confirms one template point only",
       {{50, 50, 3}, {54, 50, 3}},
       {{52, 50, 3}},
       {{51, 50, 3, 2}, {54, 50, 3}}},
      {"points added in the pass keep later ones away",
       {{20, 20, 0}},
       {{100, 100, 5}, {104, 150, 6}, {150, 104, 7}, {150, 150, 8}},
       {{20, 20, 0}, {100, 100, 5}, {150, 150, 8}}},
      {"points outside 0..width are not added",
       {{20, 20, 0}},
       {{-10, 100, 5}, {225, 100, 5}, {100, 225, 5}, {224, 224, 5}},
       {{20, 20, 0}, {224, 224, 5}}},
      {"template points outside 0..width are not confirmed",
       {{-3, 50, 3}, {225, 100, 3}},
       {{-2, 50, 3}, {224, 100, 3}},
       {{-3, 50, 3}, {225, 100, 3}}},
  };
  // The merge changes the set in place, so each row builds its own. The window rows count on a
  // width of 224 with both ends included.
  for (const auto& c : cases) {
    TemplateSet set = SetOf(c.set);
    ASSERT_EQ(MergeSample(set, SampleOf(c.sample), kCodeWindowSize), 0) << c.what;
    EXPECT_EQ(PointsOf(set), c.expected) << c.what;
  }
}

TEST(MergeSample, AFullAccumulatorStillCountsConfirmations) {
  // A 10 x 9 grid 20 apart: every point is its own neighbourhood.
  std::vector<Point> grid;
  // Entry 22 is (10 + 20·2, 10 + 20·2) = (50, 50), the one the first sample point confirms. The
  // grid ends at x = 190 and y = 170, so (200, 200) is clear of it and is left out only for want
  // of room.
  for (int k = 0; k < kTemplateCapacity; ++k)
    grid.push_back({10 + 20 * (k % 10), 10 + 20 * (k / 10), 0});
  TemplateSet full = SetOf(grid);
  ASSERT_EQ(MergeSample(full, SampleOf({{50, 50, 0}, {200, 200, 4}}), kCodeWindowSize), 0);
  EXPECT_EQ(full.count, kTemplateCapacity);
  EXPECT_EQ(full.votes[22], 2);

  // With room for one more, the first clear point becomes the 90th and the
  // next clear one is left out.
  grid.pop_back();
  TemplateSet room = SetOf(grid);
  ASSERT_EQ(MergeSample(room, SampleOf({{200, 200, 4}, {215, 215, 5}}), kCodeWindowSize), 0);
  EXPECT_EQ(room.count, kTemplateCapacity);
  EXPECT_EQ(PointsOf(room).back(), (Point{200, 200, 4}));
}

TEST(SelectTemplatePoints, TakesTheMostVotedFirstAndTheLaterAmongEquals) {
  const TemplateSet accumulator =
      SetOf({{10, 10, 0, 3}, {20, 20, 1, 2}, {30, 30, 2, 3}, {40, 40, 3, 1}});
  TemplateSet selected{};
  SelectTemplatePoints(accumulator, selected);
  EXPECT_EQ(PointsOf(selected),
            (std::vector<Point>{{30, 30, 2, 3}, {10, 10, 0, 3}, {20, 20, 1, 2}}));
}

TEST(SelectTemplatePoints, PointsOutsideTheWindowAreSkippedButUsedUp) {
  // The two points with the most votes lie just outside, at x = 225 and y = −1, and must not hold
  // up the search for the rest; 224 and 0 still count as inside.
  const TemplateSet accumulator =
      SetOf({{225, 10, 0, 9}, {20, -1, 1, 8}, {30, 30, 2, 2}, {224, 0, 3, 2}});
  // The old point is there to be lost: selecting rebuilds the set instead of appending to it.
  TemplateSet selected = SetOf({{1, 1, 1, 1}});
  SelectTemplatePoints(accumulator, selected);
  EXPECT_EQ(PointsOf(selected), (std::vector<Point>{{224, 0, 3, 2}, {30, 30, 2, 2}}));
}

class WriteEnrolledCodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag ends up in the code's orientation flag byte, so a value other than 0 shows that it
    // was copied.
    LastOrientationFlag = 1;
    for (int i = 0; i < kOrientationBlockSize; ++i)
      record_->templateOrientation[i] = static_cast<std::uint8_t>(i * 3);
  }
  void TearDown() override { LastOrientationFlag = 0; }

  void Accumulate(const std::vector<Point>& points) { record_->accumulator = SetOf(points); }
  CodeBlock Code() const {
    CodeBlock code;
    std::memcpy(code.data(), record_->enrolledCode, kCodeSize);
    return code;
  }

  std::unique_ptr<EnrollmentRecord> record_ = std::make_unique<EnrollmentRecord>();
};

TEST_F(WriteEnrolledCodeTest, WritesTheSelectedPointsWithGradeAndOrientation) {
  Accumulate({{10, 11, 1, 2},
              {20, 21, 2, 1},
              {30, 31, 3, 4},
              {40, 41, 4, 2},
              {50, 51, 5, 3},
              {60, 61, 6, 2}});
  // The grade is stored as its low byte, so −32 becomes 256 − 32 = 224.
  const struct {
    std::int16_t result;
    std::uint8_t gradeByte;
  } grades[] = {{'A', 65}, {'E', 69}, {-32, 224}};
  for (const auto& g : grades) {
    record_->result = g.result;
    ASSERT_EQ(WriteEnrolledCode(*record_), 0);
    const CodeBlock plain = PlainCodeOf(Code(), EnrolledCodeKey);
    // The votes run 4, 3, 2, 2, 2, the equal ones with the last entry first; (20, 21) has one vote
    // and is missing. Five triples fill bytes 1 to 15, which is why the zeros begin at 16.
    const std::uint8_t expectedTriples[] = {30, 31, 3, 50, 51, 5, 60, 61, 6, 40, 41, 4, 10, 11, 1};
    EXPECT_EQ(plain[0], 5);
    EXPECT_EQ(std::memcmp(plain.data() + 1, expectedTriples, sizeof expectedTriples), 0);
    for (int i = 16; i < kCodeOrientationBlock; ++i) EXPECT_EQ(plain[i], 0) << i;
    EXPECT_EQ(std::memcmp(plain.data() + kCodeOrientationBlock, record_->templateOrientation,
                          kOrientationBlockSize),
              0);
    for (int i = 228; i < kCodeOrientationFlag; ++i) EXPECT_EQ(plain[i], 0) << i;
    EXPECT_EQ(plain[kCodeOrientationFlag], 1);
    EXPECT_EQ(plain[kCodeKindMarkA], 0);
    EXPECT_EQ(plain[kCodeGradeLetter], g.gradeByte);
    EXPECT_EQ(plain[kCodeKindMarkB], 0);
    EXPECT_EQ(record_->selected.count, 5);
  }
}

TEST_F(WriteEnrolledCodeTest, RefusesSelectionsThatCannotBeEncoded) {
  std::vector<Point> many;
  // The last point lies at 5 + 7·30 = 215, so all 31 are inside the window and their number alone
  // causes the refusal.
  for (int k = 0; k < 31; ++k) many.push_back({5 + 7 * k, 5 + 7 * k, 0, 2});
  const struct {
    const char* what;
    std::vector<Point> accumulator;
    ResultCode expected;
    bool untouched;  // nothing written at all
  } cases[] = {
      {"31 selected points", many, -1091, true},
      {"3 selected points",
       {{10, 10, 0, 2}, {20, 20, 0, 2}, {30, 30, 0, 2}, {40, 40, 0, 1}},
       -1091,
       false},
      {"a selected point on the window's edge",
       {{223, 10, 0, 2}, {20, 20, 0, 2}, {30, 30, 0, 2}, {40, 40, 0, 2}},
       -1092,
       false},
      {"a selected point on the top row",
       {{10, 0, 0, 2}, {20, 20, 0, 2}, {30, 30, 0, 2}, {40, 40, 0, 2}},
       -1093,
       false},
  };
  for (const auto& c : cases) {
    std::memset(record_->enrolledCode, 0xA5, kCodeSize);
    Accumulate(c.accumulator);
    // Selection accepts 0 to 224 but encoding is stricter, so an x of 223 or a y of 0 is selected
    // and refused afterwards. With four points these rows get past the limit that stops three.
    EXPECT_EQ(WriteEnrolledCode(*record_), c.expected) << c.what;
    if (c.untouched) {
      for (int i = 0; i < kCodeSize; ++i) ASSERT_EQ(record_->enrolledCode[i], 0xA5) << c.what;
    }
  }
}

}  // namespace
}  // namespace ridgekit
