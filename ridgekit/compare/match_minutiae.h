// The minutiae a template comparison reads, brought to one form whatever
// made them: a record's fields (whole pixels, the angle as a 256th of a
// turn, a quality), at 500 dpi, in a frame whose origin depends on the
// minutiae alone. A context's template is compared through the record it
// writes, so that it and that record are the same template here.
#pragma once

#include <cstdint>
#include <vector>

namespace ridgekit::compare {

// A minutia as a finger minutiae record stores it.
struct RecordPoint {
  int x = 0;  // pixels from the left
  int y = 0;  // pixels from the top row
  // 256ths of a turn counter-clockwise (as the picture is seen) from +x.
  std::uint8_t direction = 0;
  std::uint8_t quality = 0;  // 1..100, 0 not given
  std::uint8_t type = 0;     // 0 other, 1 ending, 2 bifurcation
};

// A template as a record gives it.
struct MatchInput {
  int xResolution = 0;  // pixels a centimetre (197 is 500 dpi)
  int yResolution = 0;
  int fingerQuality = 0;  // 0..100
  std::vector<RecordPoint> minutiae;
};

// The most minutiae a comparison uses of one template: past it, those of
// highest quality. A finger seldom has more; the bound keeps a prepared
// template within its memory and a comparison within its time.
constexpr int kMaxMatchMinutiae = 80;
// The quality taken for a minutia whose record gives none, when the record
// gives no finger quality either (otherwise the finger's is taken).
constexpr int kUnknownQuality = 50;

// A minutia in the comparison's frame: 500 dpi, y upwards (so that the
// direction turns counter-clockwise in x, y), the origin at the smallest
// x and y of the template's minutiae.
struct MatchMinutia {
  float x = 0;
  float y = 0;
  std::uint8_t direction = 0;  // 256ths of a turn, counter-clockwise from +x
  std::uint8_t quality = 0;    // 1..100
};

// Whole dots an inch of a resolution in pixels a centimetre (197 is 500);
// 0 for none.
int DotsPerInch(int pixelsPerCentimetre);

// false when a resolution is missing. Otherwise minutiae receives the
// input's minutiae in the comparison's frame, in the input's order, at most
// kMaxMatchMinutiae (the clearest; of equal ones the first).
bool NormaliseMinutiae(const MatchInput& input, std::vector<MatchMinutia>& minutiae);

}  // namespace ridgekit::compare
