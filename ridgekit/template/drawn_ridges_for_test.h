// Drawn fingerprints for the tests: dark ridges of a known period on a light
// background inside a blank border, with one ridge ending and one
// bifurcation at known places. Every ridge is a curve y = f(x) drawn with a
// smooth profile; where a ridge ends or divides, its neighbours close in or
// make room over a short ramp, as on a finger, so that the valleys keep
// their width.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace ridgekit::testing {

struct DrawnFinger {
  int width = 256;
  int height = 256;
  std::vector<std::uint8_t> pixels;  // top row first
  // Where the minutiae are, in the picture's pixels, and their angles in
  // degrees counter-clockwise from +x by the interchange rule.
  double endingX = 0, endingY = 0, endingAngle = 0;
  double bifurcationX = 0, bifurcationY = 0, bifurcationAngle = 0;
  int patternLeft = 0, patternTop = 0, patternRight = 0, patternBottom = 0;  // the ridged square
};

constexpr double kDrawnPeriod = 10.0;
constexpr double kDrawnHalfWidth = 2.6;  // ridges about half a period wide
constexpr std::uint8_t kDrawnValley = 225;
constexpr std::uint8_t kDrawnRidge = 40;

// A ramp from 0 at x = from to 1 at x = from + length.
inline double Ramp(double x, double from, double length) {
  return std::clamp((x - from) / length, 0.0, 1.0);
}

struct DrawnRidge {
  double fromX, toX;  // drawn for x in [fromX, toX]
  std::function<double(double)> y;
};

inline void DrawRidges(DrawnFinger& finger, const std::vector<DrawnRidge>& ridges) {
  finger.pixels.assign(static_cast<std::size_t>(finger.width) * finger.height, kDrawnValley);
  for (const DrawnRidge& ridge : ridges) {
    for (double x = ridge.fromX; x <= ridge.toX; x += 0.25) {
      const double cy = ridge.y(x);
      for (int py = static_cast<int>(cy - 4); py <= static_cast<int>(cy + 4); ++py) {
        for (int px = static_cast<int>(x - 4); px <= static_cast<int>(x + 4); ++px) {
          if (px < finger.patternLeft || px >= finger.patternRight || py < finger.patternTop ||
              py >= finger.patternBottom)
            continue;
          const double d = std::hypot(px - x, py - cy);
          if (d > kDrawnHalfWidth + 1) continue;
          const double darkness = std::clamp(kDrawnHalfWidth + 0.5 - d, 0.0, 1.0);
          std::uint8_t& pixel = finger.pixels[static_cast<std::size_t>(py) * finger.width + px];
          const auto grey = static_cast<std::uint8_t>(
              std::lround(kDrawnValley - darkness * (kDrawnValley - kDrawnRidge)));
          pixel = std::min(pixel, grey);
        }
      }
    }
  }
}

// Horizontal ridges every 10 pixels over [40, 216)^2; in the upper half the
// ridge at y = 80 ends at x = 128 (its neighbours close in to the right), in
// the lower half the ridge at y = 170 divides at x = 128 (its neighbours
// make room to the right). The ending points back along its ridge (180
// degrees); the bifurcation between its branches (0 degrees).
inline DrawnFinger DrawnEndingAndBifurcation() {
  DrawnFinger finger;
  finger.patternLeft = finger.patternTop = 40;
  finger.patternRight = finger.patternBottom = 216;
  constexpr double kAt = 128, kRampLength = 12, kHalf = kDrawnPeriod / 2;
  constexpr double kEndingRow = 80, kForkRow = 170;
  std::vector<DrawnRidge> ridges;
  for (double row = 40; row < 216; row += kDrawnPeriod) {
    if (row == kEndingRow) {
      ridges.push_back({0, kAt, [row](double) { return row; }});
      continue;
    }
    if (row == kForkRow) {
      for (double side : {-1.0, 1.0})
        ridges.push_back({kAt, 256, [row, side](double x) {
                            return row + side * kHalf * Ramp(x, kAt, kRampLength);
                          }});
      ridges.push_back({0, kAt, [row](double) { return row; }});
      continue;
    }
    // Around the ending the neighbours close in by half a period, around
    // the fork they make room by as much, less the farther they lie.
    const double fromEnding = row - kEndingRow, fromFork = row - kForkRow;
    const bool nearEnding = std::fabs(fromEnding) < std::fabs(fromFork);
    const double distance = std::fabs(nearEnding ? fromEnding : fromFork);
    const double toward =
        nearEnding ? -std::copysign(1.0, fromEnding) : std::copysign(1.0, fromFork);
    const double shift = toward * kHalf * kDrawnPeriod / distance;
    ridges.push_back(
        {0, 256, [row, shift](double x) { return row + shift * Ramp(x, kAt, kRampLength); }});
  }
  DrawRidges(finger, ridges);
  finger.endingX = kAt;
  finger.endingY = kEndingRow;
  finger.endingAngle = 180;
  finger.bifurcationX = kAt;
  finger.bifurcationY = kForkRow;
  finger.bifurcationAngle = 0;
  return finger;
}

// The picture turned: transposed (x and y exchanged) or mirrored left to
// right, with the minutiae moved and turned alike.
inline DrawnFinger Transposed(const DrawnFinger& f) {
  DrawnFinger t = f;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) t.pixels[x * f.width + y] = f.pixels[y * f.width + x];
  std::swap(t.endingX, t.endingY);
  std::swap(t.bifurcationX, t.bifurcationY);
  // (dx, dy) becomes (dy, dx): counter-clockwise angle a becomes 270 - a.
  t.endingAngle = std::fmod(270 - f.endingAngle + 360, 360);
  t.bifurcationAngle = std::fmod(270 - f.bifurcationAngle + 360, 360);
  return t;
}

inline DrawnFinger Mirrored(const DrawnFinger& f) {
  DrawnFinger m = f;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      m.pixels[y * f.width + (f.width - 1 - x)] = f.pixels[y * f.width + x];
  m.endingX = f.width - 1 - f.endingX;
  m.bifurcationX = f.width - 1 - f.bifurcationX;
  m.endingAngle = std::fmod(540 - f.endingAngle, 360);
  m.bifurcationAngle = std::fmod(540 - f.bifurcationAngle, 360);
  return m;
}

}  // namespace ridgekit::testing
