// Thinning of the binary ridge image to a skeleton one pixel wide.
#pragma once

#include <array>
#include <cstdint>

#include "result_code.h"

namespace ridgekit {

// Table over the 256 classification codes: 0 deletes the pixel, 1 keeps it.
using ThinningTable = std::array<std::uint8_t, 256>;

// The two passes alternate: B looks at the neighbourhood turned half a turn,
// so that the skeleton is eaten evenly from both sides.
extern const ThinningTable DeleteTableA;
extern const ThinningTable DeleteTableB;

// One thinning pass from input into output over rows and columns 2..size-3;
// returns whether it deleted a pixel.
bool ThinningPass(const std::uint8_t* input, std::uint8_t* output, int width, int height,
                  const ThinningTable& table);

// The pixel lists of one thinning of a window of up to 65,536 pixels.
struct ThinningScratch {
  static constexpr int kMaxListed = 65536;
  std::uint16_t activeA[kMaxListed];
  std::uint16_t activeB[kMaxListed];
  std::uint16_t deletedA[kMaxListed];
  std::uint16_t deletedB[kMaxListed];
  // The number of the last pass whose active list held the pixel.
  std::uint16_t activeIn[kMaxListed];
};

// Thins source into destination, whose skeleton pixels are 1; source is used
// as scratch and ends up with an intermediate image. Returns 0.
// The form without scratch uses the process-wide scratch of FP_GetPrimaryCode's
// extraction context.
ResultCode ThinImage(std::uint8_t* source, std::uint8_t* destination, int width, int height);
ResultCode ThinImage(ThinningScratch& scratch, std::uint8_t* source, std::uint8_t* destination,
                     int width, int height);

}  // namespace ridgekit
