// The whole-finger template behind FP_ExtractTemplate: every reliable
// minutia of the finger's area of an image of any size and resolution,
// with a real-valued angle, its type and a quality each, and the finger's
// quality. One straight pipeline of named stages (see the .cpp); every
// intermediate stays in the work area under its own name, so that tests and
// the tool can draw the mask, the direction field, the filtered ridges and
// the skeleton, and a traced run records the minutiae after every
// validation step.
#pragma once

#include <cstdint>
#include <vector>

#include "result_code.h"
#include "template/contextual_filter.h"
#include "template/foreground_mask.h"
#include "template/minutia_validation.h"
#include "template/orientation_field.h"
#include "template/ridge_period.h"
#include "template/ridge_skeleton.h"
#include "template/skeleton_minutiae.h"
#include "template/template_image.h"

namespace ridgekit::templates {

// A safety bound only (a finger has far fewer): the most minutiae one view of
// an interchange record can hold. Past it the clearest are kept.
constexpr int kMaxTemplateMinutiae = 255;
// Fewer foreground blocks than this (1,024 pixels at 500 dpi) hold no finger.
constexpr int kMinFingerBlocks = 16;

constexpr ResultCode kNoFingerArea = -53;

// A minutia in the image's own terms.
struct TemplateMinutia {
  double x = 0;  // image pixels, pixel centres on whole numbers, row 0 at the top
  double y = 0;
  double angle = 0;  // degrees counter-clockwise from the +x axis, [0, 360)
  MinutiaType type = MinutiaType::kEnding;
  int quality = 0;  // 1..100
};

struct FingerTemplate {
  int width = 0;  // the image's
  int height = 0;
  int resolution = 0;                     // dots an inch
  int fingerQuality = 0;                  // 0..100
  std::vector<TemplateMinutia> minutiae;  // in scan order of the working image
};

// Every intermediate of one extraction, kept from one extraction to the next
// so that its storage is reused.
struct TemplateWork {
  WorkingImage image;         // at 500 dpi
  OrientationField field;     // the direction field, with coherence and grey spread
  ForegroundMask classified;  // blocks as the spread and coherence tests found them
  ForegroundMask mask;        // the finger's area
  PeriodCells measuredPeriods;
  std::vector<float> period;  // a block's ridge period
  FilterPlanes planes;
  RidgeResponse response;  // the contextual filter's output
  BinaryPicture ridges;    // response < 0 inside the mask
  ThinningLists thinning;
  BinaryPicture skeleton;       // after thinning
  BinaryPicture cleanSkeleton;  // after the validation's cuts
  MinutiaLabels labels;
  std::vector<float> clarity;  // a block's clarity, 0..1
  MinutiaList minutiae;        // the kept ones, working pixels
};

// The minutiae after every step, for a caller that wants to see them.
struct TemplateStages {
  MinutiaList candidates;
  MinutiaList afterSpurs;
  MinutiaList afterShortRidges;
  MinutiaList afterBridges;
  MinutiaList afterBorder;
  MinutiaList afterBreaks;
  MinutiaList afterClusters;
  MinutiaList afterUnclear;
};

// Past the safety bound, the kMaxTemplateMinutiae of highest quality stay,
// in their order (of equal ones, the first).
void KeepClearest(MinutiaList& minutiae);

// Extracts the template of a usable layout (CheckLayout). Returns 0, or
// kNoFingerArea when the segmentation finds no finger (result then holds the
// image's size and no minutiae). Throws std::bad_alloc when memory runs out.
ResultCode ExtractTemplate(const ImageLayout& layout, TemplateWork& work, FingerTemplate& result,
                           TemplateStages* stages = nullptr);

}  // namespace ridgekit::templates
