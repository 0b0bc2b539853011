/*
 * Grades the current frame into one 16-bit word. The coverage part looks at a 5x5 grid of blocks
 * and reports which sides hold too few textured ones; the contrast part splits a 160x160 window
 * into bright and dark pixels and compares how far each class lies from the mean. Both copy their
 * pixels through ReadWindow into the caller's work buffer and overwrite what was there, so it must
 * hold at least 25,600 bytes and carries nothing from one part to the other.
 */
#include "capture/quality.h"

#include "capture/frame_source.h"

namespace ridgekit {

namespace {

constexpr int kGridBlock = 40;
constexpr int kGridBlockPixels = kGridBlock * kGridBlock;
// The grid spans columns 156 to 355 and rows 140 to 339, which encloses the contrast window at
// columns 172 to 331 and rows 160 to 319. Both must stay inside the frame, or ReadWindow refuses
// the copy.
constexpr int kGridLeft = 156;
constexpr int kGridTop = 140;
constexpr int kGridSize = 5;
constexpr int kTexturedVariance = 800;
constexpr int kMinTextured = 6;

constexpr int kContrastX = 172;
constexpr int kContrastY = 160;
constexpr int kContrastSide = 160;
constexpr int kContrastPixels = kContrastSide * kContrastSide;
constexpr int kContrastBlock = 16;
constexpr int kFlatVariance = 400;
constexpr int kMinClassPixels = 1280;  // 5 % of the window

std::uint16_t SparseSides(const bool textured[kGridSize][kGridSize]) {
  int top = 0, bottom = 0, left = 0, right = 0;
  for (int row = 0; row < kGridSize; ++row) {
    for (int column = 0; column < kGridSize; ++column) {
      if (!textured[row][column]) continue;
      // Row 2 and column 2 count for both of their sides, so a side is 15 blocks. With just rows 3
      // and 4 textured, top = 0, bottom = 10 and left = right = 6, which leaves the top as the one
      // sparse side.
      if (row <= 2) ++top;
      if (row >= 2) ++bottom;
      if (column <= 2) ++left;
      if (column >= 2) ++right;
    }
  }
  std::uint16_t sides = 0;
  if (top < kMinTextured) sides |= kTopSparse;
  if (bottom < kMinTextured) sides |= kBottomSparse;
  if (left < kMinTextured) sides |= kLeftSparse;
  if (right < kMinTextured) sides |= kRightSparse;
  return sides;
}

bool AcceptedSidePattern(std::uint16_t sides) {
  // One sparse side, or two that meet in a corner, pass. Opposite sides, or three and more, do
  // not.
  switch (sides) {
    case 0:
    case kTopSparse:
    case kBottomSparse:
    case kLeftSparse:
    case kRightSparse:
    case kTopSparse | kLeftSparse:
    case kBottomSparse | kLeftSparse:
    case kTopSparse | kRightSparse:
    case kBottomSparse | kRightSparse:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool IsTexturedBlock(const std::uint8_t* block) {
  int sum = 0;
  for (int i = 0; i < kGridBlockPixels; ++i) sum += block[i];
  const int mean = sum / kGridBlockPixels;
  int squares = 0;
  for (int i = 0; i < kGridBlockPixels; ++i) {
    const int d = block[i] - mean;
    squares += d * d;
  }
  // The largest variance of 8-bit pixels is about 16,256, for a block half 0 and half 255, so the
  // 16-bit cast does not change the value.
  return static_cast<std::int16_t>(squares / kGridBlockPixels) > kTexturedVariance;
}

std::uint16_t AssessCoverage(std::uint8_t* workBuffer) {
  bool textured[kGridSize][kGridSize];
  int count = 0;
  for (int row = 0; row < kGridSize; ++row) {
    for (int column = 0; column < kGridSize; ++column) {
      ReadWindow(kFrameWidth, kFrameHeight, workBuffer,
                 static_cast<std::uint16_t>(kGridLeft + column * kGridBlock),
                 static_cast<std::uint16_t>(kGridTop + row * kGridBlock), kGridBlock,
                 kGridBlock);
      textured[row][column] = IsTexturedBlock(workBuffer);
      count += textured[row][column];
    }
  }
  // Decided before the sides are looked at, since with five blocks or fewer each side would count
  // as sparse.
  if (count < kMinTextured) return kCoverageFewBlocks;
  const std::uint16_t sides = SparseSides(textured);
  return AcceptedSidePattern(sides) ? sides : kCoverageBadPattern;
}

std::uint16_t AssessContrast(std::uint8_t* workBuffer) {
  const std::uint8_t* window = workBuffer;
  ReadWindow(kFrameWidth, kFrameHeight, workBuffer, kContrastX, kContrastY, kContrastSide,
             kContrastSide);
  int sum = 0;
  for (int i = 0; i < kContrastPixels; ++i) sum += window[i];
  const int m = sum / kContrastPixels;
  int squares = 0;
  for (int i = 0; i < kContrastPixels; ++i) {
    const int d = window[i] - m;
    squares += d * d;
  }
  const int v = squares / kContrastPixels;

  int brightSum = 0, brightCount = 0, darkSum = 0, darkCount = 0;
  // At or below this variance both counts stay 0, so a, b and r come out 0 and the grade is 64.
  if (v > kFlatVariance) {
    for (int top = 0; top < kContrastSide; top += kContrastBlock) {
      for (int left = 0; left < kContrastSide; left += kContrastBlock) {
        int blockSum = 0;
        for (int r = 0; r < kContrastBlock; ++r)
          for (int c = 0; c < kContrastBlock; ++c)
            blockSum += window[(top + r) * kContrastSide + left + c];
        const int blockMean = blockSum / (kContrastBlock * kContrastBlock);
        for (int r = 0; r < kContrastBlock; ++r) {
          for (int c = 0; c < kContrastBlock; ++c) {
            const int pixel = window[(top + r) * kContrastSide + left + c];
            // A pixel is held against the mean of its own 16x16 block, so a slow change of
            // brightness across the window does not decide its class. A pixel equal to the mean is
            // dark, which makes a flat block dark as a whole.
            if (pixel > blockMean) {
              brightSum += pixel;
              ++brightCount;
            } else {
              darkSum += pixel;
              ++darkCount;
            }
          }
        }
      }
    }
  }

  int brightMean = 0, darkMean = 0, windowMean = 0;
  // With either class under 5 % of the window the three means stay 0, which again makes a and b 0
  // and gives grade 64.
  if (brightCount >= kMinClassPixels && darkCount >= kMinClassPixels) {
    brightMean = brightSum / brightCount;
    darkMean = darkSum / darkCount;
    windowMean = m;
  }
  // Must come before the division by v below.
  if (v == 0) return kContrast64;

  const int a = brightCount * (brightMean - windowMean) * (brightMean - windowMean) /
                kContrastPixels;
  const int b = darkCount * (darkMean - windowMean) * (darkMean - windowMean) / kContrastPixels;
  // The smaller class lies farther from the mean and weighs more. With 1,280 white pixels on
  // black, m = 12, a = 2,952, b = 136 and v = 3,089, so r = 911. The division cuts toward zero:
  // for v = 16,247 a difference of -16 gives r = 0 and grade 64, while -17 gives -1 and grade 128.
  const int r = (a - b) * 1000 / v;
  if (r > 120) return kContrast32;
  if (r >= -50 && r <= -1) return kContrast128;
  return kContrast64;
}

std::uint16_t AssessQuality(std::uint8_t* workBuffer) {
  const std::uint16_t coverage = AssessCoverage(workBuffer);
  const std::uint16_t contrast = AssessContrast(workBuffer);
  // kCoverageBadPattern already contains the 0x8000 bit, so in the finished word it is the 0x4000
  // bit that tells a refused pattern.
  return static_cast<std::uint16_t>(coverage | contrast | kQualityAlways);
}

}  // namespace ridgekit
