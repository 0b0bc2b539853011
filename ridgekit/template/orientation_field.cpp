#include "template/orientation_field.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ridgekit::templates {

namespace {

// Sums over one block of the squared gradients and of the grey levels.
struct BlockSums {
  std::vector<float> xx, yy, xy, grey, greySquares, count;
  explicit BlockSums(std::size_t cells)
      : xx(cells), yy(cells), xy(cells), grey(cells), greySquares(cells), count(cells) {}
};

// Sobel gradients of every pixel (rows and columns clamped at the image's
// edge), summed per block in 32-bit integers a row at a time: a block row of
// 8 pixels of at most 1,020 squared stays far below their range.
void SumBlockGradients(const WorkingImage& image, int columns, BlockSums& sums) {
  std::vector<int> xx(columns), yy(columns), xy(columns), grey(columns), squares(columns);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* above = image.pixels.data() + std::max(y - 1, 0) * image.width;
    const std::uint8_t* row = image.pixels.data() + y * image.width;
    const std::uint8_t* below =
        image.pixels.data() + std::min(y + 1, image.height - 1) * image.width;
    std::fill(xx.begin(), xx.end(), 0);
    std::fill(yy.begin(), yy.end(), 0);
    std::fill(xy.begin(), xy.end(), 0);
    std::fill(grey.begin(), grey.end(), 0);
    std::fill(squares.begin(), squares.end(), 0);
    for (int x = 0; x < image.width; ++x) {
      const int l = std::max(x - 1, 0);
      const int r = std::min(x + 1, image.width - 1);
      const int gx = (above[r] + 2 * row[r] + below[r]) - (above[l] + 2 * row[l] + below[l]);
      const int gy = (below[l] + 2 * below[x] + below[r]) - (above[l] + 2 * above[x] + above[r]);
      const int b = x / kBlockSide;
      xx[b] += gx * gx;
      yy[b] += gy * gy;
      xy[b] += gx * gy;
      grey[b] += row[x];
      squares[b] += row[x] * row[x];
    }
    const int base = (y / kBlockSide) * columns;
    for (int b = 0; b < columns; ++b) {
      sums.xx[base + b] += static_cast<float>(xx[b]);
      sums.yy[base + b] += static_cast<float>(yy[b]);
      sums.xy[base + b] += static_cast<float>(xy[b]);
      sums.grey[base + b] += static_cast<float>(grey[b]);
      sums.greySquares[base + b] += static_cast<float>(squares[b]);
      sums.count[base + b] +=
          static_cast<float>(std::min(kBlockSide, image.width - b * kBlockSide));
    }
  }
}

// One pass of the 3x3 binomial filter (1 2 1 by 1 2 1) over a block field,
// the field's edge cells repeated outwards.
void SmoothCells(std::vector<float>& cells, int columns, int rows) {
  std::vector<float> across(cells.size());
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const float* row = cells.data() + r * columns;
      across[r * columns + c] =
          row[std::max(c - 1, 0)] + 2 * row[c] + row[std::min(c + 1, columns - 1)];
    }
  }
  for (int r = 0; r < rows; ++r) {
    const float* up = across.data() + std::max(r - 1, 0) * columns;
    const float* here = across.data() + r * columns;
    const float* down = across.data() + std::min(r + 1, rows - 1) * columns;
    for (int c = 0; c < columns; ++c) cells[r * columns + c] = (up[c] + 2 * here[c] + down[c]) / 16;
  }
}

}  // namespace

void EstimateOrientation(const WorkingImage& image, OrientationField& field) {
  field.columns = (image.width + kBlockSide - 1) / kBlockSide;
  field.rows = (image.height + kBlockSide - 1) / kBlockSide;
  const std::size_t cells = static_cast<std::size_t>(field.columns) * field.rows;
  BlockSums sums(cells);
  SumBlockGradients(image, field.columns, sums);

  // The doubled-angle vector (Gxx - Gyy, 2 Gxy) and its energy Gxx + Gyy,
  // smoothed twice: a 5x5-block window, 40 pixels, about four ridges.
  std::vector<float> vx(cells), vy(cells), energy(cells);
  for (std::size_t i = 0; i < cells; ++i) {
    vx[i] = sums.xx[i] - sums.yy[i];
    vy[i] = 2 * sums.xy[i];
    energy[i] = sums.xx[i] + sums.yy[i];
  }
  for (int pass = 0; pass < 2; ++pass) {
    SmoothCells(vx, field.columns, field.rows);
    SmoothCells(vy, field.columns, field.rows);
    SmoothCells(energy, field.columns, field.rows);
  }

  field.orientation.resize(cells);
  field.coherence.resize(cells);
  field.mean.resize(cells);
  field.deviation.resize(cells);
  constexpr float kPi = std::numbers::pi_v<float>;
  for (std::size_t i = 0; i < cells; ++i) {
    // The gradient is across the ridges; the ridge runs a quarter turn on.
    float ridge = 0.5f * std::atan2(vy[i], vx[i]) + kPi / 2;
    if (ridge >= kPi) ridge -= kPi;
    if (ridge < 0) ridge += kPi;
    field.orientation[i] = ridge;
    field.coherence[i] = energy[i] > 0 ? std::min(1.0f, std::hypot(vx[i], vy[i]) / energy[i]) : 0;
    const float n = sums.count[i];
    const float mean = sums.grey[i] / n;
    field.mean[i] = mean;
    field.deviation[i] = std::sqrt(std::max(0.0f, sums.greySquares[i] / n - mean * mean));
  }
}

float OrientationAt(const OrientationField& field, double x, double y) {
  const int c = std::clamp(static_cast<int>(x) / kBlockSide, 0, field.columns - 1);
  const int r = std::clamp(static_cast<int>(y) / kBlockSide, 0, field.rows - 1);
  return field.orientation[field.Cell(c, r)];
}

}  // namespace ridgekit::templates
