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

#if defined(__SSE2__)
// WrapAngle in eight 16-bit lanes of values -359..359.
inline __m128i WrapLanes(__m128i v) {
  const __m128i turn = _mm_set1_epi16(360);
  v = _mm_sub_epi16(v, _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(180)), turn));
  return _mm_add_epi16(v, _mm_and_si128(_mm_cmplt_epi16(v, _mm_set1_epi16(-179)), turn));
}

// A set's positions and directions with room for a last step of eight.
struct PaddedSet {
  alignas(16) std::int16_t x[kAlignCapacity + 8];
  alignas(16) std::int16_t y[kAlignCapacity + 8];
  alignas(16) std::int16_t degrees[kAlignCapacity + 8];
};

// The bearings of eight offsets from the table (within its reach), in lanes:
// the places in the table computed in lanes, the look-ups one by one into
// the register (no narrow stores read back wide), the sign of dy applied in
// lanes, as TableBearing does.
inline __m128i TableBearings(const BearingTable& bearings, __m128i dx, __m128i dy) {
  static_assert(kSide < 32768, "the row length fits a 16-bit lane");
  const __m128i sign = _mm_srai_epi16(dy, 15);
  const __m128i rows = _mm_sub_epi16(_mm_xor_si128(dy, sign), sign);  // |dy|
  const __m128i columns = _mm_add_epi16(dx, _mm_set1_epi16(kSegmentTableReach));
  const __m128i scale = _mm_set1_epi32(kSide | (1 << 16));  // |dy| * kSide + column
  alignas(16) std::int32_t place[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(place),
                  _mm_madd_epi16(_mm_unpacklo_epi16(rows, columns), scale));
  _mm_store_si128(reinterpret_cast<__m128i*>(place + 4),
                  _mm_madd_epi16(_mm_unpackhi_epi16(rows, columns), scale));
  const std::int16_t* table = &bearings.bearing[0][0];
  __m128i out = _mm_cvtsi32_si128(table[place[0]]);
  out = _mm_insert_epi16(out, table[place[1]], 1);
  out = _mm_insert_epi16(out, table[place[2]], 2);
  out = _mm_insert_epi16(out, table[place[3]], 3);
  out = _mm_insert_epi16(out, table[place[4]], 4);
  out = _mm_insert_epi16(out, table[place[5]], 5);
  out = _mm_insert_epi16(out, table[place[6]], 6);
  out = _mm_insert_epi16(out, table[place[7]], 7);
  return _mm_sub_epi16(_mm_xor_si128(out, sign), sign);
}

// Four 16-bit values an entry, as SegmentEntry lays them out, for eight
// segments given by their measures in lanes.
inline void InterleaveEntries(__m128i length, __m128i bearing, __m128i relFrom, __m128i relTo,
                              SegmentEntry* out) {
  static_assert(sizeof(SegmentEntry) == 8, "four 16-bit values");
  const __m128i e0 = _mm_unpacklo_epi16(length, bearing);
  const __m128i e1 = _mm_unpackhi_epi16(length, bearing);
  const __m128i e2 = _mm_unpacklo_epi16(relFrom, relTo);
  const __m128i e3 = _mm_unpackhi_epi16(relFrom, relTo);
  _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(e0, e2));
  _mm_store_si128(reinterpret_cast<__m128i*>(out + 2), _mm_unpackhi_epi32(e0, e2));
  _mm_store_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpacklo_epi32(e1, e3));
  _mm_store_si128(reinterpret_cast<__m128i*>(out + 6), _mm_unpackhi_epi32(e1, e3));
}

// The segments from a to the later members b (bit b of later) and their
// reverses, WriteSegmentPair's values for eight later minutiae at a time:
// offsets, lengths and angles in lanes, the bearing from the table. The
// lengths are the square roots of the exact squared lengths in single
// precision, truncated, which is SegmentLengthFormula's value: a sum below
// 2^24 converts exactly, a correctly rounded root of a square is exact, and
// the root of k * k - 1 lies 1 / (2k) below k, far more than the rounding
// error of a float near k (k at most 313 within the reach).
void WriteRowInLanes(const PaddedSet& set, int count, int a, std::uint64_t later,
                     const BearingTable& bearings, SegmentEntry* entries, int stride) {
  const __m128i xa = _mm_set1_epi16(set.x[a]);
  const __m128i ya = _mm_set1_epi16(set.y[a]);
  const __m128i from = _mm_set1_epi16(set.degrees[a]);
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(180);
  for (int first = a + 1; first < count; first += 8) {
    const std::uint64_t lanes = (later >> first) & 0xFF;
    if (lanes == 0) continue;
    const __m128i dx =
        _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(set.x + first)), xa);
    const __m128i dy =
        _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(set.y + first)), ya);
    const __m128i to = _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.degrees + first));
    const __m128i squaredLow = _mm_madd_epi16(_mm_unpacklo_epi16(dx, dy), _mm_unpacklo_epi16(dx, dy));
    const __m128i squaredHigh = _mm_madd_epi16(_mm_unpackhi_epi16(dx, dy), _mm_unpackhi_epi16(dx, dy));
    const __m128i length =
        _mm_packs_epi32(_mm_cvttps_epi32(_mm_sqrt_ps(_mm_cvtepi32_ps(squaredLow))),
                        _mm_cvttps_epi32(_mm_sqrt_ps(_mm_cvtepi32_ps(squaredHigh))));
    const __m128i bearing = TableBearings(bearings, dx, dy);
    // bearing > 0 ? bearing - 180 : bearing + 180
    const __m128i positive = _mm_cmpgt_epi16(bearing, zero);
    const __m128i reverse =
        _mm_add_epi16(_mm_sub_epi16(bearing, _mm_and_si128(positive, _mm_set1_epi16(360))), half);
    alignas(16) SegmentEntry forward[8], backward[8];
    InterleaveEntries(length, bearing, WrapLanes(_mm_sub_epi16(from, bearing)),
                      WrapLanes(_mm_sub_epi16(to, bearing)), forward);
    InterleaveEntries(length, reverse, WrapLanes(_mm_sub_epi16(to, reverse)),
                      WrapLanes(_mm_sub_epi16(from, reverse)), backward);
    if (lanes == 0xFF) {
      // Eight later members side by side: the row's entries in whole vectors.
      SegmentEntry* row = entries + a * stride + first;
      for (int l = 0; l < 8; l += 2)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + l),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(forward + l)));
      for (int l = 0; l < 8; ++l) entries[(first + l) * stride + a] = backward[l];
      continue;
    }
    for (std::uint64_t lane = lanes; lane != 0; lane &= lane - 1) {
      const int l = __builtin_ctzll(lane);
      const int b = first + l;
      entries[a * stride + b] = forward[l];
      entries[b * stride + a] = backward[l];
    }
  }
}
#else
// Offsets of one minutia to the later ones: dx and dy side by side.
struct Offsets {
  std::int16_t to[kAlignCapacity];
  std::int16_t dxdy[2 * kAlignCapacity];
};
#endif

}  // namespace

void BuildSegmentRowsAmong(int count, const std::int16_t* x, const std::int16_t* y,
                           const std::int16_t* degrees, std::uint64_t members,
                           SegmentEntry* entries, int stride) {
  if (count <= 0) return;
  if (count < 64) members &= (std::uint64_t{1} << count) - 1;
  const BearingTable& bearings = Bearings();
  // Over the whole set: a bearing from the table is the formula's bearing,
  // and every offset fits the 16-bit lanes of the length step.
  // (A set larger than the working storage's is measured by the formulas.)
  const bool inTable = count <= kAlignCapacity && Extent(count, x) <= kSegmentTableReach &&
                       Extent(count, y) <= kSegmentTableReach;
#if defined(__SSE2__)
  PaddedSet set;
  if (inTable) {
    // The room after the set holds copies of its last minutia: offsets to
    // them stay within the table's reach (their lanes are not written).
    for (int i = 0; i < count + 8; ++i) {
      const int from = i < count ? i : count - 1;
      set.x[i] = x[from];
      set.y[i] = y[from];
      set.degrees[i] = degrees[from];
    }
  }
#else
  Offsets offsets;
#endif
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
#if defined(__SSE2__)
    WriteRowInLanes(set, count, a, from & (from - 1), bearings, entries, stride);
#else
    int later = 0;
    for (std::uint64_t to = from & (from - 1); to != 0; to &= to - 1, ++later) {
      const int b = __builtin_ctzll(to);
      offsets.to[later] = static_cast<std::int16_t>(b);
      offsets.dxdy[2 * later] = static_cast<std::int16_t>(x[b] - xa);
      offsets.dxdy[2 * later + 1] = static_cast<std::int16_t>(y[b] - ya);
    }
    for (int t = 0; t < later; ++t) {
      const int b = offsets.to[t];
      const int dx = offsets.dxdy[2 * t], dy = offsets.dxdy[2 * t + 1];
      WriteSegmentPair(entries, stride, a, b, da, degrees[b], SegmentLengthFormula(dx, dy),
                       TableBearing(bearings, dx, dy));
    }
#endif
  }
}

}  // namespace ridgekit
