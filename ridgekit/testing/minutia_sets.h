// Synthetic minutia sets for the alignment and matching tests and benchmarks:
// a finger's minutiae spread over the 224x224 working window, and what a second
// placement of the same finger looks like (turned, shifted, some points lost).
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace ridgekit::testing {

struct MinutiaSet {
  std::vector<std::int16_t> x, y, direction;

  std::int16_t count() const { return static_cast<std::int16_t>(x.size()); }
  void Add(int px, int py, int d) {
    x.push_back(static_cast<std::int16_t>(px));
    y.push_back(static_cast<std::int16_t>(py));
    direction.push_back(static_cast<std::int16_t>(d));
  }
};

// n minutiae at least spacing pixels apart, inside a margin of the window.
inline MinutiaSet RandomMinutiaSet(int n, unsigned seed, int margin = 24, int spacing = 12) {
  // Raw engine output only, so that a seed gives the same set with every
  // standard library.
  std::mt19937 random(seed);
  const unsigned span = static_cast<unsigned>(224 - 2 * margin);
  MinutiaSet set;
  while (set.count() < n) {
    const int px = margin + static_cast<int>(random() % span);
    const int py = margin + static_cast<int>(random() % span);
    const int d = static_cast<int>(random() % 16);
    bool apart = true;
    for (int i = 0; i < set.count(); ++i) {
      const int dx = px - set.x[i], dy = py - set.y[i];
      if (dx * dx + dy * dy < spacing * spacing) apart = false;
    }
    if (apart) set.Add(px, py, d);
  }
  return set;
}

// The set turned by degrees (clockwise on the image) about the window's centre
// and shifted, positions rounded and directions moved to the nearest level.
// Minutiae that leave the usable window are dropped; source[k] names the
// original minutia of the copy's minutia k.
inline MinutiaSet MovedCopy(const MinutiaSet& set, double degrees, int shiftX, int shiftY,
                            std::vector<int>* source) {
  const double turn = degrees * 3.14159265358979323846 / 180.0;
  const double c = std::cos(turn), s = std::sin(turn), centre = 111.5;
  MinutiaSet moved;
  source->clear();
  for (int i = 0; i < set.count(); ++i) {
    const double dx = set.x[i] - centre, dy = set.y[i] - centre;
    const int px = static_cast<int>(std::lround(centre + c * dx - s * dy + shiftX));
    const int py = static_cast<int>(std::lround(centre + s * dx + c * dy + shiftY));
    if (px < 1 || px > 222 || py < 1 || py > 222) continue;
    const int levels = static_cast<int>(std::lround(set.direction[i] + degrees / 22.5));
    moved.Add(px, py, ((levels % 16) + 16) % 16);
    source->push_back(i);
  }
  return moved;
}

}  // namespace ridgekit::testing
