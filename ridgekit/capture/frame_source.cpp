#include "capture/frame_source.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ridgekit {

std::uint8_t SensorFrame[kFrameSize];
int BoxSize = 11;
std::uint32_t LocalSumTable[kFrameSize];

namespace {

// Row sums of the first pass, indexed by start column.
std::uint32_t RowSumTable[kFrameSize];
std::uint32_t ColumnSums[kFrameWidth];

// The three work images of an acquisition. They are scratch of one call; kept
// static so that polling the reader allocates nothing.
std::uint8_t InputImage[kFrameSize];
std::uint8_t ThresholdImage[kFrameSize];
std::uint8_t DeviationImage[kFrameSize];

// The pixel bytes of the last file read; a short read leaves the frame alone.
std::uint8_t FileRows[kFrameSize];

constexpr int kThresholdOffset = 5;
constexpr std::uint32_t kFlatDeviation = 12;  // mean absolute deviation

// Acquisition always works with boxes of 11; dividing by the constant square
// (the same as dividing by 11 twice) keeps the per-pixel cost low.
constexpr int kAcquisitionBoxSize = 11;
constexpr std::uint32_t kBoxArea = kAcquisitionBoxSize * kAcquisitionBoxSize;

int LocalMean(int index) { return static_cast<int>(LocalSumTable[index] / kBoxArea); }

}  // namespace

void LocalSum(const std::uint8_t* image, int width, int height) {
  const int n = BoxSize;
  const int h = n / 2;
  std::memset(LocalSumTable, 0, sizeof(std::uint32_t) * width * height);
  if (width < n || height < n) return;
  const int starts = width - n + 1;

  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = image + y * width;
    std::uint32_t* sums = RowSumTable + y * width;
    std::uint32_t sum = 0;
    for (int i = 0; i < n; ++i) sum += row[i];
    sums[0] = sum;
    for (int i = 1; i < starts; ++i) {
      sum += row[i + n - 1];
      sum -= row[i - 1];
      sums[i] = sum;
    }
  }

  // Column sums of the row sums, one running sum per start column, walked
  // row by row.
  std::uint32_t* columnSums = ColumnSums;
  for (int x = 0; x < starts; ++x) columnSums[x] = 0;
  for (int j = 0; j < n; ++j) {
    const std::uint32_t* sums = RowSumTable + j * width;
    for (int x = 0; x < starts; ++x) columnSums[x] += sums[x];
  }
  for (int y = 0;; ++y) {
    std::uint32_t* out = LocalSumTable + (y + h) * width + h;
    for (int x = 0; x < starts; ++x) out[x] = columnSums[x];
    if (y + n >= height) break;
    const std::uint32_t* entering = RowSumTable + (y + n) * width;
    const std::uint32_t* leaving = RowSumTable + y * width;
    for (int x = 0; x < starts; ++x) columnSums[x] += entering[x] - leaving[x];
  }
}

ResultCode AcquireFrameFromPixels(const std::uint8_t* storedRows) {
  BoxSize = kAcquisitionBoxSize;
  std::memcpy(InputImage, storedRows, kFrameSize);
  LocalSum(InputImage, kFrameWidth, kFrameHeight);

  for (int i = 0; i < kFrameSize; ++i) {
    const int mean = LocalMean(i);
    const int pixel = InputImage[i];
    ThresholdImage[i] = pixel > mean + kThresholdOffset ? 255 : 0;
    DeviationImage[i] = static_cast<std::uint8_t>(std::abs(pixel - mean));
  }

  LocalSum(DeviationImage, kFrameWidth, kFrameHeight);
  const std::uint32_t flat = kBoxArea * kFlatDeviation;
  for (int i = 0; i < kFrameSize; ++i) {
    if (LocalSumTable[i] < flat) ThresholdImage[i] = 255;
  }

  // The file stores the bottom row first; the frame keeps the top row first.
  for (int r = 0; r < kFrameHeight; ++r) {
    std::memcpy(SensorFrame + (kFrameHeight - 1 - r) * kFrameWidth,
                ThresholdImage + r * kFrameWidth, kFrameWidth);
  }
  return kOk;
}

ResultCode AcquireFrame() {
  std::FILE* file = std::fopen(kInputFileName, "rb");
  if (!file) return kOk;
  std::uint8_t header[kBitmapHeaderSize];
  const bool complete = std::fread(header, 1, sizeof header, file) == sizeof header &&
                        std::fread(FileRows, 1, kFrameSize, file) == kFrameSize;
  std::fclose(file);
  if (!complete) return kOk;
  return AcquireFrameFromPixels(FileRows);
}

ResultCode ReadWindow(std::uint16_t frameWidth, std::uint16_t frameHeight,
                      std::uint8_t* destination, std::uint16_t x, std::uint16_t y,
                      std::uint16_t width, std::uint16_t height) {
  if (x + width > frameWidth || y + height > frameHeight) return kWindowOutsideFrame;
  // The frame is 400 wide whatever the caller tests against; refuse to read
  // beyond it.
  if (x + width > kFrameWidth || y + height > kFrameHeight) return kWindowOutsideFrame;
  for (int row = 0; row < height; ++row) {
    std::memcpy(destination + row * width, SensorFrame + (y + row) * kFrameWidth + x, width);
  }
  return kOk;
}

namespace {

// Eight kept pixels at a time: on little-endian machines the even pixels of
// sixteen are the low bytes of eight 16-bit pairs, and narrowing the pairs
// keeps just those.
constexpr int kKeptSpan = 8;
typedef std::uint16_t PixelPairs __attribute__((vector_size(2 * kKeptSpan)));
typedef std::uint8_t KeptPixels __attribute__((vector_size(kKeptSpan)));
constexpr bool kSpansFitRow =
    std::endian::native == std::endian::little && kDecimatedWidth % kKeptSpan == 0;

}  // namespace

ResultCode DecimateFrame(std::uint8_t* destination) {
  for (int r = 0; r < kDecimatedWidth; ++r) {
    const std::uint8_t* source = SensorFrame + 2 * r * kFrameWidth;
    std::uint8_t* row = destination + r * kDecimatedWidth;
    if constexpr (kSpansFitRow) {
      for (int c = 0; c < kDecimatedWidth; c += kKeptSpan) {
        PixelPairs pairs;
        std::memcpy(&pairs, source + 2 * c, sizeof pairs);
        const KeptPixels kept = __builtin_convertvector(pairs, KeptPixels);
        std::memcpy(row + c, &kept, sizeof kept);
      }
    } else {
      for (int c = 0; c < kDecimatedWidth; ++c) row[c] = source[2 * c];
    }
  }
  return kOk;
}

}  // namespace ridgekit
