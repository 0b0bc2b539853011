/*
 * Finds a finger's core and leaves it in the context's centre, which also carries the estimates
 * between steps. InitialCentre and the templated foreground mask of the decimated view decide
 * where a finer window is cut. LocateCentre then reduces that window to a four-direction field,
 * searches it and converts the found cell back to frame pixels through the window origin. The
 * caller's buffers are reused along the way, so the order of calls matters.
 */
#include "extract/centre_location.h"

#include <algorithm>
#include <cstring>

#include "capture/frame_source.h"
#include "extract/block_field.h"
#include "extract/directional_filter.h"
#include "extract/extraction_context.h"
#include "extract/pipeline.h"
#include "extract/pixel_spans.h"
#include "extract/window_cut.h"

namespace ridgekit {

namespace {

constexpr int kDecimatedField = kDecimatedWidth / kBlockSize;        // 25
constexpr int kCoreFieldCells = kCoreFieldColumns * kCoreFieldRows;  // 1,008
// The saved copy starts past the 1,008 cells in use, so the mask buffer needs at least 1,024 +
// 1,008 = 2,032 bytes.
constexpr int kSavedMaskOffset = 1024;
constexpr int kProfileMargin = 4;  // blocks at either end that never hold the centre

// Fingertip template: in rows 0..13 of the decimated view's field, the cells
// left of `left`, and from `right` on when right < 25, lie outside the finger.
struct TemplateRow {
  int left;
  int right;
};
// Row 0, {16, 16}, closes every column; row 1 leaves columns 11 to 19 open.
constexpr TemplateRow kFingertipTemplate[] = {
    {16, 16}, {11, 20}, {9, 23}, {8, 25}, {6, 26}, {5, 28}, {4, 28},
    {3, 28},  {2, 28},  {2, 28}, {2, 28}, {2, 30}, {2, 30}, {2, 30},
};
constexpr int kTemplateRows = sizeof kFingertipTemplate / sizeof kFingertipTemplate[0];

// The window is placed 192 frame rows below the top of the finger, or 8 below
// the first estimate when that lies far enough down already.
constexpr int kBelowFingerTop = 192;
constexpr int kMinCentreBelowTop = 168;
constexpr int kBelowEstimate = 8;
constexpr int kLowestCentreRow = 232;

// Decimated block index to frame pixels: 8 decimated pixels are 16 frame
// pixels, plus half a block.
int FramePixelOfDecimatedBlock(int block) { return 16 * block + 8; }

// The squared differences of a block's pixels from its mean, each divided by
// the block's 64 pixels on its own, summed a pixel row at a time: a square (at
// most 65,025) and the sums (at most 65,024) fit the lanes.
static_assert(kBlockSize == kSpan);
int BlockActivity(const std::uint8_t* block, int width) {
  const SpanBlock b = LoadSpanBlock(block, width);
  Lanes activity = {};
  for (const Lanes& row : b.rows) {
    const Lanes d = (Lanes)((SignedLanes)row - b.mean);
    // Each quotient is truncated, so a deviation below 8 adds nothing. Pixels alternating 21
    // either side of the mean score 64 x 6 = 384, and 22 either side 64 x 7 = 448.
    activity += d * d / static_cast<std::uint16_t>(kSpan * kSpan);
  }
  return LaneSum(activity);
}

}  // namespace

// Needs a length of at least 1; the first of equal peaks is used. With a peak of 10 at index 12
// and the first entries below 3 at 7 and 18, the result is (18 + 7) / 2 = 12.
int ProfileCentre(const int* profile, int length) {
  int peak = 0;
  for (int i = 1; i < length; ++i) {
    if (profile[i] > profile[peak]) peak = i;
  }
  const int largest = profile[peak];
  if (largest == 0) peak = length / 2;
  // Truncation makes this 0 for peaks up to 3. No count is below 0, so both scans find nothing and
  // the peak itself is returned, or the middle of an empty profile.
  const int t = static_cast<int>(largest * 0.3);
  int low = peak;
  for (int i = peak; i >= 1; --i) {
    if (profile[i] < t) {
      low = i;
      break;
    }
  }
  for (int i = peak; i <= length - 1; ++i) {
    if (profile[i] < t) return (i + low) / 2;
  }
  return (peak + low) / 2;
}

ResultCode InitialCentre(const std::uint8_t* decimated, int width, int height, int threshold) {
  return InitialCentre(ProcessExtraction, decimated, width, height, threshold);
}

ResultCode InitialCentre(ExtractionContext& context, const std::uint8_t* decimated, int width,
                         int height, int threshold) {
  const int columns = width / kBlockSize;
  const int rows = height / kBlockSize;
  int rowProfile[kDecimatedField] = {};
  int columnProfile[kDecimatedField] = {};
  for (int br = 0; br < rows && br < kDecimatedField; ++br) {
    for (int bc = 0; bc < columns && bc < kDecimatedField; ++bc) {
      const std::uint8_t* block = decimated + br * kBlockSize * width + bc * kBlockSize;
      if (BlockActivity(block, width) >= threshold) {
        ++rowProfile[br];
        ++columnProfile[bc];
      }
    }
  }
  // With entries 0 to 3 and 21 to 24 at zero, both scans meet an entry below any threshold of 1 or
  // more, and the centre stays within blocks 4 to 20, frame pixels 72 to 328.
  for (int i = 0; i < kProfileMargin; ++i) {
    rowProfile[i] = rowProfile[kDecimatedField - 1 - i] = 0;
    columnProfile[i] = columnProfile[kDecimatedField - 1 - i] = 0;
  }
  context.centreY = static_cast<std::int16_t>(
      FramePixelOfDecimatedBlock(ProfileCentre(rowProfile, kDecimatedField)));
  context.centreX = static_cast<std::int16_t>(
      FramePixelOfDecimatedBlock(ProfileCentre(columnProfile, kDecimatedField)));
  return kOk;
}

// This is the starting mask for ForegroundMask, which keeps 255 cells closed, so texture outside
// the template cannot raise the finger's top row.
void ApplyFingertipTemplate(std::uint8_t* field) {
  std::memset(field, kForeground, kDecimatedField * kDecimatedField);
  for (int r = 0; r < kTemplateRows; ++r) {
    const TemplateRow& row = kFingertipTemplate[r];
    for (int c = 0; c < kDecimatedField; ++c) {
      if (c < row.left || (row.right < kDecimatedField && c >= row.right)) {
        field[r * kDecimatedField + c] = kNoDirection;
      }
    }
  }
  std::memset(field + (kDecimatedField - 1) * kDecimatedField, kNoDirection, kDecimatedField);
  for (int r = 1; r < kDecimatedField; ++r) field[r * kDecimatedField] = kNoDirection;
  for (int r = 0; r < kDecimatedField - 1; ++r)
    field[r * kDecimatedField + kDecimatedField - 1] = kNoDirection;
}

// With the finger's top in block row 2 (frame row 32), an estimate of 200 lies 168 below it and
// gives 208, while 184 lies only 152 below and gives 32 + 192 = 224. An empty mask reports top row
// 24, and the cap then gives 232.
int CoreWindowCentreRow(int firstEstimateRow, int fingerTopRow) {
  const int top = 16 * fingerTopRow;
  const int row = firstEstimateRow - top < kMinCentreBelowTop ? top + kBelowFingerTop
                                                              : firstEstimateRow + kBelowEstimate;
  return std::min(row, kLowestCentreRow);
}

void SetCentreFromCoreCell(const CoreCell& cell) { SetCentreFromCoreCell(ProcessExtraction, cell); }

void SetCentreFromCoreCell(ExtractionContext& context, const CoreCell& cell) {
  // The column goes to the middle of its block, the row stays at its top.
  context.centreX =
      static_cast<std::int16_t>(context.windowOriginX + kBlockSize * cell.column + kBlockSize / 2);
  context.centreY = static_cast<std::int16_t>(context.windowOriginY + kBlockSize * cell.row);
}

ResultCode LocateCentre(std::uint8_t* window, std::uint8_t* work, std::uint8_t* mask,
                        std::uint8_t* field) {
  return LocateCentre(ProcessExtraction, window, work, mask, field);
}

ResultCode LocateCentre(ExtractionContext& context, std::uint8_t* window, std::uint8_t* work,
                        std::uint8_t* mask, std::uint8_t* field) {
  constexpr int w = kCoreWindowWidth;
  constexpr int h = kCoreWindowHeight;
  std::uint8_t* savedMask = mask + kSavedMaskOffset;

  // The window buffer holds the 200x200 view first; InitialCentre and ForegroundMask must read it
  // before CutWindow overwrites it.
  DecimateFrame(ContextFrame(context), window);
  context.centreX = 0;
  context.centreY = 0;
  InitialCentre(context, window, kDecimatedWidth, kDecimatedWidth, kActivityThreshold);

  ApplyFingertipTemplate(field);
  ForegroundMask(window, kDecimatedWidth, kDecimatedWidth, kBlockSize, field, kForegroundThreshold);
  const FieldBox finger = FieldBoundingBox(field, kDecimatedField, kDecimatedField);

  context.centreY = static_cast<std::int16_t>(CoreWindowCentreRow(context.centreY, finger.top));
  const ResultCode cut =
      CutWindow(context, kFrameWidth, kFrameHeight, window, w, h, context.centreX, context.centreY);
  if (cut != kOk) return cut;

  std::memcpy(work, window, w * h);
  BlockDirections(work, w, h, kBlockSize, mask);
  DirectionModeFilter(mask, field, w, h, kBlockSize);

  std::memset(mask, kForeground, kCoreFieldCells);
  ForegroundMask(window, w, h, kBlockSize, mask, kForegroundThreshold);
  // FourDirections and its mode filter use mask as their working field, so the foreground is kept
  // aside and restored afterwards.
  std::memcpy(savedMask, mask, kCoreFieldCells);

  DirectionalSmooth(window, work, field, w, h, kBlockSize);
  // Binarisation takes angle codes, so this follows the smoothing and must run only once: code 0
  // becomes 1, and a second pass would make it 3.
  RenumberDirections(field, kCoreFieldCells);
  ClearBackground(field, mask, kCoreFieldCells);
  DirectionalBinarise(work, window, field, w, h, kBlockSize);

  FourDirections(window, w, h, kBlockSize, mask);
  FourCodeModeFilter(mask, field, kCoreFieldColumns, kCoreFieldRows);
  std::memcpy(mask, savedMask, kCoreFieldCells);
  ClearBackground(field, mask, kCoreFieldCells);
  // Taken before the next mode filter, which writes 0 and 2 into the border ring; those count as
  // below 255 and would stretch the box to the field's edges.
  const FieldBox box = FieldBoundingBox(field, kCoreFieldColumns, kCoreFieldRows);

  PrepareCoreField(field, kCoreFieldColumns, kCoreFieldRows);
  FourCodeModeFilter(field, mask, kCoreFieldColumns, kCoreFieldRows);
  std::memcpy(field, mask, kCoreFieldCells);

  CoreCell core{};
  const ResultCode found =
      CoreSearch(context.coreSearch, field, box, kCoreFieldColumns, kCoreFieldRows, &core);
  // A failed search returns before the centre is moved to a core, so callers must check the result
  // before using it.
  if (found != kOk) return found;
  SetCentreFromCoreCell(context, core);
  return kOk;
}

}  // namespace ridgekit
