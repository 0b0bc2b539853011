/*
 * Checks code matching from its parts up to the exported FP_CodeMatch. The threshold table, score
 * scale, unpacking, decision and orientation comparison are first called directly on plain codes,
 * with values worked out by hand. Whole comparisons of scrambled codes follow: synthetic sets,
 * damaged or short codes, null pointers and codes extracted from images. A digest over a large
 * grid of comparisons closes the file and pins exact results and scores. Helpers build the codes,
 * and Match marks the score before each call so that an unwritten one shows.
 */
#include "match/code_match.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "capture/frame_source.h"
#include "engine/engine_test_codes.h"
#include "extract/feature_code.h"
#include "extract/primary_code.h"
#include "match/orientation_compare.h"
#include "ridgekit.h"
#include "testing/minutia_sets.h"
#include "testing/working_dir.h"

namespace ridgekit {
namespace {

using testing::MinutiaSet;
using testing::MovedCopy;
using testing::RandomMinutiaSet;

using Block = testing::CodeBlock;
using Map = testing::OrientationMap;

// Codes built as extraction and enrollment build them (an encoding failure
// leaves a block that every match refuses).
Block PlainCode(const MinutiaSet& set, std::uint8_t grade = 0, std::uint8_t flag = 0,
                const Map* map = nullptr) {
  return testing::PlainFeatureCode(set, grade, flag, map);
}
Block PrimaryCode(const MinutiaSet& set, std::uint8_t flag = 0, const Map* map = nullptr) {
  return testing::PrimaryCodeOf(set, flag, map);
}
Block EnrolledCode(const MinutiaSet& set, std::uint8_t grade = 'A', std::uint8_t flag = 0,
                   const Map* map = nullptr) {
  return testing::EnrolledCodeOf(set, grade, flag, map);
}

// A scrambled code whose plain count is changed to count, which the encoder
// might refuse: the count byte and the parity byte change together.
Block WithCount(Block scrambled, std::uint32_t key, int count) {
  // Byte 0 is scrambled by XOR with the top byte of the key, so the same XOR brings the plain
  // count back.
  const auto plainCount = static_cast<std::uint8_t>(scrambled[0] ^ (key >> 24));
  const auto change = static_cast<std::uint8_t>(plainCount ^ count);
  // An XOR on the scrambled byte changes the plain byte by the same bits. To turn 15 into 3 the
  // change is 15 ^ 3 = 12, and the scrambled byte takes that 12 whatever the key is.
  scrambled[0] ^= change;
  scrambled[kCodeParity] ^= change;
  return scrambled;
}

struct Outcome {
  std::int32_t result;
  std::int32_t score;
};

Outcome Match(const Block& primary, const Block& enrolled, std::int32_t level) {
  // No comparison gives -12345, so a score that was not written would fail the checks.
  Outcome outcome{0, -12345};
  outcome.result = FP_CodeMatch(primary.data(), enrolled.data(), level, &outcome.score);
  return outcome;
}

TEST(MatchThreshold, LevelsAndGradeLetters) {
  struct Case {
    int level;
    std::uint8_t grade;
    int threshold;
  };
  // Grade 224 has no row in the grade table, yet levels 1, 8 and 40 accept it because they never
  // look at the letter. The lower case 'a' shows that letters are compared exactly, and 9, 29, 31
  // and 41 lie right beside valid levels.
  for (const Case& c : std::vector<Case>{
           {1, 'A', 2500}, {2, 'A', 2000}, {3, 'A', 1500}, {4, 'A', 1000}, {5, 'A', 500},
           {6, 'A', 400},  {7, 'A', 300},  {8, 'A', 230},  {40, 'A', 500}, {1, 224, 2500},
           {8, 224, 230},  {40, 224, 500}, {0, 0, 1000},   {0, 'A', 1500}, {0, 'B', 1000},
           {0, 'C', 500},  {0, 'D', 500},  {0, 'E', 500},  {0, 'R', 500},  {30, 'A', 1500},
           {30, 0, 1000},  {30, 'E', 500}, {0, 224, -22},  {30, 224, -22}, {0, 'F', -22},
           {30, 'a', -22}, {9, 'A', -24},  {29, 'A', -24}, {-1, 'A', -24}, {31, 0, -24},
           {41, 'A', -24}, {-32768, 'A', -24}}) {
    // A block of zeros with just the grade set is enough, as the lookup reads no other byte.
    Block plain{};
    plain[kCodeGradeLetter] = c.grade;
    EXPECT_EQ(MatchThreshold(static_cast<std::int16_t>(c.level), plain.data()), c.threshold)
        << c.level << " " << int{c.grade};
  }
}

TEST(MapSimilarity, PiecewiseLinearScale) {
  struct Case {
    double similarity, score;
  };
  // Holds the joints of the scale and a point inside most pieces. At 450 the result is (150 / 300
  // + 1) * 500 = 750. 2499.999 lies just under a joint and must come out just under 2500, so the
  // scale has no jump there.
  for (const Case& c : std::vector<Case>{{-5, 0},
                                         {0, 0},
                                         {150, 250},
                                         {300, 500},
                                         {450, 750},
                                         {600, 1000},
                                         {750, 1250},
                                         {900, 1500},
                                         {1200, 2000},
                                         {1850, 2250},
                                         {2500, 2500},
                                         {2499.999, 2500 - 0.001 / 1300 * 500},
                                         {99999.5, 99999.5},
                                         {100000, 100000},
                                         {1e9, 100000}}) {
    EXPECT_DOUBLE_EQ(MapSimilarity(c.similarity), c.score) << c.similarity;
  }
}

TEST(UnpackMinutiae, WidensTheTriplesOfAPlainCode) {
  MinutiaSet set;
  // Values above 127 show that the bytes are taken as unsigned: 222 read as a signed byte would
  // arrive as -34.
  set.Add(222, 1, 15);
  set.Add(1, 222, 0);
  set.Add(130, 200, 9);
  set.Add(7, 8, 3);
  const Block plain = PlainCode(set);
  std::int16_t x[kMatchMinutiae], y[kMatchMinutiae], direction[kMatchMinutiae];
  ASSERT_EQ(UnpackMinutiae(plain.data(), x, y, direction), 4);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(x[k], set.x[k]);
    EXPECT_EQ(y[k], set.y[k]);
    EXPECT_EQ(direction[k], set.direction[k]);
  }
}

// The decision on a given score, with plain codes that carry no orientation map.
TEST(DecideMatch, ThresholdsAndTheScoreTheCallerSees) {
  struct Case {
    int level;
    std::uint8_t grade;
    std::int32_t score;
    ResultCode result;
    std::int32_t reported;
  };
  const MinutiaSet set = RandomMinutiaSet(10, 1);
  // Most rows come in pairs around a threshold, such as 2500 and 2499 at level 1. At level 30,
  // grade 0 passes without a map, while 'A' and 'E' reach their thresholds and are still refused
  // with 0. A score of 100000 is reported as (100000 + 100) * 10 = 1001000.
  for (const Case& c : std::vector<Case>{
           {1, 'A', 2500, 0, 26000},      {1, 'A', 2499, -1, 2499},
           {1, 'A', 100000, 0, 1001000},  {8, 'A', 230, 0, 3300},
           {8, 'A', 229, -1, 229},        {0, 'A', 1500, 0, 16000},
           {0, 'A', 1499, -1, 1499},      {0, 'B', 1000, 0, 11000},
           {0, 'B', 999, -1, 999},        {0, 0, 1000, 0, 11000},
           {0, 0, 999, -1, 999},          {0, 'C', 500, 0, 6000},
           {0, 'C', 499, -1, 499},        {0, 'E', 499, -1, 499},
           {30, 0, 1000, 0, 11000},       {30, 0, 999, -1, 999},
           {30, 'A', 1499, -1, 1499},     {30, 'A', 2000, -1, 0},  // no map: refused
           {30, 'E', 500, -1, 0},         {40, 'A', 500, 0, 6000},
           {40, 'A', 499, -1, 499},       {5, 'A', 0, -1, 0}}) {
    const Block primary = PlainCode(set);
    const Block enrolled = PlainCode(set, c.grade);
    const int threshold = MatchThreshold(static_cast<std::int16_t>(c.level), enrolled.data());
    // A negative value here would be an error code, and any score would count as reaching it.
    ASSERT_GT(threshold, 0);
    std::int32_t reported = -12345;
    EXPECT_EQ(DecideMatch(static_cast<std::int16_t>(c.level), threshold, c.score, primary.data(),
                          enrolled.data(), &reported),
              c.result)
        << c.level << " " << int{c.grade} << " " << c.score;
    EXPECT_EQ(reported, c.reported) << c.level << " " << int{c.grade} << " " << c.score;
  }
}

// A map whose classes follow no pattern, so that no shift but the right one
// makes it agree with itself.
Map RandomMap(unsigned seed) {
  // The output of mt19937 for a seed is fixed by the C++ standard, so the maps are the same on
  // each platform. Taking it modulo 8 keeps to the stored values 0..7, which have a defined class.
  std::mt19937 random(seed);
  Map map;
  for (auto& row : map)
    for (auto& cell : row) cell = static_cast<std::uint8_t>(random() % 8);
  return map;
}

// The stored value of the class next to that of stored.
std::uint8_t NextClass(std::uint8_t stored) {
  // The stored values do not follow the order of the classes, so the neighbour has to be searched
  // for. Stored 0 has class 0 and class 1 is stored as 5, so NextClass(0) is 5; stored 6 has class
  // 7, and the circle leads back to 0.
  for (std::uint8_t other = 0; other < 8; ++other)
    if (OrientationClass(other) == (OrientationClass(stored) + 1) % 8) return other;
  // Not reached for stored values 0..7, since between them they cover the classes 0..7 once each.
  return 0;
}

TEST(DecideMatch, TheOrientationComparisonRescuesOrRefuses) {
  struct Case {
    int level;
    std::uint8_t grade;
    std::int32_t score;
    bool mapsAgree;
    ResultCode result;
    std::int32_t reported;
  };
  const MinutiaSet set = RandomMinutiaSet(10, 1);
  const Map map = RandomMap(3), other = RandomMap(4);
  // 'D' has the same threshold as 'E' but is not rescued, so the letter itself decides at level 0.
  // At level 40 the grade plays no part, as 224 shows. At level 30 agreeing maps do not lift 1499
  // over 1500, and level 1 ignores the maps even for 'E'.
  for (const Case& c : std::vector<Case>{{0, 'E', 100, true, 0, 6000},
                                         {0, 'R', 100, true, 0, 6000},
                                         {0, 'E', 100, false, -1, 100},
                                         {0, 'D', 100, true, -1, 100},
                                         {0, 'A', 100, true, -1, 100},
                                         {40, 'A', 100, true, 0, 6000},
                                         {40, 224, 100, true, 0, 6000},
                                         {40, 'A', 100, false, -1, 100},
                                         {30, 'A', 1500, true, 0, 16000},
                                         {30, 'A', 1500, false, -1, 0},
                                         {30, 'A', 1499, true, -1, 1499},
                                         {1, 'E', 100, true, -1, 100}}) {
    // The flag is 1 in both codes, so the result hangs on whether the maps agree.
    const Block primary = PlainCode(set, 0, 1, &map);
    const Block enrolled = PlainCode(set, c.grade, 1, c.mapsAgree ? &map : &other);
    const int threshold = MatchThreshold(static_cast<std::int16_t>(c.level), enrolled.data());
    std::int32_t reported = -12345;
    EXPECT_EQ(DecideMatch(static_cast<std::int16_t>(c.level), threshold, c.score, primary.data(),
                          enrolled.data(), &reported),
              c.result)
        << c.level << " " << int{c.grade} << " " << c.mapsAgree;
    EXPECT_EQ(reported, c.reported) << c.level << " " << int{c.grade} << " " << c.mapsAgree;
  }
}

TEST(CompareOrientation, EqualMapsAgreeInEveryMode) {
  const MinutiaSet set = RandomMinutiaSet(6, 2);
  const Map map = RandomMap(8);
  const Block primary = PlainCode(set, 0, 1, &map), enrolled = PlainCode(set, 'A', 1, &map);
  for (int mode = 0; mode < 3; ++mode) {
    int value = -1;
    EXPECT_EQ(CompareOrientation(primary.data(), enrolled.data(), mode, &value), 0) << mode;
    // Agreement puts a fixed 500 into value, not a measure of how well the maps fit.
    EXPECT_EQ(value, 500);
  }
}

TEST(CompareOrientation, NeedsTheFlagOfBothCodes) {
  const MinutiaSet set = RandomMinutiaSet(6, 2);
  const Map map = RandomMap(8);
  // The flag has to be exactly 1: 2 and 255 are refused like 0, although they are not zero. The
  // maps are equal throughout, so nothing but the flags can cause the refusal.
  for (const auto& [primaryFlag, enrolledFlag] :
       std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {0, 0}, {2, 1}, {1, 255}}) {
    const Block primary = PlainCode(set, 0, static_cast<std::uint8_t>(primaryFlag), &map);
    const Block enrolled = PlainCode(set, 'A', static_cast<std::uint8_t>(enrolledFlag), &map);
    int value = -1;
    EXPECT_EQ(CompareOrientation(primary.data(), enrolled.data(), 2, &value), -23);
    // value started at -1, so a refusal has to write the 0 itself.
    EXPECT_EQ(value, 0);
  }
}

// The primary map is the enrolled one moved by (sx, sy) cells, with unrelated
// cells moved in at the edge: within 3 cells the best shift matches exactly.
TEST(CompareOrientation, FindsTheShiftOfUpToThreeCells) {
  const MinutiaSet set = RandomMinutiaSet(6, 2);
  const Map enrolledMap = RandomMap(11), filler = RandomMap(12);
  struct Case {
    int sx, sy;
    bool agree;
  };
  // Shifts of 3 in either direction and on both axes are found, while 4 is out of reach on each
  // axis.
  for (const Case& c : std::vector<Case>{{2, 1, true},  {-3, 3, true},  {0, -3, true},
                                         {3, -2, true}, {4, 0, false},  {0, -4, false}}) {
    // Starting from the filler leaves unrelated cells wherever the moved map does not reach. For
    // (2, 1), cell [0][0] of the enrolled map lands at [1][2], and row 0 and columns 0 and 1 keep
    // the filler.
    Map primaryMap = filler;
    for (int r = 0; r < 16; ++r)
      for (int col = 0; col < 16; ++col)
        if (r + c.sy >= 0 && r + c.sy < 16 && col + c.sx >= 0 && col + c.sx < 16)
          primaryMap[r + c.sy][col + c.sx] = enrolledMap[r][col];
    const Block primary = PlainCode(set, 0, 1, &primaryMap);
    const Block enrolled = PlainCode(set, 'A', 1, &enrolledMap);
    int value = -1;
    // Mode 0 tolerates the largest mean difference of the three modes, so the refusals at a shift
    // of 4 hold even under the mildest rule.
    EXPECT_EQ(CompareOrientation(primary.data(), enrolled.data(), 0, &value) == 0, c.agree)
        << c.sx << " " << c.sy;
  }
}

// k cells one class apart at the unshifted position give the mean k / 256.
TEST(CompareOrientation, ThresholdOfEachMode) {
  const MinutiaSet set = RandomMinutiaSet(6, 2);
  const Map map = RandomMap(21);
  struct Case {
    int mode, cells;
    bool agree;
  };
  // Each mode is tested on both sides of its limit. For mode 2 that limit lies between 81 / 256 =
  // 0.316 and 82 / 256 = 0.320, for mode 1 between 0.406 and 0.410, and for mode 0 between 0.5625
  // and 0.566.
  for (const Case& c : std::vector<Case>{{2, 81, true},
                                         {2, 82, false},
                                         {1, 104, true},
                                         {1, 105, false},
                                         {0, 144, true},
                                         {0, 145, false}}) {
    Map changed = map;
    // Fills the map row by row: 81 cells are rows 0 to 4 and the first cell of row 5. Each changed
    // cell adds a distance of exactly 1.
    for (int k = 0; k < c.cells; ++k) changed[k / 16][k % 16] = NextClass(changed[k / 16][k % 16]);
    const Block primary = PlainCode(set, 0, 1, &changed), enrolled = PlainCode(set, 'A', 1, &map);
    int value = -1;
    // Maps that differ too much give -1, unlike the -23 for a missing flag.
    EXPECT_EQ(CompareOrientation(primary.data(), enrolled.data(), c.mode, &value),
              c.agree ? 0 : -1)
        << c.mode << " " << c.cells;
    EXPECT_EQ(value, c.agree ? 500 : 0);
  }
}

TEST(CompareOrientation, ClassesAndTheirCircularDistance) {
  // The 8 is a marker local to this table for stored values without a class; it is translated to
  // kUndefinedOrientation below.
  const int classes[16] = {0, 2, 4, 6, 3, 1, 7, 5, 8, 8, 8, 8, 8, 8, 8, 8};
  for (int stored = 0; stored < 16; ++stored)
    EXPECT_EQ(OrientationClass(stored), classes[stored] == 8 ? kUndefinedOrientation : classes[stored]);
  struct Case {
    int a, b, distance;
  };
  // Arguments are stored values, not classes. 0 and 2 have the classes 0 and 4, half the circle
  // apart, which gives 4. 6 and 0 have the classes 7 and 0 and are neighbours across the end. An
  // undefined cell counts as 4, the largest distance, even against another undefined one.
  for (const Case& c : std::vector<Case>{{0, 0, 0}, {0, 5, 1}, {5, 0, 1}, {0, 1, 2}, {0, 3, 2},
                                         {0, 2, 4}, {6, 0, 1}, {3, 7, 1}, {0, 8, 4}, {9, 9, 4},
                                         {15, 3, 4}}) {
    EXPECT_EQ(OrientationDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
  }
}

TEST(CompareOrientation, MapCellsComeHighNibbleFirst) {
  Block plain{};
  // The map starts at byte 100 and takes 8 bytes a row, two cells each. Byte 107 therefore ends
  // row 0, byte 108 begins row 1, and byte 100 + 127 = 227 holds the last two cells.
  plain[100] = 0x53;
  plain[107] = 0x21;
  plain[108] = 0xF4;
  plain[227] = 0x6A;
  std::uint8_t map[16][16];
  ReadOrientationMap(plain.data(), map);
  EXPECT_EQ(map[0][0], 5);
  EXPECT_EQ(map[0][1], 3);
  EXPECT_EQ(map[0][14], 2);
  EXPECT_EQ(map[0][15], 1);
  EXPECT_EQ(map[1][0], 15);
  EXPECT_EQ(map[1][1], 4);
  EXPECT_EQ(map[15][14], 6);
  EXPECT_EQ(map[15][15], 10);
}

TEST(CodeMatch, ACodeMatchesItsOwnMinutiae) {
  const MinutiaSet set = RandomMinutiaSet(25, 31);
  const Outcome outcome = Match(PrimaryCode(set), EnrolledCode(set), 1);
  EXPECT_EQ(outcome.result, 0);
  // A set of 25 aligned with itself has a similarity of 2000 * 24 * 25 = 1200000, which the scale
  // caps at 100000.
  EXPECT_EQ(outcome.score, (100000 + 100) * 10);  // the similarity is far above the scale
}

TEST(CodeMatch, AnotherPlacementOfTheFingerMatchesAtTheStrictestLevel) {
  const MinutiaSet set = RandomMinutiaSet(24, 32);
  std::vector<int> source;
  const MinutiaSet moved = MovedCopy(set, -14, 9, -4, &source);
  const Outcome outcome = Match(PrimaryCode(moved), EnrolledCode(set), 1);
  EXPECT_EQ(outcome.result, 0);
  // 26000 is the least that a match at level 1 can report.
  EXPECT_GE(outcome.score, (2500 + 100) * 10);
}

TEST(CodeMatch, OtherFingersDoNotMatchAtAnyPlainLevel) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const Block primary = PrimaryCode(RandomMinutiaSet(22, seed));
    const Block enrolled = EnrolledCode(RandomMinutiaSet(26, 900 + seed));
    // Level 8 has the lowest threshold of the table, so a score that fails here fails at the other
    // fixed levels too.
    const Outcome outcome = Match(primary, enrolled, 8);
    // Not compared with -1, because the alignment may already give up with a code of its own; the
    // score is then 0 and satisfies the bounds below.
    EXPECT_NE(outcome.result, 0) << seed;
    EXPECT_GE(outcome.score, 0);
    EXPECT_LT(outcome.score, 230) << seed;
  }
}

// Levels outside the table are refused before anything is aligned: a primary
// code of 3 minutiae would otherwise be refused by the alignment.
TEST(CodeMatch, LevelsOutsideTheTableAlignNothing) {
  const MinutiaSet set = RandomMinutiaSet(12, 5);
  const Block shortPrimary = WithCount(PrimaryCode(set), PrimaryCodeKey, 3);
  const Block enrolled = EnrolledCode(set);
  // The two large values have the low halves 9 and 29, so cutting a level to 16 bits must not turn
  // it into a valid one.
  for (std::int32_t level : {9, 29, -1, 31, 41, 65536 + 9, (1 << 20) + 29}) {
    const Outcome outcome = Match(shortPrimary, enrolled, level);
    EXPECT_EQ(outcome.result, -24) << level;
    EXPECT_EQ(outcome.score, 0);
  }
  // The same short code at a valid level does reach the alignment, which shows that the level was
  // what stopped the calls above.
  EXPECT_EQ(Match(shortPrimary, enrolled, 1).result, -1311);
}

TEST(CodeMatch, OnlyTheLowSixteenBitsOfTheLevelCount) {
  const MinutiaSet set = RandomMinutiaSet(20, 6);
  std::vector<int> source;
  const Block genuine = PrimaryCode(MovedCopy(set, 20, -5, 5, &source));
  const Block impostor = PrimaryCode(RandomMinutiaSet(20, 600));
  // Grade 224 is unknown to the grade table, so a level wrongly read as 0 or 30 would show as -22.
  const Block enrolled = EnrolledCode(set, 224);
  for (const Block* primary : {&genuine, &impostor}) {
    // The wide level is compared with the plain one for a matching and a non-matching primary, so
    // equality is tested on more than one kind of outcome.
    const Outcome one = Match(*primary, enrolled, 1);
    const Outcome wide = Match(*primary, enrolled, 65537);
    EXPECT_EQ(wide.result, one.result);
    EXPECT_EQ(wide.score, one.score);
  }
  EXPECT_EQ(Match(genuine, enrolled, 65537).result, 0);
  EXPECT_EQ(Match(genuine, enrolled, -65536 + 40).result, 0);  // low half 40
}

TEST(CodeMatch, GradeLettersCountOnlyAtLevelsZeroAndThirty) {
  const MinutiaSet set = RandomMinutiaSet(20, 7);
  const Block primary = PrimaryCode(set);
  struct Case {
    int level;
    std::uint8_t grade;
    std::int32_t result;
  };
  // The primary holds the same minutiae, so the score is enough in each row. What remains is the
  // grade: unknown letters give -22 at levels 0 and 30, and 'A' at level 30 fails for want of a
  // map, while grade 0 skips that check.
  for (const Case& c : std::vector<Case>{{0, 224, -22}, {30, 224, -22}, {0, 'Z', -22},
                                         {1, 224, 0},   {40, 224, 0},   {0, 'A', 0},
                                         {0, 0, 0},     {30, 0, 0},     {30, 'A', -1}}) {
    const Outcome outcome = Match(primary, EnrolledCode(set, c.grade), c.level);
    EXPECT_EQ(outcome.result, c.result) << c.level << " " << int{c.grade};
    if (c.result == -22) {
      EXPECT_EQ(outcome.score, 0);
    }
  }
}

// A primary code of another finger that the alignment still aligns (result
// 0, so the decision is reached) with a low score.
Block AlignedImpostor(const Block& enrolled, const Map* map = nullptr) {
  // Looks for a seed whose comparison at level 1 ends in -1. That result comes from the decision,
  // so the alignment succeeded and the score is below 2500; seeds that the alignment refuses are
  // passed over.
  for (unsigned seed = 1; seed <= 100; ++seed) {
    // The flag is set along with the map, as the orientation comparison ignores a map without it.
    const Block primary = PrimaryCode(RandomMinutiaSet(20, 700 + seed), map ? 1 : 0, map);
    if (Match(primary, enrolled, 1).result == -1) return primary;
  }
  // ADD_FAILURE records the failure and goes on, which suits a function with a return value; the
  // fatal assertions of GoogleTest need one that returns void.
  ADD_FAILURE() << "no impostor reaches the decision";
  return Block{};
}

// Codes made by extraction carry no orientation map: at level 30 a graded
// code that reaches its threshold is refused with score 0, and at levels 0
// and 40 a score below the threshold is never rescued.
TEST(CodeMatch, CodesWithoutAMapAreNeverRescuedAndRefusedAtLevelThirty) {
  const MinutiaSet set = RandomMinutiaSet(20, 8);
  // The minutiae are the same on both sides, so the threshold of 500 for 'C' is met and it is the
  // orientation check that refuses.
  const Outcome strictRefusal = Match(PrimaryCode(set), EnrolledCode(set, 'C'), 30);
  EXPECT_EQ(strictRefusal.result, -1);
  EXPECT_EQ(strictRefusal.score, 0);

  // 'E' is one of the two grades that level 0 may rescue, so the missing map is what prevents it
  // here.
  const Block enrolled = EnrolledCode(set, 'E');
  const Block impostor = AlignedImpostor(enrolled);
  for (int level : {0, 40}) {
    const Outcome outcome = Match(impostor, enrolled, level);
    EXPECT_EQ(outcome.result, -1) << level;
    EXPECT_GE(outcome.score, 0) << level;
    EXPECT_LT(outcome.score, 500) << level;
  }
}

TEST(CodeMatch, EqualMapsRescueALowScoreAtLevelsZeroAndForty) {
  const MinutiaSet set = RandomMinutiaSet(20, 9);
  const Map map = RandomMap(9);
  const Block enrolled = EnrolledCode(set, 'E', 1, &map);
  const Block impostor = AlignedImpostor(enrolled, &map);
  for (int level : {0, 40}) {
    const Outcome outcome = Match(impostor, enrolled, level);
    EXPECT_EQ(outcome.result, 0) << level;
    // (500 + 100) * 10, whatever the low score was before the rescue.
    EXPECT_EQ(outcome.score, 6000) << level;
  }
  // Same minutiae and maps but grade 'A': level 0 offers no rescue, and the low score stands.
  EXPECT_EQ(Match(impostor, EnrolledCode(set, 'A', 1, &map), 0).result, -1);
}

TEST(CodeMatch, DamagedOrShortCodes) {
  const MinutiaSet set = RandomMinutiaSet(15, 10);
  const Block primary = PrimaryCode(set), enrolled = EnrolledCode(set);
  Block damagedPrimary = primary, damagedEnrolled = enrolled;
  // One changed bit is enough for decoding to refuse the block, wherever in the code it lies; the
  // enrolled code is hit at another place.
  damagedPrimary[40] ^= 0x10;
  damagedEnrolled[200] ^= 0x01;
  struct Case {
    const char* what;
    Block primary, enrolled;
    std::int32_t result;
  };
  // The primary is decoded first, so two damaged codes give -23. Swapped codes fail because each
  // side has its own key. A count of 3 passes decoding and is refused by the alignment, whereas 31
  // is already refused by decoding and gives -23 instead of -1311.
  for (const Case& c : std::vector<Case>{
           {"damaged primary", damagedPrimary, enrolled, -23},
           {"damaged enrolled", primary, damagedEnrolled, -22},
           {"both damaged", damagedPrimary, damagedEnrolled, -23},
           {"missing primary", Block{}, enrolled, -23},
           {"missing enrolled", primary, Block{}, -22},
           {"codes swapped", enrolled, primary, -23},
           {"primary of 3", WithCount(primary, PrimaryCodeKey, 3), enrolled, -1311},
           {"enrolled of 3", primary, WithCount(enrolled, EnrolledCodeKey, 3), -1312},
           {"primary of 31", WithCount(primary, PrimaryCodeKey, 31), enrolled, -23},
       }) {
    const Outcome outcome = Match(c.primary, c.enrolled, 1);
    EXPECT_EQ(outcome.result, c.result) << c.what;
    EXPECT_EQ(outcome.score, 0) << c.what;
  }
}

TEST(CodeMatch, TheCallersCodesAreOnlyRead) {
  const MinutiaSet set = RandomMinutiaSet(18, 11);
  std::vector<int> source;
  const Block primary = PrimaryCode(MovedCopy(set, 5, 2, 2, &source)), enrolled = EnrolledCode(set);
  // A single changed bit makes the enrolled side undecodable, so the test covers a call that ends
  // early as well as one that runs to the decision.
  const Block damaged = [&] {
    Block block = enrolled;
    block[9] ^= 4;
    return block;
  }();
  for (const Block* other : {&enrolled, &damaged}) {
    Block p = primary, e = *other;
    Match(p, e, 1);
    EXPECT_EQ(p, primary);
    EXPECT_EQ(e, *other);
  }
}

TEST(CodeMatch, NullPointersAreRefusedWithoutWritingThroughThem) {
  const MinutiaSet set = RandomMinutiaSet(18, 12);
  const Block primary = PrimaryCode(set), enrolled = EnrolledCode(set);
  // Leaving out the score does not change the result, neither for a match nor for a refused level.
  EXPECT_EQ(FP_CodeMatch(primary.data(), enrolled.data(), 1, nullptr), 0);
  EXPECT_EQ(FP_CodeMatch(primary.data(), enrolled.data(), 9, nullptr), -24);
  // The score is cleared before the code pointers are looked at, so even a null code replaces the
  // 77 with 0.
  std::int32_t score = 77;
  EXPECT_EQ(FP_CodeMatch(nullptr, enrolled.data(), 1, &score), -23);
  EXPECT_EQ(score, 0);
  score = 77;
  EXPECT_EQ(FP_CodeMatch(primary.data(), nullptr, 1, &score), -22);
  EXPECT_EQ(score, 0);
}

// Codes extracted from real images: the enrolled side holds the minutiae of
// one impression. Impressions of finger 101 match one another at the
// strictest level; fingers 101, 102 and 103 never match at the loosest.
class RealCodes : public testing::WorkingDirTest {
 protected:
  void SetUp() override {
    testing::WriteBytes("200.bmp", testing::ReadBytes(testing::TestDataPath("200.bmp")));
    for (const char* name : {"101_1.bmp", "101_2.bmp", "101_3.bmp", "102_1.bmp", "103_1.bmp"}) {
      const std::vector<std::uint8_t> file = testing::ReadBytes(testing::TestDataPath(name));
      // The pixels follow the bitmap header, which is skipped here; the frame has to be in place
      // before GetPrimaryCode extracts from it.
      AcquireFrameFromPixels(file.data() + kBitmapHeaderSize);
      Block primary{};
      ASSERT_EQ(GetPrimaryCode(primary.data()), 0) << name;
      // The enrolled code is made from the same minutiae as the primary: decode a copy in place,
      // clear the two kind marks, set the grade and encode again with the other key. The primary
      // itself stays scrambled for use as it is.
      Block plain = primary;
      ASSERT_EQ(DecodeFeatureCode(plain.data(), PrimaryCodeKey, 224, 224), 0);
      plain[kCodeKindMarkA] = plain[kCodeKindMarkB] = 0;
      plain[kCodeGradeLetter] = 'A';
      Block enrolled = plain;
      ASSERT_EQ(EncodeFeatureCode(enrolled.data(), EnrolledCodeKey, 224, 224), 0);
      primaries.push_back(primary);
      enrolledCodes.push_back(enrolled);
    }
  }
  // Filled together, so index k stands for the same image in both.
  std::vector<Block> primaries, enrolledCodes;
};

TEST_F(RealCodes, ImpressionsOfOneFingerMatchAndOtherFingersDoNot) {
  ASSERT_EQ(primaries.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    for (int m = 0; m < 5; ++m) {
      // An impression against itself would prove little. That leaves 20 ordered pairs, 6 of one
      // finger and 14 of different ones.
      if (k == m) continue;
      // Images 0 to 2 are the impressions of finger 101; 3 and 4 are the single ones of 102 and
      // 103, which have no partner of their own.
      const bool sameFinger = k < 3 && m < 3;
      // Each kind of pair gets the level that is hardest for it: 1 where a match is expected and 8
      // where none may occur.
      const Outcome outcome = Match(primaries[k], enrolledCodes[m], sameFinger ? 1 : 8);
      if (sameFinger) {
        EXPECT_EQ(outcome.result, 0) << k << " " << m;
        EXPECT_GE(outcome.score, (2500 + 100) * 10) << k << " " << m;
      } else {
        EXPECT_NE(outcome.result, 0) << k << " " << m;
        EXPECT_LT(outcome.score, 230) << k << " " << m;
      }
    }
  }
}

// FP_CodeMatch as it was before its support pass, alignment and tables were
// made faster: every pair of the test codes (the sample codes and their
// damaged and unusual variants) at every test level, results and scores
// hashed in order (FNV-1a over their bytes), gave this digest with the
// library of commit 075c2d4 and of 8965e50 before it. The faster code must
// give it still; the engine's tests then hold its other paths to this one.
TEST(CodeMatch, EveryTestPairGivesWhatItGaveBeforeTheMatcherWasMadeFaster) {
  const std::vector<testing::CodeBlock> primaries = testing::TestPrimaryCodes();
  const std::vector<testing::CodeBlock> enrolled = testing::TestEnrolledCodes();
  // The start value is part of the expected digest, as are the order of the loops and the order of
  // the two add calls.
  std::uint64_t digest = 1469598103934665603ull;
  const auto add = [&digest](std::int32_t value) {
    // Takes the value apart by shifts, lowest byte first, so the digest does not depend on the
    // byte order of the machine.
    for (int b = 0; b < 4; ++b) {
      digest ^= static_cast<std::uint8_t>(value >> (8 * b));
      digest *= 1099511628211ull;
    }
  };
  std::size_t comparisons = 0;
  for (std::int32_t level : testing::TestLevels())
    for (const testing::CodeBlock& primary : primaries)
      for (const testing::CodeBlock& stored : enrolled) {
        // If a call left the score unwritten, the -7 would enter the digest and change it.
        std::int32_t score = -7;
        add(FP_CodeMatch(primary.data(), stored.data(), level, &score));
        add(score);
        ++comparisons;
      }
  // Checked before the digest, so that an altered list of codes or levels shows up as a wrong
  // count and is not mistaken for a change in the matcher.
  ASSERT_EQ(comparisons, 139874u);
  EXPECT_EQ(digest, 0x4ee177b1732dd9b0ull);
}

}  // namespace
}  // namespace ridgekit
