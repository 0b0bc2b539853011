// Consolidation: the first template of an enrollment, built from the three
// stored samples once two of them agree well enough.
#pragma once

#include <cstdint>

#include "enroll/enrollment_record.h"
#include "result_code.h"

namespace ridgekit {

// Similarities of 300 and more say that two samples show the same finger.
constexpr double kAgreementFloor = 300;

// S(a, b): the similarity of sample b aligned onto sample a; S(a, a) = 0.
using SimilarityMatrix = double[kSlotCount][kSlotCount];

// True when some two different samples reach the agreement floor.
bool SamplesAgree(const SimilarityMatrix similarity);

// The slots in order of agreement with the other two samples.
struct SamplePlaces {
  int best;
  int second;
  int worst;
};

// Places by total similarity: a strictly greater total ranks higher, and
// among equal totals the lower slot takes the higher place.
SamplePlaces RankSamples(const double total[kSlotCount]);

// Minutiae shown by all three samples: entry t of the lists names one minutia
// of each of best, second and worst.
struct TripleLists {
  int count;
  std::int16_t best[kPairListCapacity];
  std::int16_t second[kPairListCapacity];
  std::int16_t worst[kPairListCapacity];
};

// The triples that the pair lists between the three samples agree on.
void FindTriples(const EnrollmentRecord& record, const SamplePlaces& places, TripleLists* triples);

// Builds the template and the enrolled code from the three stored samples:
// 0 with the grade (or -32) in record.result, -32 when the samples do not
// agree well enough, or a failure of writing the enrolled code. Every attempt
// frees the worst sample's slot.
ResultCode ConsolidateSamples(EnrollmentRecord& record);

}  // namespace ridgekit
