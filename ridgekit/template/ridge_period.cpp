/*
 * Estimates the ridge period of each block in two steps that share PeriodCells. MeasurePeriods
 * samples a window turned to the local orientation in each cell that touches the mask, averages it
 * along the ridges into a signature and takes the spacing of its peaks. SpreadPeriods then needs
 * those results: it fills the cells left at 0 from their neighbours, smooths the grid and copies
 * it out to one value per block.
 */
#include "template/ridge_period.h"

#include <algorithm>
#include <cmath>

namespace ridgekit::templates {

namespace {

constexpr int kCellBlocks = 2;
constexpr int kCellSide = kCellBlocks * kBlockSide;
constexpr int kSignatureLength = 32;  // across the ridges, about three periods
constexpr int kSignatureWidth = 16;   // along them
constexpr int kWidthStep = 2;

// The x-signature of the window centred on (cx, cy) across orientation.
void Signature(const WorkingImage& image, double cx, double cy, float orientation,
               float (&signature)[kSignatureLength]) {
  // t runs along the ridges and n across them, so u steps through the signature while v averages
  // along a ridge.
  const double tx = std::cos(orientation), ty = std::sin(orientation);
  const double nx = -ty, ny = tx;
  for (int k = 0; k < kSignatureLength; ++k) {
    // The half keeps the samples symmetric about the centre: u runs from -15.5 to 15.5.
    const double u = k - kSignatureLength / 2 + 0.5;
    int sum = 0, count = 0;
    for (int d = 0; d < kSignatureWidth; d += kWidthStep) {
      const double v = d - kSignatureWidth / 2 + 0.5;
      const int x = static_cast<int>(std::lround(cx + u * nx + v * tx));
      const int y = static_cast<int>(std::lround(cy + u * ny + v * ty));
      if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
      sum += image.At(x, y);
      ++count;
    }
    // Grey means cannot be negative, so -1 marks a position with no pixel inside the image, and
    // PeakSpacing rejects the whole signature on it.
    signature[k] = count ? static_cast<float>(sum) / count : -1;
  }
}

// The mean distance between the signature's peaks (valleys are bright), each
// placed on the parabola through it and its neighbours; 0 without two.
float PeakSpacing(const float (&raw)[kSignatureLength]) {
  for (float v : raw)
    if (v < 0) return 0;  // the window leaves the image
  float s[kSignatureLength];
  s[0] = raw[0];
  s[kSignatureLength - 1] = raw[kSignatureLength - 1];
  for (int k = 1; k + 1 < kSignatureLength; ++k) s[k] = (raw[k - 1] + 2 * raw[k] + raw[k + 1]) / 4;
  const float low = *std::min_element(s, s + kSignatureLength);
  const float high = *std::max_element(s, s + kSignatureLength);
  if (high - low < 4) return 0;  // flat: no ridges to count
  float first = -1, last = -1;
  int peaks = 0;
  for (int k = 1; k + 1 < kSignatureLength; ++k) {
    // Strict on the left only, so a flat top of two equal samples counts as one peak, not two or
    // none.
    if (!(s[k] > s[k - 1] && s[k] >= s[k + 1])) continue;
    const float curvature = s[k - 1] - 2 * s[k] + s[k + 1];
    // The vertex of the parabola through three samples: 10, 20, 18 give a curvature of -12 and an
    // offset of 0.33, towards the higher neighbour.
    const float offset = curvature < 0 ? 0.5f * (s[k - 1] - s[k + 1]) / curvature : 0;
    const float at = k + std::clamp(offset, -0.5f, 0.5f);
    if (peaks == 0) first = at;
    last = at;
    ++peaks;
  }
  // The gaps between successive peaks add up to last - first: peaks at 5, 14 and 23 give 18 / 2 =
  // 9.
  return peaks >= 2 ? (last - first) / (peaks - 1) : 0;
}

// One foreground block is enough, so cells on the mask's edge are measured too.
bool CellInMask(const ForegroundMask& mask, int column, int row) {
  for (int r = 0; r < kCellBlocks; ++r)
    for (int c = 0; c < kCellBlocks; ++c)
      if (mask.At(column * kCellBlocks + c, row * kCellBlocks + r)) return true;
  return false;
}

}  // namespace

void MeasurePeriods(const WorkingImage& image, const OrientationField& field,
                    const ForegroundMask& mask, PeriodCells& cells) {
  // Rounded up, so an odd last column or row of blocks still has a cell: 5 block columns make 3.
  cells.columns = (field.columns + kCellBlocks - 1) / kCellBlocks;
  cells.rows = (field.rows + kCellBlocks - 1) / kCellBlocks;
  cells.measured.assign(static_cast<std::size_t>(cells.columns) * cells.rows, 0);
  for (int r = 0; r < cells.rows; ++r) {
    for (int c = 0; c < cells.columns; ++c) {
      if (!CellInMask(mask, c, r)) continue;
      // The middle of the cell in pixel-centre coordinates: cell 0 covers pixels 0 to 15, so its
      // centre is 7.5.
      const double cx = c * kCellSide + kCellSide / 2.0 - 0.5;
      const double cy = r * kCellSide + kCellSide / 2.0 - 0.5;
      float signature[kSignatureLength];
      Signature(image, cx, cy, OrientationAt(field, cx, cy), signature);
      const float spacing = PeakSpacing(signature);
      // A spacing outside the range, or the 0 of a failed measurement, leaves the cell at 0, which
      // SpreadPeriods reads as a gap.
      if (spacing >= kMinPeriod && spacing <= kMaxPeriod)
        cells.measured[r * cells.columns + c] = spacing;
    }
  }
}

void SpreadPeriods(const PeriodCells& cells, const ForegroundMask& mask,
                   std::vector<float>& period) {
  std::vector<float> value = cells.measured;
  const int columns = cells.columns, rows = cells.rows;
  // Gaps take the mean of their measured neighbours, ring after ring.
  bool any = std::any_of(value.begin(), value.end(), [](float v) { return v > 0; });
  // With no measured cell the filling below would have nothing to spread and would never end.
  if (!any) std::fill(value.begin(), value.end(), kDefaultPeriod);
  for (bool gaps = true; gaps;) {
    gaps = false;
    // Results go to a copy, so a pass reads only values from earlier passes and the outcome does
    // not depend on scan order.
    std::vector<float> next = value;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        if (value[r * columns + c] > 0) continue;
        float sum = 0;
        int count = 0;
        for (int dr = -1; dr <= 1; ++dr) {
          for (int dc = -1; dc <= 1; ++dc) {
            const int nc = c + dc, nr = r + dr;
            if (nc < 0 || nr < 0 || nc >= columns || nr >= rows) continue;
            if (value[nr * columns + nc] > 0) {
              sum += value[nr * columns + nc];
              ++count;
            }
          }
        }
        if (count) {
          next[r * columns + c] = sum / count;
        } else {
          // Another pass is needed only when a gap had no filled neighbour; each pass fills at
          // least the cells bordering known ones, so the loop ends.
          gaps = true;
        }
      }
    }
    value.swap(next);
  }
  // A 3x3 mean over the cells (48 pixels) evens out single bad windows.
  std::vector<float> smooth(value.size());
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      float sum = 0;
      int count = 0;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          const int nc = c + dc, nr = r + dr;
          if (nc < 0 || nr < 0 || nc >= columns || nr >= rows) continue;
          sum += value[nr * columns + nc];
          ++count;
        }
      smooth[r * columns + c] = std::clamp(sum / count, kMinPeriod, kMaxPeriod);
    }
  }
  // Each block takes the value of the cell that holds it: block column 5 reads cell column 2. The
  // mask must have the dimensions of the field the cells were built from.
  period.assign(static_cast<std::size_t>(mask.columns) * mask.rows, kDefaultPeriod);
  for (int r = 0; r < mask.rows; ++r)
    for (int c = 0; c < mask.columns; ++c)
      period[r * mask.columns + c] = smooth[(r / kCellBlocks) * columns + c / kCellBlocks];
}

}  // namespace ridgekit::templates
