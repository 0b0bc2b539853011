#include "conditioning.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "image_import.h"

namespace ridgekit::reader {

namespace {

// The start of the window of `side` entries of `weights` with the greatest
// sum (the first such window).
int BestBand(const std::vector<long long>& weights, int side) {
  const int n = static_cast<int>(weights.size());
  if (n <= side) return 0;
  long long sum = 0;
  for (int i = 0; i < side; ++i) sum += weights[i];
  long long best = sum;
  int bestStart = 0;
  for (int start = 1; start + side <= n; ++start) {
    sum += weights[start + side - 1] - weights[start - 1];
    if (sum > best) {
      best = sum;
      bestStart = start;
    }
  }
  return bestStart;
}

}  // namespace

GreyPicture CropAroundFinger(const GreyPicture& picture, int side) {
  const int w = picture.width, h = picture.height;
  if (w <= side && h <= side) return picture;
  auto at = [&](int x, int y) { return int(picture.pixels[static_cast<std::size_t>(y) * w + x]); };
  std::vector<long long> rowTexture(h, 0), columnTexture(w, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (x + 1 < w) {
        const int d = std::abs(at(x + 1, y) - at(x, y));
        rowTexture[y] += d;
        columnTexture[x] += d;
      }
      if (y + 1 < h) {
        const int d = std::abs(at(x, y + 1) - at(x, y));
        rowTexture[y] += d;
        columnTexture[x] += d;
      }
    }
  const int top = BestBand(rowTexture, side), left = BestBand(columnTexture, side);
  GreyPicture out;
  out.width = std::min(w, side);
  out.height = std::min(h, side);
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    std::copy_n(picture.pixels.begin() + static_cast<std::ptrdiff_t>(top + y) * w + left, out.width,
                out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * out.width);
  return out;
}

std::vector<std::uint8_t> ConditionedFrame(const GreyPicture& sensor, const ConditionOptions& options) {
  GreyPicture picture = sensor;
  if (options.dpi > 0 && std::fabs(options.dpi - kDefaultDpi) > 1e-9)
    picture = imaging::RescaleToReader(picture, options.dpi);
  picture = CropAroundFinger(picture, kFrameSide);
  imaging::ConditionContrast(picture, options.contrast);
  // Whatever the conditioning, the canvas takes the picture's own background.
  const std::uint8_t pad = imaging::BackgroundLevel(picture);
  return imaging::ReaderFile(imaging::FitToReader(picture, pad));
}

std::vector<std::uint8_t> EmptyReaderFrame() {
  return imaging::ReaderFile(std::vector<std::uint8_t>(kFrameSide * kFrameSide, 255));
}

}  // namespace ridgekit::reader
