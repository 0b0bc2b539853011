// Directions of the minutiae, and the last selections of the list before it is
// written into the primary code.
#pragma once

#include <cstdint>

#include "extract/skeleton_image.h"
#include "result_code.h"

namespace ridgekit {

// The trace step table of direction assignment: for a trace code, the
// neighbour to step onto (-1: the walk stops) and the neighbour cleared first
// (-1: none), which cuts the corner of a staircase.
struct DirectionStep {
  std::int8_t step;
  std::int8_t clear;
};
struct DirectionStepTable {
  DirectionStep entries[256];
};
extern const DirectionStepTable DirectionSteps;

// The 16-level direction of the line from p to q.
int DirectionVote(Point p, Point q);

// The direction between the two closest of three branch votes.
int BifurcationDirection(int d0, int d1, int d2);

// Codes of the checks a list step makes of its input and of its output.
struct ListCheckCodes {
  ResultCode count;
  ResultCode coordinates;
  ResultCode directionTooLarge;
  ResultCode directionMarked;
};

// The first failure of the list against the ranges, in list order, or 0. The
// direction bytes are checked only when checkDirections is set.
ResultCode CheckMinutiaList(std::int16_t count, const std::uint8_t* xs, const std::uint8_t* ys,
                            const std::uint8_t* directions, int width, int height, int maxCount,
                            bool checkDirections, const ListCheckCodes& codes);

// Follows every minutia's ridges for maxSteps steps, gives it a direction
// (20 + direction for a bifurcation) and drops those whose ridges end or
// branch too soon or that lie within 5 pixels of the window edge.
ResultCode AssignDirections(int maxSteps, std::int16_t& count, std::uint8_t* xs, std::uint8_t* ys,
                            std::uint8_t* directions, std::uint8_t* image, int width, int height);

// Drops pairs of close endings that point at each other.
ResultCode RemoveFacingEndings(std::int16_t& count, std::uint8_t* xs, std::uint8_t* ys,
                               std::uint8_t* directions, int width, int height);

// After the bifurcation directions are folded into 0..15: keeps the limit
// minutiae nearest the window centre, in list order.
ResultCode KeepCentralMinutiae(std::int16_t& count, std::uint8_t* xs, std::uint8_t* ys,
                               std::uint8_t* directions, int limit, int width, int height);

// Bifurcation direction bytes 20..35 become 0..15.
void FoldBifurcationDirections(std::int16_t count, std::uint8_t* directions);

}  // namespace ridgekit
