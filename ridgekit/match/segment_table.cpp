#include "match/segment_table.h"

#include <cmath>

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

void BuildSegmentRowsAmong(int count, const std::int16_t* x, const std::int16_t* y,
                           const std::int16_t* degrees, std::uint64_t members,
                           SegmentEntry* entries, int stride) {
  if (count <= 0) return;
  if (count < 64) members &= (std::uint64_t{1} << count) - 1;
  const BearingTable& bearings = Bearings();
  // Over the whole set: a bearing from the table is the formula's bearing.
  const bool inTable = Extent(count, x) <= kSegmentTableReach && Extent(count, y) <= kSegmentTableReach;
  for (std::uint64_t from = members; from != 0; from &= from - 1) {
    const int a = __builtin_ctzll(from);
    // The diagonal stands for no segment; it is written so that it can be read.
    entries[a * stride + a] = {0, 0, 0, 0};
    // Held in locals: the table's 16-bit stores could otherwise alias them.
    const int xa = x[a], ya = y[a], da = degrees[a];
    for (std::uint64_t to = from & (from - 1); to != 0; to &= to - 1) {
      const int b = __builtin_ctzll(to);
      const int dx = x[b] - xa, dy = y[b] - ya, db = degrees[b];
      const std::int16_t length = SegmentLengthFormula(dx, dy);
      const std::int16_t bearing =
          inTable ? TableBearing(bearings, dx, dy) : SegmentBearingFormula(dx, dy);
      const std::int16_t reverse = static_cast<std::int16_t>(bearing > 0 ? bearing - 180 : bearing + 180);
      entries[a * stride + b] = {length, bearing, Wrap(da - bearing), Wrap(db - bearing)};
      entries[b * stride + a] = {length, reverse, Wrap(db - reverse), Wrap(da - reverse)};
    }
  }
}

}  // namespace ridgekit
