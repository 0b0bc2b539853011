#include "match/align_minutiae.h"

#include <cmath>
#include <memory>
#include <new>

#include "match/pair_support.h"
#include "match/rigid_motion.h"
#include "match/segment_table.h"

namespace ridgekit {

namespace {

constexpr int kMinAlignMinutiae = 4;
constexpr int kMaxAlignMinutiae = 30;
constexpr int kMinMatchedRows = 4;
constexpr int kMinRecordedPairs = 4;
constexpr int kMinScoredPairs = 4;
constexpr double kMinExtensionScore = 0.01;

constexpr ResultCode kFirstCountRefused = -1311;
constexpr ResultCode kSecondCountRefused = -1312;
constexpr ResultCode kMinutiaRefused = -2000;
constexpr ResultCode kTooFewCandidates = -2;
constexpr ResultCode kNoCorrespondence = -5;

// One set in the alignment's terms: positions, and directions in degrees.
struct AlignSet {
  int count;
  const std::int16_t* x;
  const std::int16_t* y;
  std::int16_t degrees[kAlignCapacity];
};

// Everything one call builds; taken from the heap so that calls share nothing.
struct AlignWork {
  AlignSet a;
  AlignSet b;
  CandidateMatrix candidates;
  SegmentTable segmentsA;
  SegmentTable segmentsB;
  SegmentClasses classesA;
  NeighbourIndex neighboursB;
  SupportTable support;
  bool usedA[kAlignCapacity];
  std::uint64_t usedB;  // one bit a B minutia, as the candidate rows
  ChosenPair recorded[kAlignCapacity];
  int recordedCount;
  RefinedPairs refined;
};

bool SetInWindow(int count, const std::int16_t* x, const std::int16_t* y,
                 const std::int16_t* direction, std::int16_t width, std::int16_t height) {
  for (int i = 0; i < count; ++i) {
    if (x[i] < 1 || x[i] > width - 2 || y[i] < 1 || y[i] > height - 2) return false;
    if (direction[i] < 0 || direction[i] > 15) return false;
  }
  return true;
}

void LoadSet(int count, const std::int16_t* x, const std::int16_t* y,
             const std::int16_t* direction, AlignSet* set) {
  set->count = count;
  set->x = x;
  set->y = y;
  for (int i = 0; i < count; ++i) set->degrees[i] = kDirectionDegrees[direction[i]];
}

struct Choice {
  int i;
  int j;
  int bin;
  double score;
};

// The candidate with the highest score in bins firstBin..lastBin among pairs
// whose minutiae are both unused, scanning pairs row by row and bins in order;
// only a strictly greater score replaces the best, which starts at 0.
bool PickPair(const AlignWork& work, int firstBin, int lastBin, Choice* choice) {
  bool found = false;
  choice->score = 0.0;
  for (int i = 0; i < work.a.count; ++i) {
    if (work.usedA[i]) continue;
    for (std::uint64_t open = work.candidates.row[i] & ~work.usedB; open != 0; open &= open - 1) {
      const int j = __builtin_ctzll(open);
      for (int bin = firstBin; bin <= lastBin; ++bin) {
        const double score = work.support.score[i][j][bin];
        if (score > choice->score) {
          *choice = {i, j, bin, score};
          found = true;
        }
      }
    }
  }
  return found;
}

void RecordPair(AlignWork* work, const Choice& choice) {
  work->usedA[choice.i] = true;
  work->usedB |= std::uint64_t{1} << choice.j;
  work->recorded[work->recordedCount++] = {
      work->a.x[choice.i], work->a.y[choice.i], work->a.degrees[choice.i],
      work->b.x[choice.j], work->b.y[choice.j], work->b.degrees[choice.j], choice.score};
}

// The two anchors, each pruning the candidates around it under the first
// anchor's rotation, then the best remaining pairs in that rotation.
ResultCode ChoosePairs(AlignWork* work) {
  for (bool& used : work->usedA) used = false;
  work->usedB = 0;
  work->recordedCount = 0;
  Choice choice;
  if (!PickPair(*work, 0, kRotationBins - 1, &choice)) return kNoCorrespondence;
  const int rhoBin = choice.bin;
  const int rho = kRotationBinCentre[rhoBin];
  for (int anchor = 0; anchor < 2; ++anchor) {
    if (anchor == 1 && !PickPair(*work, rhoBin, rhoBin, &choice)) return kNoCorrespondence;
    RecordPair(work, choice);
    PrunePairs(choice.i, choice.j, rho, work->a.count, work->segmentsA, work->segmentsB,
               &work->candidates);
  }
  while (work->recordedCount < work->a.count && PickPair(*work, rhoBin, rhoBin, &choice)) {
    if (choice.score < kMinExtensionScore) break;
    RecordPair(work, choice);
  }
  return work->recordedCount < kMinRecordedPairs ? kNoCorrespondence : kOk;
}

// Every candidate in scan order, against the candidates standing at the time.
// Scoring a pair can remove only that pair, so the candidates of a row still
// ahead in the scan are the ones the row held when the scan reached it.
void SupportPass(AlignWork* work) {
  const SupportInputs sets{work->a.count, work->segmentsA, work->classesA, work->segmentsB,
                           work->neighboursB};
  for (int i = 0; i < work->a.count; ++i)
    for (std::uint64_t row = work->candidates.row[i]; row != 0; row &= row - 1)
      ScorePairSupport(i, __builtin_ctzll(row), sets, &work->candidates, &work->support);
}

// The first minutia of a set at a position.
int IndexAt(int count, const std::int16_t* x, const std::int16_t* y, std::int16_t px,
            std::int16_t py) {
  for (int i = 0; i < count; ++i)
    if (x[i] == px && y[i] == py) return i;
  return -1;
}

// The kept pairs in the caller's terms: each member found again in the
// caller's set it came from.
void WritePairList(const RefinedPairs& refined, bool firstIsA, std::int16_t firstCount,
                   const std::int16_t* firstX, const std::int16_t* firstY,
                   std::int16_t secondCount, const std::int16_t* secondX,
                   const std::int16_t* secondY, PairList* pairList) {
  pairList->count = static_cast<std::int16_t>(refined.count);
  for (int t = 0; t < refined.count; ++t) {
    const ChosenPair& pair = refined.pair[t];
    const std::int16_t firstPx = firstIsA ? pair.xA : pair.xB;
    const std::int16_t firstPy = firstIsA ? pair.yA : pair.yB;
    const std::int16_t secondPx = firstIsA ? pair.xB : pair.xA;
    const std::int16_t secondPy = firstIsA ? pair.yB : pair.yA;
    pairList->first[t] =
        static_cast<std::int16_t>(IndexAt(firstCount, firstX, firstY, firstPx, firstPy));
    pairList->second[t] =
        static_cast<std::int16_t>(IndexAt(secondCount, secondX, secondY, secondPx, secondPy));
  }
}

// Grows with the number of kept pairs, their support and their closeness to
// the motion, and with the share of both sets they cover.
double AlignmentSimilarity(const RefinedPairs& refined, int countA, int countB) {
  const int k = refined.count;
  if (k < kMinScoredPairs) return 0.0;
  const double ofA = static_cast<double>(k) / countA;
  const double ofB = static_cast<double>(k) / countB;
  return 2000.0 * refined.meanWeight * k / (std::sqrt(refined.meanResidual) + 1.0) * ofA *
         (ofB * ofB);
}

}  // namespace

ResultCode AlignMinutiae(std::int16_t firstCount, const std::int16_t* firstX,
                         const std::int16_t* firstY, const std::int16_t* firstDirection,
                         std::int16_t secondCount, const std::int16_t* secondX,
                         const std::int16_t* secondY, const std::int16_t* secondDirection,
                         double* similarity, PairList* pairList, std::int16_t width,
                         std::int16_t height) {
  double discarded;
  if (similarity == nullptr) similarity = &discarded;
  *similarity = 0.0;

  if (firstCount < kMinAlignMinutiae || firstCount > kMaxAlignMinutiae || !firstX || !firstY ||
      !firstDirection)
    return kFirstCountRefused;
  if (secondCount < kMinAlignMinutiae || secondCount > kMaxAlignMinutiae || !secondX ||
      !secondY || !secondDirection)
    return kSecondCountRefused;
  if (!SetInWindow(firstCount, firstX, firstY, firstDirection, width, height) ||
      !SetInWindow(secondCount, secondX, secondY, secondDirection, width, height))
    return kMinutiaRefused;

  std::unique_ptr<AlignWork> work(new (std::nothrow) AlignWork);
  if (!work) return kOutOfMemory;

  // The smaller set plays A; on equal counts the first set does.
  const bool firstIsA = firstCount <= secondCount;
  if (firstIsA) {
    LoadSet(firstCount, firstX, firstY, firstDirection, &work->a);
    LoadSet(secondCount, secondX, secondY, secondDirection, &work->b);
  } else {
    LoadSet(secondCount, secondX, secondY, secondDirection, &work->a);
    LoadSet(firstCount, firstX, firstY, firstDirection, &work->b);
  }
  const AlignSet& a = work->a;
  const AlignSet& b = work->b;

  BuildCandidateMatrix(a.count, a.x, a.y, a.degrees, b.count, b.x, b.y, b.degrees,
                       &work->candidates);
  if (CountMatchedRows(work->candidates, a.count) < kMinMatchedRows) return kTooFewCandidates;

  BuildSegmentTable(a.count, a.x, a.y, a.degrees, &work->segmentsA);
  BuildSegmentTable(b.count, b.x, b.y, b.degrees, &work->segmentsB);
  ClassifySegments(a.count, work->segmentsA, &work->classesA);
  IndexNeighbours(b.count, work->segmentsB, &work->neighboursB);

  SupportPass(work.get());

  if (const ResultCode chosen = ChoosePairs(work.get()); chosen != kOk) return chosen;

  RefinePairs(work->recorded, work->recordedCount, &work->refined);
  if (pairList)
    WritePairList(work->refined, firstIsA, firstCount, firstX, firstY, secondCount, secondX,
                  secondY, pairList);
  *similarity = AlignmentSimilarity(work->refined, a.count, b.count);
  return kOk;
}

}  // namespace ridgekit
