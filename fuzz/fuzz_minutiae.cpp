// Arbitrary binary images and direction fields for minutia extraction: the
// first 6,272 bytes give the 224x224 image a bit a pixel (most significant bit
// first, row-major; missing bytes are 0), the next 784 the direction field.
// Whatever the ridges look like, even touching the window's edge, stage 3 must
// stay inside its buffers and give a code that decodes or 256 zero bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "extract/feature_code.h"
#include "extract/minutia_extraction.h"
#include "extract/pipeline.h"
#include "fuzz_support.h"

namespace {

using ridgekit::fuzz::Check;
using ridgekit::fuzz::EnterScratchDirectory;

bool KnownResult(int result) {
  for (int known : {0, -1061, -1231, -2231, -2211}) {
    if (result == known) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ridgekit;
  EnterScratchDirectory();
  constexpr std::size_t kImageBytes = kWorkingPixels / 8;
  constexpr std::size_t kFieldCells = kWorkingField * kWorkingField;
  // Exactly the buffer sizes, so that the sanitizers see any read past them.
  std::vector<std::uint8_t> binary(kWorkingPixels, 0);
  std::vector<std::uint8_t> working(kWorkingPixels, 0);
  std::vector<std::uint8_t> field(kFieldCells, 255);
  for (std::size_t i = 0; i < kImageBytes && i < size; ++i) {
    for (int bit = 0; bit < 8; ++bit) binary[8 * i + bit] = (data[i] >> (7 - bit)) & 1;
  }
  for (std::size_t i = 0; i < kFieldCells && kImageBytes + i < size; ++i) field[i] = data[kImageBytes + i];

  std::uint8_t code[kCodeSize] = {};
  const ResultCode result = ExtractMinutiae(binary.data(), working.data(), field.data(), code);
  Check(KnownResult(result));
  if (result == 0) {
    Check(DecodeFeatureCode(code, PrimaryCodeKey, kCodeWindowSize, kCodeWindowSize) == 0);
    Check(code[0] >= 4 && code[0] <= 30);
  } else {
    for (std::uint8_t b : code) Check(b == 0);
  }
  for (std::uint8_t p : working) Check(p <= 1 || result == -1061);
  return 0;
}
