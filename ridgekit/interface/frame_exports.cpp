// The thread-safe extraction from pixels in memory (FP_ExtractFrame).
#include <cstdint>

#include "extract/primary_code.h"
#include "ridgekit.h"
#include "result_code.h"

extern "C" {

// Checks the arguments, runs the extraction on the caller's pixels and widens its 16-bit result.
// The report is cleared first, so it holds zeros even when the call is refused.
FP_API int32_t FP_ExtractFrame(const uint8_t* pixels, int32_t flags, uint8_t* code,
                               uint8_t* picture, FP_FrameReport* report) {
  if (report) *report = FP_FrameReport{};
  if (!code) return FP_ERR_PRIMARY_CODE;
  // Any flag bit besides the row order is refused, and the code is zeroed before returning.
  if (!pixels || (flags & ~FP_FRAME_ROWS_BOTTOM_UP) != 0) {
    for (int i = 0; i < FP_CODE_SIZE; ++i) code[i] = 0;
    return FP_ERR_FRAME_ARGUMENT;
  }
  ridgekit::FrameExtractionReport details;
  const ridgekit::ResultCode result = ridgekit::ExtractFrame(
      pixels, (flags & FP_FRAME_ROWS_BOTTOM_UP) != 0, code, picture, &details);
  if (report) {
    report->centreX = details.centreX;
    report->centreY = details.centreY;
    report->centreWarning = details.centreWarning ? 1 : 0;
    report->pictureWritten = details.pictureWritten ? 1 : 0;
  }
  return ridgekit::Widen(static_cast<std::uint16_t>(result));
}

}  // extern "C"
