// The acquisition's preprocessing: each pixel of a 400x400 grey image against
// the mean of its 11x11 box (dark unless more than 5 above it), and every
// pixel whose box has a mean absolute deviation below 12 to background (255).
// The boxes of the five outermost rows and columns count as summing to 0, so
// those pixels are always background, and the deviation there is the pixel
// itself.
#pragma once

#include <cstdint>

namespace ridgekit {

namespace conditioning {
constexpr int kWidth = 400;
constexpr int kHeight = 400;
constexpr int kBox = 11;
constexpr int kHalfBox = kBox / 2;
// Rows kept of the deviation and threshold images: a power of two of at
// least kBox + 1, so that a row and the one kBox above it never share a slot.
constexpr int kRingRows = 16;
// Sums rows padded for the vector passes, which read up to 16 entries past
// the last column.
constexpr int kPaddedWidth = kWidth + 32;
}  // namespace conditioning

// The scratch of one conditioning, about 200 KB; nothing in it needs clearing
// beforehand, so a used one serves as well as a new one. The box sums are
// 16-bit: a box of 11x11 pixels sums to at most 121 x 255 = 30,855.
struct FrameConditioning {
  static constexpr int kAlignment = 64;
  alignas(kAlignment) std::uint16_t columnSums[conditioning::kPaddedWidth];
  alignas(kAlignment) std::uint16_t deviationColumnSums[conditioning::kPaddedWidth];
  alignas(kAlignment) std::uint16_t pairs[conditioning::kPaddedWidth];
  alignas(kAlignment) std::uint16_t quads[conditioning::kPaddedWidth];
  alignas(kAlignment) std::uint16_t boxSums[conditioning::kPaddedWidth];
  alignas(kAlignment) std::uint8_t deviation[conditioning::kRingRows][conditioning::kWidth];
  alignas(kAlignment) std::uint8_t threshold[conditioning::kRingRows][conditioning::kWidth];
  // A copy of the pixels, made only when the frame overlaps them.
  alignas(kAlignment) std::uint8_t input[conditioning::kWidth * conditioning::kHeight];
};

// Conditions 160,000 grey pixels into a 400x400 two-valued frame (0 or 255,
// row 0 at the top), with its scratch in conditioning and no other storage
// touched; any thread may condition with a scratch of its own. rowsBottomUp:
// the pixels are in a bitmap file's order (bottom row first), otherwise row 0
// is the top row. frame may overlap the pixels (the pixels are copied first
// then). Uses SSE2 where the compiler targets it.
void ConditionFrame(FrameConditioning& conditioning, const std::uint8_t* pixels, bool rowsBottomUp,
                    std::uint8_t* frame);

// The same conditioning in plain per-pixel loops, the twin of the vector
// path: the same frame for the same pixels on every machine.
void ConditionFramePortable(FrameConditioning& conditioning, const std::uint8_t* pixels,
                            bool rowsBottomUp, std::uint8_t* frame);

}  // namespace ridgekit
