// The acquisition's conditioning by its rules, box by box: what the fast
// sweep of frame_conditioning.h must give. For the tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace ridgekit::testing {

constexpr int kConditionedSide = 400;

// The conditioning rules box by box on 400x400 pixels, rows in the order
// given (row 0 first): each pixel against the mean of its 11x11 box, then the
// boxes of the deviations; a box that does not fit the image sums to 0.
inline std::vector<std::uint8_t> ReferenceConditioning(const std::vector<std::uint8_t>& pixels) {
  constexpr int n = 11, h = 5;
  auto boxSum = [&](const std::vector<int>& image, int y, int x) {
    if (x < h || y < h || x > kConditionedSide - 1 - h || y > kConditionedSide - 1 - h) return 0;
    int sum = 0;
    for (int dy = -h; dy <= h; ++dy)
      for (int dx = -h; dx <= h; ++dx) sum += image[(y + dy) * kConditionedSide + x + dx];
    return sum;
  };
  const std::vector<int> input(pixels.begin(), pixels.end());
  std::vector<int> mean(kConditionedSide * kConditionedSide), deviation(kConditionedSide * kConditionedSide);
  for (int i = 0; i < kConditionedSide * kConditionedSide; ++i) {
    mean[i] = boxSum(input, i / kConditionedSide, i % kConditionedSide) / (n * n);
    deviation[i] = std::abs(input[i] - mean[i]);
  }
  std::vector<std::uint8_t> frame(kConditionedSide * kConditionedSide);
  for (int i = 0; i < kConditionedSide * kConditionedSide; ++i) {
    frame[i] = input[i] > mean[i] + 5 ? 255 : 0;
    if (boxSum(deviation, i / kConditionedSide, i % kConditionedSide) < n * n * 12) frame[i] = 255;
  }
  return frame;
}

// The rows in the other order.
inline std::vector<std::uint8_t> Flipped(const std::vector<std::uint8_t>& rows) {
  std::vector<std::uint8_t> out(rows.size());
  for (int r = 0; r < kConditionedSide; ++r) {
    std::copy(rows.begin() + r * kConditionedSide, rows.begin() + (r + 1) * kConditionedSide, out.begin() + (kConditionedSide - 1 - r) * kConditionedSide);
  }
  return out;
}

}  // namespace ridgekit::testing
