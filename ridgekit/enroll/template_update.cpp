/*
 * Takes the sample waiting in the update slot through alignment, grading and merging; each step
 * builds on the one before it, and an alignment failure returns before the grade or the
 * accumulator changes.
 */
#include "enroll/template_update.h"

#include "enroll/grading.h"
#include "enroll/template_accumulator.h"
#include "match/align_minutiae.h"

namespace ridgekit {

ResultCode UpdateTemplate(EnrollmentRecord& record) {
  constexpr int slot = kUpdateSlot;
  const TemplateSet& selected = record.selected;
  PairList& pairs = PairListOf(record, kUpdateSlot, kUpdateSlot);
  double similarity = 0;
  if (const ResultCode aligned =
          AlignMinutiae(record.slotCount[slot], record.slotX[slot], record.slotY[slot],
                        record.slotDirection[slot], selected.count, selected.x, selected.y,
                        selected.direction, &similarity, &pairs, kCodeWindowSize, kCodeWindowSize);
      aligned != kOk)
    return aligned;

  const std::int16_t oldGrade = record.result;
  const std::int16_t newGrade = GradeLetterOf(GradeFromHistogram(record.levelCounts, similarity));
  // The old grade stays only on a 1; any other answer takes the new one.
  record.result = CompareGrades(oldGrade, newGrade) == 1 ? oldGrade : newGrade;
  if (record.result == kNeedMoreSamples) return kOk;

  SimilarityTransform toTemplate;
  // The selected points are the target, so the sample moves into the template's frame. The grade
  // set above stays even if this fails.
  if (FitSimilarity(pairs.count, record.slotX[slot], record.slotY[slot], pairs.first, selected.x,
                    selected.y, pairs.second, &toTemplate) != kOk)
    return kNeedMoreSamples;
  TransformedSample sample;
  ApplySimilarity(record.slotCount[slot], record.slotX[slot], record.slotY[slot],
                  record.slotDirection[slot], toTemplate, &sample);
  MergeSample(record.accumulator, sample, kCodeWindowSize);
  return kOk;
}

}  // namespace ridgekit
