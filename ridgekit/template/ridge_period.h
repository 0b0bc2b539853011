// The local ridge period (the inverse of the ridge frequency), after Hong,
// Wan and Jain 1998: in a window oriented across the ridges, the grey levels
// summed along the ridges (the x-signature) rise and fall once a ridge; the
// mean distance between its peaks is the period. Windows without a clear
// signature take the period of their neighbours.
#pragma once

#include <vector>

#include "template/foreground_mask.h"
#include "template/orientation_field.h"
#include "template/template_image.h"

namespace ridgekit::templates {

// Periods in working pixels (500 dpi), within these bounds.
constexpr float kMinPeriod = 5.0f;
constexpr float kMaxPeriod = 16.0f;
constexpr float kDefaultPeriod = 9.0f;

// The period measured in the window of every 16x16 cell (2x2 blocks) of the
// mask, 0 where the signature gives none (a block field of half the
// orientation field's columns and rows, rounded up).
struct PeriodCells {
  int columns = 0;
  int rows = 0;
  std::vector<float> measured;
};
void MeasurePeriods(const WorkingImage& image, const OrientationField& field,
                    const ForegroundMask& mask, PeriodCells& cells);

// The period of every block: the cells' measures, gaps filled from their
// neighbours, smoothed, and held within the bounds.
void SpreadPeriods(const PeriodCells& cells, const ForegroundMask& mask,
                   std::vector<float>& period);

}  // namespace ridgekit::templates
