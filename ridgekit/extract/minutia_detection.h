// Candidate minutiae on the skeleton, and the removal of short spurs.
#pragma once

#include <array>
#include <cstdint>

#include "extract/skeleton_image.h"
#include "result_code.h"

namespace ridgekit {

// 1 for the classification codes of a ridge ending or a bifurcation.
extern const std::array<std::uint8_t, 256> MinutiaTable;

// A step of a ridge trace: for a trace code, the neighbour to step onto, or
// -1 when the trace stops there.
struct TraceStepTable {
  std::array<std::int8_t, 256> step;
};
extern const TraceStepTable RidgeTraceSteps;

// Marks every set pixel 3 (a candidate) or 1 and lists the candidates in scan
// order, at most kMaxMinutiae of them. Returns 0. Works out the codes of
// sixteen pixels at once in SSE2 where the compiler targets it.
ResultCode DetectCandidates(std::uint8_t* image, std::int16_t& count, std::uint8_t* xs,
                            std::uint8_t* ys, int width, int height);

// The same detection pixel by pixel: the plain form the fast one must equal.
ResultCode DetectCandidatesReference(std::uint8_t* image, std::int16_t& count, std::uint8_t* xs,
                                     std::uint8_t* ys, int width, int height);

// Erases the spurs of at most maxLength pixels behind the listed endings. The
// list is read, not changed. Returns 0, -1061 (count) or -1062 (coordinates).
ResultCode RemoveSpurs(int maxLength, std::int16_t count, const std::uint8_t* xs,
                       const std::uint8_t* ys, std::uint8_t* image, int width, int height);

}  // namespace ridgekit
