// Synthetic minutia sets for the alignment and matching tests and benchmarks:
// a finger's minutiae spread over the 224x224 working window, and what a second
// placement of the same finger looks like (turned, shifted, some points lost).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "extract/feature_code.h"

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

using CodeBlock = std::array<std::uint8_t, kCodeSize>;
using OrientationMap = std::array<std::array<std::uint8_t, 16>, 16>;

// The plain form of a code holding set, with the enrolled fields given; the
// map's cells are packed two a byte, the first cell in the high nibble.
inline CodeBlock PlainFeatureCode(const MinutiaSet& set, std::uint8_t grade = 0,
                                  std::uint8_t orientationFlag = 0,
                                  const OrientationMap* map = nullptr) {
  CodeBlock block{};
  block[kCodeCount] = static_cast<std::uint8_t>(set.count());
  for (int k = 0; k < set.count(); ++k) {
    block[kCodeTriples + 3 * k] = static_cast<std::uint8_t>(set.x[k]);
    block[kCodeTriples + 3 * k + 1] = static_cast<std::uint8_t>(set.y[k]);
    block[kCodeTriples + 3 * k + 2] = static_cast<std::uint8_t>(set.direction[k]);
  }
  if (map) {
    for (int i = 0; i < kOrientationBlockSize; ++i) {
      const int cell = 2 * i;
      block[kCodeOrientationBlock + i] = static_cast<std::uint8_t>(
          (*map)[cell / 16][cell % 16] << 4 | (*map)[(cell + 1) / 16][(cell + 1) % 16]);
    }
  }
  block[kCodeOrientationFlag] = orientationFlag;
  block[kCodeGradeLetter] = grade;
  return block;
}

// The scrambled primary code of set, as extraction would hand it out.
inline CodeBlock PrimaryCodeOf(const MinutiaSet& set, std::uint8_t orientationFlag = 0,
                               const OrientationMap* map = nullptr) {
  CodeBlock block = PlainFeatureCode(set, 0, orientationFlag, map);
  block[kCodeKindMarkA] = 1;
  block[kCodeKindMarkB] = 2;
  EncodeFeatureCode(block.data(), PrimaryCodeKey, kCodeWindowSize, kCodeWindowSize);
  return block;
}

// The scrambled enrolled code of set, as enrollment would hand it out.
inline CodeBlock EnrolledCodeOf(const MinutiaSet& set, std::uint8_t grade = 'A',
                                std::uint8_t orientationFlag = 0,
                                const OrientationMap* map = nullptr) {
  CodeBlock block = PlainFeatureCode(set, grade, orientationFlag, map);
  EncodeFeatureCode(block.data(), EnrolledCodeKey, kCodeWindowSize, kCodeWindowSize);
  return block;
}

}  // namespace ridgekit::testing
