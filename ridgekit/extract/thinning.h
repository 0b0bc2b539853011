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

// One pass's decision on 64 pixels at once: the eight neighbour planes hold,
// at bit i, whether that neighbour of pixel i is set; the result's bit i is
// set when the table deletes a set pixel i with that neighbourhood.
struct NeighbourPlanes {
  std::uint64_t nw, n, ne, e, se, s, sw, w;
};
std::uint64_t DeletedByTableA(const NeighbourPlanes& planes);
std::uint64_t DeletedByTableB(const NeighbourPlanes& planes);

// The window of one thinning as bits: up to 256 rows of up to 256 pixels,
// pixel x of a row at bit x % 64 of its word x / 64.
struct ThinningScratch {
  static constexpr int kMaxSide = 256;
  static constexpr int kRowWords = kMaxSide / 64;
  std::uint64_t rows[kMaxSide][kRowWords];
};

// Thins source into destination, whose skeleton pixels are 1 (any non-zero
// source pixel counts as 1): alternate passes A and B, as ThinningPass makes
// them over the whole image, until a pass deletes nothing. The edge rows and
// columns of source are cleared; the rest of source is left as it is, or
// for a window larger than the scratch used as the second image of the
// passes. Returns 0.
// The form without scratch uses the process-wide scratch of FP_GetPrimaryCode's
// extraction context.
ResultCode ThinImage(std::uint8_t* source, std::uint8_t* destination, int width, int height);
ResultCode ThinImage(ThinningScratch& scratch, std::uint8_t* source, std::uint8_t* destination,
                     int width, int height);

}  // namespace ridgekit
