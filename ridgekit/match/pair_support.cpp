#include "match/pair_support.h"

#include <cstdlib>

#include "match/align_minutiae.h"

namespace ridgekit {

namespace {

constexpr unsigned Bin(int centre) {
  for (int b = 0; b < kRotationBins; ++b)
    if (kRotationBinCentre[b] == centre) return 1u << b;
  return 0;
}

// Which bins a neighbour pair turned by r degrees counts for: overlapping
// bins, so that a turn near a bin's edge supports both hypotheses around it.
struct TurnRange {
  int from;
  int to;
  unsigned bins;
};
constexpr TurnRange kTurnRanges[] = {
    {-30, -16, Bin(-15)},
    {-15, -1, Bin(-15) | Bin(0)},
    {0, 14, Bin(0) | Bin(15)},
    {15, 29, Bin(15) | Bin(30)},
    {30, 30, Bin(30)},
};

constexpr int kMaxSupportTurn = 30;

struct BinsByTurn {
  unsigned bins[2 * kMaxSupportTurn + 1];
};
constexpr BinsByTurn MakeBinsByTurn() {
  BinsByTurn table{};
  for (const TurnRange& range : kTurnRanges)
    for (int r = range.from; r <= range.to; ++r) table.bins[r + kMaxSupportTurn] = range.bins;
  return table;
}
constexpr BinsByTurn kBinsByTurn = MakeBinsByTurn();

// Weight of a supporting neighbour by the length difference of its segments.
constexpr int kMaxLengthDifference = 10;
constexpr double kSupportWeight[kMaxLengthDifference + 1] = {1.0,  0.71, 0.55, 0.45, 0.38, 0.33,
                                                             0.29, 0.26, 0.23, 0.21, 0.2};

constexpr int kMaxSupportRelAngle = 30;
constexpr int kMinSupporters = 3;

constexpr int kCandidateReach = 64;
constexpr int kCandidateTurn = 50;

constexpr int kPruneLengthDifference = 16;
constexpr int kPruneTurn = 50;

}  // namespace

unsigned RotationBinsOf(int r) {
  if (r < -kMaxSupportTurn || r > kMaxSupportTurn) return 0;
  return kBinsByTurn.bins[r + kMaxSupportTurn];
}

void BuildCandidateMatrix(int countA, const std::int16_t* xA, const std::int16_t* yA,
                          const std::int16_t* degreesA, int countB, const std::int16_t* xB,
                          const std::int16_t* yB, const std::int16_t* degreesB,
                          CandidateMatrix* candidates) {
  for (int i = 0; i < countA; ++i) {
    std::uint64_t row = 0;
    for (int j = 0; j < countB; ++j) {
      if (AngleDistance(degreesA[i], degreesB[j]) <= kCandidateTurn &&
          std::abs(xA[i] - xB[j]) <= kCandidateReach && std::abs(yA[i] - yB[j]) <= kCandidateReach)
        row |= std::uint64_t{1} << j;
    }
    candidates->row[i] = row;
  }
}

int CountMatchedRows(const CandidateMatrix& candidates, int countA) {
  int matched = 0;
  for (int i = 0; i < countA; ++i) matched += candidates.row[i] != 0;
  return matched;
}

void ScorePairSupport(int p, int q, int countA, const SegmentTable& segmentsA,
                      const SegmentTable& segmentsB, CandidateMatrix* candidates,
                      SupportTable* support) {
  constexpr int kNone = kMaxLengthDifference + 1;
  int supporters[kRotationBins] = {};
  double* score = support->score[p][q];
  for (int b = 0; b < kRotationBins; ++b) score[b] = 0.0;

  const std::uint64_t notQ = ~(std::uint64_t{1} << q);
  for (int i = 0; i < countA; ++i) {
    if (i == p) continue;
    std::uint64_t neighbours = candidates->row[i] & notQ;
    if (neighbours == 0) continue;
    const SegmentEntry& sa = segmentsA.entry[p][i];
    int best[kRotationBins] = {kNone, kNone, kNone, kNone};
    for (; neighbours != 0; neighbours &= neighbours - 1) {
      const int j = __builtin_ctzll(neighbours);
      const SegmentEntry& sb = segmentsB.entry[q][j];
      const int e = std::abs(sa.length - sb.length);
      if (e > kMaxLengthDifference) continue;
      if (AngleDistance(sa.relFrom, sb.relFrom) > kMaxSupportRelAngle) continue;
      if (AngleDistance(sa.relTo, sb.relTo) > kMaxSupportRelAngle) continue;
      const int r = WrapAngle(sb.bearing - sa.bearing);
      const unsigned bins = RotationBinsOf(r);
      for (int b = 0; b < kRotationBins; ++b)
        if ((bins >> b) & 1u && e < best[b]) best[b] = e;
    }
    for (int b = 0; b < kRotationBins; ++b) {
      if (best[b] == kNone) continue;
      ++supporters[b];
      score[b] += kSupportWeight[best[b]];
    }
  }

  for (int b = 0; b < kRotationBins; ++b)
    if (supporters[b] >= kMinSupporters) return;
  candidates->Remove(p, q);
}

void PrunePairs(int p, int q, int rho, int countA, const SegmentTable& segmentsA,
                const SegmentTable& segmentsB, CandidateMatrix* candidates) {
  const std::uint64_t notQ = ~(std::uint64_t{1} << q);
  for (int i = 0; i < countA; ++i) {
    if (i == p) continue;
    const SegmentEntry& sa = segmentsA.entry[p][i];
    for (std::uint64_t pairs = candidates->row[i] & notQ; pairs != 0; pairs &= pairs - 1) {
      const int j = __builtin_ctzll(pairs);
      const SegmentEntry& sb = segmentsB.entry[q][j];
      const int r = WrapAngle(sb.bearing - sa.bearing);
      const bool follows = std::abs(sa.length - sb.length) <= kPruneLengthDifference &&
                           AngleDistance(sa.relFrom, sb.relFrom) <= kPruneTurn &&
                           AngleDistance(sa.relTo, sb.relTo) <= kPruneTurn &&
                           std::abs(r) <= kPruneTurn && std::abs(rho - r) <= kPruneTurn;
      if (!follows) candidates->Remove(i, j);
    }
  }
}

}  // namespace ridgekit
