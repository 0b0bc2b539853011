#include "template/template_extraction.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "template/minutia_angles.h"
#include "template/template_quality.h"

namespace ridgekit::templates {

namespace {

void Record(TemplateStages* stages, MinutiaList TemplateStages::*step, const MinutiaList& now) {
  if (stages) stages->*step = now;
}

TemplateMinutia InImagePixels(const Minutia& m, double scale) {
  TemplateMinutia out;
  out.x = ToImagePixels(m.x, scale);
  out.y = ToImagePixels(m.y, scale);
  // Image angles turn towards +y, down the image: counter-clockwise on the
  // picture is the other way.
  double degrees = 360.0 - m.angle * 180.0 / std::numbers::pi;
  if (degrees >= 360.0) degrees -= 360.0;
  out.angle = degrees;
  out.type = m.type;
  out.quality = std::clamp(static_cast<int>(std::lround(100 * m.quality)), 1, 100);
  return out;
}

}  // namespace

void KeepClearest(MinutiaList& minutiae) {
  if (static_cast<int>(minutiae.size()) <= kMaxTemplateMinutiae) return;
  std::vector<float> qualities;
  for (const Minutia& m : minutiae) qualities.push_back(m.quality);
  std::nth_element(qualities.begin(), qualities.end() - kMaxTemplateMinutiae, qualities.end());
  const float floor = *(qualities.end() - kMaxTemplateMinutiae);
  int above = 0;
  for (const Minutia& m : minutiae) above += m.quality > floor;
  int equalsLeft = kMaxTemplateMinutiae - above;
  MinutiaList kept;
  for (const Minutia& m : minutiae) {
    if (m.quality > floor || (m.quality == floor && equalsLeft-- > 0)) kept.push_back(m);
  }
  minutiae.swap(kept);
}

ResultCode ExtractTemplate(const ImageLayout& layout, TemplateWork& work, FingerTemplate& result,
                           TemplateStages* stages) {
  result = FingerTemplate{};
  result.width = layout.width;
  result.height = layout.height;
  result.resolution = layout.resolution;
  work.minutiae.clear();

  // 1. The image at 500 dpi.
  LoadWorkingImage(layout, work.image);
  // 2. The direction field: orientation and coherence of every 8x8 block.
  EstimateOrientation(work.image, work.field);
  // 3. The finger's area.
  SegmentForeground(work.field, work.classified, work.mask);
  if (work.mask.Count() < kMinFingerBlocks) return kNoFingerArea;
  // 4. The ridge period of every block.
  MeasurePeriods(work.image, work.field, work.mask, work.measuredPeriods);
  SpreadPeriods(work.measuredPeriods, work.mask, work.period);
  // 5. Contextual filtering, then ridges where the response is negative.
  FilterRidges(work.image, work.field, work.mask, work.period, work.planes, work.response);
  BinariseRidges(work.response, work.mask, work.ridges);
  // 6. The skeleton and the candidates on it.
  ThinRidges(work.ridges, work.thinning, work.skeleton);
  MinutiaList& minutiae = work.minutiae;
  DetectMinutiae(work.skeleton, minutiae);
  Record(stages, &TemplateStages::candidates, minutiae);
  // 7. Validation on the skeleton's shapes, then the angles and the steps
  //    that need them.
  work.cleanSkeleton = work.skeleton;
  LabelMinutiae(work.cleanSkeleton, minutiae, work.labels);
  ValidationWork validation{work.cleanSkeleton, work.labels, work.mask, work.period, {}};
  RemoveSpurs(validation, minutiae);
  Record(stages, &TemplateStages::afterSpurs, minutiae);
  RemoveShortRidges(validation, minutiae);
  Record(stages, &TemplateStages::afterShortRidges, minutiae);
  RemoveBridges(validation, minutiae);
  Record(stages, &TemplateStages::afterBridges, minutiae);
  RemoveBorderMinutiae(validation, minutiae);
  Record(stages, &TemplateStages::afterBorder, minutiae);
  AssignAngles(validation, work.field, minutiae);
  RemoveBreaks(validation, minutiae);
  Record(stages, &TemplateStages::afterBreaks, minutiae);
  RemoveClusters(validation, minutiae);
  Record(stages, &TemplateStages::afterClusters, minutiae);
  // 8. Quality from local clarity; the unclear go.
  AssessClarity(work.field, work.mask, work.response, work.clarity);
  AssessMinutiae(work.clarity, work.mask, work.period, minutiae);
  RemoveUnclear(validation, minutiae);
  Record(stages, &TemplateStages::afterUnclear, minutiae);
  KeepClearest(minutiae);

  result.fingerQuality = FingerQuality(work.clarity, work.mask);
  for (const Minutia& m : minutiae) result.minutiae.push_back(InImagePixels(m, work.image.scale));
  return kOk;
}

}  // namespace ridgekit::templates
