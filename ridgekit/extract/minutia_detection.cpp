#include "extract/minutia_detection.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ridgekit {

namespace {

constexpr ResultCode kSpursBadCount = -1061;
constexpr ResultCode kSpursBadCoordinates = -1062;

// Classification codes of a ridge ending or a bifurcation.
constexpr std::uint8_t kMinutiaCodes[] = {
    1,   2,   3,   4,   6,   8,   12,  16,  21,  24,  32,  37,  41,  42,  43,
    45,  48,  53,  64,  69,  73,  74,  75,  77,  81,  82,  83,  84,  86,  89,
    90,  96,  101, 105, 106, 128, 138, 146, 148, 149, 150, 154, 156, 162, 164,
    165, 166, 168, 169, 170, 172, 178, 180, 190, 192, 202, 210, 212};

constexpr std::array<std::uint8_t, 256> TableHolding() {
  std::array<std::uint8_t, 256> table{};
  for (std::uint8_t code : kMinutiaCodes) table[code] = 1;
  return table;
}

struct TraceStep {
  std::uint8_t code;
  Neighbour step;
};

// A single neighbour is stepped onto; a four-neighbour flanked by the two
// diagonals on the far side is taken as the ridge going on straight.
constexpr TraceStep kRidgeTraceSteps[] = {
    {1, kN},  {41, kN},  {2, kNE},  {4, kE},  {164, kE}, {8, kSE},
    {16, kS}, {146, kS}, {32, kSW}, {64, kW}, {74, kW},  {128, kNW},
};

constexpr TraceStepTable StepTableOf() {
  TraceStepTable table{};
  table.step.fill(-1);
  for (const TraceStep& s : kRidgeTraceSteps) table.step[s.code] = static_cast<std::int8_t>(s.step);
  return table;
}

bool OutsideList(std::uint8_t x, std::uint8_t y, int width, int height) {
  return x == 0 || y == 0 || x > width - 2 || y > height - 2;
}

}  // namespace

const std::array<std::uint8_t, 256> MinutiaTable = TableHolding();
const TraceStepTable RidgeTraceSteps = StepTableOf();

ResultCode DetectCandidatesReference(std::uint8_t* image, std::int16_t& count, std::uint8_t* xs,
                                     std::uint8_t* ys, int width, int height) {
  count = 0;
  for (int y = 1; y < height - 1; ++y) {
    std::uint8_t* row = image + y * width;
    const std::uint8_t* up = row - width;
    const std::uint8_t* down = row + width;
    for (int x = NextSetPixel(row, 1, width - 1); x < width - 1; x = NextSetPixel(row, x + 1, width - 1)) {
      // Inside the window's outer ring every neighbour lies in the image.
      const int code = (up[x - 1] != 0) << 7 | (up[x] != 0) << 6 | (up[x + 1] != 0) << 5 |
                       (row[x + 1] != 0) << 4 | (down[x + 1] != 0) << 3 | (down[x] != 0) << 2 |
                       (down[x - 1] != 0) << 1 | (row[x - 1] != 0);
      if (MinutiaTable[code] == 0) {
        row[x] = kRidgePixel;
        continue;
      }
      row[x] = kMinutiaPixel;
      xs[count] = static_cast<std::uint8_t>(x);
      ys[count] = static_cast<std::uint8_t>(y);
      if (++count == kMaxMinutiae) return kOk;
    }
  }
  return kOk;
}

#if defined(__SSE2__)
namespace {

// The classification codes of the sixteen pixels at row[x..x+15], whose
// neighbours all lie in the image, and which of them are set: a neighbour
// adds its bit where it is not 0.
inline __m128i CodesOfSixteen(const std::uint8_t* up, const std::uint8_t* row,
                              const std::uint8_t* down, int x, unsigned& set) {
  const __m128i zero = _mm_setzero_si128();
  const auto bit = [&](const std::uint8_t* p, int weight) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_andnot_si128(_mm_cmpeq_epi8(v, zero), _mm_set1_epi8(static_cast<char>(weight)));
  };
  const __m128i code = _mm_or_si128(
      _mm_or_si128(_mm_or_si128(bit(up + x - 1, 128), bit(up + x, 64)),
                   _mm_or_si128(bit(up + x + 1, 32), bit(row + x + 1, 16))),
      _mm_or_si128(_mm_or_si128(bit(down + x + 1, 8), bit(down + x, 4)),
                   _mm_or_si128(bit(down + x - 1, 2), bit(row + x - 1, 1))));
  const __m128i centre = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
  set = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(centre, zero))) & 0xFFFFu;
  return code;
}

}  // namespace
#endif

ResultCode DetectCandidates(std::uint8_t* image, std::int16_t& count, std::uint8_t* xs,
                            std::uint8_t* ys, int width, int height) {
#if defined(__SSE2__)
  constexpr int kSpan = 16;
  // Sixteen pixels of x = 1..width-2 at a time; the last span ends at
  // width - 2 and skips the pixels done already. Marking a pixel 1 or 3 does
  // not change whether it is set, so the codes of a span may be worked out
  // before its pixels are marked.
  if (width - 2 < kSpan) return DetectCandidatesReference(image, count, xs, ys, width, height);
  count = 0;
  for (int y = 1; y < height - 1; ++y) {
    std::uint8_t* row = image + y * width;
    const std::uint8_t* up = row - width;
    const std::uint8_t* down = row + width;
    for (int start = 1; start < width - 1; start += kSpan) {
      const int x = start + kSpan <= width - 1 ? start : width - 1 - kSpan;
      unsigned set;
      alignas(16) std::uint8_t codes[kSpan];
      _mm_store_si128(reinterpret_cast<__m128i*>(codes), CodesOfSixteen(up, row, down, x, set));
      set &= ~0u << (start - x);
      // Without a branch on the table: whether a skeleton pixel is a
      // candidate is hard to foresee; the next free slot is written either
      // way.
      while (set != 0) {
        const int i = __builtin_ctz(set);
        set &= set - 1;
        const int candidate = MinutiaTable[codes[i]];
        row[x + i] = static_cast<std::uint8_t>(kRidgePixel + (kMinutiaPixel - kRidgePixel) * candidate);
        xs[count] = static_cast<std::uint8_t>(x + i);
        ys[count] = static_cast<std::uint8_t>(y);
        count = static_cast<std::int16_t>(count + candidate);
        if (count == kMaxMinutiae) return kOk;
      }
    }
  }
  return kOk;
#else
  return DetectCandidatesReference(image, count, xs, ys, width, height);
#endif
}

ResultCode RemoveSpurs(int maxLength, std::int16_t count, const std::uint8_t* xs,
                       const std::uint8_t* ys, std::uint8_t* image, int width, int height) {
  if (count < 4 || count > kMaxMinutiae) return kSpursBadCount;
  for (int i = 0; i < count; ++i) {
    if (OutsideList(xs[i], ys[i], width, height)) return kSpursBadCoordinates;
  }
  const SkeletonImage skeleton{image, width, height};
  Point path[64];
  const int limit = maxLength < 64 ? maxLength : 64;
  for (int i = 0; i < count; ++i) {
    const Point p{xs[i], ys[i]};
    Point branches[8];
    if (CollectBranches(skeleton, p, branches) != 1) continue;

    Point q = branches[0];
    Point previous = p;
    int length = 0;
    bool genuine = false;
    std::uint8_t traceCode = 0;
    for (;;) {
      if (length == limit) {
        genuine = true;
        break;
      }
      path[length++] = q;
      traceCode = TraceCode(skeleton, q, &previous, 1);
      const int step = RidgeTraceSteps.step[traceCode];
      if (step < 0) break;
      previous = q;
      q = NeighbourOf(q, step);
    }
    if (genuine) continue;

    // The trace stopped at q: on a junction the junction stays, at a free
    // end the whole segment goes.
    const bool atJunction = MinutiaTable[ClassificationCode(skeleton, q)] == 1 && traceCode != 0;
    skeleton.Put(p, 0);
    const int erased = atJunction ? length - 1 : length;
    for (int k = 0; k < erased; ++k) skeleton.Put(path[k], 0);
  }
  return kOk;
}

}  // namespace ridgekit
