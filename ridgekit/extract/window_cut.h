// Cutting a window of the frame around a point, for both of the first two
// extraction stages. The part of the window outside the frame is cleared to 0
// in whole 8x8 blocks, so that every block is either all frame or all padding.
#pragma once

#include <cstdint>

#include "result_code.h"

namespace ridgekit {

constexpr ResultCode kCentreOutsideFrame = -1171;

// Cuts a windowWidth x windowHeight window whose centre is (centreX, centreY)
// — column centreX - windowWidth/2 + 1 is the window's first column — into
// destination (row stride windowWidth). Sets WindowOriginX, WindowOriginY,
// WindowValidWidth and WindowValidHeight. -1171 and nothing written when the
// centre lies outside the frame.
ResultCode CutWindow(int frameWidth, int frameHeight, std::uint8_t* destination, int windowWidth,
                     int windowHeight, int centreX, int centreY);

// The same cut from the context's frame, setting the context's window fields.
struct ExtractionContext;
ResultCode CutWindow(ExtractionContext& context, int frameWidth, int frameHeight,
                     std::uint8_t* destination, int windowWidth, int windowHeight, int centreX,
                     int centreY);

}  // namespace ridgekit
