/*
 * Stage 2 cuts a window around the core point, estimates a direction for each block, smooths along
 * those directions and binarises the result into work. The window, work and mask buffers are
 * reused for different contents on the way, so the calls cannot be reordered freely.
 */
#include "extract/ridge_enhancement.h"

#include <cstring>

#include "capture/frame_source.h"
#include "extract/block_field.h"
#include "extract/directional_filter.h"
#include "extract/extraction_context.h"
#include "extract/pipeline.h"
#include "extract/warning.h"
#include "extract/window_cut.h"

namespace ridgekit {

namespace {
constexpr int kWindowPixels = kWorkingWindow * kWorkingWindow;
constexpr int kFieldCells = kWorkingField * kWorkingField;  // 784
}  // namespace

// Both coordinates must lie within the limits, and the limits themselves count as acceptable.
bool CentreIsAcceptable(int centreX, int centreY) {
  auto inside = [](int v) { return v >= kAcceptableCentreLow && v <= kAcceptableCentreHigh; };
  return inside(centreX) && inside(centreY);
}

ResultCode EnhanceRidges(std::uint8_t* window, std::uint8_t* work, std::uint8_t* mask,
                         std::uint8_t* field) {
  return EnhanceRidges(ProcessExtraction, window, work, mask, field);
}

ResultCode EnhanceRidges(ExtractionContext& context, std::uint8_t* window, std::uint8_t* work,
                         std::uint8_t* mask, std::uint8_t* field) {
  const ResultCode cut = CutWindow(context, kFrameWidth, kFrameHeight, window, kWorkingWindow,
                                   kWorkingWindow, context.centreX, context.centreY);
  if (cut != kOk) return cut;
  // An unacceptable centre is a warning, not an error: the flag is set and the enhancement carries
  // on.
  if (!CentreIsAcceptable(context.centreX, context.centreY)) {
    context.centreWarning = true;
    if (!context.recordWarningOnly) ShowWarning(kCentreWarningCaption, kCentreWarningText);
  }
  std::memcpy(work, window, kWindowPixels);

  // The mask buffer briefly holds the raw block directions. The filter writes its result to field,
  // after which mask can be refilled with the foreground.
  BlockDirections(work, kWorkingWindow, kWorkingWindow, kBlockSize, mask);
  DirectionModeFilter(mask, field, kWorkingWindow, kWorkingWindow, kBlockSize);

  std::memset(mask, kForeground, kFieldCells);
  ForegroundMask(window, kWorkingWindow, kWorkingWindow, kBlockSize, mask, kForegroundThreshold);

  // Two passes bring the smoothed image back into window, where binarising reads it; work is then
  // free for the output.
  DirectionalSmooth(window, work, field, kWorkingWindow, kWorkingWindow, kBlockSize);
  DirectionalSmooth(work, window, field, kWorkingWindow, kWorkingWindow, kBlockSize);

  // Both smoothing passes use the field before it is renumbered and its background cleared;
  // binarising and stage 3 get it afterwards.
  RenumberDirections(field, kFieldCells);
  ClearBackground(field, mask, kFieldCells);

  DirectionalBinarise(window, work, field, kWorkingWindow, kWorkingWindow, kBlockSize);
  BreakDiagonals(work, kWorkingWindow, kWorkingWindow);
  return kOk;
}

}  // namespace ridgekit
