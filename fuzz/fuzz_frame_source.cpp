// Arbitrary files as the reader's "input.bmp", of any length: acquisition must
// give a two-valued frame (or keep the last one), and extraction a code that
// decodes or 256 zero bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "capture/frame_source.h"
#include "extract/feature_code.h"
#include "ridgekit.h"
#include "fuzz_support.h"

namespace {

using ridgekit::fuzz::Check;
using ridgekit::fuzz::EnterScratchDirectory;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ridgekit;
  EnterScratchDirectory();
  std::FILE* file = std::fopen(kInputFileName, "wb");
  Check(file != nullptr);
  if (size) std::fwrite(data, 1, size, file);
  std::fclose(file);

  FP_CatchBlank();
  for (int i = 0; i < kFrameSize; ++i) Check(SensorFrame[i] == 0 || SensorFrame[i] == 255);

  std::uint8_t code[kCodeSize];
  std::memset(code, 0x5A, sizeof code);
  const std::int32_t result = FP_GetPrimaryCode(code);
  if (result == 0) {
    Check(DecodeFeatureCode(code, PrimaryCodeKey, kCodeWindowSize, kCodeWindowSize) == 0);
  } else {
    for (std::uint8_t b : code) Check(b == 0);
  }
  return 0;
}
