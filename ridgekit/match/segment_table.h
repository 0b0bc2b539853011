// The segments between every two minutiae of one set: length, bearing and the
// angles of both ends relative to the segment. Built once per set and call so
// that the support pass compares structures by table look-up alone.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ridgekit {

// Largest set the alignment's working storage holds.
constexpr int kAlignCapacity = 50;

// Degrees stand in for the 16-level directions throughout the alignment:
// k * 22.5 truncated toward zero, above 180 as negative.
constexpr std::int16_t kDirectionDegrees[16] = {0,    22,   45,   67,   90,  112, 135, 157,
                                                180, -157, -135, -112, -90, -67, -45, -22};

// The ratio the alignment and template code use for radians to degrees.
constexpr double kAlignPi = 3.14159;

struct SegmentEntry {
  std::int16_t length;   // truncated distance
  std::int16_t bearing;  // whole degrees -179..180 from the first end to the second
  std::int16_t relFrom;  // WrapAngle(direction of the first end - bearing)
  std::int16_t relTo;    // WrapAngle(direction of the second end - bearing)
};

#if defined(__SSE2__)
// A segment's four values in the low four 16-bit lanes, in the order above.
inline __m128i LoadSegmentLanes(const SegmentEntry& segment) {
  static_assert(sizeof(SegmentEntry) == 8, "four 16-bit values");
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&segment));
}
#endif

// Entry [a][b] is the segment from minutia a to minutia b; the diagonal holds
// zeros and no segment.
struct SegmentTable {
  SegmentEntry entry[kAlignCapacity][kAlignCapacity];
};

// What the alignment reads of a segment table: rows of entries a fixed
// stride apart, either a SegmentTable's or a prepared set's packed table
// (stride = count).
struct SegmentRows {
  const SegmentEntry* base;
  int stride;

  SegmentRows(const SegmentEntry* entries, int rowStride) : base(entries), stride(rowStride) {}
  SegmentRows(const SegmentTable& table) : base(&table.entry[0][0]), stride(kAlignCapacity) {}
  const SegmentEntry* Row(int a) const { return base + a * stride; }
};

// The two measures of a segment with offsets dx, dy, straight from their
// definitions: floor of the Euclidean length, and atan2 in degrees truncated
// toward zero (+90 or -90 when dx is 0).
std::int16_t SegmentLengthFormula(int dx, int dy);
std::int16_t SegmentBearingFormula(int dx, int dy);

struct SegmentGeometry {
  std::int16_t length;
  std::int16_t bearing;
};

// The same two values: the length by its formula, the bearing from a table
// built once from its formula for every offset a 224x224 window can hold
// (other offsets use the formula).
SegmentGeometry MeasureSegment(int dx, int dy);

// Offsets up to this many pixels in x and y take their bearing from the table.
constexpr int kSegmentTableReach = 221;

// degrees holds each minutia's direction in degrees, -179..180 (kDirectionDegrees).
// The reverse bearing of each pair is derived from the forward one (a half
// turn away), never measured again, so both ends see the same segment.
void BuildSegmentTable(int count, const std::int16_t* x, const std::int16_t* y,
                       const std::int16_t* degrees, SegmentTable* table);

// The same table with rows stride entries apart (stride >= count).
void BuildSegmentRows(int count, const std::int16_t* x, const std::int16_t* y,
                      const std::int16_t* degrees, SegmentEntry* entries, int stride);

// Only the entries [a][b] with both a and b among members (bit i for minutia
// i), each as BuildSegmentRows writes it; every other entry is left as it was.
void BuildSegmentRowsAmong(int count, const std::int16_t* x, const std::int16_t* y,
                           const std::int16_t* degrees, std::uint64_t members,
                           SegmentEntry* entries, int stride);

}  // namespace ridgekit
