#include "match/pair_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "match/align_minutiae.h"
#include "match/support_pass.h"
#include "match/support_rules.h"
#include "testing/minutia_sets.h"

namespace ridgekit {
namespace {

unsigned Bins(std::initializer_list<int> centres) {
  unsigned bins = 0;
  for (int centre : centres)
    for (int b = 0; b < kRotationBins; ++b)
      if (kRotationBinCentre[b] == centre) bins |= 1u << b;
  return bins;
}

TEST(RotationBins, OverlappingBinsByTurn) {
  struct Case {
    int r;
    unsigned bins;
  };
  for (const Case& c : std::vector<Case>{{-31, 0},
                                         {-30, Bins({-15})},
                                         {-16, Bins({-15})},
                                         {-15, Bins({-15, 0})},
                                         {-1, Bins({-15, 0})},
                                         {0, Bins({0, 15})},
                                         {14, Bins({0, 15})},
                                         {15, Bins({15, 30})},
                                         {29, Bins({15, 30})},
                                         {30, Bins({30})},
                                         {31, 0}}) {
    EXPECT_EQ(RotationBinsOf(c.r), c.bins) << c.r;
  }
}

// The bins as a closed expression: numbers 2*floor(t) and 2*floor(t+0.5)-1
// counted from -30 in steps of 15, t = (r+30)/30 + 0.5 in real arithmetic.
TEST(RotationBins, AgreeWithTheClosedExpression) {
  for (int r = -30; r <= 30; ++r) {
    const double t = (r + 30) / 30.0 + 0.5;
    unsigned expected = 0;
    for (int number : {2 * static_cast<int>(std::floor(t)),
                       2 * static_cast<int>(std::floor(t + 0.5)) - 1}) {
      if (number >= 1 && number <= 4) expected |= 1u << (number - 1);
    }
    EXPECT_EQ(RotationBinsOf(r), expected) << r;
  }
}

TEST(CandidateMatrix, CloseInPositionAndDirection) {
  const std::int16_t xA[] = {100}, yA[] = {100}, degreesA[] = {170};
  struct Case {
    int x, y, degrees;
    bool candidate;
  };
  const std::vector<Case> cases = {{164, 36, -140, true}, {165, 100, 170, false},
                                   {100, 35, 170, false}, {100, 100, -139, false},
                                   {36, 164, 120, true},  {100, 100, 119, false}};
  std::vector<std::int16_t> xB, yB, degreesB;
  for (const Case& c : cases) {
    xB.push_back(static_cast<std::int16_t>(c.x));
    yB.push_back(static_cast<std::int16_t>(c.y));
    degreesB.push_back(static_cast<std::int16_t>(c.degrees));
  }
  CandidateMatrix candidates;
  BuildCandidateMatrix(1, xA, yA, degreesA, static_cast<int>(cases.size()), xB.data(), yB.data(),
                       degreesB.data(), &candidates);
  for (std::size_t j = 0; j < cases.size(); ++j)
    EXPECT_EQ(candidates.IsCandidate(0, static_cast<int>(j)), cases[j].candidate) << j;
  EXPECT_EQ(CountMatchedRows(candidates, 1), 1);
}

TEST(CandidateMatrix, EqualsTheTestOfEveryPair) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    const testing::MinutiaSet a = testing::RandomMinutiaSet(1 + seed % 50, seed, 1, 2);
    const testing::MinutiaSet b = testing::RandomMinutiaSet(1 + (seed * 7) % 50, 500 + seed, 1, 2);
    std::int16_t degreesA[kAlignCapacity], degreesB[kAlignCapacity];
    for (int i = 0; i < a.count(); ++i) degreesA[i] = kDirectionDegrees[a.direction[i]];
    for (int j = 0; j < b.count(); ++j) degreesB[j] = kDirectionDegrees[b.direction[j]];
    CandidateMatrix candidates;
    BuildCandidateMatrix(a.count(), a.x.data(), a.y.data(), degreesA, b.count(), b.x.data(),
                         b.y.data(), degreesB, &candidates);
    for (int i = 0; i < a.count(); ++i) {
      for (int j = 0; j < b.count(); ++j) {
        const bool expected = AngleDistance(degreesA[i], degreesB[j]) <= 50 &&
                              std::abs(a.x[i] - b.x[j]) <= 64 && std::abs(a.y[i] - b.y[j]) <= 64;
        ASSERT_EQ(candidates.IsCandidate(i, j), expected) << seed << " " << i << " " << j;
      }
      EXPECT_EQ(candidates.row[i] >> b.count(), 0u) << "bits past the set";
    }
  }
}

// The rotation bin centred on centre.
int BinOf(int centre) {
  for (int b = 0; b < kRotationBins; ++b)
    if (kRotationBinCentre[b] == centre) return b;
  return -1;
}

// The pruning around anchor (p, q) written straight from its definition.
void PruneByDefinition(int p, int q, int rho, int countA, int countB,
                       const SegmentTable& segmentsA, const SegmentTable& segmentsB,
                       CandidateMatrix* candidates) {
  for (int i = 0; i < countA; ++i) {
    for (int j = 0; j < countB; ++j) {
      if (i == p || j == q || !candidates->IsCandidate(i, j)) continue;
      const SegmentEntry& sa = segmentsA.entry[p][i];
      const SegmentEntry& sb = segmentsB.entry[q][j];
      const int r = WrapAngle(sb.bearing - sa.bearing);
      if (std::abs(sa.length - sb.length) > 16 || AngleDistance(sa.relFrom, sb.relFrom) > 50 ||
          AngleDistance(sa.relTo, sb.relTo) > 50 || std::abs(r) > 50 || std::abs(rho - r) > 50)
        candidates->Remove(i, j);
    }
  }
}

// The support pass over two sets' segment tables, through A's classes and
// B's neighbour index.
void Pass(int countA, int countB, const SegmentTable& segmentsA, const SegmentTable& segmentsB,
          CandidateMatrix* candidates, SupportTable* support) {
  auto classesA = std::make_unique<SegmentClasses>();
  auto index = std::make_unique<NeighbourIndex>();
  auto storage = std::make_unique<SupportPassStorage>();
  ClassifySegments(countA, segmentsA, classesA.get());
  IndexNeighbours(countB, segmentsB, index.get());
  RunSupportPass({countA, countB, segmentsA, *classesA, segmentsB, *index}, candidates, support,
                 storage.get());
}

// Segment tables written by hand around the pair (0, 0): every A minutia i
// seen from A minutia 0 along the same segment, and B's segments from B
// minutia 0 differing from A's by chosen amounts.
class SupportFixture : public ::testing::Test {
 protected:
  static constexpr int kCount = 8;

  void SetUp() override {
    segmentsA = std::make_unique<SegmentTable>();
    segmentsB = std::make_unique<SegmentTable>();
    support = std::make_unique<SupportTable>();
    for (int i = 0; i < kCount; ++i) {
      segmentsA->entry[0][i] = {40, static_cast<std::int16_t>(20 * i - 70), 5, -5};
      segmentsB->entry[0][i] = segmentsA->entry[0][i];
      candidates.row[i] = 0;
    }
    candidates.row[0] = 1;  // the pair (0, 0) itself
  }

  // B minutia j, seen from B minutia 0, differs from A's segment to minutia i
  // by length e, turn r and relative angles; (i, j) becomes a candidate.
  void Neighbour(int i, int j, int e, int r, int relFrom = 0, int relTo = 0) {
    const SegmentEntry& sa = segmentsA->entry[0][i];
    segmentsB->entry[0][j] = {static_cast<std::int16_t>(sa.length + e),
                              static_cast<std::int16_t>(sa.bearing + r),
                              static_cast<std::int16_t>(sa.relFrom + relFrom),
                              static_cast<std::int16_t>(sa.relTo + relTo)};
    candidates.row[i] |= std::uint64_t{1} << j;
  }

  // The pass over the whole matrix: (0, 0) comes first in it, so every
  // candidate still stands when it is scored.
  void Score() { Pass(kCount, kCount, *segmentsA, *segmentsB, &candidates, support.get()); }
  double ScoreIn(int centre) const {
    for (int b = 0; b < kRotationBins; ++b)
      if (kRotationBinCentre[b] == centre) return support->score[0][0][b];
    return -1;
  }

  std::unique_ptr<SegmentTable> segmentsA, segmentsB;
  std::unique_ptr<SupportTable> support;
  CandidateMatrix candidates;
};

TEST_F(SupportFixture, EachNeighbourAddsTheWeightOfItsBestLengthDifferencePerBin) {
  Neighbour(1, 1, 0, 0);    // bins 0, +15 with weight 1.0
  Neighbour(2, 2, -3, -15); // bins -15, 0 with 0.45
  Neighbour(3, 3, 10, 30);  // bin +30 with 0.2
  Neighbour(4, 4, 5, 5);    // bins 0, +15 with 0.33 ...
  Neighbour(4, 5, 2, 20);   // ... and +15, +30 with 0.55: the best per bin counts
  Score();
  EXPECT_TRUE(candidates.IsCandidate(0, 0));
  EXPECT_DOUBLE_EQ(ScoreIn(-15), 0.45);
  EXPECT_DOUBLE_EQ(ScoreIn(0), 1.0 + 0.45 + 0.33);
  EXPECT_DOUBLE_EQ(ScoreIn(15), 1.0 + 0.55);
  EXPECT_DOUBLE_EQ(ScoreIn(30), 0.2 + 0.55);
}

TEST_F(SupportFixture, NeighboursOutsideTheTolerancesGiveNothing) {
  struct Case {
    int e, r, relFrom, relTo;
    bool supports;
  };
  for (const Case& c : std::vector<Case>{{10, 0, 0, 0, true},
                                         {11, 0, 0, 0, false},
                                         {-11, 0, 0, 0, false},
                                         {0, 0, 30, -30, true},
                                         {0, 0, 31, 0, false},
                                         {0, 0, 0, -31, false},
                                         {0, -30, 0, 0, true},
                                         {0, 31, 0, 0, false},
                                         {0, -31, 0, 0, false}}) {
    SetUp();
    for (int i = 1; i <= 3; ++i) Neighbour(i, i, c.e, c.r, c.relFrom, c.relTo);
    Score();
    EXPECT_EQ(candidates.IsCandidate(0, 0), c.supports)
        << c.e << " " << c.r << " " << c.relFrom << " " << c.relTo;
  }
}

TEST_F(SupportFixture, APairNeedsThreeSupportersInOneBin) {
  Neighbour(1, 1, 0, -20);  // -15 only
  Neighbour(2, 2, 0, 20);   // +15, +30
  Neighbour(3, 3, 0, 25);   // +15, +30
  Score();
  EXPECT_FALSE(candidates.IsCandidate(0, 0));

  SetUp();
  Neighbour(1, 1, 0, -20);
  Neighbour(2, 2, 0, 20);
  Neighbour(3, 3, 0, 25);
  Neighbour(4, 4, 0, 15);
  Score();
  EXPECT_TRUE(candidates.IsCandidate(0, 0));
  EXPECT_DOUBLE_EQ(ScoreIn(15), 3.0);
}

TEST_F(SupportFixture, OnlyCurrentCandidatesOutsideTheAnchorsRowAndColumnSupport) {
  Neighbour(1, 1, 0, 0);
  Neighbour(2, 2, 0, 0);
  Neighbour(3, 3, 0, 0);
  candidates.Remove(3, 3);       // removed earlier in the pass
  candidates.row[1] |= 1;        // (1, 0) shares the B minutia of the pair
  candidates.row[0] |= 1u << 2;  // (0, 2) shares its A minutia
  Score();
  // Two supporters only: removed. (A removed pair's scores are never read,
  // so the pass need not finish them.)
  EXPECT_FALSE(candidates.IsCandidate(0, 0));
}

TEST_F(SupportFixture, PruningKeepsOnlyPairsThatFollowTheAnchor) {
  struct Case {
    int e, r, relFrom, relTo, rho;
    bool kept;
  };
  for (const Case& c : std::vector<Case>{{16, 0, 0, 0, 0, true},
                                         {-17, 0, 0, 0, 0, false},
                                         {0, 0, 50, -50, 0, true},
                                         {0, 0, 51, 0, 0, false},
                                         {0, 0, 0, 51, 0, false},
                                         {0, 50, 0, 0, 0, true},
                                         {0, -51, 0, 0, -15, false},
                                         {0, -20, 0, 0, 30, true},
                                         {0, -21, 0, 0, 30, false},
                                         {0, 45, 0, 0, -15, false}}) {
    SetUp();
    Neighbour(1, 1, c.e, c.r, c.relFrom, c.relTo);
    Neighbour(2, 0, 40, 90);  // shares the anchor's B minutia: never pruned
    candidates.row[0] |= 1u << 3;  // shares its A minutia
    PrunePairs(0, 0, BinOf(c.rho), kCount, *segmentsA, *segmentsB, &candidates);
    EXPECT_EQ(candidates.IsCandidate(1, 1), c.kept)
        << c.e << " " << c.r << " " << c.relFrom << " " << c.relTo << " " << c.rho;
    EXPECT_TRUE(candidates.IsCandidate(2, 0));
    EXPECT_TRUE(candidates.IsCandidate(0, 3));
    EXPECT_TRUE(candidates.IsCandidate(0, 0));
  }
}

// The support pass written straight from its definition, without the
// neighbour index or the angle tables: every neighbour pair is tested.
constexpr double kWeightByDefinition[11] = {1.0,  0.71, 0.55, 0.45, 0.38, 0.33,
                                            0.29, 0.26, 0.23, 0.21, 0.2};
void SupportPassByDefinition(int countA, int countB, const SegmentTable& segmentsA,
                             const SegmentTable& segmentsB, CandidateMatrix* candidates,
                             SupportTable* support) {
  for (int p = 0; p < countA; ++p) {
    for (int q = 0; q < countB; ++q) {
      if (!candidates->IsCandidate(p, q)) continue;
      int supporters[kRotationBins] = {};
      for (int b = 0; b < kRotationBins; ++b) support->score[p][q][b] = 0;
      for (int i = 0; i < countA; ++i) {
        if (i == p) continue;
        int best[kRotationBins] = {-1, -1, -1, -1};
        for (int j = 0; j < countB; ++j) {
          if (j == q || !candidates->IsCandidate(i, j)) continue;
          const SegmentEntry& sa = segmentsA.entry[p][i];
          const SegmentEntry& sb = segmentsB.entry[q][j];
          const int e = std::abs(sa.length - sb.length);
          if (e > 10 || AngleDistance(sa.relFrom, sb.relFrom) > 30 ||
              AngleDistance(sa.relTo, sb.relTo) > 30)
            continue;
          const int r = WrapAngle(sb.bearing - sa.bearing);
          if (std::abs(r) > 30) continue;
          for (int b = 0; b < kRotationBins; ++b)
            if ((RotationBinsOf(r) >> b) & 1u && (best[b] < 0 || e < best[b])) best[b] = e;
        }
        for (int b = 0; b < kRotationBins; ++b) {
          if (best[b] < 0) continue;
          ++supporters[b];
          support->score[p][q][b] += kWeightByDefinition[best[b]];
        }
      }
      bool kept = false;
      for (int b = 0; b < kRotationBins; ++b) kept |= supporters[b] >= 3;
      if (!kept) candidates->Remove(p, q);
    }
  }
}

struct SetInDegrees {
  int count;
  std::int16_t x[kAlignCapacity], y[kAlignCapacity], degrees[kAlignCapacity];
};
SetInDegrees InDegrees(const testing::MinutiaSet& set) {
  SetInDegrees out{set.count(), {}, {}, {}};
  for (int i = 0; i < set.count(); ++i) {
    out.x[i] = set.x[i];
    out.y[i] = set.y[i];
    out.degrees[i] = kDirectionDegrees[set.direction[i]];
  }
  return out;
}

// The two sets of trial seed: the same finger moved, or another finger.
struct TrialSets {
  SetInDegrees a, b;
};
TrialSets TrialOf(unsigned seed) {
  const testing::MinutiaSet first = testing::RandomMinutiaSet(4 + seed % 27, seed, 4, 6);
  std::vector<int> source;
  const testing::MinutiaSet second =
      seed % 2 ? testing::MovedCopy(first, static_cast<double>(seed % 61) - 30, seed % 9 - 4,
                                    seed % 7 - 3, &source)
               : testing::RandomMinutiaSet(4 + seed % 23, 7000 + seed, 4, 6);
  return {InDegrees(first), InDegrees(second)};
}

// The indexed pass leaves out only neighbours that cannot support, so it must
// give the same candidates and the same scores, bit for bit.
TEST(SupportPass, TheIndexedPassEqualsThePassByDefinition) {
  for (unsigned seed = 1; seed <= 120; ++seed) {
    const auto [a, b] = TrialOf(seed);
    auto segmentsA = std::make_unique<SegmentTable>();
    auto segmentsB = std::make_unique<SegmentTable>();
    auto index = std::make_unique<NeighbourIndex>();
    BuildSegmentTable(a.count, a.x, a.y, a.degrees, segmentsA.get());
    BuildSegmentTable(b.count, b.x, b.y, b.degrees, segmentsB.get());
    IndexNeighbours(b.count, *segmentsB, index.get());
    // The pass leaves q out of (p, q)'s neighbours through the index alone.
    for (int q = 0; q < b.count; ++q)
      for (int k = 0; k < kNeighbourRow; ++k)
        ASSERT_EQ((index->row[q][k] >> q) & 1u, 0u) << seed << " row " << q << " mask " << k;

    CandidateMatrix reference;
    BuildCandidateMatrix(a.count, a.x, a.y, a.degrees, b.count, b.x, b.y, b.degrees, &reference);
    const CandidateMatrix before = reference;
    auto referenceSupport = std::make_unique<SupportTable>();
    SupportPassByDefinition(a.count, b.count, *segmentsA, *segmentsB, &reference,
                            referenceSupport.get());

    CandidateMatrix indexed = before;
    auto indexedSupport = std::make_unique<SupportTable>();
    Pass(a.count, b.count, *segmentsA, *segmentsB, &indexed, indexedSupport.get());
    for (int p = 0; p < a.count; ++p) {
      ASSERT_EQ(indexed.row[p], reference.row[p]) << seed << " row " << p;
      for (int q = 0; q < b.count; ++q) {
        if (!reference.IsCandidate(p, q)) continue;
        for (int bin = 0; bin < kRotationBins; ++bin)
          ASSERT_EQ(indexedSupport->score[p][q][bin], referenceSupport->score[p][q][bin])
              << seed << " " << p << " " << q << " " << bin;
      }
    }
  }
}

// Around every candidate of every trial pair, under each of the four
// hypotheses, the pruning removes exactly what its definition removes.
TEST(Pruning, EqualsThePruningByDefinition) {
  for (unsigned seed = 1; seed <= 120; ++seed) {
    const auto [a, b] = TrialOf(seed);
    auto segmentsA = std::make_unique<SegmentTable>();
    auto segmentsB = std::make_unique<SegmentTable>();
    BuildSegmentTable(a.count, a.x, a.y, a.degrees, segmentsA.get());
    BuildSegmentTable(b.count, b.x, b.y, b.degrees, segmentsB.get());
    CandidateMatrix candidates;
    BuildCandidateMatrix(a.count, a.x, a.y, a.degrees, b.count, b.x, b.y, b.degrees, &candidates);
    for (int p = 0; p < a.count; ++p)
      for (int q = 0; q < b.count; ++q) {
        if (!candidates.IsCandidate(p, q)) continue;
        for (int bin = 0; bin < kRotationBins; ++bin) {
          CandidateMatrix pruned = candidates, reference = candidates;
          PrunePairs(p, q, bin, a.count, *segmentsA, *segmentsB, &pruned);
          PruneByDefinition(p, q, kRotationBinCentre[bin], a.count, b.count, *segmentsA,
                            *segmentsB, &reference);
          for (int i = 0; i < a.count; ++i)
            ASSERT_EQ(pruned.row[i], reference.row[i]) << seed << " " << p << " " << q << " " << bin;
          // Over a list of every pair, candidates or not: the same pruning,
          // and the list left is the candidates that remain, in scan order.
          CandidateMatrix listed = candidates;
          std::vector<std::uint16_t> pairs, remaining;
          for (int i = 0; i < a.count; ++i)
            for (int j = 0; j < b.count; ++j) {
              pairs.push_back(ListedPair(i, j));
              if (reference.IsCandidate(i, j)) remaining.push_back(ListedPair(i, j));
            }
          const int kept = PrunePairsAmong(pairs.data(), static_cast<int>(pairs.size()), p, q, bin,
                                           *segmentsA, *segmentsB, &listed);
          pairs.resize(static_cast<std::size_t>(kept));
          ASSERT_EQ(pairs, remaining) << seed << " " << p << " " << q << " " << bin;
          for (int i = 0; i < a.count; ++i)
            ASSERT_EQ(listed.row[i], reference.row[i])
                << seed << " " << p << " " << q << " " << bin;
        }
      }
  }
}

// FP_CodeMatch builds B's segments and index only between the B minutiae
// that are some A minutia's candidate. The rest of B's segments hold garbage
// here and the rest of the index is empty (a fuller one could not show a
// missing row: the pass is the same with any superset), so that a read of
// either shows as a different candidate, score or pruning.
TEST(SupportPass, TablesOfBAmongItsCandidatesGiveThePassByDefinition) {
  int trialsWithAStandingPair = 0;
  for (unsigned seed = 1; seed <= 120; ++seed) {
    const auto [a, b] = TrialOf(seed);
    auto segmentsA = std::make_unique<SegmentTable>();
    auto wholeB = std::make_unique<SegmentTable>();
    auto amongB = std::make_unique<SegmentTable>();
    auto classesA = std::make_unique<SegmentClasses>();
    auto index = std::make_unique<NeighbourIndex>();
    std::memset(amongB.get(), 0x5A, sizeof *amongB);
    std::memset(index.get(), 0, sizeof *index);
    CandidateMatrix among, reference;
    BuildCandidateMatrix(a.count, a.x, a.y, a.degrees, b.count, b.x, b.y, b.degrees, &among);
    reference = among;
    const std::uint64_t candidatesOfB = among.Columns(a.count);
    BuildSegmentTable(a.count, a.x, a.y, a.degrees, segmentsA.get());
    BuildSegmentTable(b.count, b.x, b.y, b.degrees, wholeB.get());
    BuildSegmentRowsAmong(b.count, b.x, b.y, b.degrees, candidatesOfB, &amongB->entry[0][0],
                          kAlignCapacity);
    ClassifySegments(a.count, *segmentsA, classesA.get());
    IndexNeighbourRowsAmong(b.count, *amongB, candidatesOfB, &index->row[0][0]);
    auto storage = std::make_unique<SupportPassStorage>();

    auto amongSupport = std::make_unique<SupportTable>();
    auto referenceSupport = std::make_unique<SupportTable>();
    const BestStandingPair best =
        RunSupportPass({a.count, b.count, *segmentsA, *classesA, *amongB, *index}, &among,
                       amongSupport.get(), storage.get());
    SupportPassByDefinition(a.count, b.count, *segmentsA, *wholeB, &reference,
                            referenceSupport.get());
    // The best standing pair as a scan of the candidates left finds it: the
    // first strictly higher score, rows, then columns, then bins in order.
    // The pass lists exactly the pairs that stand, in that order too.
    BestStandingPair scanned{0.0, 0, 0, 0};
    std::vector<std::uint16_t> standing;
    for (int p = 0; p < a.count; ++p) {
      ASSERT_EQ(among.row[p], reference.row[p]) << seed << " row " << p;
      for (int q = 0; q < b.count; ++q) {
        if (!reference.IsCandidate(p, q)) continue;
        standing.push_back(ListedPair(p, q));
        for (int bin = 0; bin < kRotationBins; ++bin) {
          const double score = referenceSupport->score[p][q][bin];
          ASSERT_EQ(amongSupport->score[p][q][bin], score)
              << seed << " " << p << " " << q << " " << bin;
          if (score > scanned.score) scanned = {score, p, q, bin};
        }
      }
    }
    const std::uint16_t* listed = storage->standing;
    EXPECT_EQ(std::vector<std::uint16_t>(listed, listed + storage->standingCount), standing)
        << seed;
    EXPECT_EQ(best.score, scanned.score) << seed;
    EXPECT_EQ(best.i, scanned.i) << seed;
    EXPECT_EQ(best.j, scanned.j) << seed;
    EXPECT_EQ(best.bin, scanned.bin) << seed;
    trialsWithAStandingPair += scanned.score > 0.0;
    // Pruning around every remaining candidate reads B's segments from it.
    for (int p = 0; p < a.count; ++p) {
      for (int q = 0; q < b.count; ++q) {
        if (!reference.IsCandidate(p, q)) continue;
        CandidateMatrix prunedAmong = among, prunedWhole = reference;
        PrunePairs(p, q, static_cast<int>(seed % kRotationBins), a.count, *segmentsA, *amongB,
                   &prunedAmong);
        PrunePairs(p, q, static_cast<int>(seed % kRotationBins), a.count, *segmentsA, *wholeB,
                   &prunedWhole);
        for (int i = 0; i < a.count; ++i)
          ASSERT_EQ(prunedAmong.row[i], prunedWhole.row[i]) << seed << " " << p << " " << q;
      }
    }
  }
  // The trials leave standing pairs to pick from, not only empty passes.
  EXPECT_GT(trialsWithAStandingPair, 20);
}

// Every length 0..399 and every angle -179..180 in some cell: the classes
// are length / 5 (63 from 315 on) and (angle + 179) / 15, the diagonal's
// length class the one that is near nothing.
TEST(SegmentClasses, EachMeasureFallsInItsClass) {
  auto segments = std::make_unique<SegmentTable>();
  for (int a = 0; a < kAlignCapacity; ++a)
    for (int b = 0; b < kAlignCapacity; ++b) {
      const int k = a * kAlignCapacity + b;
      segments->entry[a][b] = {static_cast<std::int16_t>(k % 400),
                               static_cast<std::int16_t>(k % 360 - 179),
                               static_cast<std::int16_t>((k * 7) % 360 - 179),
                               static_cast<std::int16_t>((k * 11) % 360 - 179)};
    }
  auto classes = std::make_unique<SegmentClasses>();
  ClassifySegments(kAlignCapacity, *segments, classes.get());
  for (int a = 0; a < kAlignCapacity; ++a)
    for (int b = 0; b < kAlignCapacity; ++b) {
      const SegmentEntry& s = segments->entry[a][b];
      const SegmentClass& c = classes->cell[a][b];
      const int length = a == b ? kNoSegmentClass : s.length < 315 ? s.length / 5 : 63;
      ASSERT_EQ(c.length, length) << a << " " << b;
      ASSERT_EQ(c.bearing, (s.bearing + 179) / 15) << a << " " << b;
      ASSERT_EQ(c.relFrom, (s.relFrom + 179) / 15) << a << " " << b;
      ASSERT_EQ(c.relTo, (s.relTo + 179) / 15) << a << " " << b;
    }
}

// A prepared set builds its index from its classes: the same index.
TEST(NeighbourIndex, FromClassesEqualsFromSegments) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    const SetInDegrees set = TrialOf(seed).a;
    auto segments = std::make_unique<SegmentTable>();
    auto classes = std::make_unique<SegmentClasses>();
    auto fromSegments = std::make_unique<NeighbourIndex>();
    auto fromClasses = std::make_unique<NeighbourIndex>();
    BuildSegmentTable(set.count, set.x, set.y, set.degrees, segments.get());
    ClassifySegments(set.count, *segments, classes.get());
    IndexNeighbours(set.count, *segments, fromSegments.get());
    IndexNeighbourRowsOfClasses(set.count, *classes, &fromClasses->row[0][0]);
    for (int q = 0; q < set.count; ++q)
      for (int k = 0; k < kNeighbourRow; ++k)
        ASSERT_EQ(fromClasses->row[q][k], fromSegments->row[q][k]) << seed << " " << q << " " << k;
  }
}

TEST(SupportPass, AngleTablesEqualTheirDefinitions) {
  for (int u = -179; u <= 180; ++u) {
    for (int v = -179; v <= 180; ++v) {
      ASSERT_EQ(WithinSupportAngle(v - u), AngleDistance(u, v) <= 30) << u << " " << v;
      const int r = WrapAngle(v - u);
      ASSERT_EQ(SupportBinsOfTurn(v - u), std::abs(r) <= 30 ? RotationBinsOf(r) : 0u) << u << " " << v;
    }
  }
}

// The pass tests a neighbour's four differences through one table each;
// every entry must say what the test it stands for says.
TEST(SupportPass, OfferTablesEqualTheTestsTheyStandFor) {
  const support::OfferTables& t = support::kOfferTables;
  constexpr unsigned kAll = (1u << kRotationBins) - 1;
  for (int d = -support::kMaxDifference; d <= support::kMaxDifference; ++d) {
    const int at = d + support::kMaxDifference;
    const int e = std::abs(d);
    ASSERT_EQ(t.lengthWord[at], static_cast<std::uint32_t>(e & 0xFF) * 0x01010101u) << d;
    ASSERT_EQ(t.lengthBins[at], e <= 10 ? kAll : 0u) << d;
    ASSERT_EQ(t.angleBins[at], WithinSupportAngle(d) ? kAll : 0u) << d;
    ASSERT_EQ(t.turnBins[at], SupportBinsOfTurn(d)) << d;
  }
  // A bin a neighbour does not support gets "none" (11), its own bins keep
  // the length difference.
  for (unsigned bins = 0; bins <= kAll; ++bins)
    for (int b = 0; b < kRotationBins; ++b)
      ASSERT_EQ((t.noneOutsideBins[bins] >> (8 * b)) & 0xFFu, (bins >> b) & 1u ? 0u : 11u)
          << bins << " " << b;
}

}  // namespace
}  // namespace ridgekit
