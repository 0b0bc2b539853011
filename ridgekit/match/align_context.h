// The working storage of the alignment as an object of its own, so that
// alignments can run in several threads at once (one context a thread), and
// the entry for sets whose tables were built beforehand (prepared sets).
#pragma once

#include <cstdint>

#include "match/align_minutiae.h"
#include "match/fetch_ahead.h"
#include "match/pair_support.h"
#include "match/rigid_motion.h"
#include "match/segment_table.h"
#include "match/support_pass.h"

namespace ridgekit {

// One set as the alignment reads it: positions, directions in degrees, the
// segment table, the segment classes (read when the set plays A; a prepared
// set may hold none, base null, and the alignment makes those of its rows
// with candidates) and the neighbour index (read when it plays B).
struct AlignSetView {
  int count;
  const std::int16_t* x;
  const std::int16_t* y;
  const std::int16_t* degrees;
  SegmentRows segments;
  ClassRows classes;
  NeighbourRows neighbours;
};

// Everything one alignment builds. Large (about 175 KB): take it from the
// heap or static storage, never from a thread's stack. Every alignment writes
// what it reads; AlignPreparedWithPlain also computes over table cells it
// does not read, so give it a context that started zeroed (static storage,
// or value-initialized).
struct AlignContext {
  // Tables of sets given as plain arrays (AlignMinutiaeIn): the A set's
  // segments and classes, the B set's segments and index.
  std::int16_t degreesA[kAlignCapacity];
  std::int16_t degreesB[kAlignCapacity];
  SegmentTable segmentsA;
  SegmentTable segmentsB;
  SegmentClasses classesA;
  NeighbourIndex neighboursB;

  // Per alignment, whichever way the sets came.
  CandidateMatrix candidates;
  SupportTable support;
  SupportPassStorage pass;
  bool usedA[kAlignCapacity];
  std::uint64_t usedB;  // one bit a B minutia, as the candidate rows
  ChosenPair recorded[kAlignCapacity];
  int recordedCount;
  RefinedPairs refined;

  // What the caller will read after this alignment (a search, the next
  // entry), asked for as the support pass goes; whatever the pass leaves is
  // asked for when the caller queues again (or by FetchAll). Empty unless
  // the caller queues.
  FetchAhead fetchAhead;
};

// AlignMinutiae with the caller's working storage: the same arguments, the
// same results and outputs (never -3).
ResultCode AlignMinutiaeIn(AlignContext* context, std::int16_t firstCount,
                           const std::int16_t* firstX, const std::int16_t* firstY,
                           const std::int16_t* firstDirection, std::int16_t secondCount,
                           const std::int16_t* secondX, const std::int16_t* secondY,
                           const std::int16_t* secondDirection, double* similarity,
                           PairList* pairList, std::int16_t width, std::int16_t height);

// The alignment of two prepared sets, first and second in the caller's
// order; gives exactly the result and similarity AlignMinutiae gives for
// the same minutiae. The sets' minutiae must lie in the 224x224 window
// (decoded codes do); their counts are checked here (-1311, -1312).
ResultCode AlignPreparedSets(AlignContext* context, const AlignSetView& first,
                             const AlignSetView& second, double* similarity);

// The same with only the first set prepared, the second given as arrays
// (4..30 minutiae of the 224x224 window, directions 0..15) as a decoded code
// holds them: of the second, only what the alignment reads is built, between
// its minutiae that have a candidate. The same result and similarity.
ResultCode AlignPreparedWithPlain(AlignContext* context, const AlignSetView& first,
                                  std::int16_t secondCount, const std::int16_t* secondX,
                                  const std::int16_t* secondY,
                                  const std::int16_t* secondDirection, double* similarity);

}  // namespace ridgekit
