#include "match/segment_table.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "match/align_minutiae.h"

namespace ridgekit {

std::int16_t SegmentLengthFormula(int dx, int dy) {
  const double squared = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
  return static_cast<std::int16_t>(std::sqrt(squared));
}

std::int16_t SegmentBearingFormula(int dx, int dy) {
  if (dx == 0) return dy < 0 ? -90 : 90;
  return static_cast<std::int16_t>(std::atan2(static_cast<double>(dy), static_cast<double>(dx)) *
                                   180.0 / kAlignPi);
}

namespace {

// Bearings of offsets with dy >= 0; those below the x axis are their mirror
// images, negated (atan2 is odd in y, and so is the rule for dx = 0). Half the
// table keeps it small enough to stay in cache between calls.
constexpr int kSide = 2 * kSegmentTableReach + 1;
struct BearingTable {
  std::int16_t bearing[kSegmentTableReach + 1][kSide];  // [dy][dx + reach]
};

// Static storage, filled at the first use: nothing to free when the library
// is unloaded.
BearingTable BearingStorage;

const BearingTable& Bearings() {
  static const bool built = [] {
    for (int dy = 0; dy <= kSegmentTableReach; ++dy)
      for (int dx = -kSegmentTableReach; dx <= kSegmentTableReach; ++dx)
        BearingStorage.bearing[dy][dx + kSegmentTableReach] = SegmentBearingFormula(dx, dy);
    return true;
  }();
  (void)built;
  return BearingStorage;
}

bool WithinReach(int dx, int dy) {
  return dx >= -kSegmentTableReach && dx <= kSegmentTableReach && dy >= -kSegmentTableReach &&
         dy <= kSegmentTableReach;
}

// Without a branch on the side of the x axis, which is a coin toss.
inline std::int16_t TableBearing(const BearingTable& bearings, int dx, int dy) {
  const int mirrored = bearings.bearing[dy < 0 ? -dy : dy][dx + kSegmentTableReach];
  return static_cast<std::int16_t>(dy < 0 ? -mirrored : mirrored);
}

// Largest difference between two of the values.
int Extent(int count, const std::int16_t* values) {
  int low = values[0], high = values[0];
  for (int i = 1; i < count; ++i) {
    low = values[i] < low ? values[i] : low;
    high = values[i] > high ? values[i] : high;
  }
  return high - low;
}

// WrapAngle of every difference of two angles, -359..359.
struct WrapTable {
  std::int16_t wrapped[719];
};
constexpr WrapTable MakeWrapTable() {
  WrapTable table{};
  for (int v = -359; v <= 359; ++v) table.wrapped[v + 359] = WrapAngle(v);
  return table;
}
constexpr WrapTable kWrap = MakeWrapTable();
inline std::int16_t Wrap(int v) { return kWrap.wrapped[v + 359]; }

}  // namespace

SegmentGeometry MeasureSegment(int dx, int dy) {
  const std::int16_t length = SegmentLengthFormula(dx, dy);
  if (!WithinReach(dx, dy)) return {length, SegmentBearingFormula(dx, dy)};
  return {length, TableBearing(Bearings(), dx, dy)};
}

void BuildSegmentTable(int count, const std::int16_t* x, const std::int16_t* y,
                       const std::int16_t* degrees, SegmentTable* table) {
  BuildSegmentRows(count, x, y, degrees, &table->entry[0][0], kAlignCapacity);
}

void BuildSegmentRows(int count, const std::int16_t* x, const std::int16_t* y,
                      const std::int16_t* degrees, SegmentEntry* entries, int stride) {
  const std::uint64_t everyone = count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  BuildSegmentRowsAmong(count, x, y, degrees, everyone, entries, stride);
}

namespace {

// The segment a-b and its reverse b-a, the bearing given.
inline void WriteSegmentPair(SegmentEntry* entries, int stride, int a, int b, int da, int db,
                             std::int16_t length, std::int16_t bearing) {
  const std::int16_t reverse =
      static_cast<std::int16_t>(bearing > 0 ? bearing - 180 : bearing + 180);
  entries[a * stride + b] = {length, bearing, Wrap(da - bearing), Wrap(db - bearing)};
  entries[b * stride + a] = {length, reverse, Wrap(db - reverse), Wrap(da - reverse)};
}

// Offsets of one minutia to the later ones: dx and dy side by side, room for
// a whole set and a last step of eight.
struct Offsets {
  std::int16_t to[kAlignCapacity + 7];
  std::int16_t dxdy[2 * (kAlignCapacity + 7)];
  std::int32_t length[kAlignCapacity + 7];
  std::int16_t bearing[kAlignCapacity + 7];
  std::int16_t degreesTo[kAlignCapacity + 7];
};

#if defined(__SSE2__)
// WrapAngle in eight 16-bit lanes of values -359..359.
inline __m128i WrapLanes(__m128i v) {
  const __m128i turn = _mm_set1_epi16(360);
  v = _mm_sub_epi16(v, _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(180)), turn));
  return _mm_add_epi16(v, _mm_and_si128(_mm_cmplt_epi16(v, _mm_set1_epi16(-179)), turn));
}

// The segments from a to the later minutiae of offsets (count of them, their
// lengths, bearings and directions filled in) and their reverses, eight at a
// time: WriteSegmentPair's values, in lanes.
void WriteSegmentPairs(SegmentEntry* entries, int stride, int a, int da, int count,
                       const Offsets& offsets) {
  const __m128i from = _mm_set1_epi16(static_cast<std::int16_t>(da));
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(180);
  for (int t = 0; t < count; t += 8) {
    const __m128i bearing = _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets.bearing + t));
    const __m128i to = _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets.degreesTo + t));
    const __m128i length = _mm_packs_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets.length + t)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets.length + t + 4)));
    // bearing > 0 ? bearing - 180 : bearing + 180
    const __m128i positive = _mm_cmpgt_epi16(bearing, zero);
    const __m128i reverse = _mm_add_epi16(
        _mm_sub_epi16(bearing, _mm_and_si128(positive, _mm_set1_epi16(360))), half);
    const __m128i forwardFrom = WrapLanes(_mm_sub_epi16(from, bearing));
    const __m128i forwardTo = WrapLanes(_mm_sub_epi16(to, bearing));
    const __m128i reverseFrom = WrapLanes(_mm_sub_epi16(to, reverse));
    const __m128i reverseTo = WrapLanes(_mm_sub_epi16(from, reverse));
    // Four 16-bit values an entry, as SegmentEntry lays them out.
    alignas(16) SegmentEntry forward[8], backward[8];
    const __m128i f0 = _mm_unpacklo_epi16(length, bearing);
    const __m128i f1 = _mm_unpackhi_epi16(length, bearing);
    const __m128i f2 = _mm_unpacklo_epi16(forwardFrom, forwardTo);
    const __m128i f3 = _mm_unpackhi_epi16(forwardFrom, forwardTo);
    _mm_store_si128(reinterpret_cast<__m128i*>(forward), _mm_unpacklo_epi32(f0, f2));
    _mm_store_si128(reinterpret_cast<__m128i*>(forward + 2), _mm_unpackhi_epi32(f0, f2));
    _mm_store_si128(reinterpret_cast<__m128i*>(forward + 4), _mm_unpacklo_epi32(f1, f3));
    _mm_store_si128(reinterpret_cast<__m128i*>(forward + 6), _mm_unpackhi_epi32(f1, f3));
    const __m128i r0 = _mm_unpacklo_epi16(length, reverse);
    const __m128i r1 = _mm_unpackhi_epi16(length, reverse);
    const __m128i r2 = _mm_unpacklo_epi16(reverseFrom, reverseTo);
    const __m128i r3 = _mm_unpackhi_epi16(reverseFrom, reverseTo);
    _mm_store_si128(reinterpret_cast<__m128i*>(backward), _mm_unpacklo_epi32(r0, r2));
    _mm_store_si128(reinterpret_cast<__m128i*>(backward + 2), _mm_unpackhi_epi32(r0, r2));
    _mm_store_si128(reinterpret_cast<__m128i*>(backward + 4), _mm_unpacklo_epi32(r1, r3));
    _mm_store_si128(reinterpret_cast<__m128i*>(backward + 6), _mm_unpackhi_epi32(r1, r3));
    const int end = count - t < 8 ? count - t : 8;
    for (int l = 0; l < end; ++l) {
      const int b = offsets.to[t + l];
      entries[a * stride + b] = forward[l];
      entries[b * stride + a] = backward[l];
    }
  }
}
#endif

// The lengths of count offsets within the table's reach, four at a time:
// dx * dx + dy * dy summed exactly in 32-bit lanes, the square root taken in
// single precision and truncated, which is SegmentLengthFormula's value: a
// sum below 2^24 converts exactly, a correctly rounded root of a square is
// exact, and the root of k * k - 1 lies 1 / (2k) below k, far more than the
// rounding error of a float near k (k at most 313 here).
void MeasureLengths(int count, Offsets* offsets) {
#if defined(__SSE2__)
  for (int t = 0; t < count; t += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets->dxdy + 2 * t));
    const __m128i squared = _mm_madd_epi16(d, d);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(offsets->length + t),
                     _mm_cvttps_epi32(_mm_sqrt_ps(_mm_cvtepi32_ps(squared))));
  }
#else
  for (int t = 0; t < count; ++t)
    offsets->length[t] = SegmentLengthFormula(offsets->dxdy[2 * t], offsets->dxdy[2 * t + 1]);
#endif
}

}  // namespace

void BuildSegmentRowsAmong(int count, const std::int16_t* x, const std::int16_t* y,
                           const std::int16_t* degrees, std::uint64_t members,
                           SegmentEntry* entries, int stride) {
  if (count <= 0) return;
  if (count < 64) members &= (std::uint64_t{1} << count) - 1;
  const BearingTable& bearings = Bearings();
  // Over the whole set: a bearing from the table is the formula's bearing,
  // and every offset fits the 16-bit lanes of the length step.
  const bool inTable = Extent(count, x) <= kSegmentTableReach && Extent(count, y) <= kSegmentTableReach;
  Offsets offsets;
  for (std::uint64_t from = members; from != 0; from &= from - 1) {
    const int a = __builtin_ctzll(from);
    // The diagonal stands for no segment; it is written so that it can be read.
    entries[a * stride + a] = {0, 0, 0, 0};
    // Held in locals: the table's 16-bit stores could otherwise alias them.
    const int xa = x[a], ya = y[a], da = degrees[a];
    if (!inTable) {
      for (std::uint64_t to = from & (from - 1); to != 0; to &= to - 1) {
        const int b = __builtin_ctzll(to);
        const int dx = x[b] - xa, dy = y[b] - ya;
        WriteSegmentPair(entries, stride, a, b, da, degrees[b], SegmentLengthFormula(dx, dy),
                         SegmentBearingFormula(dx, dy));
      }
      continue;
    }
    int later = 0;
    for (std::uint64_t to = from & (from - 1); to != 0; to &= to - 1, ++later) {
      const int b = __builtin_ctzll(to);
      offsets.to[later] = static_cast<std::int16_t>(b);
      offsets.dxdy[2 * later] = static_cast<std::int16_t>(x[b] - xa);
      offsets.dxdy[2 * later + 1] = static_cast<std::int16_t>(y[b] - ya);
    }
    for (int t = later; t < later + 7; ++t) offsets.dxdy[2 * t] = offsets.dxdy[2 * t + 1] = 0;
    MeasureLengths(later, &offsets);
#if defined(__SSE2__)
    for (int t = 0; t < later; ++t) {
      offsets.bearing[t] = TableBearing(bearings, offsets.dxdy[2 * t], offsets.dxdy[2 * t + 1]);
      offsets.degreesTo[t] = degrees[offsets.to[t]];
    }
    for (int t = later; t < later + 7; ++t) {
      offsets.bearing[t] = offsets.degreesTo[t] = 0;
      offsets.length[t] = 0;
    }
    WriteSegmentPairs(entries, stride, a, da, later, offsets);
    continue;
#endif
    for (int t = 0; t < later; ++t) {
      const int b = offsets.to[t];
      WriteSegmentPair(entries, stride, a, b, da, degrees[b],
                       static_cast<std::int16_t>(offsets.length[t]),
                       TableBearing(bearings, offsets.dxdy[2 * t], offsets.dxdy[2 * t + 1]));
    }
  }
}

}  // namespace ridgekit
