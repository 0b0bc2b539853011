/*
 * Scores blocks, minutiae and the whole finger from one clarity value per block. AssessClarity has
 * to run first: AssessMinutiae and FingerQuality both read the vector it fills, which is laid out
 * row by row like the mask's cells. The orientation field must share that grid too, because its
 * cell index also addresses the raw clarity.
 */
#include "template/template_quality.h"

#include <algorithm>
#include <cmath>

namespace ridgekit::templates {

namespace {

// Grey spread (standard deviation) at which a block counts as fully
// contrasted.
constexpr float kFullContrast = 20.0f;
// A finger area at 500 dpi that counts as whole: about 2.4 square
// centimetres, less than a plain impression on a 400x400 reader.
constexpr float kWholeArea = 60000.0f;
// Minutiae nearer the mask's edge than this many periods lose quality.
constexpr float kEdgePeriods = 3.0f;

// Blocks cut off by the right or bottom side of the image are averaged over the pixels they really
// have.
float ResponseRms(const RidgeResponse& response, int column, int row) {
  double sum = 0;
  int count = 0;
  const int x0 = column * kBlockSide, y0 = row * kBlockSide;
  for (int y = y0; y < std::min(y0 + kBlockSide, response.height); ++y) {
    for (int x = x0; x < std::min(x0 + kBlockSide, response.width); ++x) {
      const double v = response.At(x, y);
      sum += v * v;
      ++count;
    }
  }
  return count ? static_cast<float>(std::sqrt(sum / count)) : 0;
}

}  // namespace

void AssessClarity(const OrientationField& field, const ForegroundMask& mask,
                   const RidgeResponse& response, std::vector<float>& clarity) {
  std::vector<float> raw(mask.cells.size(), 0.0f);
  for (int r = 0; r < mask.rows; ++r) {
    for (int c = 0; c < mask.columns; ++c) {
      if (!mask.At(c, r)) continue;
      const int cell = field.Cell(c, r);
      const float spread = field.deviation[cell];
      // A flat block has no spread to divide by and scores 0.
      const float kept = spread > 0 ? std::min(1.0f, ResponseRms(response, c, r) / spread) : 0;
      const float contrast = std::min(1.0f, spread / kFullContrast);
      // The factors multiply, so one poor factor pulls down the block: coherence 0.81, half the
      // variation kept and full contrast give 0.9 * 0.5 * 1 = 0.45.
      raw[cell] = std::sqrt(field.coherence[cell]) * kept * contrast;
    }
  }
  // Smoothing reads raw and writes clarity, so no block averages in a neighbour that is already
  // smoothed.
  clarity.assign(raw.size(), 0.0f);
  for (int r = 0; r < mask.rows; ++r) {
    for (int c = 0; c < mask.columns; ++c) {
      if (!mask.At(c, r)) continue;
      float sum = 0;
      int count = 0;
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
          if (!mask.At(c + dc, r + dr)) continue;
          sum += raw[(r + dr) * mask.columns + c + dc];
          ++count;
        }
      }
      // The block itself is in the mask, so count is at least 1.
      clarity[r * mask.columns + c] = sum / count;
    }
  }
}

void AssessMinutiae(const std::vector<float>& clarity, const ForegroundMask& mask,
                    const std::vector<float>& period, MinutiaList& minutiae) {
  for (Minutia& m : minutiae) {
    const float reach = kEdgePeriods * PeriodAt(period, mask, m.x, m.y);
    const float edge = static_cast<float>(DistanceToBackground(mask, m.x, m.y, reach)) / reach;
    const float local = clarity[(m.y / kBlockSide) * mask.columns + m.x / kBlockSide];
    // Half the local clarity survives right at the edge. With a period of 9 the reach is 27; a
    // distance of 13.5 gives edge 0.5, and clarity 0.8 becomes 0.6.
    m.quality = std::clamp(local * (0.5f + 0.5f * edge), 0.0f, 1.0f);
  }
}

int FingerQuality(const std::vector<float>& clarity, const ForegroundMask& mask) {
  const int blocks = mask.Count();
  if (blocks == 0) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < clarity.size(); ++i)
    if (mask.cells[i]) sum += clarity[i];
  // A mean clarity of 0.8 over 30000 foreground pixels, half of the whole area, gives 40.
  const double area =
      std::min(1.0, blocks * kBlockSide * kBlockSide / static_cast<double>(kWholeArea));
  return std::clamp(static_cast<int>(std::lround(100 * sum / blocks * area)), 0, 100);
}

}  // namespace ridgekit::templates
