// Arbitrary files as the reader's "input.bmp", of any length: acquisition must
// give a two-valued frame (or keep the last one), and extraction a code that
// decodes or 256 zero bytes. A whole file's pixels given to FP_ExtractFrame
// must give the same result, code and core point.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "capture/frame_source.h"
#include "extract/feature_code.h"
#include "extract/pipeline.h"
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
  if (size >= static_cast<std::size_t>(kInputFileSize)) {
    std::uint8_t fromMemory[kCodeSize];
    FP_FrameReport report;
    Check(FP_ExtractFrame(data + kBitmapHeaderSize, FP_FRAME_ROWS_BOTTOM_UP, fromMemory, nullptr,
                          &report) == result);
    Check(std::memcmp(fromMemory, code, kCodeSize) == 0);
    Check(report.centreX == CentreX && report.centreY == CentreY);
  }
  if (result == 0) {
    Check(DecodeFeatureCode(code, PrimaryCodeKey, kCodeWindowSize, kCodeWindowSize) == 0);
  } else {
    for (std::uint8_t b : code) Check(b == 0);
  }
  return 0;
}
