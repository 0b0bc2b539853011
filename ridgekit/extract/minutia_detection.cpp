/*
 * Finds ridge endings and bifurcations on a skeleton image and erases short segments that start at
 * an ending. Both jobs work on codes built from a pixel's eight neighbours: DetectCandidates looks
 * each code up in a flag table, marks the pixel in place and lists the hits, while RemoveSpurs
 * walks from listed points through a second table that maps a code to the next step. RemoveSpurs
 * changes only the image, so the list can still name erased points.
 */
#include "extract/minutia_detection.h"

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
  // Bits run clockwise from north = 1 to north-west = 128, unlike DetectCandidates, where west is
  // 1 and they run counter-clockwise. So 41 = 1 + 8 + 32 is north, south-east and south-west, and
  // the step goes north.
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
  // A negative entry means the code has no single way on, which ends the walk in RemoveSpurs.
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

ResultCode DetectCandidates(std::uint8_t* image, std::int16_t& count, std::uint8_t* xs,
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
      // The right end of a horizontal ridge has only its west neighbour, code 1, which is listed;
      // a pixel inside that ridge has 16 + 1 = 17, which is not.
      if (MinutiaTable[code] == 0) {
        row[x] = kRidgePixel;
        continue;
      }
      row[x] = kMinutiaPixel;
      xs[count] = static_cast<std::uint8_t>(x);
      ys[count] = static_cast<std::uint8_t>(y);
      // A full list ends the scan without an error; pixels not yet reached keep their input
      // values.
      if (++count == kMaxMinutiae) return kOk;
    }
  }
  return kOk;
}

ResultCode RemoveSpurs(int maxLength, std::int16_t count, const std::uint8_t* xs,
                       const std::uint8_t* ys, std::uint8_t* image, int width, int height) {
  if (count < 4 || count > kMaxMinutiae) return kSpursBadCount;
  for (int i = 0; i < count; ++i) {
    // Every point is checked before the first erasure, so an error return leaves the image
    // untouched.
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
      // A walk that has filled the limit without stopping is a real ridge and stays whole.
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
    // q is the last entry of path, so dropping one entry spares the junction: with length 5,
    // path[0] to path[3] go.
    const int erased = atJunction ? length - 1 : length;
    for (int k = 0; k < erased; ++k) skeleton.Put(path[k], 0);
  }
  return kOk;
}

}  // namespace ridgekit
