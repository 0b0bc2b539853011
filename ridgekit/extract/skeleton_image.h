// The working image of minutia extraction and the minutia list that lives on
// it. The image is the 224x224 window, one byte a pixel, row-major; after
// thinning a pixel is 0 (background), 1 (ridge) or 3 (ridge pixel marked as a
// minutia). Any non-zero pixel counts as set.
#pragma once

#include <cstdint>
#include <cstring>

#include "result_code.h"

namespace ridgekit {

constexpr int kMaxMinutiae = 1000;

constexpr std::uint8_t kRidgePixel = 1;
constexpr std::uint8_t kMinutiaPixel = 3;

// Direction bytes of the minutia list besides the 16 levels of a direction.
constexpr std::uint8_t kMarkedForRemoval = 16;
constexpr std::uint8_t kBifurcationBase = 20;
constexpr std::uint8_t kFirstInvalidDirection = 36;

// The eight neighbours, in the order of the classification code's bits from
// the highest down. The two codes give each neighbour a different bit.
enum Neighbour { kNW, kN, kNE, kE, kSE, kS, kSW, kW };

struct Offset {
  int dx;
  int dy;
};

constexpr Offset kNeighbourOffset[8] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0},
                                        {1, 1},   {0, 1},  {-1, 1}, {-1, 0}};
constexpr std::uint8_t kClassificationBit[8] = {128, 64, 32, 16, 8, 4, 2, 1};
constexpr std::uint8_t kTraceBit[8] = {128, 1, 2, 4, 8, 16, 32, 64};

// The order in which branches leave a minutia when the list steps collect
// them: counter-clockwise on the image, starting at the upper left.
constexpr Neighbour kBranchOrder[8] = {kNW, kW, kSW, kS, kSE, kE, kNE, kN};

struct Point {
  int x;
  int y;
  friend bool operator==(Point, Point) = default;
};

// A view of the working image. Reads outside the image give 0 and writes
// outside it are dropped, so that no walk can leave the buffer whatever the
// skeleton looks like.
struct SkeletonImage {
  std::uint8_t* pixels;
  int width;
  int height;

  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  std::uint8_t At(int x, int y) const { return Inside(x, y) ? pixels[y * width + x] : 0; }
  std::uint8_t At(Point p) const { return At(p.x, p.y); }
  bool IsSet(int x, int y) const { return At(x, y) != 0; }
  bool IsSet(Point p) const { return At(p) != 0; }
  void Put(Point p, std::uint8_t value) const {
    if (Inside(p.x, p.y)) pixels[p.y * width + p.x] = value;
  }
};

inline Point NeighbourOf(Point p, int n) {
  return {p.x + kNeighbourOffset[n].dx, p.y + kNeighbourOffset[n].dy};
}

inline std::uint8_t ClassificationCode(const SkeletonImage& image, Point p) {
  std::uint8_t code = 0;
  for (int n = 0; n < 8; ++n) {
    if (image.IsSet(NeighbourOf(p, n))) code |= kClassificationBit[n];
  }
  return code;
}

// The trace code of p, with the given pixels counted as unset.
inline std::uint8_t TraceCode(const SkeletonImage& image, Point p, const Point* unset,
                              int unsetCount) {
  std::uint8_t code = 0;
  for (int n = 0; n < 8; ++n) {
    const Point q = NeighbourOf(p, n);
    if (!image.IsSet(q)) continue;
    bool excluded = false;
    for (int i = 0; i < unsetCount; ++i) excluded = excluded || unset[i] == q;
    if (!excluded) code |= kTraceBit[n];
  }
  return code;
}

inline int NeighbourCount(const SkeletonImage& image, Point p) {
  int count = 0;
  for (int n = 0; n < 8; ++n) count += image.IsSet(NeighbourOf(p, n)) ? 1 : 0;
  return count;
}

// The set neighbours of p in branch order; returns how many there are.
inline int CollectBranches(const SkeletonImage& image, Point p, Point (&branches)[8]) {
  int count = 0;
  for (Neighbour n : kBranchOrder) {
    const Point q = NeighbourOf(p, n);
    if (image.IsSet(q)) branches[count++] = q;
  }
  return count;
}

// The first x in [x, end) whose byte is not 0, or end; skips eight zero bytes
// at a time, since most of a skeleton window is background.
inline int NextSetPixel(const std::uint8_t* row, int x, int end) {
  while (x + 8 <= end) {
    std::uint64_t word;
    std::memcpy(&word, row + x, sizeof word);
    if (word != 0) break;
    x += 8;
  }
  while (x < end && row[x] == 0) ++x;
  return x;
}

// Every non-zero byte becomes 1, eight bytes at a time: folding each byte's
// bits down into its lowest bit may pull in bits of the next byte above it,
// but the mask keeps only the lowest bit of each.
inline void NormaliseToBits(std::uint8_t* image, std::size_t size) {
  std::size_t p = 0;
  for (; p + 8 <= size; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, image + p, sizeof word);
    word |= word >> 4;
    word |= word >> 2;
    word |= word >> 1;
    word &= 0x0101010101010101ull;
    std::memcpy(image + p, &word, sizeof word);
  }
  for (; p < size; ++p) image[p] = image[p] != 0;
}

// Moves the entries for which keep(i) holds to the front of the three arrays,
// in their order; directions may be null while the list has none yet.
template <class Keep>
void CompactList(std::int16_t& count, std::uint8_t* xs, std::uint8_t* ys,
                 std::uint8_t* directions, Keep keep) {
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (!keep(i)) continue;
    xs[kept] = xs[i];
    ys[kept] = ys[i];
    if (directions) directions[kept] = directions[i];
    ++kept;
  }
  count = static_cast<std::int16_t>(kept);
}

inline void CompactMarked(std::int16_t& count, std::uint8_t* xs, std::uint8_t* ys,
                          std::uint8_t* directions) {
  CompactList(count, xs, ys, directions, [&](int i) { return directions[i] != kMarkedForRemoval; });
}

}  // namespace ridgekit
