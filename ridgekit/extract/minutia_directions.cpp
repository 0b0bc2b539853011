/*
 * Turns a list of skeleton minutiae into a list with directions and thins it out. AssignDirections
 * walks the ridges leaving each minutia, turns the end points into votes and the votes into one
 * byte; the later steps work on the list alone. Each dropping step marks entries in the direction
 * byte, compacts the list and then checks it, so a failing output check leaves the list already
 * shortened. RemoveFacingEndings tells endings from bifurcations by the offset in that byte and so
 * has to run before FoldBifurcationDirections takes it away.
 */
#include "extract/minutia_directions.h"

#include <cstdlib>

namespace ridgekit {

namespace {

// In a window 224 wide this keeps x from 5 to 218.
constexpr int kEdgeMargin = 5;
constexpr int kFacingReach = 8;

// The zeros stand where the direction checks are switched off for the input, so they are not
// returned. Separate input and output sets tell a caller whether the list arrived bad or became
// bad in the step.
constexpr ListCheckCodes kAssignInput{-1231, -1232, 0, 0};
constexpr ListCheckCodes kAssignOutput{-2231, -2232, -2233, -2234};
constexpr ListCheckCodes kFacingInput{-1211, -1212, 0, 0};
constexpr ListCheckCodes kFacingOutput{-2211, -2212, -2213, -2214};
constexpr ListCheckCodes kCentralInput{-1221, -1222, -1223, -1224};
constexpr ListCheckCodes kCentralOutput{-2221, -2222, -2223, -2224};

struct DirectionStepEntry {
  std::uint8_t code;
  Neighbour step;
  int clear;  // a Neighbour, or -1
};

// Trace code -> step; every other code stops the walk.
constexpr DirectionStepEntry kDirectionSteps[] = {
    {1, kN, -1},     {2, kNE, -1},    {3, kNE, kN},    {4, kE, -1},    {6, kNE, kE},
    {8, kSE, -1},    {12, kSE, kE},   {16, kS, -1},    {24, kSE, kS},  {32, kSW, -1},
    {41, kN, -1},    {48, kSW, kS},   {64, kW, -1},    {74, kW, -1},   {96, kSW, kW},
    {128, kNW, -1},  {129, kNW, kN},  {146, kS, -1},   {164, kE, -1},  {192, kNW, kW},
};

constexpr DirectionStepTable DirectionStepsOf() {
  DirectionStepTable table{};
  // Zero counts as a step in WalkBranch, so codes without an entry need an explicit -1 to stop the
  // walk.
  for (auto& e : table.entries) e = {-1, -1};
  for (const auto& s : kDirectionSteps) {
    table.entries[s.code] = {static_cast<std::int8_t>(s.step), static_cast<std::int8_t>(s.clear)};
  }
  return table;
}

// Distance on the 16-step circle for values 0..15, at most 8: 14 and 2 differ by 12 and are 4
// apart.
int CircularDifference(int a, int b) {
  const int d = std::abs(a - b);
  return 16 - d < d ? 16 - d : d;
}

// The remainder of a negative number is negative in C++, so -1 needs the added 16 to become 15.
int Mod16(int value) { return ((value % 16) + 16) % 16; }

// One branch walk from the minutia p. Returns true with the end pixel in q
// when the walk made maxSteps steps; false when it stopped, with firstLookUp
// telling whether it stopped at once.
bool WalkBranch(const SkeletonImage& image, Point p, const Point* branches, int n, int k,
                int maxSteps, Point& q, bool& stoppedAtOnce) {
  Point unset[4];
  // Branch pixels of one minutia can touch each other: below a T, the stem's first pixel has the
  // left and right ones as diagonals, and counting them would stop the walk. Three slots cover the
  // others up to n = 4; for smaller n the index wraps and repeats some, the walked branch
  // included.
  for (int e = 1; e <= 3; ++e) unset[e] = branches[(k + e) % n];
  q = branches[k];
  unset[0] = p;
  for (int step = 0; step < maxSteps; ++step) {
    const DirectionStep& action = DirectionSteps.entries[TraceCode(image, q, unset, 4)];
    if (action.step < 0) {
      stoppedAtOnce = step == 0;
      return false;
    }
    // Must happen before the step. On a staircase the corner would otherwise still be a neighbour
    // of the next pixel and give a code without an entry. The change stays in the caller's image
    // and is seen by later walks.
    if (action.clear >= 0) image.Put(NeighbourOf(q, action.clear), 0);
    unset[0] = q;
    q = NeighbourOf(q, action.step);
  }
  return true;
}

bool NearEdge(int x, int y, int width, int height) {
  return x < kEdgeMargin || x >= width - kEdgeMargin || y < kEdgeMargin || y >= height - kEdgeMargin;
}

}  // namespace

const DirectionStepTable DirectionSteps = DirectionStepsOf();

// The slope in tenths picks one of four sectors in a quadrant, and the two flags place it; y grows
// downwards. For (-9, 4) the slope is 40 / 9 = 4, so j = 1, and below but not right gives 7 - 1 =
// 6. A vertical line counts as the steepest slope: down is 4, up is 11. Equal points also give 11.
int DirectionVote(Point p, Point q) {
  const int dy = std::abs(q.y - p.y);
  const int dx = std::abs(q.x - p.x);
  const int slope = dx == 0 ? 80 : 10 * dy / dx;
  const int j = slope < 4 ? 0 : slope < 10 ? 1 : slope < 24 ? 2 : 3;
  const bool below = q.y > p.y || (q.y == p.y && q.x > p.x);
  const bool right = q.x > p.x;
  return (below ? 0 : 8) + (below == right ? j : 7 - j);
}

// A tie keeps the pair tested first, so the order of the votes matters: 8, 4, 0 gives 6, but 0, 4,
// 8 gives 2.
int BifurcationDirection(int d0, int d1, int d2) {
  int u = d0, w = d1, e = CircularDifference(d0, d1);
  if (const int e20 = CircularDifference(d2, d0); e20 < e) {
    u = d2, w = d0, e = e20;
  }
  if (const int e12 = CircularDifference(d1, d2); e12 < e) {
    u = d1, w = d2, e = e12;
  }
  // Finds out on which side of u the vote w lies and goes half the gap that way. An odd gap is cut
  // down, which leaves the result nearer u: 0 and 1 give 0.
  return Mod16(u + e) == w ? Mod16(u + e / 2) : Mod16(u - e / 2);
}

ResultCode CheckMinutiaList(std::int16_t count, const std::uint8_t* xs, const std::uint8_t* ys,
                            const std::uint8_t* directions, int width, int height, int maxCount,
                            bool checkDirections, const ListCheckCodes& codes) {
  if (count < 4 || count > maxCount) return codes.count;
  for (int i = 0; i < count; ++i) {
    // Coordinates from 1 to size - 2 leave every listed pixel all eight neighbours inside the
    // window.
    if (xs[i] > width - 2 || ys[i] > height - 2 || xs[i] == 0 || ys[i] == 0) return codes.coordinates;
    if (!checkDirections) continue;
    if (directions[i] >= kFirstInvalidDirection) return codes.directionTooLarge;
    if (directions[i] >= kMarkedForRemoval && directions[i] < kBifurcationBase) {
      return codes.directionMarked;
    }
  }
  return kOk;
}

ResultCode AssignDirections(int maxSteps, std::int16_t& count, std::uint8_t* xs, std::uint8_t* ys,
                            std::uint8_t* directions, std::uint8_t* pixels, int width, int height) {
  if (const ResultCode r = CheckMinutiaList(count, xs, ys, directions, width, height, kMaxMinutiae,
                                            false, kAssignInput)) {
    return r;
  }
  const SkeletonImage image{pixels, width, height};
  for (int i = 0; i < count; ++i) directions[i] = 0;

  for (int i = 0; i < count; ++i) {
    // An earlier walk that stopped beside this entry has already condemned it.
    if (directions[i] == kMarkedForRemoval) continue;
    const Point p{xs[i], ys[i]};
    Point branches[8];
    const int n = CollectBranches(image, p, branches);
    // No branch is a lone pixel and two are the middle of a ridge. The upper bound also protects
    // votes and the slots in WalkBranch, which hold four.
    if (n == 0 || n == 2 || n > 4) {
      directions[i] = kMarkedForRemoval;
      continue;
    }
    int votes[4];
    int v = 0;
    bool failed = false;
    for (int k = 0; k < n && !failed; ++k) {
      Point q;
      bool stoppedAtOnce = false;
      if (WalkBranch(image, p, branches, n, k, maxSteps, q, stoppedAtOnce)) {
        votes[v++] = DirectionVote(p, q);
      } else if (stoppedAtOnce) {
        // A one-pixel stub gives no vote and does not condemn the minutia. A bifurcation with one
        // stub is left with two votes and takes the first, like an ending; with no vote at all the
        // direction stays 0.
        image.Put(q, 0);
      } else {
        // The ridge ends or branches within reach: no minutia here, nor
        // at the pixel where the walk stopped.
        directions[i] = kMarkedForRemoval;
        // Entries before i have had their turn; later ones are marked here and skipped when the
        // loop reaches them.
        for (int j = i + 1; j < count; ++j) {
          if (std::abs(xs[j] - q.x) <= 1 && std::abs(ys[j] - q.y) <= 1) directions[j] = kMarkedForRemoval;
        }
        failed = true;
      }
    }
    if (failed) continue;
    if (v == 3) {
      directions[i] = static_cast<std::uint8_t>(kBifurcationBase + BifurcationDirection(votes[0], votes[1], votes[2]));
    } else if (v > 0) {
      directions[i] = static_cast<std::uint8_t>(votes[0]);
    }
  }
  // Done after the walks, so an entry near the edge can still condemn the one at the other end of
  // its ridge.
  for (int i = 0; i < count; ++i) {
    if (NearEdge(xs[i], ys[i], width, height)) directions[i] = kMarkedForRemoval;
  }
  CompactMarked(count, xs, ys, directions);
  return CheckMinutiaList(count, xs, ys, directions, width, height, kMaxMinutiae, true, kAssignOutput);
}

ResultCode RemoveFacingEndings(std::int16_t& count, std::uint8_t* xs, std::uint8_t* ys,
                               std::uint8_t* directions, int width, int height) {
  if (const ResultCode r = CheckMinutiaList(count, xs, ys, directions, width, height, kMaxMinutiae,
                                            false, kFacingInput)) {
    return r;
  }
  for (int i = 0; i + 1 < count; ++i) {
    // Skips marked entries and bifurcations alike, as both lie at or above the mark.
    if (directions[i] >= kMarkedForRemoval) continue;
    for (int j = i + 1; j < count; ++j) {
      if (directions[j] >= kMarkedForRemoval) continue;
      // Needs no wrap-around: for values 0..15, a circular distance of 7 shows up as 7 or 9 and
      // one of 8 as 8. The slack is needed, since straight down (4) and straight up (11) are only
      // 7 apart.
      const int turn = std::abs(directions[i] - directions[j]);
      if (std::abs(xs[i] - xs[j]) < kFacingReach && std::abs(ys[i] - ys[j]) < kFacingReach &&
          turn >= 7 && turn <= 9) {
        directions[i] = kMarkedForRemoval;
        directions[j] = kMarkedForRemoval;
        break;
      }
    }
  }
  CompactMarked(count, xs, ys, directions);
  return CheckMinutiaList(count, xs, ys, directions, width, height, kMaxMinutiae, true, kFacingOutput);
}

void FoldBifurcationDirections(std::int16_t count, std::uint8_t* directions) {
  for (int i = 0; i < count; ++i) {
    // Marks and invalid bytes pass through unchanged. Afterwards a bifurcation can no longer be
    // told from an ending.
    if (directions[i] >= kBifurcationBase && directions[i] < kFirstInvalidDirection) {
      directions[i] = static_cast<std::uint8_t>(directions[i] - kBifurcationBase);
    }
  }
}

ResultCode KeepCentralMinutiae(std::int16_t& count, std::uint8_t* xs, std::uint8_t* ys,
                               std::uint8_t* directions, int limit, int width, int height) {
  if (const ResultCode r = CheckMinutiaList(count, xs, ys, directions, width, height, kMaxMinutiae,
                                            true, kCentralInput)) {
    return r;
  }
  const int cx = width / 2;
  const int cy = height / 2;
  // Each round marks the farthest entry left, so the work grows with the number dropped times the
  // count. At or below the limit no round runs.
  for (int dropped = count - limit; dropped > 0; --dropped) {
    int farthest = -1;
    int largest = -1;
    for (int i = 0; i < count; ++i) {
      if (directions[i] == kMarkedForRemoval) continue;
      const int d = (xs[i] - cx) * (xs[i] - cx) + (ys[i] - cy) * (ys[i] - cy);
      // The strict comparison keeps the first of equally distant entries as the farthest, so the
      // earlier one is dropped.
      if (d > largest) {
        largest = d;
        farthest = i;
      }
    }
    if (farthest < 0) break;
    directions[farthest] = kMarkedForRemoval;
  }
  CompactMarked(count, xs, ys, directions);
  // The limit serves as the largest count here, so a limit below 4 ends in the count code.
  return CheckMinutiaList(count, xs, ys, directions, width, height, limit, true, kCentralOutput);
}

}  // namespace ridgekit
