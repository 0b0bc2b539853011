/*
 * Remaps grey levels in place and picks the grey to pad with. ConditionContrast first turns auto
 * into none or stretch from the percentile range, then Stretch or Equalize builds a 256-entry
 * table from one histogram and runs the pixels through it. The background is measured last, so the
 * padding matches the remapped picture rather than the original.
 */
#include "contrast.h"

#include <algorithm>
#include <array>
#include <vector>

namespace ridgekit::imaging {

namespace {

// Pictures whose grey range between the 1st and 99th percentiles is below
// this are spread by auto. Optical sample images span 200 and more; the
// low-contrast captures the rule was measured on span 60 to 110.
constexpr int kAutoRangeLimit = 150;

using Histogram = std::array<std::size_t, 256>;

Histogram HistogramOf(const GreyPicture& picture) {
  Histogram h{};
  for (std::uint8_t p : picture.pixels) ++h[p];
  return h;
}

// The lowest grey level at or below which at least fraction of the pixels lie.
int Percentile(const Histogram& h, std::size_t total, double fraction) {
  // More than wanted pixels must be counted: of 1000 pixels, 0.01 gives 10, so the level of the
  // 11th darkest is returned and ten stray dark pixels are ignored.
  const auto wanted = static_cast<std::size_t>(fraction * static_cast<double>(total));
  std::size_t seen = 0;
  for (int level = 0; level < 256; ++level) {
    seen += h[level];
    if (seen > wanted) return level;
  }
  // Reached with an empty histogram, where seen stays 0 and never exceeds wanted.
  return 255;
}

void Stretch(GreyPicture& picture) {
  const Histogram h = HistogramOf(picture);
  const int low = Percentile(h, picture.pixels.size(), 0.01);
  const int high = Percentile(h, picture.pixels.size(), 0.99);
  // Equal percentiles, as in a flat or an empty picture, would make the divisor below zero.
  if (high <= low) return;
  std::array<std::uint8_t, 256> map;
  // With low 110 and high 170, level 140 becomes 30 * 255 / 60 = 127; levels outside the
  // percentiles clamp to 0 or 255.
  for (int level = 0; level < 256; ++level)
    map[level] = static_cast<std::uint8_t>(std::clamp((level - low) * 255 / (high - low), 0, 255));
  for (std::uint8_t& p : picture.pixels) p = map[p];
}

void Equalize(GreyPicture& picture) {
  const Histogram h = HistogramOf(picture);
  const std::size_t total = picture.pixels.size();
  std::size_t first = 0;  // pixels of the darkest level present, mapped to 0
  for (std::size_t count : h)
    if (count) {
      first = count;
      break;
    }
  // One level throughout, or no pixels: total - first would divide by zero.
  if (total == first) return;
  std::array<std::uint8_t, 256> map;
  std::size_t seen = 0;
  for (int level = 0; level < 256; ++level) {
    seen += h[level];
    // Levels below the darkest have seen 0, where the unsigned seen - first would wrap. Counts of
    // 2, 1 and 1 map to 0, 127 and 255.
    map[level] =
        static_cast<std::uint8_t>(seen <= first ? 0 : (seen - first) * 255 / (total - first));
  }
  for (std::uint8_t& p : picture.pixels) p = map[p];
}

}  // namespace

std::uint8_t BackgroundLevel(const GreyPicture& picture) {
  std::vector<std::uint8_t> ring;
  const int w = picture.width, h = picture.height;
  auto at = [&](int x, int y) { return picture.pixels[static_cast<std::size_t>(y) * w + x]; };
  for (int x = 0; x < w; ++x) {
    ring.push_back(at(x, 0));
    ring.push_back(at(x, h - 1));
  }
  // The corners are already in the ring from the rows above.
  for (int y = 1; y + 1 < h; ++y) {
    ring.push_back(at(0, y));
    ring.push_back(at(w - 1, y));
  }
  if (ring.empty()) return 255;
  // Partial sorting is enough to place the middle element; of two middle values it is the upper
  // one.
  std::nth_element(ring.begin(), ring.begin() + ring.size() / 2, ring.end());
  return ring[ring.size() / 2];
}

const std::map<std::string, Contrast>& ContrastNames() {
  static const std::map<std::string, Contrast> names{{"none", Contrast::kNone},
                                                     {"stretch", Contrast::kStretch},
                                                     {"equalize", Contrast::kEqualize},
                                                     {"auto", Contrast::kAuto}};
  return names;
}

// The pointer stays valid because it points into a key of the static map.
const char* ContrastName(Contrast contrast) {
  for (const auto& [name, value] : ContrastNames())
    if (value == contrast) return name.c_str();
  return "none";
}

int GreyRange(const GreyPicture& picture) {
  if (picture.pixels.empty()) return 0;
  const Histogram h = HistogramOf(picture);
  return Percentile(h, picture.pixels.size(), 0.99) - Percentile(h, picture.pixels.size(), 0.01);
}

Contrast AutoContrast(const GreyPicture& picture) {
  return GreyRange(picture) < kAutoRangeLimit ? Contrast::kStretch : Contrast::kNone;
}

std::uint8_t ConditionContrast(GreyPicture& picture, Contrast contrast) {
  if (contrast == Contrast::kAuto) contrast = AutoContrast(picture);
  switch (contrast) {
    case Contrast::kStretch:
      Stretch(picture);
      break;
    case Contrast::kEqualize:
      Equalize(picture);
      break;
    default:
      return 255;
  }
  return BackgroundLevel(picture);
}

}  // namespace ridgekit::imaging
