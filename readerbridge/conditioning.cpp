/*
 * Turns a sensor picture of varying size into the reader's fixed-size file by passing one working
 * copy through the imaging steps in order.
 */
#include "conditioning.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "image_import.h"

namespace ridgekit::reader {

std::vector<std::uint8_t> ConditionedFrame(const GreyPicture& sensor, const ConditionOptions& options) {
  GreyPicture picture = sensor;
  // Rescaling precedes the crop because the 400-pixel limit counts reader pixels: 800 rows at 1000
  // dpi become 400 and need no cropping.
  if (options.dpi > 0 && std::fabs(options.dpi - kDefaultDpi) > 1e-9)
    picture = imaging::RescaleToReader(picture, options.dpi);
  picture = imaging::CropAroundFinger(picture, kFrameSide);
  imaging::ConditionContrast(picture, options.contrast);
  // Whatever the conditioning, the canvas takes the picture's own background.
  const std::uint8_t pad = imaging::BackgroundLevel(picture);
  return imaging::ReaderFile(imaging::FitToReader(picture, pad));
}

std::vector<std::uint8_t> EmptyReaderFrame() {
  return imaging::ReaderFile(std::vector<std::uint8_t>(kFrameSide * kFrameSide, 255));
}

}  // namespace ridgekit::reader
