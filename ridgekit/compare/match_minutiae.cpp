#include "compare/match_minutiae.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ridgekit::compare {

namespace {

constexpr double kMatchResolution = 500;

// A minutia's own quality; where its record gives none, the finger's (a
// minutia is about as clear as the finger around it), or kUnknownQuality.
int QualityOf(const RecordPoint& p, int fingerQuality) {
  if (p.quality != 0) return std::min<int>(p.quality, 100);
  return fingerQuality > 0 ? std::min(fingerQuality, 100) : kUnknownQuality;
}

// The places of the minutiae kept, in the input's order.
std::vector<std::size_t> KeptPlaces(const std::vector<RecordPoint>& points, int fingerQuality) {
  std::vector<std::size_t> places(points.size());
  std::iota(places.begin(), places.end(), 0);
  if (places.size() <= static_cast<std::size_t>(kMaxMatchMinutiae)) return places;
  std::stable_sort(places.begin(), places.end(), [&](std::size_t a, std::size_t b) {
    return QualityOf(points[a], fingerQuality) > QualityOf(points[b], fingerQuality);
  });
  places.resize(kMaxMatchMinutiae);
  std::sort(places.begin(), places.end());
  return places;
}

}  // namespace

int DotsPerInch(int pixelsPerCentimetre) {
  return static_cast<int>(std::lround(pixelsPerCentimetre * 2.54));
}

bool NormaliseMinutiae(const MatchInput& input, std::vector<MatchMinutia>& minutiae) {
  minutiae.clear();
  const int xDpi = DotsPerInch(input.xResolution);
  const int yDpi = DotsPerInch(input.yResolution);
  if (xDpi <= 0 || yDpi <= 0) return false;
  const std::vector<std::size_t> kept = KeptPlaces(input.minutiae, input.fingerQuality);
  if (kept.empty()) return true;
  // Whole-pixel differences from the smallest coordinates, scaled after: a
  // record that moves every minutia by whole pixels gives the same numbers.
  int left = input.minutiae[kept[0]].x;
  int top = input.minutiae[kept[0]].y;
  for (std::size_t place : kept) {
    left = std::min(left, input.minutiae[place].x);
    top = std::min(top, input.minutiae[place].y);
  }
  const float xScale = static_cast<float>(kMatchResolution / xDpi);
  const float yScale = static_cast<float>(kMatchResolution / yDpi);
  minutiae.reserve(kept.size());
  for (std::size_t place : kept) {
    const RecordPoint& p = input.minutiae[place];
    MatchMinutia m;
    m.x = static_cast<float>(p.x - left) * xScale;
    m.y = -static_cast<float>(p.y - top) * yScale;
    m.direction = p.direction;
    m.quality = static_cast<std::uint8_t>(QualityOf(p, input.fingerQuality));
    minutiae.push_back(m);
  }
  return true;
}

}  // namespace ridgekit::compare
