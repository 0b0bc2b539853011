// The template comparison's internals: the prepared comparison against the
// plain reference on real images, the population count paths against each
// other and against the cells, the invariance to moving and turning a
// template, line directions, the hull, and the score scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compare/consolidation.h"
#include "compare/cylinder.h"
#include "compare/local_similarity.h"
#include "compare/match_minutiae.h"
#include "compare/plain_comparison.h"
#include "compare/score_scale.h"
#include "compare/template_comparison.h"
#include "testing/template_inputs.h"

namespace ridgekit::compare {
namespace {

// The testdata images of the set, and which finger each is.
const std::vector<std::string>& ImageNames() {
  // The order matters: tests pick images by position, with 0 to 3 showing finger 101 and 4 showing
  // finger 102. Reordering the list or inserting near its front changes what those tests compare.
  static const std::vector<std::string> names = {
      "101_1.bmp", "101_2.bmp", "101_3.bmp", "101_6.bmp", "102_1.bmp", "103_1.bmp", "103_5.bmp",
      "104_1.bmp", "104_3.bmp", "105_1.bmp", "106_1.bmp", "107_1.bmp", "107_3.bmp", "107_5.bmp",
      "108_1.bmp", "108_5.bmp", "108_8.bmp", "109_1.bmp", "110_1.bmp", "110_3.bmp"};
  return names;
}

// The finger is the three characters before the underscore, so "101_6.bmp" gives "101"; a new
// image has to keep that form.
std::string FingerOf(const std::string& name) { return name.substr(0, 3); }

// Built on the first call and then shared by the tests, place for place with ImageNames(). A test
// that wants a changed input works on a copy.
const std::vector<MatchInput>& Inputs() {
  static const std::vector<MatchInput> inputs = [] {
    std::vector<MatchInput> all;
    for (const std::string& name : ImageNames()) all.push_back(testing::TemplateInputOfImage(name));
    return all;
  }();
  return inputs;
}

PreparedTemplate Prepared(const MatchInput& input) {
  PreparedTemplate t;
  t.Prepare(input);
  return t;
}

// Prepares both sides and takes new working storage on each call, so nothing left from an earlier
// comparison can enter the result.
float Similarity(const MatchInput& a, const MatchInput& b) {
  ComparisonWork work;
  return CompareTemplates(DefaultTables(), Prepared(a), Prepared(b), work);
}

// Stricter than ==, which holds 0.0f and -0.0f equal; here a difference in any bit counts.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Runs all 400 ordered pairs of the 20 images, each image against itself included, so both
// argument orders are covered. The fast result must equal the plain one to the bit, not within a
// tolerance.
TEST(TemplateComparison, PreparedEqualsThePlainReferenceOnEveryPairOfImages) {
  const auto& inputs = Inputs();
  std::vector<PreparedTemplate> prepared;
  for (const MatchInput& input : inputs) prepared.push_back(Prepared(input));
  ComparisonWork work;  // reused across pairs, as a search does
  int genuine = 0;
  for (std::size_t a = 0; a < inputs.size(); ++a) {
    for (std::size_t b = 0; b < inputs.size(); ++b) {
      const float fast = CompareTemplates(DefaultTables(), prepared[a], prepared[b], work);
      const float plain = ComparePlain(DefaultTables(), inputs[a], inputs[b]);
      ASSERT_TRUE(SameBits(fast, plain))
          << ImageNames()[a] << " " << ImageNames()[b] << ": " << fast << " vs " << plain;
      // Counts ordered pairs of different images of one finger: 12 for finger 101, 6 each for 107
      // and 108, and 2 each for 103, 104 and 110, 30 in all. The check after the loops fails if
      // the set loses most of them.
      if (a != b && FingerOf(ImageNames()[a]) == FingerOf(ImageNames()[b])) ++genuine;
    }
  }
  EXPECT_GT(genuine, 10);
}

TEST(TemplateComparison, PopulationCountPathsAndTheCellsAgree) {
  const PreparedTemplate a = Prepared(Inputs()[0]);
  const PreparedTemplate b = Prepared(Inputs()[1]);
  const int minCells = DefaultTables().minMatchableCells;
  int nonZero = 0;
  for (const LocalStructure& la : a.structures()) {
    for (const LocalStructure& lb : b.structures()) {
      const std::uint32_t cells = CylinderSimilarityByCells(la.cylinder, lb.cylinder, minCells);
      EXPECT_EQ(CylinderSimilarity(la.cylinder, lb.cylinder, minCells), cells);
      EXPECT_EQ(CylinderSimilarityBaseline(la.cylinder, lb.cylinder, minCells), cells);
      nonZero += cells > 0;
    }
  }
  // Paths that all returned 0 would agree without showing anything, so a fair number of pairs must
  // have a similarity above 0.
  EXPECT_GT(nonZero, 100);
  std::vector<std::uint16_t> chosen, baseline;
  LocalSimilarities(DefaultTables(), a.structures(), b.structures(), chosen);
  // The two calls differ only in the last argument, and the whole vectors must be equal, so one
  // differing similarity fails the test.
  LocalSimilarities(DefaultTables(), a.structures(), b.structures(), baseline, true);
  EXPECT_EQ(chosen, baseline);
}

TEST(TemplateComparison, GenuinePairsScoreHighAndImpostorsLow) {
  const auto& inputs = Inputs();
  // Each starts at the opposite end of the 0..1 score range, so the first score of its kind can
  // replace it.
  float lowestGenuine = 1, highestImpostor = 0;
  for (std::size_t a = 0; a < inputs.size(); ++a) {
    for (std::size_t b = 0; b < inputs.size(); ++b) {
      if (a == b) continue;
      const float s = Similarity(inputs[a], inputs[b]);
      if (FingerOf(ImageNames()[a]) == FingerOf(ImageNames()[b]))
        lowestGenuine = std::min(lowestGenuine, s);
      else
        highestImpostor = std::max(highestImpostor, s);
    }
  }
  // Demands a gap between the two groups, not just good averages: the worst pair of one finger
  // must beat the best pair of different fingers. The next two checks place 40 on the score scale
  // inside that gap.
  EXPECT_GT(lowestGenuine, highestImpostor);
  EXPECT_GE(FalseMatchScore(lowestGenuine), 40);
  EXPECT_LT(FalseMatchScore(highestImpostor), 40);
}

// The input is taken by value, so the shared one from Inputs() stays as it was.
MatchInput Moved(MatchInput input, int dx, int dy) {
  for (RecordPoint& p : input.minutiae) p.x += dx, p.y += dy;
  return input;
}

// Turned by an eighth of a turn counter-clockwise as the picture is seen
// (y downwards), positions rounded to whole pixels as a record holds them.
MatchInput Turned(MatchInput input) {
  const double c = std::sqrt(0.5), s = std::sqrt(0.5);
  for (RecordPoint& p : input.minutiae) {
    // Both coordinates are read before either is written, since the new y needs the old x. For
    // (100, 0) the result is (571, 429): right and up in the picture. Without the 500 its y would
    // be -71.
    const double x = p.x, y = p.y;
    p.x = static_cast<int>(std::lround(500 + c * x + s * y));
    p.y = static_cast<int>(std::lround(500 - s * x + c * y));
    // Directions have 256 steps to a turn, so an eighth is 32; the cast wraps past the end, as 240
    // + 32 = 272 becomes 16.
    p.direction = static_cast<std::uint8_t>(p.direction + 32);
  }
  return input;
}

// Equality to the bit is possible because normalising puts the origin at the smallest x and y,
// which cancels a whole-pixel shift. The moved template is tried in both the first and the second
// place.
TEST(TemplateComparison, MovingATemplateChangesNoBit) {
  const auto& inputs = Inputs();
  for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{1, 0}, {0, 7}, {250, 3000}}) {
    EXPECT_TRUE(SameBits(Similarity(Moved(inputs[0], dx, dy), inputs[1]),
                         Similarity(inputs[0], inputs[1])));
    EXPECT_TRUE(SameBits(Similarity(inputs[4], Moved(inputs[0], dx, dy)),
                         Similarity(inputs[4], inputs[0])));
  }
}

// Unlike a shift, a turn rounds positions to new pixels, so the score may change: it must stay
// within 30 % of the straight one and still reach 40.
TEST(TemplateComparison, TurningATemplateKeepsItsMatches) {
  const auto& inputs = Inputs();
  for (std::size_t b : {1, 2, 3}) {  // 101_2, 101_3, 101_6
    const float straight = Similarity(inputs[0], inputs[b]);
    const float turned = Similarity(Turned(inputs[0]), inputs[b]);
    EXPECT_GE(FalseMatchScore(turned), 40) << ImageNames()[b];
    EXPECT_NEAR(turned, straight, 0.3f * straight) << ImageNames()[b];
  }
  // Turning must not create a match either: image 4 is of another finger.
  EXPECT_LT(FalseMatchScore(Similarity(Turned(inputs[0]), inputs[4])), 40);
}

TEST(TemplateComparison, ATemplateWithoutResolutionMatchesNothing) {
  MatchInput none = Inputs()[0];
  none.xResolution = 0;
  PreparedTemplate t;
  // Prepared with a good input first, so that the failed second call has structures to clear; a
  // reused template must not keep the earlier finger's.
  t.Prepare(Inputs()[0]);
  EXPECT_EQ(t.Prepare(none), kNoResolution);
  EXPECT_TRUE(t.structures().empty());
  EXPECT_EQ(Similarity(Inputs()[0], MatchInput{}), 0.0f);
  EXPECT_EQ(ComparePlain(DefaultTables(), none, Inputs()[0]), 0.0f);
}

TEST(TemplateComparison, TheClearestMinutiaeAreKeptPastTheBound) {
  MatchInput many;
  many.xResolution = many.yResolution = 197;
  // The direction doubles as a serial number, which lets the checks below tell which minutiae were
  // kept.
  for (int i = 0; i < kMaxMatchMinutiae + 20; ++i)
    many.minutiae.push_back({i * 3, i * 2, static_cast<std::uint8_t>(i),
                             static_cast<std::uint8_t>(i < 20 ? 10 : 60), 1});
  std::vector<MatchMinutia> kept;
  ASSERT_TRUE(NormaliseMinutiae(many, kept));
  ASSERT_EQ(kept.size(), static_cast<std::size_t>(kMaxMatchMinutiae));
  // The 20 unclear ones went; the rest kept their order, from (60, 40).
  EXPECT_EQ(kept.front().direction, 20);
  EXPECT_EQ(kept.back().direction, kMaxMatchMinutiae + 19);
  // The origin is set after the choice. The first kept minutia was at x = 60 and would still be
  // there if the dropped one at x = 0 had counted.
  EXPECT_EQ(kept.front().x, 0.0f);
}

// A minutia quality of 0 stands for "not given" and takes the finger's quality; when that is 0
// too, the result is kUnknownQuality. A minutia's own value of 77 is left alone in both rounds.
TEST(TemplateComparison, AMinutiaWithoutQualityTakesTheFingers) {
  MatchInput input;
  input.xResolution = input.yResolution = 197;
  input.minutiae = {{10, 10, 0, 0, 1}, {20, 30, 0, 77, 2}, {40, 5, 0, 200, 1}};
  std::vector<MatchMinutia> minutiae;
  for (const auto& [finger, expected] :
       std::vector<std::pair<int, int>>{{0, kUnknownQuality}, {35, 35}}) {
    input.fingerQuality = finger;
    ASSERT_TRUE(NormaliseMinutiae(input, minutiae));
    ASSERT_EQ(minutiae.size(), 3u);
    EXPECT_EQ(minutiae[0].quality, expected);
    EXPECT_EQ(minutiae[1].quality, 77);
    EXPECT_EQ(minutiae[2].quality, 100);  // held to the scale's 100
  }
  // 500 dpi, y upwards, the origin at the smallest x and y.
  EXPECT_EQ(minutiae[0].x, 0.0f);
  // The smallest y is 5, so y = 10 lies 5 below the origin once the axis is flipped: -5. Likewise
  // x = 40 less the smallest x of 10 gives 30.
  EXPECT_EQ(minutiae[0].y, -5.0f);
  EXPECT_EQ(minutiae[2].x, 30.0f);
}

TEST(TemplateComparison, LineDirectionsFollowTheArctangent) {
  // The steps of dx run -40, -37, ... -1, 2, ... 38 and pass over 0, so the vertical direction is
  // left to the exact checks after the loops.
  for (int dx = -40; dx <= 40; dx += 3) {
    for (int dy = -40; dy <= 40; dy += 5) {
      if (dx == 0 && dy == 0) continue;
      const double exact = std::atan2(dy, dx) * kLineTurn / (2 * 3.14159265358979323846);
      const int turn = LineDirection(static_cast<float>(dx), static_cast<float>(dy));
      // atan2 gives a signed angle and LineDirection one from 0 up, so the difference is taken
      // around the turn. For (5, -5) they are -512 and 3584, 4096 apart, which comes to 0.
      const double off = std::remainder(turn - exact, kLineTurn);
      // One step is enough: rounding the table's entries costs up to 0.5, and taking the nearest
      // entry up to about 0.32 more, where the arctangent is steepest.
      EXPECT_LE(std::fabs(off), 1.0) << dx << "," << dy;
    }
  }
  EXPECT_EQ(LineDirection(0, 0), 0);
  EXPECT_EQ(LineDirection(5, 0), 0);
  EXPECT_EQ(LineDirection(0, 5), kLineTurn / 4);
  EXPECT_EQ(LineDirection(-5, 0), kLineTurn / 2);
}

TEST(TemplateComparison, TheHullHoldsTheMinutiaeAndItsMargin) {
  std::vector<MatchMinutia> square;
  for (auto [x, y] : std::vector<std::pair<float, float>>{
           {0, 0}, {100, 0}, {100, 100}, {0, 100}, {50, 50}, {50, 0}})
    square.push_back({x, y, 0, 50});
  Hull hull;
  MinutiaeHull(square, hull);
  ASSERT_EQ(hull.x.size(), 4u);  // neither the inner point nor the one on an edge
  EXPECT_TRUE(NearHull(hull, 50, 50, 0));
  // 40 from the edge at x = 100, so within 50; the next point is 60 away. The one after shows that
  // the margin is round at a corner, not square.
  EXPECT_TRUE(NearHull(hull, 140, 50, 50));
  EXPECT_FALSE(NearHull(hull, 160, 50, 50));
  EXPECT_FALSE(NearHull(hull, 140, 140, 50));  // 56.6 from the corner
  // A hull of one point has no edges, and the margin is then a circle around that point.
  Hull single;
  MinutiaeHull({square[0]}, single);
  EXPECT_TRUE(NearHull(single, 30, 0, 50));
  EXPECT_FALSE(NearHull(single, 60, 0, 50));
}

// Minutia sets of every size a template may have, spread or crowded, for
// the fast cylinder paths against their plain forms.
std::vector<std::vector<MatchMinutia>> MadeMinutiaSets() {
  std::vector<std::vector<MatchMinutia>> sets;
  for (const MatchInput& input : Inputs()) {
    std::vector<MatchMinutia> minutiae;
    if (NormaliseMinutiae(input, minutiae)) sets.push_back(minutiae);
  }
  // A fixed seed repeats the same sets from run to run. Adding or reordering draws changes the
  // sets that follow.
  std::mt19937 random(20270105);
  for (int set = 0; set < 300; ++set) {
    // Both ends can be drawn, so empty and single-point sets are possible as well as full ones.
    const int count = std::uniform_int_distribution<int>(0, kMaxMatchMinutiae)(random);
    const float spread = set % 3 == 0 ? 60.0f : 400.0f;  // a third crowded together
    std::uniform_real_distribution<float> place(0, spread);
    std::vector<MatchMinutia> minutiae;
    for (int i = 0; i < count; ++i) {
      // Some on whole pixels, so that points fall on the hull's edges.
      float x = place(random), y = place(random);
      // Odd sets are rounded, which also makes coinciding points likely in the crowded ones; 50 of
      // the 300 sets are both crowded and rounded.
      if (set % 2) x = std::round(x), y = std::round(y);
      // The cast keeps the low 8 bits, a direction anywhere in the turn. Quality falls in 1..100,
      // never 0.
      minutiae.push_back({x, y, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(1 + random() % 100)});
    }
    sets.push_back(minutiae);
  }
  return sets;
}

TEST(TemplateComparison, FastCylindersAndHullTestsEqualThePlainForms) {
  const MatchTables& tables = DefaultTables();
  std::mt19937 random(7);
  // Reaches 120 beyond the widest made set on each side, so that points fall both inside and well
  // outside the hulls.
  std::uniform_real_distribution<float> anywhere(-120, 520);
  int cylinders = 0, usable = 0, near = 0, far = 0;
  for (const std::vector<MatchMinutia>& minutiae : MadeMinutiaSets()) {
    Hull hull;
    MinutiaeHull(minutiae, hull);
    for (std::size_t centre = 0; centre < minutiae.size(); ++centre) {
      Cylinder fast{}, plain{};
      const bool fastUsable = BuildCylinder(tables, minutiae, hull, centre, fast);
      const bool plainUsable = BuildCylinderReference(tables, minutiae, hull, centre, plain);
      ASSERT_EQ(fastUsable, plainUsable) << minutiae.size() << " minutiae, centre " << centre;
      // Compared even when the cylinder is not usable: both builders must then leave the same
      // contents too. Starting both from {} keeps members that neither writes equal.
      ASSERT_EQ(std::memcmp(&fast, &plain, sizeof fast), 0)
          << minutiae.size() << " minutiae, centre " << centre;
      ++cylinders;
      usable += fastUsable;
    }
    // Points anywhere, and points about the margin away from each vertex.
    std::vector<std::pair<float, float>> points;
    for (int i = 0; i < 200; ++i) points.push_back({anywhere(random), anywhere(random)});
    // 25 points for each vertex, five distances in five directions; (0.6, 0.8) has length 1, so
    // its distance is right too. They crowd the edge of the margin, where a rounding difference
    // between the two forms would show. An empty hull adds none.
    for (std::size_t v = 0; v < hull.x.size(); ++v)
      for (float off : {-1.0f, -0.01f, 0.0f, 0.01f, 1.0f})
        for (auto [dx, dy] : std::vector<std::pair<float, float>>{{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {0.6f, 0.8f}})
          points.push_back({hull.x[v] + dx * (tables.parameters.hullMargin + off),
                            hull.y[v] + dy * (tables.parameters.hullMargin + off)});
    for (float margin : {0.0f, tables.parameters.hullMargin, 50.0f})
      for (auto [x, y] : points) {
        const bool fastNear = NearHull(hull, x, y, margin);
        ASSERT_EQ(fastNear, NearHullReference(hull, x, y, margin))
            << x << "," << y << " margin " << margin << ", hull of " << hull.x.size();
        fastNear ? ++near : ++far;
      }
  }
  // The sets reach both answers of each question.
  EXPECT_GT(usable, 1000);
  EXPECT_GT(cylinders - usable, 100);
  EXPECT_GT(near, 10000);
  EXPECT_GT(far, 10000);
}

TEST(TemplateComparison, TheScoreScaleRisesFromZeroToItsBound) {
  EXPECT_EQ(FalseMatchScore(0), 0.0f);
  EXPECT_EQ(FalseMatchScore(1), kMaxScore);
  float previous = 0;
  // Steps of a thousandth over the whole range. Equal neighbours are allowed, but a drop is not,
  // so a higher similarity never gets a lower score at these steps.
  for (int i = 0; i <= 1000; ++i) {
    const float s = FalseMatchScore(i / 1000.0f);
    EXPECT_GE(s, previous);
    previous = s;
  }
}

}  // namespace
}  // namespace ridgekit::compare
