#include "match/align_minutiae.h"

#include <cmath>
#include <memory>
#include <new>

#include "match/align_context.h"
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

// The alignment's two sets (A the smaller) and its working storage.
struct AlignWork {
  AlignContext& context;
  const AlignSetView& a;
  const AlignSetView& b;
};

bool SetInWindow(int count, const std::int16_t* x, const std::int16_t* y,
                 const std::int16_t* direction, std::int16_t width, std::int16_t height) {
  for (int i = 0; i < count; ++i) {
    if (x[i] < 1 || x[i] > width - 2 || y[i] < 1 || y[i] > height - 2) return false;
    if (direction[i] < 0 || direction[i] > 15) return false;
  }
  return true;
}

struct Choice {
  int i;
  int j;
  int bin;
  double score;
};

// Whether neither minutia of pair (i, j) is used yet.
bool BothUnused(const AlignContext& context, int i, int j) {
  return !context.usedA[i] & !((context.usedB >> j) & 1u);
}

// The candidate with the highest score in bin among pairs whose minutiae are
// both unused, in scan order; only a strictly greater score replaces the
// best, which starts at 0. The candidates are those the last pruning left
// listed (in scan order), and the best is kept without a branch (a better
// score turns up unpredictably).
bool PickPair(const AlignWork& work, int bin, Choice* choice) {
  const AlignContext& context = work.context;
  const SupportPassStorage& pass = context.pass;
  double best = 0.0;
  int bestI = 0, bestJ = 0;
  for (int k = 0; k < pass.standingCount; ++k) {
    const int i = ListedA(pass.standing[k]), j = ListedB(pass.standing[k]);
    const double score = context.support.score[i][j][bin];
    const bool better = BothUnused(context, i, j) & (score > best);
    best = better ? score : best;
    bestI = better ? i : bestI;
    bestJ = better ? j : bestJ;
  }
  *choice = {bestI, bestJ, bin, best};
  return best > 0.0;
}

void RecordPair(AlignWork* work, const Choice& choice) {
  AlignContext& context = work->context;
  context.usedA[choice.i] = true;
  context.usedB |= std::uint64_t{1} << choice.j;
  context.recorded[context.recordedCount++] = {
      work->a.x[choice.i], work->a.y[choice.i], work->a.degrees[choice.i],
      work->b.x[choice.j], work->b.y[choice.j], work->b.degrees[choice.j], choice.score};
}

// After the anchors, the best remaining pairs in bin, one at a time while
// each scores at least kMinExtensionScore: each is the pair PickPair would
// give, the highest score among the candidates whose minutiae are both still
// unused (the first in scan order among equals). The candidates no longer
// change, so these are the open candidates in that order, less those that
// meet a minutia used by an earlier one.
void ExtendPairs(AlignWork* work, int bin) {
  AlignContext& context = work->context;
  const SupportPassStorage& pass = context.pass;
  struct Open {
    double score;
    std::uint8_t i, j;
  };
  Open open[kPassPairs];
  int count = 0;
  // The open pairs that score, in scan order, gathered without a branch
  // (which are open, and which score, turns up unpredictably); the
  // candidates are those the second pruning left listed.
  for (int k = 0; k < pass.standingCount; ++k) {
    const int i = ListedA(pass.standing[k]), j = ListedB(pass.standing[k]);
    const double score = context.support.score[i][j][bin];
    open[count] = {score, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(j)};
    count += BothUnused(context, i, j) & (score > 0.0);
  }
  // By score, the equal ones in scan order.
  for (int k = 1; k < count; ++k) {
    const Open pair = open[k];
    int at = k;
    for (; at > 0 && open[at - 1].score < pair.score; --at) open[at] = open[at - 1];
    open[at] = pair;
  }
  for (int k = 0; k < count && context.recordedCount < work->a.count; ++k) {
    const Open& pair = open[k];
    if (context.usedA[pair.i] || ((context.usedB >> pair.j) & 1u)) continue;
    if (pair.score < kMinExtensionScore) break;
    RecordPair(work, {pair.i, pair.j, bin, pair.score});
  }
}

// The two anchors, each pruning the candidates around it under the first
// anchor's rotation, then the best remaining pairs in that rotation. The
// first anchor is the pair a pick over every bin would give with nothing used
// yet: the support pass has found it (best) as the pairs stood. The pass
// lists the pairs that stand, and each pruning leaves listed the candidates
// that remain, so that the picks read no empty rows.
ResultCode ChoosePairs(AlignWork* work, const BestStandingPair& best) {
  AlignContext& context = work->context;
  for (bool& used : context.usedA) used = false;
  context.usedB = 0;
  context.recordedCount = 0;
  Choice choice{best.i, best.j, best.bin, best.score};
  if (!(best.score > 0.0)) return kNoCorrespondence;
  const int rhoBin = choice.bin;
  for (int anchor = 0; anchor < 2; ++anchor) {
    if (anchor == 1 && !PickPair(*work, rhoBin, &choice)) return kNoCorrespondence;
    RecordPair(work, choice);
    context.pass.standingCount =
        PrunePairsAmong(context.pass.standing, context.pass.standingCount, choice.i, choice.j,
                        rhoBin, work->a.segments, work->b.segments, &context.candidates);
  }
  ExtendPairs(work, rhoBin);
  return context.recordedCount < kMinRecordedPairs ? kNoCorrespondence : kOk;
}

// Every candidate in scan order, against the candidates standing at the
// time; returns the best of those that stand.
BestStandingPair SupportPass(AlignWork* work) {
  const SupportSets sets{work->a.count,    work->b.count,    work->a.segments,
                         work->a.classes,  work->b.segments, work->b.neighbours};
  return RunSupportPass(sets, &work->context.candidates, &work->context.support,
                        &work->context.pass, &work->context.fetchAhead);
}

// Step 5: the candidate matrix; false (too few candidates) when fewer than 4
// minutiae of A have one.
bool FindCandidates(AlignContext* context, const AlignSetView& a, const AlignSetView& b) {
  BuildCandidateMatrix(a.count, a.x, a.y, a.degrees, b.count, b.x, b.y, b.degrees,
                       &context->candidates);
  return CountMatchedRows(context->candidates, a.count) >= kMinMatchedRows;
}

// Steps 7 to 12 once the tables are built; the refined pairs are left in the
// context.
ResultCode Correspond(AlignContext* context, const AlignSetView& a, const AlignSetView& b) {
  AlignWork work{*context, a, b};
  const BestStandingPair best = SupportPass(&work);
  if (const ResultCode chosen = ChoosePairs(&work, best); chosen != kOk) return chosen;
  RefinePairs(context->recorded, context->recordedCount, &context->refined);
  return kOk;
}

// The view of A to align with: as it is when it holds its classes;
// otherwise (a stored prepared code keeps none) with the classes of its rows
// with candidates, made in the context (the pass reads no others).
AlignSetView WithClasses(AlignContext* context, const AlignSetView& a) {
  if (a.classes.base != nullptr) return a;
  AlignSetView made = a;
  ClassifySegmentRowsAmong(a.count, a.segments, context->candidates.RowsWithCandidates(a.count),
                           &context->classesA.cell[0][0], kAlignCapacity);
  made.classes = context->classesA;
  return made;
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

// The refusals of both entry points: counts, arrays and the window.
ResultCode CheckAlignArguments(std::int16_t firstCount, const std::int16_t* firstX,
                               const std::int16_t* firstY, const std::int16_t* firstDirection,
                               std::int16_t secondCount, const std::int16_t* secondX,
                               const std::int16_t* secondY, const std::int16_t* secondDirection,
                               std::int16_t width, std::int16_t height) {
  if (firstCount < kMinAlignMinutiae || firstCount > kMaxAlignMinutiae || !firstX || !firstY ||
      !firstDirection)
    return kFirstCountRefused;
  if (secondCount < kMinAlignMinutiae || secondCount > kMaxAlignMinutiae || !secondX ||
      !secondY || !secondDirection)
    return kSecondCountRefused;
  if (!SetInWindow(firstCount, firstX, firstY, firstDirection, width, height) ||
      !SetInWindow(secondCount, secondX, secondY, secondDirection, width, height))
    return kMinutiaRefused;
  return kOk;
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
  // The arguments are checked before any storage is taken.
  if (const ResultCode refused =
          CheckAlignArguments(firstCount, firstX, firstY, firstDirection, secondCount, secondX,
                              secondY, secondDirection, width, height);
      refused != kOk)
    return refused;

  // From the heap, so that calls share nothing.
  std::unique_ptr<AlignContext> context(new (std::nothrow) AlignContext);
  if (!context) return kOutOfMemory;
  return AlignMinutiaeIn(context.get(), firstCount, firstX, firstY, firstDirection, secondCount,
                         secondX, secondY, secondDirection, similarity, pairList, width, height);
}

ResultCode AlignMinutiaeIn(AlignContext* context, std::int16_t firstCount,
                           const std::int16_t* firstX, const std::int16_t* firstY,
                           const std::int16_t* firstDirection, std::int16_t secondCount,
                           const std::int16_t* secondX, const std::int16_t* secondY,
                           const std::int16_t* secondDirection, double* similarity,
                           PairList* pairList, std::int16_t width, std::int16_t height) {
  double discarded;
  if (similarity == nullptr) similarity = &discarded;
  *similarity = 0.0;

  if (const ResultCode refused =
          CheckAlignArguments(firstCount, firstX, firstY, firstDirection, secondCount, secondX,
                              secondY, secondDirection, width, height);
      refused != kOk)
    return refused;

  // The smaller set plays A; on equal counts the first set does.
  const bool firstIsA = firstCount <= secondCount;
  const int countA = firstIsA ? firstCount : secondCount;
  const int countB = firstIsA ? secondCount : firstCount;
  const std::int16_t* directionA = firstIsA ? firstDirection : secondDirection;
  const std::int16_t* directionB = firstIsA ? secondDirection : firstDirection;
  for (int i = 0; i < countA; ++i) context->degreesA[i] = kDirectionDegrees[directionA[i]];
  for (int i = 0; i < countB; ++i) context->degreesB[i] = kDirectionDegrees[directionB[i]];
  const AlignSetView a{countA,
                       firstIsA ? firstX : secondX,
                       firstIsA ? firstY : secondY,
                       context->degreesA,
                       context->segmentsA,
                       context->classesA,
                       context->neighboursB};
  const AlignSetView b{countB,
                       firstIsA ? secondX : firstX,
                       firstIsA ? secondY : firstY,
                       context->degreesB,
                       context->segmentsB,
                       context->classesA,
                       context->neighboursB};

  if (!FindCandidates(context, a, b)) return kTooFewCandidates;
  // Only what each role reads: A's segments and classes, B's segments and
  // index. Of B, only what lies between candidates is ever read (the pass and
  // the pruning start from a candidate pair and visit candidates), and a B
  // minutia that is nobody's candidate now never becomes one; a prepared set
  // cannot know its partner, and builds all of it.
  const std::uint64_t candidatesOfB = context->candidates.Columns(a.count);
  BuildSegmentTable(a.count, a.x, a.y, a.degrees, &context->segmentsA);
  BuildSegmentRowsAmong(b.count, b.x, b.y, b.degrees, candidatesOfB,
                        &context->segmentsB.entry[0][0], kAlignCapacity);
  ClassifySegments(a.count, context->segmentsA, &context->classesA);
  IndexNeighbourRowsAmong(b.count, context->segmentsB, candidatesOfB,
                          &context->neighboursB.row[0][0]);
  if (const ResultCode found = Correspond(context, a, b); found != kOk) return found;

  if (pairList)
    WritePairList(context->refined, firstIsA, firstCount, firstX, firstY, secondCount, secondX,
                  secondY, pairList);
  *similarity = AlignmentSimilarity(context->refined, a.count, b.count);
  return kOk;
}

ResultCode AlignPreparedWithPlain(AlignContext* context, const AlignSetView& first,
                                  std::int16_t secondCount, const std::int16_t* secondX,
                                  const std::int16_t* secondY,
                                  const std::int16_t* secondDirection, double* similarity) {
  *similarity = 0.0;
  if (first.count < kMinAlignMinutiae || first.count > kMaxAlignMinutiae) return kFirstCountRefused;
  if (secondCount < kMinAlignMinutiae || secondCount > kMaxAlignMinutiae || !secondX || !secondY ||
      !secondDirection)
    return kSecondCountRefused;
  const bool firstIsA = first.count <= secondCount;
  std::int16_t* degrees = firstIsA ? context->degreesB : context->degreesA;
  for (int i = 0; i < secondCount; ++i) degrees[i] = kDirectionDegrees[secondDirection[i]];
  const AlignSetView plain{secondCount,          secondX,          secondY,
                           degrees,              firstIsA ? SegmentRows(context->segmentsB)
                                                          : SegmentRows(context->segmentsA),
                           context->classesA,    context->neighboursB};
  const AlignSetView& a = firstIsA ? first : plain;
  const AlignSetView& b = firstIsA ? plain : first;
  if (!FindCandidates(context, a, b)) return kTooFewCandidates;
  // The plain set's tables in its role, between the minutiae that have a
  // candidate only: the pass and the pruning read no others (see
  // AlignMinutiaeIn for B; of A they read the rows with candidates).
  if (firstIsA) {
    const std::uint64_t candidatesOfB = context->candidates.Columns(a.count);
    BuildSegmentRowsAmong(b.count, b.x, b.y, b.degrees, candidatesOfB,
                          &context->segmentsB.entry[0][0], kAlignCapacity);
    // The index filed from the classes, kept where A's would be (A, the
    // prepared set, reads its own, or has them made there afterwards).
    ClassifySegmentRowsAmong(b.count, context->segmentsB, candidatesOfB,
                             &context->classesA.cell[0][0], kAlignCapacity);
    IndexNeighbourRowsOfClassesAmong(b.count, context->classesA, candidatesOfB,
                                     &context->neighboursB.row[0][0]);
  } else {
    const std::uint64_t rowsWithCandidates = context->candidates.RowsWithCandidates(a.count);
    BuildSegmentRowsAmong(a.count, a.x, a.y, a.degrees, rowsWithCandidates,
                          &context->segmentsA.entry[0][0], kAlignCapacity);
    ClassifySegmentRowsAmong(a.count, context->segmentsA, rowsWithCandidates,
                             &context->classesA.cell[0][0], kAlignCapacity);
  }
  // B's classes (first plays A) are read no more, and A's may take their
  // place when it keeps none.
  if (const ResultCode found = Correspond(context, WithClasses(context, a), b); found != kOk)
    return found;
  *similarity = AlignmentSimilarity(context->refined, a.count, b.count);
  return kOk;
}

ResultCode AlignPreparedSets(AlignContext* context, const AlignSetView& first,
                             const AlignSetView& second, double* similarity) {
  *similarity = 0.0;
  if (first.count < kMinAlignMinutiae || first.count > kMaxAlignMinutiae) return kFirstCountRefused;
  if (second.count < kMinAlignMinutiae || second.count > kMaxAlignMinutiae)
    return kSecondCountRefused;
  const bool firstIsA = first.count <= second.count;
  const AlignSetView& a = firstIsA ? first : second;
  const AlignSetView& b = firstIsA ? second : first;
  if (!FindCandidates(context, a, b)) return kTooFewCandidates;
  if (const ResultCode found = Correspond(context, WithClasses(context, a), b); found != kOk)
    return found;
  *similarity = AlignmentSimilarity(context->refined, a.count, b.count);
  return kOk;
}

}  // namespace ridgekit
