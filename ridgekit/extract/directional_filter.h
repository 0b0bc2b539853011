// Smoothing along the ridge direction of every block and the directional
// binarisation that follows it, with the clean-up of corner-only contacts.
#pragma once

#include <cstdint>

#include "result_code.h"

namespace ridgekit {

// Direction line table: for angle code k (0..8; entry 0 is never read) nine
// row offsets (negative upwards) followed by nine column offsets, for the
// distances 0..8 along the direction.
constexpr int kLineDistances = 9;
extern const std::int16_t kDirectionLines[9][2 * kLineDistances];

// Every pixel at least 2 from the edge becomes the mean of the source pixels
// on its block's smoothing line (field: detection codes 0..7; any other value
// copies the pixel); then a band of b pixels along the four edges is cleared.
ResultCode DirectionalSmooth(const std::uint8_t* source, std::uint8_t* destination,
                             const std::uint8_t* field, int width, int height, int b);

// 1 where a pixel lies on a line along its block's angle code (field: 1..8, 255
// none) at least as bright as the line across it, 0 elsewhere and in the blocks
// without direction; the field's border ring becomes 255.
ResultCode DirectionalBinarise(const std::uint8_t* source, std::uint8_t* destination,
                               std::uint8_t* field, int width, int height, int b);

// Clears both pixels of every pair that touches only at a corner of an
// otherwise clear 2x2 square (image of 0 and 1).
void BreakDiagonals(std::uint8_t* image, int width, int height);

}  // namespace ridgekit
