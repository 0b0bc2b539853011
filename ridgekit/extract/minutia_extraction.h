// Stage 3 of extraction with its intermediates: a caller that wants to see or
// draw them (tests, the command-line tool) passes a MinutiaeStages record.
#pragma once

#include <cstdint>

#include "extract/pipeline.h"
#include "extract/skeleton_image.h"
#include "result_code.h"

namespace ridgekit {

constexpr int kWorkingPixels = kWorkingWindow * kWorkingWindow;

struct MinutiaSnapshot {
  bool taken;
  std::int16_t count;
  std::uint8_t xs[kMaxMinutiae];
  std::uint8_t ys[kMaxMinutiae];
  std::uint8_t directions[kMaxMinutiae];
};

struct MinutiaeStages {
  std::uint8_t binary[kWorkingPixels];          // as stage 2 handed it over
  std::uint8_t directionField[kWorkingField * kWorkingField];
  std::uint8_t skeleton[kWorkingPixels];       // after thinning
  std::uint8_t prunedSkeleton[kWorkingPixels]; // after spur removal and re-detection
  std::uint8_t cleanSkeleton[kWorkingPixels];  // after skeleton repair (0 and 1 only)
  MinutiaSnapshot candidates;                  // first detection
  MinutiaSnapshot afterSpurs;                  // second detection
  MinutiaSnapshot afterBorderBlocks;
  MinutiaSnapshot afterRepair;
  MinutiaSnapshot afterDirections;             // bifurcations still 20..35
  MinutiaSnapshot afterFacingEndings;
  MinutiaSnapshot selected;                    // what the code holds
  int lastStep;                                // number of the last step run (1..15)
};

// ExtractMinutiae, recording its intermediates into stages when it is given.
ResultCode ExtractMinutiaeTraced(std::uint8_t* binaryImage, std::uint8_t* workingImage,
                                 const std::uint8_t* directionField, std::uint8_t* code,
                                 MinutiaeStages* stages);
ResultCode ExtractMinutiaeTraced(ExtractionContext& context, std::uint8_t* binaryImage,
                                 std::uint8_t* workingImage, const std::uint8_t* directionField,
                                 std::uint8_t* code, MinutiaeStages* stages);

}  // namespace ridgekit
