// The reader: every acquisition reads "input.bmp", binarises it against its
// local mean and stores it as the library-wide SensorFrame. The rest of the
// library reads the frame only through ReadWindow, DecimateFrame and the
// extraction's CutWindow.
#pragma once

#include <cstdint>

#include "capture/frame_conditioning.h"
#include "result_code.h"

namespace ridgekit {

constexpr int kFrameWidth = 400;
constexpr int kFrameHeight = 400;
constexpr int kFrameSize = kFrameWidth * kFrameHeight;
constexpr int kDecimatedWidth = 200;
constexpr int kDecimatedSize = kDecimatedWidth * kDecimatedWidth;

// Every image file of the library: 14-byte file header, 40-byte information
// header, 256 palette entries of 4 bytes; pixel rows follow, bottom row first.
constexpr int kBitmapHeaderSize = 1078;
constexpr int kInputFileSize = kBitmapHeaderSize + kFrameSize;
constexpr const char* kInputFileName = "input.bmp";

constexpr ResultCode kWindowOutsideFrame = -1011;

// 400x400, row 0 at the top; after an acquisition every pixel is 0 or 255.
extern std::uint8_t SensorFrame[kFrameSize];

// Alignment of the local-sum tables.
constexpr int kTableAlignment = 64;

// Box size N of the local sums; acquisition sets it to 11.
extern int BoxSize;

// Local-sum table: entry (y, x) holds the sum of the N x N box centred on
// (y, x), 0 in the N/2-wide margin. Rewritten by every LocalSum.
extern std::uint32_t LocalSumTable[kFrameSize];  // aligned to kTableAlignment

// Reads "input.bmp" into the SensorFrame. A missing or short file leaves the
// previous frame as it was. Returns 0.
ResultCode AcquireFrame();

// The preprocessing of AcquireFrame on 160,000 pixel bytes held in memory, in
// the file's order (bottom row first).
ResultCode AcquireFrameFromPixels(const std::uint8_t* storedRows);

// Copies a width x height rectangle at (x, y) of the frame into destination,
// packed; -1011 and nothing copied when it does not fit frameWidth x
// frameHeight.
ResultCode ReadWindow(std::uint16_t frameWidth, std::uint16_t frameHeight,
                      std::uint8_t* destination, std::uint16_t x, std::uint16_t y,
                      std::uint16_t width, std::uint16_t height);

// 200x200 view: pixel (r, c) is frame pixel (2r, 2c).
ResultCode DecimateFrame(std::uint8_t* destination);

// Box sums of an 8-bit image of up to 400x400 pixels into LocalSumTable, in
// the plain way (32-bit tables over the whole image); the acquisition itself
// conditions with the 16-bit sums of frame_conditioning.h.
void LocalSum(const std::uint8_t* image, int width, int height);

// The grey pixels the last acquisition conditioned into the SensorFrame, in
// the file's order (bottom row first): read by the template extraction of a
// capture, written by nothing but the acquisition.
const std::uint8_t* AcquiredPixels();

// Whether an acquisition has filled the SensorFrame yet: every acquisition
// leaves the frame's corner pixel at 255 (no box sum reaches the margin, so
// it counts as flat), and before the first one the frame is all 0.
bool FrameAcquired();

// ReadWindow and DecimateFrame on a frame of the caller's (400x400, row 0 at
// the top) instead of the SensorFrame.
ResultCode ReadWindow(const std::uint8_t* frame, std::uint16_t frameWidth, std::uint16_t frameHeight,
                      std::uint8_t* destination, std::uint16_t x, std::uint16_t y,
                      std::uint16_t width, std::uint16_t height);
ResultCode DecimateFrame(const std::uint8_t* frame, std::uint8_t* destination);

}  // namespace ridgekit
