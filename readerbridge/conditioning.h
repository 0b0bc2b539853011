// Conditioning of a sensor image into the reader's file: a pure function, so
// that what the bridge writes can be checked pixel for pixel against it.
//
// Readers give images of their own sizes (216x235, 256x256, 384x290, swipes
// 288 wide and of any height...) and background levels (some sensors are
// dark). The library wants a 400x400 8-bit picture stored bottom row first
// behind a 1,078-byte bitmap header. The image is
//   1. rescaled to 500 dpi when the reader's resolution is given and differs,
//   2. cropped to 400 pixels around the finger along a side longer than 400
//      (a long swipe): the 400-pixel band with the most ridge texture is kept,
//   3. conditioned for contrast as the tool conditions images (--contrast),
//   4. centred on the frame and padded with its own background level (the
//      median of its outer rows and columns), never blindly with white.
#pragma once

#include <cstdint>
#include <vector>

#include "contrast.h"
#include "grey_picture.h"
#include "image_import.h"

namespace ridgekit::reader {

using imaging::Contrast;
using imaging::GreyPicture;

inline constexpr int kFrameSide = 400;
inline constexpr std::size_t kFrameFileSize = 1078 + 400 * 400;
// libfprint reports no resolution (its ppmm is 0 for every driver): readers
// are taken at this one unless the user says otherwise.
inline constexpr double kDefaultDpi = 500;

struct ConditionOptions {
  double dpi = kDefaultDpi;  // the sensor's resolution
  Contrast contrast = Contrast::kAuto;
};

// The band around the finger a long side is cropped to (the tool crops so
// too).
using imaging::CropAroundFinger;

// The reader's whole file (kFrameFileSize bytes) for a sensor image of any
// size of at least one pixel. Pure: the same image and options always give
// the same bytes.
std::vector<std::uint8_t> ConditionedFrame(const GreyPicture& sensor, const ConditionOptions& options);

// The empty reader: a uniform white file in the reader's format, byte for byte
// what blank.bmp holds, in which the library sees no finger.
std::vector<std::uint8_t> EmptyReaderFrame();

}  // namespace ridgekit::reader
