// Walks along the skeleton, line drawing and the angles of endings, used by
// the repairs of the skeleton around its minutiae.
#pragma once

#include <cstdint>

#include "extract/skeleton_image.h"

namespace ridgekit {

// Step codes of a walk: 1 NW, 2 N, 3 NE, 4 W, 5 E, 6 SW, 7 S, 8 SE; the
// opposite of a step is 9 minus its code.
enum StepCode : std::uint8_t { kStepNW = 1, kStepN, kStepNE, kStepW, kStepE, kStepSW, kStepS, kStepSE };

Offset StepOffset(int stepCode);

// The step code from p to its neighbour q.
int StepCodeTowards(Point p, Point q);

// Whether a walk whose last step was lastStep may take step next: it may not
// turn back by more than a right angle.
bool StepAllowed(int lastStep, int next);

// Walks of the skeleton, each started on a neighbour of a minutia with the
// code of the step from the minutia onto it.
Point TraceRidge(const SkeletonImage& image, Point start, int firstStep, int code);

struct FoundMinutia {
  bool found;
  Point pixel;
};
FoundMinutia FindMinutia(const SkeletonImage& image, Point start, int code);

void EraseRidge(const SkeletonImage& image, Point start, Point target, int code);

// Sets the pixels of the digital line from a to b to 1.
void DrawLine(const SkeletonImage& image, Point a, Point b);

bool IsCorner(const SkeletonImage& image, Point p);

// Angles of the skeleton repairs are real degrees, counter-clockwise from +x
// with up positive, in -180..180; they are never rounded to whole degrees.
double AngleBetween(Point from, Point to);

// |a - b| folded into 0..180.
double AngleDifference(double a, double b);

// Two angles (or angle differences) this close are one value: the atan2 of
// two pixel offsets that are equal in exact arithmetic can differ in the last
// bits, while angles that really differ are far more than this apart.
constexpr double kAngleTieTolerance = 1e-9;

// Whether a is smaller than b by more than the tie tolerance, so that on a
// tie the value met first is kept.
inline bool ClearlySmaller(double a, double b) { return a < b - kAngleTieTolerance; }

// The angle from an ending into its own ridge.
double EndingAngle(const SkeletonImage& image, Point ending);

}  // namespace ridgekit
