// Minutiae on the skeleton and the ridges between them: candidates by the
// crossing number (Rutovitz 1966), each skeleton
// pixel labelled with the candidate on it, and traces that follow a ridge
// pixel by pixel from a candidate until it meets another candidate, stops
// or has gone far enough. The validation and the angles stand on these.
#pragma once

#include <cstdint>
#include <vector>

#include "template/ridge_skeleton.h"

namespace ridgekit::templates {

enum class MinutiaType : std::uint8_t { kEnding = 1, kBifurcation = 2 };

struct Minutia {
  int x = 0;  // the skeleton pixel, working image
  int y = 0;
  MinutiaType type = MinutiaType::kEnding;
  float angle = 0;    // image angle (from +x towards +y), radians in [0, 2 pi)
  float quality = 0;  // 0..1
};
using MinutiaList = std::vector<Minutia>;

// Every pixel with crossing number 1 (an ending) or 3 (a bifurcation), in
// scan order.
void DetectMinutiae(const BinaryPicture& skeleton, MinutiaList& minutiae);

// Skeleton pixels labelled with the index of the minutia on them, -1 for
// the others.
struct MinutiaLabels {
  int width = 0;
  std::vector<std::int32_t> at;
  std::int32_t Of(int x, int y) const { return at[static_cast<std::size_t>(y) * width + x]; }
  void Set(int x, int y, std::int32_t label) {
    at[static_cast<std::size_t>(y) * width + x] = label;
  }
};
void LabelMinutiae(const BinaryPicture& skeleton, const MinutiaList& minutiae,
                   MinutiaLabels& labels);

struct PixelPoint {
  int x;
  int y;
};

// The first pixel of every branch that leaves (x, y): one for each run of set
// neighbours around it. Returns how many (at most 4).
int BranchStarts(const BinaryPicture& skeleton, int x, int y, PixelPoint (&starts)[4]);

enum class TraceStop : std::uint8_t {
  kMinutia,   // met another labelled minutia (reached holds its index)
  kDeadEnd,   // the ridge ends on a pixel with no minutia
  kJunction,  // the ridge divides on a pixel with no minutia
  kLength,    // went maxSteps pixels without meeting anything
};

struct RidgeTrace {
  TraceStop stop = TraceStop::kLength;
  int reached = -1;
  int steps = 0;  // pixels walked, first included
  // The pixels walked, first included, the minutia met not.
  std::vector<PixelPoint> path;
};

// Follows the ridge from minutia own at start onto first, for at most
// maxSteps pixels.
void TraceRidge(const BinaryPicture& skeleton, const MinutiaLabels& labels, int own,
                PixelPoint start, PixelPoint first, int maxSteps, RidgeTrace& trace);

}  // namespace ridgekit::templates
