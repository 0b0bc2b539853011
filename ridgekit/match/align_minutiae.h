// The one comparison of two minutia sets: a correspondence that agrees with a
// single rotation and translation of the finger, and how alike the sets are.
// Matching keeps only the similarity; enrollment uses the pair list as well.
#pragma once

#include <cstdint>

#include "result_code.h"

namespace ridgekit {

constexpr int kPairListCapacity = 360;

// Corresponding minutiae: entry t (t < count) of first indexes the caller's
// first set, entry t of second the caller's second set, whichever set was the
// smaller one. Entries at and beyond count are not written.
struct PairList {
  std::int16_t count;
  std::int16_t first[kPairListCapacity];
  std::int16_t second[kPairListCapacity];
};

// Aligns two sets of 4..30 minutiae of a width x height window (x in
// 1..width-2, y in 1..height-2, direction 0..15). similarity is always
// written, 0 unless the alignment succeeds; pairList only on success, and it
// may be null when only the similarity is wanted. The arrays are only read.
// Results: 0; -1311 / -1312 the first / second count out of range (or its
// arrays missing); -2000 a minutia out of range; -2 too few candidates; -3 no
// working storage; -5 no consistent correspondence.
ResultCode AlignMinutiae(std::int16_t firstCount, const std::int16_t* firstX,
                         const std::int16_t* firstY, const std::int16_t* firstDirection,
                         std::int16_t secondCount, const std::int16_t* secondX,
                         const std::int16_t* secondY, const std::int16_t* secondDirection,
                         double* similarity, PairList* pairList, std::int16_t width,
                         std::int16_t height);

// An angle difference in degrees brought into -179..180 (one turn at most).
// Defined here, as the alignment's inner loops and their tables use them.
constexpr std::int16_t WrapAngle(int v) {
  return static_cast<std::int16_t>(v > 180 ? v - 360 : v < -179 ? v + 360 : v);
}

// The distance between two angles in degrees, 0..180.
constexpr int AngleDistance(int u, int v) {
  const int d = v > u ? v - u : u - v;
  return d > 180 ? 360 - d : d;
}

}  // namespace ridgekit
