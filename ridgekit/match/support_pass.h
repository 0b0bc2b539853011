// The support pass: every candidate pair, in scan order (A's minutiae in
// order, and for each its B candidates in order), scored against the pairs
// around it under the four rotation hypotheses; a pair that no hypothesis
// supports with 3 neighbours is removed before the scan goes on, so a pair
// is scored against the candidates standing when the scan reaches it.
//
// Whether neighbour pair (i, j) supports pair (p, q), and how, is the same
// question as whether (p, q) supports (i, j): the segments i-p and j-q are
// the segments p-i and q-j reversed, with the same lengths and the same
// angle differences up to whole turns. So each such question is answered
// once: a pair is tested against the pairs of the rows after its own, and
// what it finds is kept for those pairs when it survives; the pairs of the
// rows before it have told it already (only the survivors among them, the
// candidates that stand).
#pragma once

#include <cstdint>

#include "match/fetch_ahead.h"
#include "match/pair_support.h"
#include "match/segment_table.h"

namespace ridgekit {

// The pass takes sets of at most this many minutiae.
constexpr int kPassMinutiae = 30;
constexpr int kPassPairs = kPassMinutiae * kPassMinutiae;

// What the pass reads about the two sets (A the smaller): the segments of
// both, A's segment classes and B's neighbour index.
struct SupportSets {
  int countA;
  int countB;
  SegmentRows segmentsA;
  ClassRows classesA;
  SegmentRows segmentsB;
  NeighbourRows neighboursB;
};

// The pass's working storage, one a thread (about 16 KB). Not zeroed: each
// pass writes what it reads.
struct SupportPassStorage {
  // Per pair (A minutia, B minutia): the support gathered from the pairs of
  // an earlier row that is still arriving (the best length difference of
  // each bin, a byte a bin), that row, and the supporters counted so far (a
  // byte a bin). Its score so far is in the SupportTable.
  std::uint32_t arriving[kPassMinutiae][kNeighbourMaskBits];
  std::int8_t arrivingRow[kPassMinutiae][kNeighbourMaskBits];
  std::uint32_t supporters[kPassMinutiae][kNeighbourMaskBits];
  // The current pair's findings for the pairs after it: which pair (A
  // minutia times 32 plus B minutia) and the best differences it offers.
  std::uint16_t foundPair[kPassPairs];
  std::uint32_t foundOffer[kPassPairs];
  // The rows with candidates, in order, their candidate rows, for the pair
  // being scored the neighbours worth testing in each later row, and for the
  // row being scored (p) the classes of the segments from p to the later
  // rows' minutiae, side by side.
  std::uint8_t row[kPassMinutiae + 3];
  NeighbourMask rowCandidates[kPassMinutiae + 3];
  NeighbourMask near[kPassMinutiae + 3];
  NeighbourMask nearOfSecond[kPassMinutiae + 3];
  SegmentClass laterClasses[kPassMinutiae + 3];
  // The pairs that stand after the pass (ListedPair), in scan order; the
  // anchors' pruning (PrunePairsAmong) narrows them to the candidates left.
  std::uint16_t standing[kPassPairs];
  int standingCount;
};

// The pair that stands with the highest score in any bin: the first in scan
// order (A's minutiae, then B's, then the bins in order) among equal
// scores, as a scan of the standing candidates after the pass finds it.
// score is 0.0 (and the rest 0) when no standing pair scores above 0.
struct BestStandingPair {
  double score;
  int i;
  int j;
  int bin;
};

// Scores every candidate pair (A counts and B counts of 4..30), removes the
// unsupported ones from candidates and leaves the scores of the others in
// support (the scores of removed pairs are left undefined); returns the best
// of those that stand. When ahead is given, what it holds queued is asked
// for spread over the rows scored.
BestStandingPair RunSupportPass(const SupportSets& sets, CandidateMatrix* candidates,
                                SupportTable* support, SupportPassStorage* storage,
                                FetchAhead* ahead = nullptr);

}  // namespace ridgekit
