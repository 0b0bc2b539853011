/*
 * Validates a caller's greyscale buffer and turns it into a packed, top-down image at 500 dpi.
 * CheckLayout has to return kUsable before LoadWorkingImage runs, since loading relies on the
 * ranges and buffer size established there. Both derive the working size through WorkingSide, so
 * the size that was bounded is the size allocated. Copying and resampling both fetch rows through
 * RowOf, which hides the stored row order.
 */
#include "template/template_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ridgekit::templates {

namespace {

// y counts from the top: with 100 rows stored bottom up, row 0 is stored row 99. The 64-bit stride
// keeps the offset from overflowing int.
const std::uint8_t* RowOf(const ImageLayout& layout, int y) {
  const int stored = layout.rowsBottomUp ? layout.height - 1 - y : y;
  const std::int64_t stride = layout.stride == 0 ? layout.width : layout.stride;
  return layout.pixels + stored * stride;
}

int WorkingSide(int side, double scale) {
  return std::max(1, static_cast<int>(std::lround(side * scale)));
}

void CopyRows(const ImageLayout& layout, WorkingImage& image) {
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(image.pixels.data() + static_cast<std::size_t>(y) * image.width, RowOf(layout, y),
                image.width);
  }
}

// Where working pixel centres fall in the image: the index of the sample
// to the left (or above) and the weight of the one after it.
struct Tap {
  int at;
  float weight;
};

// From 64 pixels at 250 dpi (scale 2), working pixel 127 maps to 63.25, is clamped to 63 and
// becomes index 62 with weight 1, so the sample after it still exists. This needs an imageSide of
// at least 2.
std::vector<Tap> Taps(int workingSide, int imageSide, double scale) {
  std::vector<Tap> taps(workingSide);
  for (int i = 0; i < workingSide; ++i) {
    const double u = std::clamp(ToImagePixels(i, scale), 0.0, imageSide - 1.0);
    const int at = std::min(static_cast<int>(u), imageSide - 2);
    taps[i] = {at, static_cast<float>(u - at)};
  }
  return taps;
}

void ResampleRows(const ImageLayout& layout, WorkingImage& image) {
  const std::vector<Tap> columns = Taps(image.width, layout.width, image.scale);
  const std::vector<Tap> rows = Taps(image.height, layout.height, image.scale);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* upper = RowOf(layout, rows[y].at);
    const std::uint8_t* lower = RowOf(layout, rows[y].at + 1);
    const float down = rows[y].weight;
    std::uint8_t* out = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    for (int x = 0; x < image.width; ++x) {
      const Tap c = columns[x];
      const float top = upper[c.at] + c.weight * (upper[c.at + 1] - upper[c.at]);
      const float bottom = lower[c.at] + c.weight * (lower[c.at + 1] - lower[c.at]);
      out[x] = static_cast<std::uint8_t>(std::lround(top + down * (bottom - top)));
    }
  }
}

}  // namespace

LayoutFault CheckLayout(const ImageLayout& layout) {
  if (!layout.pixels) return LayoutFault::kNoPixels;
  if (layout.width < kMinImageSide || layout.width > kMaxImageSide ||
      layout.height < kMinImageSide || layout.height > kMaxImageSide) {
    return LayoutFault::kSide;
  }
  if (layout.stride != 0 && layout.stride < layout.width) return LayoutFault::kStride;
  // Has to come before the scale is computed, as it keeps a zero out of that division.
  if (layout.resolution < kMinResolution || layout.resolution > kMaxResolution) {
    return LayoutFault::kResolution;
  }
  // The bound holds for the image at 500 dpi too, which is what the memory
  // goes to.
  const double scale = static_cast<double>(kWorkingResolution) / layout.resolution;
  if (WorkingSide(layout.width, scale) > kMaxImageSide ||
      WorkingSide(layout.height, scale) > kMaxImageSide) {
    return LayoutFault::kSide;
  }
  const std::int64_t stride = layout.stride == 0 ? layout.width : layout.stride;
  // The last row needs only its width: 64 rows of 100 pixels at stride 104 take 104 * 63 + 100 =
  // 6652 bytes.
  const std::int64_t needed = stride * (layout.height - 1) + layout.width;
  if (layout.size < needed) return LayoutFault::kShortBuffer;
  return LayoutFault::kUsable;
}

void LoadWorkingImage(const ImageLayout& layout, WorkingImage& image) {
  image.scale = static_cast<double>(kWorkingResolution) / layout.resolution;
  image.width = WorkingSide(layout.width, image.scale);
  image.height = WorkingSide(layout.height, image.scale);
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  // The scale is exactly 1 here, so both images have the same sides and whole rows can be copied.
  if (layout.resolution == kWorkingResolution) {
    CopyRows(layout, image);
  } else {
    ResampleRows(layout, image);
  }
}

}  // namespace ridgekit::templates
