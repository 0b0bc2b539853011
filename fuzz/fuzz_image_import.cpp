// Arbitrary bytes as an image file for the command-line tool's import: every
// decoder (the kit's own build of stb_image among them, instrumented like the
// rest) must refuse what it cannot read with a reason, and what it reads must
// be a whole picture within the side limits that fits on the reader's frame.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "image_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ridgekit::imaging;
  using ridgekit::fuzz::Check;
  const std::vector<std::uint8_t> bytes(data, data + size);
  GreyPicture picture;
  std::string error;
  if (!DecodeImage(bytes, picture, error)) {
    Check(!error.empty());
    return 0;
  }
  Check(picture.width > 0 && picture.height > 0);
  Check(picture.width <= kMaxPictureSide && picture.height <= kMaxPictureSide);
  Check(picture.pixels.size() == static_cast<std::size_t>(picture.width) * picture.height);
  Check(FitToReader(picture).size() == 160000);
  return 0;
}
