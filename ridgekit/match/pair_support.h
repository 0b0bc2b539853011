// Candidate pairs of minutiae (one from set A, one from set B) and the support
// that the minutiae around a pair give it under four rotation hypotheses.
#pragma once

#include <cstdint>

#include "match/segment_table.h"

namespace ridgekit {

// The rotation hypotheses, named by their centres in degrees, in scan order.
constexpr int kRotationBins = 4;
constexpr int kRotationBinCentre[kRotationBins] = {-15, 0, 15, 30};

// Bit b set when a neighbour pair whose segments differ in bearing by r
// degrees (-30..30) counts for rotation bin b.
unsigned RotationBinsOf(int r);

// CandidateMatrix: row i holds the B minutiae that are still candidates for
// A minutia i, one bit a column. Pairs are only ever removed.
struct CandidateMatrix {
  std::uint64_t row[kAlignCapacity];

  bool IsCandidate(int i, int j) const { return (row[i] >> j) & 1u; }
  void Remove(int i, int j) { row[i] &= ~(std::uint64_t{1} << j); }
};

// The candidate matrix of two sets whose directions are in degrees: close in
// position (64 pixels in x and in y) and in direction (50 degrees).
void BuildCandidateMatrix(int countA, const std::int16_t* xA, const std::int16_t* yA,
                          const std::int16_t* degreesA, int countB, const std::int16_t* xB,
                          const std::int16_t* yB, const std::int16_t* degreesB,
                          CandidateMatrix* candidates);

// Number of A minutiae with at least one candidate.
int CountMatchedRows(const CandidateMatrix& candidates, int countA);

// Support scores of every pair, one per rotation bin.
struct SupportTable {
  double score[kAlignCapacity][kAlignCapacity][kRotationBins];
};

// Scores candidate pair (p, q) against the neighbours that are candidates now;
// a pair that no bin supports with 3 neighbours is removed from candidates.
void ScorePairSupport(int p, int q, int countA, const SegmentTable& segmentsA,
                      const SegmentTable& segmentsB, CandidateMatrix* candidates,
                      SupportTable* support);

// Removes every candidate (i, j), i != p and j != q, whose segments from the
// anchor (p, q) disagree too much or turn too far from the hypothesis rho.
void PrunePairs(int p, int q, int rho, int countA, const SegmentTable& segmentsA,
                const SegmentTable& segmentsB, CandidateMatrix* candidates);

}  // namespace ridgekit
