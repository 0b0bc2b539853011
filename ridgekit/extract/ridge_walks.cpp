#include "extract/ridge_walks.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace ridgekit {

namespace {

constexpr int kTraceSteps = 12;
constexpr int kSearchSteps = 16;

// Offsets of the step codes, index 0 unused; the order NW, N, NE, W, E, SW,
// S, SE is also the order in which a walk tries its steps.
constexpr Offset kStepOffsets[9] = {{0, 0},  {-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                    {1, 0}, {-1, 1},  {0, 1},  {1, 1}};

// For each step, the last steps after which it is not allowed: the opposite
// step and the opposites of its two 45-degree neighbours.
constexpr std::uint8_t kForbiddenAfter[9][3] = {
    {0, 0, 0},
    {kStepSE, kStepS, kStepE},    // NW
    {kStepS, kStepSW, kStepSE},   // N
    {kStepSW, kStepW, kStepS},    // NE
    {kStepE, kStepNE, kStepSE},   // W
    {kStepW, kStepNW, kStepSW},   // E
    {kStepNE, kStepN, kStepE},    // SW
    {kStepN, kStepNW, kStepNE},   // S
    {kStepNW, kStepN, kStepW},    // SE
};

Point Stepped(Point p, int code) {
  return {p.x + kStepOffsets[code].dx, p.y + kStepOffsets[code].dy};
}

bool OutOfBounds(const SkeletonImage& image, Point p) {
  return p.x == 0 || p.y == 0 || p.x >= image.width || p.y >= image.height || p.x < 0 ||
         p.y < 0;
}

// For each last step, a bit for every step code allowed after it.
constexpr std::array<std::uint16_t, 9> AllowedAfter() {
  std::array<std::uint16_t, 9> allowed{};
  for (int last = 0; last <= 8; ++last) {
    for (int next = kStepNW; next <= kStepSE; ++next) {
      bool forbidden = false;
      for (std::uint8_t f : kForbiddenAfter[next]) forbidden = forbidden || f == last;
      if (!forbidden) allowed[last] |= static_cast<std::uint16_t>(1u << next);
    }
  }
  return allowed;
}
constexpr std::array<std::uint16_t, 9> kAllowedAfter = AllowedAfter();

// The eight neighbours of a walk's pixel, by step code (index 0 unused),
// read once for all the tests of one step of the walk.
struct Around {
  std::uint8_t at[9];
};

Around Neighbourhood(const SkeletonImage& image, Point p) {
  Around around{};
  if (p.x > 0 && p.y > 0 && p.x < image.width - 1 && p.y < image.height - 1) {
    const int w = image.width;
    const std::uint8_t* c = image.pixels + p.y * w + p.x;
    const std::uint8_t values[9] = {0, c[-w - 1], c[-w], c[-w + 1], c[-1], c[1], c[w - 1], c[w], c[w + 1]};
    std::memcpy(around.at, values, sizeof values);
  } else {
    for (int code = kStepNW; code <= kStepSE; ++code) around.at[code] = image.At(Stepped(p, code));
  }
  return around;
}

int SetCount(const Around& around) {
  int count = 0;
  for (int code = kStepNW; code <= kStepSE; ++code) count += around.at[code] != 0;
  return count;
}

// The first allowed step onto a set neighbour, or 0.
int NextStep(const Around& around, int lastStep) {
  const unsigned allowed = kAllowedAfter[lastStep];
  for (int code = kStepNW; code <= kStepSE; ++code) {
    if ((allowed >> code & 1u) && around.at[code] != 0) return code;
  }
  return 0;
}

// The step code of the first neighbour holding a minutia mark, the back
// neighbour apart; 0 if there is none.
int MarkedNeighbour(const Around& around, int lastStep) {
  const int back = 9 - lastStep;
  for (int code = kStepNW; code <= kStepSE; ++code) {
    if (code != back && around.at[code] == kMinutiaPixel) return code;
  }
  return 0;
}

}  // namespace

Offset StepOffset(int stepCode) { return kStepOffsets[stepCode]; }

int StepCodeTowards(Point p, Point q) {
  for (int code = kStepNW; code <= kStepSE; ++code) {
    if (Stepped(p, code) == q) return code;
  }
  return 0;
}

bool StepAllowed(int lastStep, int next) { return kAllowedAfter[lastStep] >> next & 1u; }

Point TraceRidge(const SkeletonImage& image, Point start, int firstStep, int code) {
  Point current = start;
  Point result = start;
  for (int steps = firstStep; steps < kTraceSteps; ++steps) {
    if (OutOfBounds(image, current)) return result;
    const Around around = Neighbourhood(image, current);
    if (image.At(current) == kMinutiaPixel && SetCount(around) != 2) return current;
    if (const int marked = MarkedNeighbour(around, code)) return Stepped(current, marked);
    result = current;
    const int next = NextStep(around, code);
    if (next == 0) return current;
    current = Stepped(current, next);
    code = next;
  }
  return result;
}

FoundMinutia FindMinutia(const SkeletonImage& image, Point start, int code) {
  Point current = start;
  for (int steps = 0; steps < kSearchSteps; ++steps) {
    if (OutOfBounds(image, current)) return {false, current};
    if (image.At(current) == kMinutiaPixel) return {true, current};
    const Around around = Neighbourhood(image, current);
    if (const int marked = MarkedNeighbour(around, code)) return {true, Stepped(current, marked)};
    const int next = NextStep(around, code);
    if (next == 0) return {false, current};
    current = Stepped(current, next);
    code = next;
  }
  return {false, current};
}

void EraseRidge(const SkeletonImage& image, Point start, Point target, int code) {
  Point current = start;
  for (int steps = 0; steps < kSearchSteps; ++steps) {
    if (OutOfBounds(image, current)) return;
    if (current == target) {
      image.Put(current, 0);
      return;
    }
    const Around around = Neighbourhood(image, current);
    if (MarkedNeighbour(around, code)) {
      image.Put(current, 0);
      return;
    }
    const int next = NextStep(around, code);
    if (next == 0) return;
    image.Put(current, 0);
    current = Stepped(current, next);
    code = next;
  }
}

void DrawLine(const SkeletonImage& image, Point a, Point b) {
  const int dx = b.x - a.x;
  const int dy = b.y - a.y;
  if (dx != 0 && std::abs(dy) <= std::abs(dx)) {
    // Shallow (a horizontal line included): one pixel a column. The exact
    // quotient puts both end points on the line whatever the slope.
    const int from = dx > 0 ? a.x : b.x;
    const int to = dx > 0 ? b.x : a.x;
    for (int x = from; x <= to; ++x) {
      image.Put({x, a.y + (x - a.x) * dy / dx}, kRidgePixel);
    }
  } else {
    // Steep (a vertical line included): one pixel a row.
    const int from = dy > 0 ? a.y : b.y;
    const int to = dy > 0 ? b.y : a.y;
    for (int y = from; y <= to; ++y) {
      image.Put({dx == 0 ? a.x : a.x + (y - a.y) * dx / dy, y}, kRidgePixel);
    }
  }
}

bool IsCorner(const SkeletonImage& image, Point p) {
  if (NeighbourCount(image, p) != 2) return false;
  const bool vertical = image.IsSet(p.x, p.y - 1) || image.IsSet(p.x, p.y + 1);
  const bool horizontal = image.IsSet(p.x + 1, p.y) || image.IsSet(p.x - 1, p.y);
  return vertical && horizontal;
}

double AngleBetween(Point from, Point to) {
  const int up = from.y - to.y;
  const int right = to.x - from.x;
  if (right == 0) return up > 0 ? 90.0 : -90.0;
  return std::atan2(static_cast<double>(up), static_cast<double>(right)) * 180.0 / std::numbers::pi;
}

double AngleDifference(double a, double b) {
  const double d = std::fabs(a - b);
  return d > 180.0 ? 360.0 - d : d;
}

double EndingAngle(const SkeletonImage& image, Point ending) {
  for (int code = kStepNW; code <= kStepSE; ++code) {
    const Point s = Stepped(ending, code);
    if (image.IsSet(s)) return AngleBetween(ending, TraceRidge(image, s, 0, code));
  }
  return AngleBetween(ending, ending);
}

}  // namespace ridgekit
