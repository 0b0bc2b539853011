// What passes between the three extraction stages of FP_GetPrimaryCode: the
// four working buffers and the process-wide extraction globals.
#pragma once

#include <cstdint>

#include "result_code.h"

namespace ridgekit {

// Working buffers of one extraction, in the order they are allocated.
constexpr int kWindowBufferSize = 65536;
constexpr int kWorkBufferSize = 65536;
constexpr int kFieldBufferSize = 1024;
constexpr int kMaskBufferSize = 2048;

// Side of the working window of stages 2 and 3, and of its block field.
constexpr int kWorkingWindow = 224;
constexpr int kBlockSize = 8;
constexpr int kWorkingField = kWorkingWindow / kBlockSize;  // 28

struct ExtractionContext;  // extract/extraction_context.h

// Extraction globals: the core point in frame pixels (stage 1), and the last
// window cut (every CutWindow). They are the fields of the process-wide
// extraction context (ProcessExtraction) that FP_GetPrimaryCode uses.
extern std::int16_t& CentreX;
extern std::int16_t& CentreY;
extern std::int16_t& WindowOriginX;
extern std::int16_t& WindowOriginY;
extern std::int16_t& WindowValidWidth;
extern std::int16_t& WindowValidHeight;

// Every stage has two forms: one on a context of the caller's (its frame, its
// globals and scratch), and one on the process-wide context.

// Stage 1: finds the core point and leaves it in CentreX, CentreY.
ResultCode LocateCentre(std::uint8_t* window, std::uint8_t* work, std::uint8_t* mask,
                        std::uint8_t* field);
ResultCode LocateCentre(ExtractionContext& context, std::uint8_t* window, std::uint8_t* work,
                        std::uint8_t* mask, std::uint8_t* field);

// Stage 2: the 224x224 binary image in work (1 where the smoothed window is
// brighter along the ridge flow than across it: the light valleys between the
// dark ridges, which stage 3 thins; 0 elsewhere), the twice-smoothed grey
// window in window, the 28x28 direction field (angle codes 1..8, 255 none) in
// field and the 28x28 foreground mask (30 / 255) in mask.
ResultCode EnhanceRidges(std::uint8_t* window, std::uint8_t* work, std::uint8_t* mask,
                         std::uint8_t* field);
ResultCode EnhanceRidges(ExtractionContext& context, std::uint8_t* window, std::uint8_t* work,
                         std::uint8_t* mask, std::uint8_t* field);

// Stage 3: minutiae of the binary image into the scrambled primary code.
ResultCode ExtractMinutiae(std::uint8_t* binaryImage, std::uint8_t* workingImage,
                           std::uint8_t* directionField, std::uint8_t* code);
ResultCode ExtractMinutiae(ExtractionContext& context, std::uint8_t* binaryImage,
                           std::uint8_t* workingImage, std::uint8_t* directionField,
                           std::uint8_t* code);

}  // namespace ridgekit
