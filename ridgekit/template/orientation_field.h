// The block field of a working image: for every 8x8 block its grey mean and
// spread and the ridge orientation with its coherence, estimated from the
// averaged squared gradients (Kass and Witkin 1987; Bazen and Gerez 2002):
// squared gradient vectors, doubled in angle, are summed over the block and
// smoothed over its neighbours, so that opposite gradients across a ridge
// reinforce each other instead of cancelling.
#pragma once

#include <vector>

#include "template/template_image.h"

namespace ridgekit::templates {

constexpr int kBlockSide = 8;

// Angles are image angles: radians from the +x axis towards +y (down the
// image), so a ridge orientation lies in [0, pi).
struct OrientationField {
  int columns = 0;
  int rows = 0;
  std::vector<float> orientation;  // ridge orientation, [0, pi)
  std::vector<float> coherence;    // 0 (no dominant orientation) .. 1 (parallel ridges)
  std::vector<float> mean;         // grey mean of the block
  std::vector<float> deviation;    // grey standard deviation of the block
  int Cell(int column, int row) const { return row * columns + column; }
};

void EstimateOrientation(const WorkingImage& image, OrientationField& field);

// The orientation at a working-image point, from the block that holds it.
float OrientationAt(const OrientationField& field, double x, double y);

}  // namespace ridgekit::templates
