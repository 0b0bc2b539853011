// Test support: small synthetic skeletons and binary images drawn on a
// 224x224 working image.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "extract/skeleton_image.h"

namespace ridgekit::testing {

constexpr int kSide = 224;

class Canvas {
 public:
  Canvas() : pixels_(kSide * kSide, 0) {}

  SkeletonImage View() { return {pixels_.data(), kSide, kSide}; }
  std::uint8_t* Data() { return pixels_.data(); }
  const std::vector<std::uint8_t>& Pixels() const { return pixels_; }

  std::uint8_t At(int x, int y) const { return pixels_[y * kSide + x]; }
  void Set(int x, int y, std::uint8_t value = 1) { pixels_[y * kSide + x] = value; }

  // A straight run of pixels from a to b, horizontal, vertical or at 45 degrees.
  void Line(Point a, Point b, std::uint8_t value = 1) {
    const int sx = (b.x > a.x) - (b.x < a.x);
    const int sy = (b.y > a.y) - (b.y < a.y);
    Point p = a;
    for (;;) {
      Set(p.x, p.y, value);
      if (p == b) break;
      p = {p.x + sx, p.y + sy};
    }
  }

  // A run of length pixels starting at a and going (dx, dy) each pixel.
  void Run(Point a, int dx, int dy, int length, std::uint8_t value = 1) {
    for (int k = 0; k < length; ++k) Set(a.x + k * dx, a.y + k * dy, value);
  }

  int CountSet() const {
    int count = 0;
    for (std::uint8_t p : pixels_) count += p != 0;
    return count;
  }

 private:
  std::vector<std::uint8_t> pixels_;
};

// A minutia list with room for the full 1000 entries.
struct ListFixture {
  std::int16_t count = 0;
  std::uint8_t xs[kMaxMinutiae] = {};
  std::uint8_t ys[kMaxMinutiae] = {};
  std::uint8_t directions[kMaxMinutiae] = {};

  void Add(int x, int y, int direction = 0) {
    xs[count] = static_cast<std::uint8_t>(x);
    ys[count] = static_cast<std::uint8_t>(y);
    directions[count] = static_cast<std::uint8_t>(direction);
    ++count;
  }
  bool Holds(int x, int y) const {
    for (int i = 0; i < count; ++i) {
      if (xs[i] == x && ys[i] == y) return true;
    }
    return false;
  }
};

}  // namespace ridgekit::testing
