/*
 * Checks the alignment of two minutia sets, and the two angle helpers beside it, on synthetic sets
 * built from fixed seeds. The alignment tests go through Align, which marks the outputs before the
 * call, so a test can tell a written value from one left alone. Refusals are checked for their
 * result code, a similarity of 0 and an untouched pair list. Successes are checked against a known
 * correspondence: a set with itself, a turned and shifted copy whose source indices are recorded,
 * or a reversed half of a larger set.
 */
#include "match/align_minutiae.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "testing/minutia_sets.h"

namespace ridgekit {
namespace {

using testing::MinutiaSet;
using testing::MovedCopy;
using testing::RandomMinutiaSet;

// What one call hands back, kept together so that a test can look at the result, the similarity
// and the pair list after the input sets are gone.
struct Outcome {
  ResultCode result;
  double similarity;
  PairList pairs;
};

// Aligns first with second; the pair list starts filled with a marker so that
// a test can see what was written.
Outcome Align(const MinutiaSet& first, const MinutiaSet& second) {
  Outcome outcome;
  // PairList holds nothing but int16 members, so it can be filled as one run of 1 + 360 + 360 =
  // 721 words. The count is marked as well as the entries.
  std::fill_n(reinterpret_cast<std::int16_t*>(&outcome.pairs),
              sizeof(PairList) / sizeof(std::int16_t), std::int16_t{-77});
  // A value that a refusal has to replace: if the similarity were left unwritten, the checks for
  // 0.0 would see 123.
  outcome.similarity = 123.0;
  outcome.result = AlignMinutiae(first.count(), first.x.data(), first.y.data(),
                                 first.direction.data(), second.count(), second.x.data(),
                                 second.y.data(), second.direction.data(), &outcome.similarity,
                                 &outcome.pairs, 224, 224);
  return outcome;
}

// Looks at all 721 words, so a refusal that merely set count to 0 would fail here too.
bool PairListUntouched(const PairList& pairs) {
  const auto* words = reinterpret_cast<const std::int16_t*>(&pairs);
  return std::all_of(words, words + sizeof(PairList) / sizeof(std::int16_t),
                     [](std::int16_t w) { return w == -77; });
}

TEST(AngleHelpers, WrapAndDistance) {
  struct Wrap {
    int v;
    int wrapped;
  };
  // A half turn has one form, 180, so -180 becomes 180 while -179 stays. -337 lies below -179 and
  // gains a turn: -337 + 360 = 23.
  for (const Wrap& c : std::vector<Wrap>{{-180, 180}, {181, -179}, {-179, -179}, {180, 180},
                                         {0, 0}, {359, -1}, {-359, 1}, {-337, 23}}) {
    EXPECT_EQ(WrapAngle(c.v), c.wrapped) << c.v;
  }
  struct Distance {
    int u, v, distance;
  };
  // Differences above 180 are folded: -157 and 180 are 337 apart, which gives 360 - 337 = 23. A
  // difference of exactly 180 is kept, as is 179.
  for (const Distance& c : std::vector<Distance>{{-157, 180, 23}, {180, -157, 23}, {0, 180, 180},
                                                 {90, -90, 180}, {-170, 170, 20}, {10, -10, 20},
                                                 {-22, 157, 179}, {45, 45, 0}}) {
    EXPECT_EQ(AngleDistance(c.u, c.v), c.distance) << c.u << " " << c.v;
  }
}

TEST(AlignMinutiae, RefusesCountsOutsideFourToThirty) {
  struct Case {
    int first, second;
    ResultCode result;
  };
  // In the last row both counts are out of range and -1311 is expected, so the first count has to
  // be judged before the second.
  for (const Case& c : std::vector<Case>{
           {3, 10, -1311}, {31, 10, -1311}, {10, 3, -1312}, {10, 31, -1312}, {3, 31, -1311}}) {
    const Outcome outcome = Align(RandomMinutiaSet(c.first, 1), RandomMinutiaSet(c.second, 2));
    EXPECT_EQ(outcome.result, c.result) << c.first << " " << c.second;
    EXPECT_EQ(outcome.similarity, 0.0);
    EXPECT_TRUE(PairListUntouched(outcome.pairs));
  }
  // Both ends of the range are themselves accepted. Equal arguments on each side give the
  // alignment a set it can match.
  EXPECT_EQ(Align(RandomMinutiaSet(4, 1), RandomMinutiaSet(4, 1)).result, 0);
  EXPECT_EQ(Align(RandomMinutiaSet(30, 1), RandomMinutiaSet(30, 1)).result, 0);
}

TEST(AlignMinutiae, AcceptsOnlyMinutiaeInsideTheWindowBorder) {
  enum Field { kX, kY, kDirection };
  struct Case {
    bool inFirst;
    Field field;
    int value;
    bool accepted;
  };
  const MinutiaSet base = RandomMinutiaSet(12, 5);
  // With a window of 224, x and y may run from 1 to 222: 0 and 223 are refused, while 1 and 222
  // pass. Directions end at 15, so 16 and -1 are refused.
  for (const Case& c : std::vector<Case>{{true, kX, 0, false},        {false, kX, 0, false},
                                         {true, kX, 223, false},      {false, kY, 223, false},
                                         {true, kY, 0, false},        {false, kDirection, 16, false},
                                         {true, kDirection, -1, false}, {true, kX, 1, true},
                                         {false, kX, 222, true},      {true, kY, 1, true},
                                         {false, kY, 222, true},      {true, kDirection, 15, true}}) {
    MinutiaSet first = base, second = base;
    MinutiaSet& changed = c.inFirst ? first : second;
    std::vector<std::int16_t>& field =
        c.field == kX ? changed.x : c.field == kY ? changed.y : changed.direction;
    // Entry 7 of 12 lies in the middle, so a check of the first or last entry alone would miss it.
    // When the value is accepted, the other eleven minutiae still agree between the sets and carry
    // the alignment to 0.
    field[7] = static_cast<std::int16_t>(c.value);
    const Outcome outcome = Align(first, second);
    if (c.accepted) {
      EXPECT_EQ(outcome.result, 0) << c.field << " " << c.value;
    } else {
      EXPECT_EQ(outcome.result, -2000) << c.field << " " << c.value;
      EXPECT_EQ(outcome.similarity, 0.0);
      EXPECT_TRUE(PairListUntouched(outcome.pairs));
    }
  }
}

TEST(AlignMinutiae, SetsFarApartInXHaveTooFewCandidates) {
  // The left set fills x 1..55 and the right one x 222 down to 168, while row i has the same y and
  // direction in both. The distance in x is thus what separates the sets.
  MinutiaSet left, right;
  for (int i = 0; i < 10; ++i) {
    left.Add(1 + 6 * i, 20 + 19 * i, i % 16);
    right.Add(222 - 6 * i, 20 + 19 * i, i % 16);  // 157 at the closest
  }
  const Outcome outcome = Align(left, right);
  EXPECT_EQ(outcome.result, -2);
  EXPECT_EQ(outcome.similarity, 0.0);
  EXPECT_TRUE(PairListUntouched(outcome.pairs));

  // Moving the sets to 64 apart makes every row a candidate again.
  MinutiaSet near = left;
  for (auto& x : near.x) x = static_cast<std::int16_t>(x + 64);
  // Just the refusal for too few candidates is ruled out here. Whether the later steps then find a
  // consistent correspondence is left open.
  EXPECT_NE(Align(left, near).result, -2);
}

TEST(AlignMinutiae, ASetAlignedWithItselfPairsEveryMinutiaWithItself) {
  // 4 and 30 are the ends of the accepted range, so the smallest and largest lists are covered
  // too.
  for (int n : {4, 12, 25, 30}) {
    const MinutiaSet set = RandomMinutiaSet(n, 40 + n);
    const Outcome outcome = Align(set, set);
    ASSERT_EQ(outcome.result, 0) << n;
    ASSERT_EQ(outcome.pairs.count, n);
    // All pairs score alike, so the strict comparison keeps the first one met
    // in scan order each time: the list comes out in index order.
    for (int t = 0; t < n; ++t) {
      EXPECT_EQ(outcome.pairs.first[t], t);
      EXPECT_EQ(outcome.pairs.second[t], t);
    }
    EXPECT_EQ(outcome.pairs.first[n], -77) << "entries past the count are not written";
    // Every neighbour supports with weight 1 and no residual remains:
    // W = n - 1, R = 0, K = nA = nB = n.
    EXPECT_DOUBLE_EQ(outcome.similarity, 2000.0 * (n - 1) * n);
  }
}

TEST(AlignMinutiae, FindsTheTurnedAndShiftedCopyOfASet) {
  struct Case {
    double degrees;
    int shiftX, shiftY;
  };
  const MinutiaSet set = RandomMinutiaSet(25, 7);
  for (const Case& c : std::vector<Case>{
           {0, 12, -9}, {-22, 4, 4}, {-10, -15, 6}, {8, 0, 20}, {17, -6, -6}, {30, 10, 3}}) {
    // source[k] is the index in set from which minutia k of the copy was made, so a pair (first,
    // second) is right when source[second] equals first.
    std::vector<int> source;
    const MinutiaSet moved = MovedCopy(set, c.degrees, c.shiftX, c.shiftY, &source);
    const Outcome outcome = Align(set, moved);
    ASSERT_EQ(outcome.result, 0) << c.degrees;
    // Two minutiae of the copy may stay unpaired, but the loop below lets no wrong pair through.
    EXPECT_GE(outcome.pairs.count, moved.count() - 2) << c.degrees;
    for (int t = 0; t < outcome.pairs.count; ++t)
      EXPECT_EQ(source[outcome.pairs.second[t]], outcome.pairs.first[t]) << c.degrees;
    // From 100000 on, MapSimilarity gives its highest score, so these copies reach the top of the
    // scale.
    EXPECT_GT(outcome.similarity, 100000.0) << c.degrees;
  }
}

// A second placement that lost minutiae and gained a few of its own.
TEST(AlignMinutiae, FindsAPartialCopyAmongStrayMinutiae) {
  const MinutiaSet set = RandomMinutiaSet(24, 11);
  std::vector<int> source;
  const MinutiaSet moved = MovedCopy(set, 12, 5, -8, &source);
  MinutiaSet partial;
  std::vector<int> partialSource;
  for (int k = 0; k < moved.count(); ++k) {
    // Drops entries 1, 4, 7 and so on. Of 24 minutiae 16 would remain, and partialSource is filled
    // in step so that its indices keep fitting partial.
    if (k % 3 == 1) continue;
    partial.Add(moved.x[k], moved.y[k], moved.direction[k]);
    partialSource.push_back(source[k]);
  }
  const MinutiaSet strays = RandomMinutiaSet(5, 99);
  for (int k = 0; k < strays.count(); ++k) {
    partial.Add(strays.x[k], strays.y[k], strays.direction[k]);
    // No index in the pair list is -1, so a pair that uses a stray fails the comparison below.
    partialSource.push_back(-1);
  }
  const Outcome outcome = Align(set, partial);
  ASSERT_EQ(outcome.result, 0);
  EXPECT_GE(outcome.pairs.count, 12);
  for (int t = 0; t < outcome.pairs.count; ++t)
    EXPECT_EQ(partialSource[outcome.pairs.second[t]], outcome.pairs.first[t]);
  // From 2500 on, a similarity is its own score and meets the threshold of level 1.
  EXPECT_GT(outcome.similarity, 2500.0);
}

// The smaller set plays A, but the pair list always speaks of the caller's
// first and second sets; swapping the arguments swaps the lists.
TEST(AlignMinutiae, PairListIndexesTheCallersSetsWhicheverIsSmaller) {
  const MinutiaSet large = RandomMinutiaSet(28, 21);
  MinutiaSet small;
  std::vector<int> origin;
  // Takes entries 27, 25 down to 1, which makes 14 minutiae; entry 0 of small is entry 27 of
  // large. Index order therefore cannot pass for a correct pairing.
  for (int k = 27; k >= 0; k -= 2) {  // every other minutia, in reverse, shifted
    small.Add(large.x[k] + 3, large.y[k] - 2, large.direction[k]);
    origin.push_back(k);
  }
  const Outcome forward = Align(large, small);
  ASSERT_EQ(forward.result, 0);
  ASSERT_GE(forward.pairs.count, 10);
  for (int t = 0; t < forward.pairs.count; ++t)
    EXPECT_EQ(origin[forward.pairs.second[t]], forward.pairs.first[t]);

  const Outcome backward = Align(small, large);
  ASSERT_EQ(backward.result, 0);
  ASSERT_EQ(backward.pairs.count, forward.pairs.count);
  // Compared exactly, not within a tolerance: swapping the arguments must not change the
  // arithmetic even in its last bit.
  EXPECT_EQ(backward.similarity, forward.similarity);
  for (int t = 0; t < forward.pairs.count; ++t) {
    EXPECT_EQ(backward.pairs.first[t], forward.pairs.second[t]);
    EXPECT_EQ(backward.pairs.second[t], forward.pairs.first[t]);
  }
}

TEST(AlignMinutiae, LeavesTheCallersArraysAsTheyWere) {
  const MinutiaSet set = RandomMinutiaSet(20, 3);
  std::vector<int> source;
  const MinutiaSet moved = MovedCopy(set, 20, 3, 3, &source);
  const MinutiaSet far = [] {
    MinutiaSet s;
    for (int i = 0; i < 6; ++i) s.Add(200 + i, 10 + 30 * i, 15 - i);
    return s;
  }();
  // The three partners are a moved copy, a small set at x 200..205 and the set itself, so the
  // arrays are checked after quite different inputs. Results are ignored, as the inputs must stay
  // unchanged whatever comes out.
  for (const MinutiaSet* other : {&moved, &far, &set}) {
    MinutiaSet first = set, second = *other;
    Align(first, second);
    EXPECT_EQ(first.x, set.x);
    EXPECT_EQ(first.y, set.y);
    EXPECT_EQ(first.direction, set.direction);
    EXPECT_EQ(second.x, other->x);
    EXPECT_EQ(second.y, other->y);
    EXPECT_EQ(second.direction, other->direction);
  }
}

// Sets of different fingers: the result is 0, -2 or -5, and any similarity
// stays far below the loosest match level (score 230, similarity 138). When
// the refinement keeps fewer than 4 pairs the alignment still succeeds, with
// similarity 0 and exactly the kept pairs listed.
TEST(AlignMinutiae, UnrelatedSetsStayDissimilar) {
  int emptyLists = 0, shortLists = 0, aligned = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    // The counts run over 18..30 and 20..30, inside the accepted range, so -1311 and -1312 cannot
    // occur. The seeds of the two sides never coincide.
    const MinutiaSet first = RandomMinutiaSet(18 + seed % 13, seed);
    const MinutiaSet second = RandomMinutiaSet(30 - seed % 11, 5000 + seed);
    const Outcome outcome = Align(first, second);
    ASSERT_TRUE(outcome.result == 0 || outcome.result == -2 || outcome.result == -5) << seed;
    // 138 / 300 * 500 = 230, the lowest threshold in the level table.
    EXPECT_LT(outcome.similarity, 138.0) << seed;
    if (outcome.result != 0) {
      EXPECT_EQ(outcome.similarity, 0.0);
      EXPECT_TRUE(PairListUntouched(outcome.pairs));
      continue;
    }
    ++aligned;
    const int k = outcome.pairs.count;
    ASSERT_GE(k, 0);
    ASSERT_LE(k, std::min(first.count(), second.count()));
    if (k == 0) ++emptyLists;
    if (k >= 1 && k <= 3) {
      ++shortLists;
      EXPECT_EQ(outcome.similarity, 0.0) << seed;
    }
    for (int t = 0; t < k; ++t) {
      EXPECT_GE(outcome.pairs.first[t], 0);
      EXPECT_LT(outcome.pairs.first[t], first.count());
      EXPECT_GE(outcome.pairs.second[t], 0);
      EXPECT_LT(outcome.pairs.second[t], second.count());
    }
    // k is at most 30 here, far below the capacity of 360, so the entry after the list exists.
    EXPECT_EQ(outcome.pairs.first[k], -77);
  }
  // These counters keep the loop from passing without having reached the cases it is meant to
  // cover.
  EXPECT_GT(aligned, 0);
  EXPECT_GT(emptyLists, 0) << "no case where the refinement kept nothing";
  EXPECT_GT(shortLists, 0) << "no case where the refinement kept 1 to 3 pairs";
}

}  // namespace
}  // namespace ridgekit
