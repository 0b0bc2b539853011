// From the filter's response to a skeleton one pixel wide: ridge pixels are
// where the response is negative inside the mask; they are thinned with the
// two alternating deletion tables of the code extraction's thinning, and the
// corners of staircases removed (a pixel whose two neighbours at a right
// angle touch each other diagonally carries no connection), so that every
// pixel of a line has exactly two neighbours and the crossing number can
// be read off it.
#pragma once

#include <cstdint>
#include <vector>

#include "template/contextual_filter.h"
#include "template/foreground_mask.h"

namespace ridgekit::templates {

// A binary picture of the working image's size: 1 set, 0 not.
struct BinaryPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t At(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height
               ? pixels[static_cast<std::size_t>(y) * width + x]
               : 0;
  }
};

void BinariseRidges(const RidgeResponse& response, const ForegroundMask& mask,
                    BinaryPicture& ridges);

// The pixel lists of one thinning, kept from one extraction to the next.
struct ThinningLists {
  std::vector<std::uint32_t> active, next, deleted, deletedBefore;
  std::vector<std::uint32_t> listedIn;  // the last pass that listed a pixel
};

// Thins ridges into skeleton (the same size), then removes staircase corners.
void ThinRidges(const BinaryPicture& ridges, ThinningLists& lists, BinaryPicture& skeleton);

// The plain thinning the listed one must equal: whole passes of the tables
// over every pixel until two passes in a row delete nothing.
void ThinRidgesPlain(const BinaryPicture& ridges, BinaryPicture& skeleton);

void RemoveStaircases(BinaryPicture& skeleton);

// The crossing number of a skeleton pixel: half the number of changes
// between set and unset around its eight neighbours (1 an ending, 2 a line,
// 3 a bifurcation).
int CrossingNumber(const BinaryPicture& skeleton, int x, int y);

}  // namespace ridgekit::templates
