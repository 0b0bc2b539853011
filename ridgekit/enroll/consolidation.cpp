/*
 * Merges the samples of an enrollment record into one template, or answers that more samples are
 * needed. ConsolidateSamples aligns every ordered pair of samples, ranks the samples by summed
 * similarity as best, second and worst, and grades the result. Minutiae that all three samples
 * share then fix the transforms that carry second and worst into the frame of best, where they are
 * merged into the accumulator. The alignment must come first, because FindTriples reads the pair
 * lists it leaves in the record.
 */
#include "enroll/consolidation.h"

#include <algorithm>
#include <cstring>

#include "enroll/grading.h"
#include "enroll/template_accumulator.h"
#include "match/align_minutiae.h"

namespace ridgekit {

namespace {

// S(a, b): sample b aligned onto sample a, its pairs kept as pairLists(a, b).
// A failed alignment counts as similarity 0 with no pairs.
void AlignSamplePairs(EnrollmentRecord& record, SimilarityMatrix similarity) {
  for (int a = 0; a < kSlotCount; ++a) {
    for (int b = 0; b < kSlotCount; ++b) {
      similarity[a][b] = 0;
      // The diagonal stays 0, so a sample adds nothing to its own total in ConsolidateSamples.
      if (b == a) continue;
      PairList& pairs = PairListOf(record, a, b);
      // Sample b goes in as the first set, so pairs.first holds indices into b and pairs.second
      // indices into a. FindTriples relies on this order.
      const ResultCode aligned = AlignMinutiae(
          record.slotCount[b], record.slotX[b], record.slotY[b], record.slotDirection[b],
          record.slotCount[a], record.slotX[a], record.slotY[a], record.slotDirection[a],
          &similarity[a][b], &pairs, kCodeWindowSize, kCodeWindowSize);
      if (aligned != kOk) {
        similarity[a][b] = 0;
        pairs.count = 0;
      }
    }
  }
}

// The grade of the three similarities between the places, on a fresh
// histogram; the third call's grade counts.
std::int16_t GradeConsolidation(EnrollmentRecord& record, const SimilarityMatrix similarity,
                                const SamplePlaces& places) {
  // Counts left from an earlier consolidation would otherwise weigh on this grade.
  for (std::uint8_t& count : record.levelCounts) count = 0;
  GradeFromHistogram(record.levelCounts, similarity[places.second][places.worst]);
  GradeFromHistogram(record.levelCounts, similarity[places.best][places.second]);
  return GradeLetterOf(
      GradeFromHistogram(record.levelCounts, similarity[places.best][places.worst]));
}

// The pairs a loop may trust: no more than the lists hold.
int PairCount(const PairList& pairs) { return std::clamp<int>(pairs.count, 0, kPairListCapacity); }

// The first index of the pair list whose second-set member is index, or -1.
int FindBySecond(const PairList& pairs, int index) {
  for (int u = 0; u < PairCount(pairs); ++u) {
    if (pairs.second[u] == index) return u;
  }
  return -1;
}

bool HasPair(const PairList& pairs, int first, int second) {
  for (int v = 0; v < PairCount(pairs); ++v) {
    if (pairs.first[v] == first && pairs.second[v] == second) return true;
  }
  return false;
}

// The transform that maps a sample's triple minutiae onto those of best.
ResultCode FitOntoBest(const EnrollmentRecord& record, int slot, const std::int16_t* slotIndex,
                       int best, const TripleLists& triples, SimilarityTransform* transform) {
  // slotIndex and triples.best run in parallel: entry k of each names the same shared minutia,
  // once in this sample and once in best.
  return FitSimilarity(triples.count, record.slotX[slot], record.slotY[slot], slotIndex,
                       record.slotX[best], record.slotY[best], triples.best, transform);
}

void ApplyToSlot(const EnrollmentRecord& record, int slot, const SimilarityTransform& transform,
                 TransformedSample* out) {
  ApplySimilarity(record.slotCount[slot], record.slotX[slot], record.slotY[slot],
                  record.slotDirection[slot], transform, out);
}

// The accumulator starts as sample best, every point with one vote.
void StartAccumulator(EnrollmentRecord& record, int best) {
  TemplateSet& accumulator = record.accumulator;
  const int count = std::clamp<int>(record.slotCount[best], 0, kTemplateCapacity);
  accumulator.count = static_cast<std::int16_t>(count);
  for (int k = 0; k < count; ++k) {
    accumulator.x[k] = record.slotX[best][k];
    accumulator.y[k] = record.slotY[best][k];
    accumulator.direction[k] = record.slotDirection[best][k];
    accumulator.votes[k] = 1;
  }
}

}  // namespace

// One ordered pair at or above the floor is enough. Both orders are tested because S(a, b) and
// S(b, a) come from separate alignments and may differ.
bool SamplesAgree(const SimilarityMatrix similarity) {
  for (int a = 0; a < kSlotCount; ++a) {
    for (int b = 0; b < kSlotCount; ++b) {
      if (a != b && similarity[a][b] >= kAgreementFloor) return true;
    }
  }
  return false;
}

// A sample's rank is one more than the number of samples with a strictly greater total, so equal
// totals share a rank and the lower index takes the better place. Totals 5, 9, 5 give ranks 2, 1,
// 2: sample 1 is best, sample 0 second, and sample 2, finding second taken, becomes worst. Three
// equal totals give 0, 1, 2 in that order.
SamplePlaces RankSamples(const double total[kSlotCount]) {
  constexpr int kOpen = -1;
  SamplePlaces places{kOpen, kOpen, kOpen};
  for (int a = 0; a < kSlotCount; ++a) {
    int rank = 1;
    for (int c = 0; c < kSlotCount; ++c) {
      if (total[c] > total[a]) ++rank;
    }
    if (rank == 1 && places.best == kOpen) {
      places.best = a;
    } else if (rank <= 2 && places.second == kOpen) {
      places.second = a;
    } else {
      places.worst = a;
    }
  }
  return places;
}

// Keeps a minutia only when all three pairings agree on it. If second's 4 pairs with best's 7 and
// worst's 2 also pairs with best's 7, the triple (7, 4, 2) counts only if worst's 2 was paired
// with second's 4 as well. Each pair of secondOnBest yields at most one triple, as only the first
// match in worstOnBest is tried.
void FindTriples(const EnrollmentRecord& record, const SamplePlaces& places, TripleLists* triples) {
  const PairList& secondOnBest = PairListOf(record, places.best, places.second);
  const PairList& worstOnBest = PairListOf(record, places.best, places.worst);
  const PairList& worstOnSecond = PairListOf(record, places.second, places.worst);
  triples->count = 0;
  for (int t = 0; t < PairCount(secondOnBest); ++t) {
    const std::int16_t beta = secondOnBest.second[t];
    const std::int16_t sigma = secondOnBest.first[t];
    const int u = FindBySecond(worstOnBest, beta);
    if (u < 0) continue;
    const std::int16_t omega = worstOnBest.first[u];
    if (!HasPair(worstOnSecond, omega, sigma)) continue;
    const int k = triples->count++;
    triples->best[k] = beta;
    triples->second[k] = sigma;
    triples->worst[k] = omega;
  }
}

ResultCode ConsolidateSamples(EnrollmentRecord& record) {
  SimilarityMatrix similarity;
  AlignSamplePairs(record, similarity);
  double total[kSlotCount] = {};
  for (int a = 0; a < kSlotCount; ++a) {
    for (int b = 0; b < kSlotCount; ++b) total[a] += similarity[a][b];
  }
  const SamplePlaces places = RankSamples(total);
  // Set before the first return, so the worst sample's slot is marked free whichever way the
  // function ends.
  record.slotFree[places.worst] = 1;

  if (!SamplesAgree(similarity)) {
    record.result = kNeedMoreSamples;
    return kNeedMoreSamples;
  }
  record.result = GradeConsolidation(record, similarity, places);
  // The template lives in the frame of best, since the other two samples are moved onto it, so the
  // orientation block is taken from best too.
  std::memcpy(record.templateOrientation, record.slotOrientation[places.best],
              kOrientationBlockSize);

  TripleLists triples;
  FindTriples(record, places, &triples);
  record.slotFree[places.worst] = 1;
  // Too few shared minutiae override the grade stored above, even when the similarities alone were
  // good enough.
  if (triples.count < 3) {
    record.result = kNeedMoreSamples;
    return kNeedMoreSamples;
  }

  SimilarityTransform secondToBest, worstToBest;
  if (FitOntoBest(record, places.second, triples.second, places.best, triples, &secondToBest) !=
          kOk ||
      FitOntoBest(record, places.worst, triples.worst, places.best, triples, &worstToBest) != kOk)
    return kNeedMoreSamples;

  TransformedSample second, worst;
  ApplyToSlot(record, places.second, secondToBest, &second);
  ApplyToSlot(record, places.worst, worstToBest, &worst);

  // Best must be in place before the merges, and worst is merged into what best and second have
  // already formed.
  StartAccumulator(record, places.best);
  MergeSample(record.accumulator, second, kCodeWindowSize);
  MergeSample(record.accumulator, worst, kCodeWindowSize);
  return WriteEnrolledCode(record);
}

}  // namespace ridgekit
