// An 8-bit grey picture as the image import decodes it.
#pragma once

#include <cstdint>
#include <vector>

namespace ridgekit::imaging {

struct GreyPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row-major, top row first
};

}  // namespace ridgekit::imaging
