#include "extract/directional_filter.h"

#include <algorithm>
#include <cstring>

#include "extract/block_field.h"
#include "extract/pixel_spans.h"

namespace ridgekit {

// t(d) = d x tan 22.5 degrees, rounded: 0 0 1 1 2 2 2 3 3.
const std::int16_t kDirectionLines[9][2 * kLineDistances] = {
    /* k = 0 */ {0, 0, 0, 0, 0, 0, 0, 0, 0, /**/ 0, 1, 2, 3, 4, 5, 6, 7, 8},
    /* k = 1 */ {0, 0, 0, 0, 0, 0, 0, 0, 0, /**/ 0, 1, 2, 3, 4, 5, 6, 7, 8},
    /* k = 2 */ {0, 0, -1, -1, -2, -2, -2, -3, -3, /**/ 0, 1, 2, 3, 4, 5, 6, 7, 8},
    /* k = 3 */ {0, -1, -2, -3, -4, -5, -6, -7, -8, /**/ 0, 1, 2, 3, 4, 5, 6, 7, 8},
    /* k = 4 */ {0, -1, -2, -3, -4, -5, -6, -7, -8, /**/ 0, 0, 1, 1, 2, 2, 2, 3, 3},
    /* k = 5 */ {0, -1, -2, -3, -4, -5, -6, -7, -8, /**/ 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* k = 6 */ {0, -1, -2, -3, -4, -5, -6, -7, -8, /**/ 0, 0, -1, -1, -2, -2, -2, -3, -3},
    /* k = 7 */ {0, -1, -2, -3, -4, -5, -6, -7, -8, /**/ 0, -1, -2, -3, -4, -5, -6, -7, -8},
    /* k = 8 */ {0, 0, -1, -1, -2, -2, -2, -3, -3, /**/ 0, -1, -2, -3, -4, -5, -6, -7, -8},
};

namespace {

// Smoothing line of every detection code: (row, column) offsets from the
// pixel, rows growing downwards, and the divisor of their sum.
struct SmoothingLine {
  int length;
  int divisor;
  std::int8_t offsets[7][2];
};
constexpr SmoothingLine kSmoothingLines[kDetectionCodes] = {
    /* 0,   0.0 */ {5, 5, {{0, -2}, {0, -1}, {0, 0}, {0, 1}, {0, 2}}},
    /* 1,  45.0 */ {5, 5, {{2, -2}, {1, -1}, {0, 0}, {-1, 1}, {-2, 2}}},
    /* 2,  90.0 */ {5, 5, {{-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {2, 0}}},
    /* 3, 135.0 */ {5, 5, {{-2, -2}, {-1, -1}, {0, 0}, {1, 1}, {2, 2}}},
    /* 4,  67.5 */ {7, 7, {{2, -1}, {1, -1}, {1, 0}, {0, 0}, {-1, 0}, {-1, 1}, {-2, 1}}},
    /* 5,  22.5 */ {7, 7, {{1, -2}, {1, -1}, {0, -1}, {0, 0}, {0, 1}, {-1, 1}, {-1, 2}}},
    /* 6, 157.5 */ {7, 7, {{-1, -2}, {-1, -1}, {0, -1}, {0, 0}, {0, 1}, {1, 1}, {1, 2}}},
    /* 7, 112.5 */ {7, 7, {{-2, -1}, {-1, -1}, {-1, 0}, {0, 0}, {1, 0}, {1, 1}, {2, 1}}},
};

constexpr int kMaxAngleCode = 8;
constexpr int kAlongReach = 2;   // pixels each way along the ridge
constexpr int kAcrossReach = 5;  // pixels each way across it

// Memory offset of the point at distance d along angle code k.
int LineOffset(int k, int d, int width) {
  return kDirectionLines[k][d] * width + kDirectionLines[k][kLineDistances + d];
}

void ClearEdgeBand(std::uint8_t* image, int width, int height, int b) {
  std::memset(image, 0, static_cast<std::size_t>(b) * width);
  std::memset(image + (height - b) * width, 0, static_cast<std::size_t>(b) * width);
  for (int y = b; y < height - b; ++y) {
    std::memset(image + y * width, 0, static_cast<std::size_t>(b));
    std::memset(image + y * width + width - b, 0, static_cast<std::size_t>(b));
  }
}

// Every line's divisor is its length, so the division is by a constant.
constexpr bool DivisorsAreLengths() {
  for (const SmoothingLine& line : kSmoothingLines) {
    if (line.divisor != line.length || (line.length != 5 && line.length != 7)) return false;
  }
  return true;
}
static_assert(DivisorsAreLengths());

// The lines are summed tap by tap a span at a time; a sum of at most ten
// pixels (2,550) fits the 16-bit lanes.
template <int kLength>
void SmoothSegment(const std::uint8_t* source, std::uint8_t* destination, int x0, int x1,
                   const int* offsets) {
  if (x1 - x0 == kSpan) {
    Lanes sum = {};
#pragma GCC unroll 8
    for (int i = 0; i < kLength; ++i) sum += LoadSpan(source + x0 + offsets[i]);
    StoreSpan(destination + x0, sum / static_cast<std::uint16_t>(kLength));
    return;
  }
  for (int x = x0; x < x1; ++x) {
    int sum = 0;
    for (int i = 0; i < kLength; ++i) sum += source[x + offsets[i]];
    destination[x] = static_cast<std::uint8_t>(sum / kLength);
  }
}

template <int kLength>
void SmoothBlock(const std::uint8_t* source, std::uint8_t* destination, int width, int x0, int x1,
                 int y0, int y1, const int* offsets) {
  for (int y = y0; y < y1; ++y) {
    SmoothSegment<kLength>(source + y * width, destination + y * width, x0, x1, offsets);
  }
}

// One block's worth of a pixel row: 1 where the line along the direction is at
// least as bright as the line across it.
void BinariseSegment(const std::uint8_t* source, std::uint8_t* destination, int x0, int length,
                     const int* alongOffsets, const int* acrossOffsets) {
  for (int start = x0; start < x0 + length; start += kSpan) {
    const std::uint8_t* p = source + start;
    Lanes along = LoadSpan(p);
#pragma GCC unroll 8
    for (int d = 0; d < kAlongReach; ++d) {
      along += LoadSpan(p - alongOffsets[d]) + LoadSpan(p + alongOffsets[d]);
    }
    Lanes across = {};
#pragma GCC unroll 8
    for (int d = 0; d < kAcrossReach; ++d) {
      across += LoadSpan(p - acrossOffsets[d]) + LoadSpan(p + acrossOffsets[d]);
    }
    // The mean along, truncated, against the mean across: 10 x (along / 5)
    // against the ten pixels across.
    constexpr std::uint16_t kAlongPixels = 2 * kAlongReach + 1;
    constexpr std::uint16_t kAcrossPixels = 2 * kAcrossReach;
    constexpr std::uint16_t kSet = 1;
    const SignedLanes score =
        (SignedLanes)(along / kAlongPixels * kAcrossPixels) - (SignedLanes)across;
    StoreSpan(destination + start, (Lanes)(score >= 0) & kSet);
  }
}

}  // namespace

ResultCode DirectionalSmooth(const std::uint8_t* source, std::uint8_t* destination,
                             const std::uint8_t* field, int width, int height, int b) {
  const int columns = width / b;
  // Pixels within b of an edge are cleared below, so only the others are worked.
  const int firstRow = std::max(b, 2);
  const int endRow = std::min(height - b, height - 2);
  const int firstColumn = std::max(b, 2);
  const int endColumn = std::min(width - b, width - 2);
  int offsets[kDetectionCodes][7];
  for (int code = 0; code < kDetectionCodes; ++code) {
    const SmoothingLine& line = kSmoothingLines[code];
    for (int i = 0; i < line.length; ++i) {
      offsets[code][i] = line.offsets[i][0] * width + line.offsets[i][1];
    }
  }
  // Block by block, so that the block's line is chosen once for all its rows.
  for (int br = firstRow / b; br * b < endRow; ++br) {
    const int y0 = std::max(br * b, firstRow);
    const int y1 = std::min((br + 1) * b, endRow);
    for (int bc = firstColumn / b; bc * b < endColumn; ++bc) {
      const int x0 = std::max(bc * b, firstColumn);
      const int x1 = std::min((bc + 1) * b, endColumn);
      const int code = field[br * columns + bc];
      if (code >= kDetectionCodes) {
        for (int y = y0; y < y1; ++y) {
          std::memcpy(destination + y * width + x0, source + y * width + x0,
                      static_cast<std::size_t>(x1 - x0));
        }
      } else if (kSmoothingLines[code].length == 5) {
        SmoothBlock<5>(source, destination, width, x0, x1, y0, y1, offsets[code]);
      } else {
        SmoothBlock<7>(source, destination, width, x0, x1, y0, y1, offsets[code]);
      }
    }
  }
  ClearEdgeBand(destination, width, height, b);
  return kOk;
}

ResultCode DirectionalBinarise(const std::uint8_t* source, std::uint8_t* destination,
                               std::uint8_t* field, int width, int height, int b) {
  const int columns = width / b;
  const int rows = height / b;
  std::memset(destination, 0, static_cast<std::size_t>(width) * height);
  for (int br = 1; br < rows - 1; ++br) {
    for (int bc = 1; bc < columns - 1; ++bc) {
      const int k = field[br * columns + bc];
      // 255 has no direction; nothing else beyond the table has one either.
      if (k > kMaxAngleCode) continue;
      const int across = k <= 4 ? k + 4 : k - 4;
      int alongOffsets[kAlongReach];
      int acrossOffsets[kAcrossReach];
      for (int d = 1; d <= kAlongReach; ++d) alongOffsets[d - 1] = LineOffset(k, d, width);
      for (int d = 1; d <= kAcrossReach; ++d) acrossOffsets[d - 1] = LineOffset(across, d, width);
      for (int y = br * b; y < (br + 1) * b; ++y) {
        BinariseSegment(source, destination, y * width + bc * b, b, alongOffsets, acrossOffsets);
      }
    }
  }
  SetFieldBorder(field, columns, rows, kNoDirection, kNoDirection);
  return kOk;
}

namespace {

// Sixteen pixel pairs at once: whether any of them meets the pair to its left
// only at a corner (one pixel set in each, on opposite rows).
constexpr int kCornerSpan = 16;
typedef std::uint8_t CornerBytes __attribute__((vector_size(kCornerSpan)));

CornerBytes SetPixels(const std::uint8_t* p) {
  CornerBytes pixels;
  std::memcpy(&pixels, p, kCornerSpan);
  return (CornerBytes)(pixels != 0);
}

bool AnyCornerContact(const std::uint8_t* upper, const std::uint8_t* lower) {
  const CornerBytes up = SetPixels(upper);
  const CornerBytes down = SetPixels(lower);
  const CornerBytes upLeft = SetPixels(upper - 1);
  const CornerBytes downLeft = SetPixels(lower - 1);
  const CornerBytes contact = (up ^ down) & (upLeft ^ downLeft) & (up ^ upLeft);
  std::uint64_t halves[2];
  std::memcpy(halves, &contact, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace

void BreakDiagonals(std::uint8_t* image, int width, int height) {
  // The scan starts at row 1, column 1; every later row starts at column 0
  // with no pair to its left.
  for (int y = 1; y < height; ++y) {
    int previous = 0;
    const int start = y == 1 ? 1 : 0;
    int nextLook = start + 1;
    for (int x = start; x < width; ++x) {
      std::uint8_t* lower = image + y * width + x;
      std::uint8_t* upper = lower - width;
      // Clearing a contact leaves its pairs empty, so the pair left of x is
      // always as the image now holds it, and clearing never makes a new
      // contact: sixteen pairs without one, on the image as the scan leaves
      // it, change nothing.
      if (x == nextLook) {
        nextLook = x + kCornerSpan;
        if (x + kCornerSpan <= width && !AnyCornerContact(upper, lower)) {
          previous = (upper[kCornerSpan - 1] != 0) + 2 * (lower[kCornerSpan - 1] != 0);
          x += kCornerSpan - 1;
          continue;
        }
      }
      int pair = (*upper != 0) + 2 * (*lower != 0);
      if (pair == 1 && previous == 2) {
        *upper = 0;
        lower[-1] = 0;
        pair = 0;
      } else if (pair == 2 && previous == 1) {
        *lower = 0;
        upper[-1] = 0;
        pair = 0;
      }
      previous = pair;
    }
  }
}

}  // namespace ridgekit
