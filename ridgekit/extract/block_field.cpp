#include "extract/block_field.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstdlib>
#include <cstring>

#include "extract/pipeline.h"
#include "extract/pixel_spans.h"

namespace ridgekit {

namespace {

// The eight neighbours of a centre pixel P as (row, column) offsets, in the
// bit order of a neighbour pattern: UL, U, UR, L, R, DL, D, DR.
struct Offset {
  int dy;
  int dx;
};
constexpr Offset kNeighbourOffsets[8] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                         {0, 1},   {1, -1}, {1, 0},  {1, 1}};

// The direction tests: a code is detected at P when the weighted sum of its
// set neighbours is 0. Codes 0..3 are the ridge directions 0, 45, 90 and 135
// degrees, codes 4..7 the directions 67.5, 22.5, 157.5 and 112.5 degrees.
//                                             UL  U  UR   L   R  DL   D  DR
constexpr std::int8_t kDirectionTests[kDetectionCodes][8] = {
    /* 0: (UR + 2R + DR) - (UL + 2L + DL) */ {-1, 0, 1, -2, 2, -1, 0, 1},
    /* 1: (D + 2DL + L) - (U + 2UR + R)   */ {0, -1, -2, 1, -1, 2, 1, 0},
    /* 2: (DL + 2D + DR) - (UL + 2U + UR) */ {-1, -2, -1, 0, 0, 1, 2, 1},
    /* 3: (R + 2DR + D) - (U + 2UL + L)   */ {-2, -1, 0, -1, 1, 0, 1, 2},
    /* 4: (D + DL) - (U + UR)             */ {0, -1, -1, 0, 0, 1, 1, 0},
    /* 5: (L + DL) - (R + UR)             */ {0, 0, -1, 1, -1, 1, 0, 0},
    /* 6: (UL + L) - (R + DR)             */ {1, 0, 0, 1, -1, 0, 0, -1},
    /* 7: (UL + U) - (D + DR)             */ {1, 1, 0, 0, 0, 0, -1, -1},
};

// For every neighbour pattern, one byte lane per code holding 1 when that
// code's test is 0. Summing the lanes of a block's pixels counts all eight
// codes at once (a lane reaches at most 64).
constexpr std::array<std::uint64_t, 256> MakeTestLanes() {
  std::array<std::uint64_t, 256> lanes{};
  for (int pattern = 0; pattern < 256; ++pattern) {
    for (int code = 0; code < kDetectionCodes; ++code) {
      int value = 0;
      for (int n = 0; n < 8; ++n) {
        if (pattern & (1 << n)) value += kDirectionTests[code][n];
      }
      if (value == 0) lanes[pattern] |= std::uint64_t{1} << (8 * code);
    }
  }
  return lanes;
}
constexpr std::array<std::uint64_t, 256> kTestLanes = MakeTestLanes();

constexpr std::uint8_t kAngleOfDetection[kDetectionCodes] = {1, 3, 5, 7, 4, 2, 8, 6};

int NeighbourPattern(const std::uint8_t* centre, int width) {
  int pattern = 0;
  for (int n = 0; n < 8; ++n) {
    const Offset& o = kNeighbourOffsets[n];
    pattern |= (centre[o.dy * width + o.dx] != 0) << n;
  }
  return pattern;
}

// Sixteen centres side by side: the neighbour patterns of a row are built a
// neighbour at a time, sixteen pixels at once.
constexpr int kPatternSpan = 16;
typedef std::uint8_t PatternBytes __attribute__((vector_size(kPatternSpan)));

PatternBytes NeighbourPatterns(const std::uint8_t* centres, int width) {
  PatternBytes patterns = {};
#pragma GCC unroll 8
  for (int n = 0; n < 8; ++n) {
    const Offset& o = kNeighbourOffsets[n];
    PatternBytes neighbours;
    std::memcpy(&neighbours, centres + o.dy * width + o.dx, kPatternSpan);
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << n);
    patterns |= (PatternBytes)(neighbours != 0) & bit;
  }
  return patterns;
}

// The neighbour patterns of row y over columns first..last.
void RowPatterns(const std::uint8_t* image, int width, int y, int first, int last,
                 std::uint8_t* patterns) {
  const std::uint8_t* row = image + y * width;
  int x = first;
  for (; x + kPatternSpan <= last + 1; x += kPatternSpan) {
    const PatternBytes span = NeighbourPatterns(row + x, width);
    std::memcpy(patterns + x, &span, kPatternSpan);
  }
  for (; x <= last; ++x) patterns[x] = static_cast<std::uint8_t>(NeighbourPattern(row + x, width));
}

// The code of every interior block: the code detected at most of the block's
// pixels from inset to b - 1 - inset in both directions, the lowest code
// winning ties.
void DetectBlockCodes(const std::uint8_t* image, int width, int height, int b, std::uint8_t* field,
                      int inset, int codes) {
  constexpr int kMaxWidth = 512;
  const int columns = width / b;
  const int rows = height / b;
  if (width > kMaxWidth) return;
  std::uint8_t patterns[kMaxWidth];
  std::uint64_t lanes[kMaxWidth / 8];
  const int first = b;
  const int last = (columns - 1) * b - 1;
  for (int br = 1; br < rows - 1; ++br) {
    std::memset(lanes, 0, sizeof lanes);
    for (int y = br * b + inset; y < (br + 1) * b - inset; ++y) {
      RowPatterns(image, width, y, first, last, patterns);
      for (int bc = 1; bc < columns - 1; ++bc) {
        std::uint64_t sum = 0;
        for (int x = bc * b + inset; x < (bc + 1) * b - inset; ++x) sum += kTestLanes[patterns[x]];
        lanes[bc] += sum;
      }
    }
    for (int bc = 1; bc < columns - 1; ++bc) {
      int best = 0;
      int bestCount = static_cast<int>(lanes[bc] & 0xFF);
      for (int code = 1; code < codes; ++code) {
        const int count = static_cast<int>((lanes[bc] >> (8 * code)) & 0xFF);
        if (count > bestCount) {
          best = code;
          bestCount = count;
        }
      }
      field[br * columns + bc] = static_cast<std::uint8_t>(best);
    }
  }
  MarkFieldBorder(field, columns, rows);
}

// The counts of a 3x3 window, one byte lane per bin (at most eight bins).
constexpr int kWindowCells = 9;
std::uint64_t BinLane(int bin) { return std::uint64_t{1} << (8 * bin); }
int LaneCount(std::uint64_t counts, int bin) { return static_cast<int>(counts >> (8 * bin) & 0xFF); }

// Jacobi passes of the 3x3 mode filter; every value counts towards the bin
// value % bins (bins a power of two, so the remainder is a mask).
void ModeFilter(std::uint8_t* fieldIn, std::uint8_t* fieldOut, int columns, int rows, int bins) {
  constexpr int kMinPasses = 4;
  constexpr int kMaxPasses = 7;
  constexpr int kSettledChanges = 8;
  const int binMask = bins - 1;
  const std::size_t cells = static_cast<std::size_t>(columns) * rows;
  std::memcpy(fieldOut, fieldIn, cells);
  for (int pass = 1; pass <= kMaxPasses; ++pass) {
    int changes = 0;
    for (int r = 2; r <= rows - 3; ++r) {
      const std::uint8_t* above = fieldIn + (r - 1) * columns;
      const std::uint8_t* at = fieldIn + r * columns;
      const std::uint8_t* below = fieldIn + (r + 1) * columns;
      // The window slides along the row a column at a time.
      auto column = [&](int c) {
        return BinLane(above[c] & binMask) + BinLane(at[c] & binMask) + BinLane(below[c] & binMask);
      };
      std::uint64_t left = column(1);
      std::uint64_t middle = column(2);
      for (int c = 2; c <= columns - 3; ++c) {
        const std::uint64_t right = column(c + 1);
        const std::uint64_t counts = left + middle + right;
        left = middle;
        middle = right;
        const std::uint8_t own = at[c];
        const int ownCount = LaneCount(counts, own & binMask);
        std::uint8_t value = own;
        // A bin that holds most of the nine cells cannot be outnumbered.
        if (2 * ownCount <= kWindowCells) {
          int best = 0;
          for (int code = 1; code < bins; ++code) {
            if (LaneCount(counts, code) > LaneCount(counts, best)) best = code;
          }
          if (LaneCount(counts, best) > ownCount) value = static_cast<std::uint8_t>(best);
        }
        if (value != own) ++changes;
        fieldOut[r * columns + c] = value;
      }
    }
    std::memcpy(fieldIn, fieldOut, cells);
    if (pass >= kMinPasses && changes < kSettledChanges) break;
  }
  MarkFieldBorder(fieldOut, columns, rows);
}

bool IsBackground(std::uint8_t cell) { return cell == kNoDirection; }

// Closes the background gaps of one line of the mask between its first
// foreground cell and its last one at index 1 or beyond.
void FillBetweenOutermost(std::uint8_t* line, int length, int stride) {
  int first = 0;
  while (first < length && IsBackground(line[first * stride])) ++first;
  int last = length - 1;
  while (last >= 1 && IsBackground(line[last * stride])) --last;
  for (int i = first; i < last; ++i) {
    if (IsBackground(line[i * stride])) line[i * stride] = kForeground;
  }
}

// The same for the usual 8x8 block, a pixel row at a time: the sum of the
// deviations (at most 16,320) fits the lanes. With SSE2, two pixel rows a
// register and sums of absolute differences: against zero for the sum,
// against the mean in every byte for the deviation.
int SpanBlockDeviation(const std::uint8_t* image, int width, int br, int bc) {
#if defined(__SSE2__)
  const std::uint8_t* p = image + (br * width + bc) * kSpan;
  const auto rows = [&](int r) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + r * width)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (r + 1) * width)));
  };
  const __m128i pairs[4] = {rows(0), rows(2), rows(4), rows(6)};
  const auto total = [&](__m128i against) {
    __m128i sum = _mm_setzero_si128();
    for (const __m128i& pair : pairs) sum = _mm_add_epi64(sum, _mm_sad_epu8(pair, against));
    return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8));
  };
  const int mean = total(_mm_setzero_si128()) / (kSpan * kSpan);
  return total(_mm_set1_epi8(static_cast<char>(mean))) / (kSpan * kSpan);
#else
  const SpanBlock block = LoadSpanBlock(image + (br * width + bc) * kSpan, width);
  SignedLanes deviation = {};
  for (const Lanes& row : block.rows) {
    const SignedLanes d = (SignedLanes)row - block.mean;
    deviation += d < 0 ? -d : d;
  }
  return LaneSum((Lanes)deviation) / (kSpan * kSpan);
#endif
}

}  // namespace

int BlockDeviationReference(const std::uint8_t* image, int width, int b, int br, int bc) {
  const std::uint8_t* block = image + br * b * width + bc * b;
  int sum = 0;
  for (int y = 0; y < b; ++y) {
    for (int x = 0; x < b; ++x) sum += block[y * width + x];
  }
  const int mean = sum / (b * b);
  int deviation = 0;
  for (int y = 0; y < b; ++y) {
    for (int x = 0; x < b; ++x) deviation += std::abs(block[y * width + x] - mean);
  }
  return deviation / (b * b);
}

int BlockDeviation(const std::uint8_t* image, int width, int b, int br, int bc) {
  return b == kSpan ? SpanBlockDeviation(image, width, br, bc)
                    : BlockDeviationReference(image, width, b, br, bc);
}

void SetFieldBorder(std::uint8_t* field, int columns, int rows, std::uint8_t rowValue,
                    std::uint8_t columnValue) {
  std::memset(field, rowValue, static_cast<std::size_t>(columns));
  std::memset(field + (rows - 1) * columns, rowValue, static_cast<std::size_t>(columns));
  for (int r = 0; r < rows; ++r) {
    field[r * columns] = columnValue;
    field[r * columns + columns - 1] = columnValue;
  }
}

void MarkFieldBorder(std::uint8_t* field, int columns, int rows) {
  SetFieldBorder(field, columns, rows, 0, 2);
}

ResultCode BlockDirections(const std::uint8_t* image, int width, int height, int b,
                           std::uint8_t* field) {
  DetectBlockCodes(image, width, height, b, field, 0, kDetectionCodes);
  return kOk;
}

ResultCode FourDirections(const std::uint8_t* image, int width, int height, int b,
                          std::uint8_t* field) {
  std::memset(field, 0, static_cast<std::size_t>(width / b) * (height / b));
  DetectBlockCodes(image, width, height, b, field, 1, kFourDirectionCodes);
  return kOk;
}

ResultCode DirectionModeFilter(std::uint8_t* fieldIn, std::uint8_t* fieldOut, int width, int height,
                               int b) {
  ModeFilter(fieldIn, fieldOut, width / b, height / b, kDetectionCodes);
  return kOk;
}

ResultCode FourCodeModeFilter(std::uint8_t* fieldIn, std::uint8_t* fieldOut, int columns,
                              int rows) {
  ModeFilter(fieldIn, fieldOut, columns, rows, kFourDirectionCodes);
  return kOk;
}

void ForegroundMask(const std::uint8_t* image, int width, int height, int b, std::uint8_t* mask,
                    int threshold) {
  const int columns = width / b;
  const int rows = height / b;
  for (int br = 0; br < rows; ++br) {
    for (int bc = 0; bc < columns; ++bc) {
      std::uint8_t& cell = mask[br * columns + bc];
      if (IsBackground(cell)) continue;
      const int deviation = BlockDeviation(image, width, b, br, bc);
      cell = deviation < threshold ? kNoDirection : kForeground;
    }
  }

  std::uint8_t* bottom = mask + (rows - 1) * columns;
  for (int c = 0; c < columns; ++c) {
    if (!IsBackground(bottom[c]) && IsBackground(bottom[c - columns])) bottom[c] = kNoDirection;
  }

  // In place: a cell already sees the changes made to the cells before it.
  for (int r = 1; r < rows - 1; ++r) {
    for (int c = 1; c < columns - 1; ++c) {
      std::uint8_t* cell = mask + r * columns + c;
      const bool background = IsBackground(*cell);
      // A pair of opposite neighbours both of the other kind flips the cell.
      auto opposite = [&](int offset) {
        return IsBackground(cell[-offset]) != background &&
               IsBackground(cell[offset]) != background;
      };
      if (opposite(columns) || opposite(columns - 1) || opposite(columns + 1)) {
        *cell = background ? kForeground : kNoDirection;
      }
    }
  }

  for (int r = 0; r < rows; ++r) FillBetweenOutermost(mask + r * columns, columns, 1);
  for (int c = 0; c < columns; ++c) FillBetweenOutermost(mask + c, rows, columns);
}

void RenumberDirections(std::uint8_t* field, int cellCount) {
  for (int i = 0; i < cellCount; ++i) {
    if (field[i] < kDetectionCodes) field[i] = kAngleOfDetection[field[i]];
  }
}

void ClearBackground(std::uint8_t* field, const std::uint8_t* mask, int cellCount) {
  for (int i = 0; i < cellCount; ++i) {
    if (mask[i] == kNoDirection) field[i] = kNoDirection;
  }
}

FieldBox FieldBoundingBox(const std::uint8_t* field, int columns, int rows) {
  FieldBox box{columns - 1, rows - 1, 0, 0};
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (field[r * columns + c] == kNoDirection) continue;
      if (c < box.left) box.left = c;
      if (c > box.right) box.right = c;
      if (r < box.top) box.top = r;
      if (r > box.bottom) box.bottom = r;
    }
  }
  return box;
}

}  // namespace ridgekit
