// Arbitrary bytes as an image file for the command-line tool's import.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ridgekit::imaging;
  const std::vector<std::uint8_t> bytes(data, data + size);
  GreyPicture picture;
  std::string error;
  if (DecodeImage(bytes, picture, error)) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height)
      std::abort();
    if (FitToReader(picture).size() != 160000) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
