#include "match/segment_table.h"

#include <cmath>

#include "match/align_minutiae.h"

namespace ridgekit {

std::int16_t SegmentLengthFormula(int dx, int dy) {
  const double squared = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
  return static_cast<std::int16_t>(std::sqrt(squared));
}

std::int16_t SegmentBearingFormula(int dx, int dy) {
  if (dx == 0) return dy < 0 ? -90 : 90;
  return static_cast<std::int16_t>(std::atan2(static_cast<double>(dy), static_cast<double>(dx)) *
                                   180.0 / kAlignPi);
}

namespace {

constexpr int kSide = 2 * kSegmentTableReach + 1;

struct GeometryTable {
  SegmentGeometry cell[kSide][kSide];  // [dy + reach][dx + reach]
};

const GeometryTable& Geometry() {
  static const GeometryTable* const table = [] {
    auto* built = new GeometryTable;
    for (int dy = -kSegmentTableReach; dy <= kSegmentTableReach; ++dy)
      for (int dx = -kSegmentTableReach; dx <= kSegmentTableReach; ++dx)
        built->cell[dy + kSegmentTableReach][dx + kSegmentTableReach] = {
            SegmentLengthFormula(dx, dy), SegmentBearingFormula(dx, dy)};
    return built;
  }();
  return *table;
}

}  // namespace

SegmentGeometry MeasureSegment(int dx, int dy) {
  if (dx < -kSegmentTableReach || dx > kSegmentTableReach || dy < -kSegmentTableReach ||
      dy > kSegmentTableReach)
    return {SegmentLengthFormula(dx, dy), SegmentBearingFormula(dx, dy)};
  return Geometry().cell[dy + kSegmentTableReach][dx + kSegmentTableReach];
}

void BuildSegmentTable(int count, const std::int16_t* x, const std::int16_t* y,
                       const std::int16_t* degrees, SegmentTable* table) {
  for (int a = 0; a < count; ++a) {
    for (int b = a + 1; b < count; ++b) {
      const SegmentGeometry forward = MeasureSegment(x[b] - x[a], y[b] - y[a]);
      const std::int16_t reverse =
          static_cast<std::int16_t>(forward.bearing > 0 ? forward.bearing - 180 : forward.bearing + 180);
      table->entry[a][b] = {forward.length, forward.bearing, WrapAngle(degrees[a] - forward.bearing),
                            WrapAngle(degrees[b] - forward.bearing)};
      table->entry[b][a] = {forward.length, reverse, WrapAngle(degrees[b] - reverse),
                            WrapAngle(degrees[a] - reverse)};
    }
  }
}

}  // namespace ridgekit
