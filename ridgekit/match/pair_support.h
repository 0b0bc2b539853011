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

// The support pass compares the angles of two segments through their
// difference alone (v - u, -359..359), by table: whether the relative angles
// u, v are within the support tolerance (AngleDistance(u, v) <= 30), and the
// bins that a bearing change counts for (RotationBinsOf(WrapAngle(v - u)),
// none beyond 30 degrees).
bool WithinSupportAngle(int difference);
unsigned SupportBinsOfTurn(int difference);

// A candidate pair in a list: its A minutia times 32 plus its B minutia
// (sets of at most 32 minutiae).
constexpr int kPairShift = 5;
inline std::uint16_t ListedPair(int i, int j) {
  return static_cast<std::uint16_t>(i << kPairShift | j);
}
inline int ListedA(std::uint16_t pair) { return pair >> kPairShift; }
inline int ListedB(std::uint16_t pair) { return pair & ((1 << kPairShift) - 1); }

// CandidateMatrix: row i holds the B minutiae that are still candidates for
// A minutia i, one bit a column. Pairs are only ever removed.
struct CandidateMatrix {
  std::uint64_t row[kAlignCapacity];

  bool IsCandidate(int i, int j) const { return (row[i] >> j) & 1u; }
  void Remove(int i, int j) { row[i] &= ~(std::uint64_t{1} << j); }
  // The B minutiae that are some A minutia's candidate (bit j for j).
  std::uint64_t Columns(int countA) const {
    std::uint64_t columns = 0;
    for (int i = 0; i < countA; ++i) columns |= row[i];
    return columns;
  }
  // The A minutiae that have a candidate (bit i for i).
  std::uint64_t RowsWithCandidates(int countA) const {
    std::uint64_t rows = 0;
    for (int i = 0; i < countA; ++i) rows |= std::uint64_t{row[i] != 0} << i;
    return rows;
  }
};

// The candidate matrix of two sets whose directions are in degrees: close in
// position (64 pixels in x and in y) and in direction (50 degrees).
void BuildCandidateMatrix(int countA, const std::int16_t* xA, const std::int16_t* yA,
                          const std::int16_t* degreesA, int countB, const std::int16_t* xB,
                          const std::int16_t* yB, const std::int16_t* degreesB,
                          CandidateMatrix* candidates);

// Number of A minutiae with at least one candidate.
int CountMatchedRows(const CandidateMatrix& candidates, int countA);

// Where to look for supporters. A neighbour can support only if its segment
// is within 10 pixels of length and within 30 degrees of bearing, relFrom
// and relTo of the segment it is compared with. The four measures are sorted
// into classes (lengths 5k..5k+4; angles of 15 degrees from -179), and for
// set B near[q][k] holds every minutia whose segment from q falls into class
// k or one of the kClassReach classes on either side (angles wrap around): a
// superset of those within tolerance of any segment of class k. The pass visits only the
// intersection of the four, which leaves its outcome as it is. Set A's
// segments are classified one by one, the class of the diagonal being
// kNoSegmentClass.
constexpr int kClassReach = 2;
constexpr int kLengthClassWidth = 5;
constexpr int kLengthClasses = 64;  // the last class takes every longer segment
constexpr int kNoSegmentClass = kLengthClasses;  // the diagonal: near nothing
constexpr int kAngleClassWidth = 15;
constexpr int kAngleClasses = 24;

// Set A's segments by class: length, bearing and both relative angles (the
// last three in the angle classes), the four of a segment side by side. The
// support pass visits only the B minutiae near a segment in all four
// measures.
struct SegmentClass {
  std::uint8_t length;
  std::uint8_t bearing;
  std::uint8_t relFrom;
  std::uint8_t relTo;
};
struct SegmentClasses {
  SegmentClass cell[kAlignCapacity][kAlignCapacity];
};
void ClassifySegments(int count, const SegmentTable& segments, SegmentClasses* classes);

// The classes as the support pass reads them: rows stride entries apart.
struct ClassRows {
  const SegmentClass* base;
  int stride;

  ClassRows(const SegmentClass* classes, int rowStride) : base(classes), stride(rowStride) {}
  ClassRows(const SegmentClasses& classes) : base(&classes.cell[0][0]), stride(kAlignCapacity) {}
  const SegmentClass* Row(int a) const { return base + a * stride; }
};
// The classes of count rows of stride entries.
void ClassifySegmentRows(int count, SegmentRows segments, SegmentClass* classes, int stride);
// Only the rows among members (bit i for row i); in them, at least the
// columns among members (others may be written from whatever the segment
// table holds there). The other rows are left as they were.
void ClassifySegmentRowsAmong(int count, SegmentRows segments, std::uint64_t members,
                              SegmentClass* classes, int stride);

// One bit a minutia of B. Sets have at most 30 minutiae (kNeighbourMaskBits
// at most), which keeps a prepared set's index small.
using NeighbourMask = std::uint32_t;
constexpr int kNeighbourMaskBits = 32;
constexpr int kNearLengthRow = kLengthClasses + 1;

// Row q of the index: for each class, the B minutiae whose segment from q is
// in that class or one of its two neighbours, for each of the four measures,
// one after the other in one row (the support pass reads a row through one
// address): kNearLengthRow masks by length, then kAngleClasses masks each by
// bearing, relFrom and relTo. Row q never holds q itself (the support pass
// relies on it).
constexpr int kNearBearingAt = kNearLengthRow;
constexpr int kNearRelFromAt = kNearBearingAt + kAngleClasses;
constexpr int kNearRelToAt = kNearRelFromAt + kAngleClasses;
constexpr int kNeighbourRow = kNearRelToAt + kAngleClasses;
struct NeighbourIndex {
  NeighbourMask row[kAlignCapacity][kNeighbourRow];
};
// count <= kNeighbourMaskBits.
void IndexNeighbours(int count, const SegmentTable& segments, NeighbourIndex* index);

// The index as the support pass reads it: rows of kNeighbourRow masks.
struct NeighbourRows {
  const NeighbourMask* base;

  explicit NeighbourRows(const NeighbourMask* rows) : base(rows) {}
  NeighbourRows(const NeighbourIndex& index) : base(&index.row[0][0]) {}
  const NeighbourMask* Row(int q) const { return base + q * kNeighbourRow; }
};
void IndexNeighbourRows(int count, SegmentRows segments, NeighbourMask* rows);
// The same from the set's classes (ClassifySegmentRows of its segments), of
// all rows or (as IndexNeighbourRowsAmong) among members.
void IndexNeighbourRowsOfClasses(int count, ClassRows classes, NeighbourMask* rows);
void IndexNeighbourRowsOfClassesAmong(int count, ClassRows classes, std::uint64_t members,
                                      NeighbourMask* rows);
// Only the rows q among members (bit i for minutia i), and in them only the
// minutiae among members: the index of B as a support pass reads it when
// members holds every B minutia that is some A minutia's candidate (it reads
// rows of candidates only, and ANDs every mask with a candidate row). It
// reads the segments between members only; the other rows are left as they
// were.
void IndexNeighbourRowsAmong(int count, SegmentRows segments, std::uint64_t members,
                             NeighbourMask* rows);

// Support scores of every pair, one per rotation bin.
struct SupportTable {
  double score[kAlignCapacity][kAlignCapacity][kRotationBins];
};

// Removes every candidate (i, j), i != p and j != q, whose segments from the
// anchor (p, q) disagree too much or turn too far from the hypothesis rho.
// rhoBin is the rotation bin of the hypothesis (its centre kRotationBinCentre[rhoBin]).
// Sets of at most 32 minutiae (the alignment's hold at most 30).
void PrunePairs(int p, int q, int rhoBin, int countA, SegmentRows segmentsA,
                SegmentRows segmentsB, CandidateMatrix* candidates);

// The same over the count pairs listed (ListedPair) when every candidate is
// among them (pairs listed that are no candidates stay so), for sets of at
// most 32 minutiae: the pruning of the pairs that stand after the support
// pass, without a loop over the rows. The list keeps, in order, the pairs
// that are still candidates; returns their number.
int PrunePairsAmong(std::uint16_t* pairs, int count, int p, int q, int rhoBin,
                    SegmentRows segmentsA, SegmentRows segmentsB, CandidateMatrix* candidates);

}  // namespace ridgekit
