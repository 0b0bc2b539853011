/*
 * Finds the ends and forks of a thinned picture's lines and walks those lines from one to the
 * next. LabelMinutiae turns the list into an index for each pixel, and TraceRidge reads that index
 * and not the list, so the labels must come from the same skeleton and be brought up to date when
 * the list is shortened or reordered. A pixel found by BranchStarts can serve as the first of a
 * trace.
 */
#include "template/skeleton_minutiae.h"

#include <cstdlib>

namespace ridgekit::templates {

namespace {

// The eight neighbours in ring order, clockwise on the image from north.
constexpr PixelPoint kRing[8] = {{0, -1}, {1, -1}, {1, 0},  {1, 1},
                                 {0, 1},  {-1, 1}, {-1, 0}, {-1, -1}};

bool Touches(PixelPoint a, PixelPoint b) {
  return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1;
}
bool Same(PixelPoint a, PixelPoint b) { return a.x == b.x && a.y == b.y; }

}  // namespace

void DetectMinutiae(const BinaryPicture& skeleton, MinutiaList& minutiae) {
  minutiae.clear();
  for (int y = 1; y < skeleton.height - 1; ++y) {
    const std::uint8_t* row = skeleton.pixels.data() + static_cast<std::size_t>(y) * skeleton.width;
    for (int x = 1; x < skeleton.width - 1; ++x) {
      if (!row[x]) continue;
      const int crossings = CrossingNumber(skeleton, x, y);
      if (crossings == 1) minutiae.push_back({x, y, MinutiaType::kEnding});
      if (crossings == 3) minutiae.push_back({x, y, MinutiaType::kBifurcation});
    }
  }
}

void LabelMinutiae(const BinaryPicture& skeleton, const MinutiaList& minutiae,
                   MinutiaLabels& labels) {
  labels.width = skeleton.width;
  labels.at.assign(skeleton.pixels.size(), -1);
  for (std::size_t i = 0; i < minutiae.size(); ++i)
    labels.Set(minutiae[i].x, minutiae[i].y, static_cast<std::int32_t>(i));
}

int BranchStarts(const BinaryPicture& skeleton, int x, int y, PixelPoint (&starts)[4]) {
  int count = 0;
  // North is compared with north-west, so a run across the end of the ring counts once: with NW
  // and N set, only NW starts. Eight set neighbours give no start.
  for (int i = 0; i < 8; ++i) {
    const PixelPoint n = kRing[i];
    const PixelPoint before = kRing[(i + 7) % 8];
    // A run starts where a set neighbour follows an unset one.
    if (skeleton.At(x + n.x, y + n.y) && !skeleton.At(x + before.x, y + before.y) && count < 4)
      starts[count++] = {x + n.x, y + n.y};
  }
  return count;
}

void TraceRidge(const BinaryPicture& skeleton, const MinutiaLabels& labels, int own,
                PixelPoint start, PixelPoint first, int maxSteps, RidgeTrace& trace) {
  trace.path.clear();
  trace.reached = -1;
  PixelPoint previous = start, current = first;
  for (trace.steps = 1;; ++trace.steps) {
    const int label = labels.Of(current.x, current.y);
    // Only first can carry another's label here, since later pixels are checked before the step
    // onto them; path is then empty while steps is 1.
    if (label >= 0 && label != own) {
      trace.stop = TraceStop::kMinutia;
      trace.reached = label;
      return;
    }
    trace.path.push_back(current);
    if (trace.steps >= maxSteps) {
      trace.stop = TraceStop::kLength;
      return;
    }
    // The next pixel: a set neighbour that the pixel before could not reach
    // itself (those belong to the junction or the corner just passed).
    PixelPoint next[8], loose[8];
    int strict = 0, relaxed = 0;
    for (const PixelPoint d : kRing) {
      const PixelPoint q{current.x + d.x, current.y + d.y};
      // At answers 0 outside the picture, but Of indexes unchecked, so At has to come first.
      if (!skeleton.At(q.x, q.y) || Same(q, previous) || labels.Of(q.x, q.y) == own) continue;
      const int other = labels.Of(q.x, q.y);
      if (other >= 0) {
        // A minutia next to the ridge is where it leads.
        trace.stop = TraceStop::kMinutia;
        trace.reached = other;
        return;
      }
      if (!Touches(q, previous)) next[strict++] = q;
      loose[relaxed++] = q;
    }
    // Coming from (4,5) to (5,5), the pixel (6,5) is strict, while (5,4) touches (4,5) and is only
    // loose. A loose pixel is followed when it is the sole way on, as at a sharp corner.
    if (strict == 0 && relaxed == 1) next[strict++] = loose[0];
    if (strict == 0) {
      trace.stop = TraceStop::kDeadEnd;
      return;
    }
    if (strict > 1) {
      trace.stop = TraceStop::kJunction;
      return;
    }
    previous = current;
    current = next[0];
  }
}

}  // namespace ridgekit::templates
