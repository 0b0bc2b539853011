// Contextual enhancement: every block is filtered with an even Gabor filter
// tuned to its ridge orientation and period (Hong, Wan and Jain 1998). In
// the filter's own frame the Gabor kernel is a product, a cosine under a
// Gaussian across the ridges times a Gaussian along them, so it is applied
// as two one-dimensional passes: across, then along. Every tap samples a
// whole pixel and is weighted by that pixel's true distance from the
// centre, the kernel made free of any constant part (flat grey gives 0) and
// scaled so that a ridge wave of the block's period comes out with its own
// amplitude. Ridges are dark: the response is negative on a ridge.
#pragma once

#include <vector>

#include "template/foreground_mask.h"
#include "template/orientation_field.h"
#include "template/ridge_period.h"
#include "template/template_image.h"

namespace ridgekit::templates {

// Planes of the working image with a margin on every side, so that no tap
// leaves them.
struct FilterPlanes {
  static constexpr int kMargin = 24;
  int width = 0;  // padded
  int height = 0;
  std::vector<float> grey;    // the image, its edge pixels repeated into the margin
  std::vector<float> across;  // after the first pass
};

// The response, one value a working pixel, 0 outside the mask.
struct RidgeResponse {
  int width = 0;
  int height = 0;
  std::vector<float> values;
  float At(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

void FilterRidges(const WorkingImage& image, const OrientationField& field,
                  const ForegroundMask& mask, const std::vector<float>& period,
                  FilterPlanes& planes, RidgeResponse& response);

// The response of one pixel computed tap by tap with the kernels of its
// block, the sum FilterRidges takes eight pixels at a time: the plain
// reference of the equivalence test.
float FilterPixelPlain(const FilterPlanes& planes, const OrientationField& field,
                       const std::vector<float>& period, int x, int y);

}  // namespace ridgekit::templates
