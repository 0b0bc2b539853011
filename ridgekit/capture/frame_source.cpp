#include "capture/frame_source.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ridgekit {

std::uint8_t SensorFrame[kFrameSize];
int BoxSize = 11;
alignas(kTableAlignment) std::uint32_t LocalSumTable[kFrameSize];

namespace {

// LocalSum's scratch: the row sums of its first pass, indexed by start
// column, and the column sums.
alignas(kTableAlignment) std::uint32_t RowSumTable[kFrameSize];
alignas(kTableAlignment) std::uint32_t ColumnSums[kFrameWidth];

// The acquisition's scratch and the pixels it conditioned last, kept static
// so that polling the reader allocates nothing.
FrameConditioning AcquisitionScratch;
alignas(kTableAlignment) std::uint8_t InputImage[kFrameSize];

// The pixel bytes of the last file read; a short read leaves the frame alone.
std::uint8_t FileRows[kFrameSize];

// Acquisition always works with boxes of 11.
constexpr int kAcquisitionBoxSize = 11;

// Every table is aligned as the static ones are, so that the passes over
// tables of either owner vectorise alike.
template <class T>
T* Aligned(T* p) {
  return static_cast<T*>(__builtin_assume_aligned(p, kTableAlignment));
}

// Box sums of size n into localSums, with rowSums and columnSums as scratch.
// No two of the tables and the image overlap (restrict lets the compiler
// vectorise as it did over the static tables).
void BoxSums(std::uint32_t* __restrict__ localSums, std::uint32_t* __restrict__ rowSums,
             std::uint32_t* __restrict__ columnSums, int n, const std::uint8_t* __restrict__ image,
             int width, int height) {
  localSums = Aligned(localSums);
  rowSums = Aligned(rowSums);
  columnSums = Aligned(columnSums);
  image = Aligned(image);
  const int h = n / 2;
  std::memset(localSums, 0, sizeof(std::uint32_t) * width * height);
  if (width < n || height < n) return;
  const int starts = width - n + 1;

  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = image + y * width;
    std::uint32_t* sums = rowSums + y * width;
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
  for (int x = 0; x < starts; ++x) columnSums[x] = 0;
  for (int j = 0; j < n; ++j) {
    const std::uint32_t* sums = rowSums + j * width;
    for (int x = 0; x < starts; ++x) columnSums[x] += sums[x];
  }
  for (int y = 0;; ++y) {
    std::uint32_t* out = localSums + (y + h) * width + h;
    for (int x = 0; x < starts; ++x) out[x] = columnSums[x];
    if (y + n >= height) break;
    const std::uint32_t* entering = rowSums + (y + n) * width;
    const std::uint32_t* leaving = rowSums + y * width;
    for (int x = 0; x < starts; ++x) columnSums[x] += entering[x] - leaving[x];
  }
}

}  // namespace

void LocalSum(const std::uint8_t* image, int width, int height) {
  BoxSums(LocalSumTable, RowSumTable, ColumnSums, BoxSize, image, width, height);
}

ResultCode AcquireFrameFromPixels(const std::uint8_t* storedRows) {
  BoxSize = kAcquisitionBoxSize;
  // The frame conditioned from a copy: AcquiredPixels keeps the pixels.
  std::memmove(InputImage, storedRows, kFrameSize);
  ConditionFrame(AcquisitionScratch, InputImage, true, SensorFrame);
  return kOk;
}

const std::uint8_t* AcquiredPixels() { return InputImage; }

bool FrameAcquired() { return SensorFrame[0] == 255; }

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
  return ReadWindow(SensorFrame, frameWidth, frameHeight, destination, x, y, width, height);
}

ResultCode ReadWindow(const std::uint8_t* frame, std::uint16_t frameWidth, std::uint16_t frameHeight,
                      std::uint8_t* destination, std::uint16_t x, std::uint16_t y,
                      std::uint16_t width, std::uint16_t height) {
  if (x + width > frameWidth || y + height > frameHeight) return kWindowOutsideFrame;
  // The frame is 400 wide whatever the caller tests against; refuse to read
  // beyond it.
  if (x + width > kFrameWidth || y + height > kFrameHeight) return kWindowOutsideFrame;
  for (int row = 0; row < height; ++row) {
    std::memcpy(destination + row * width, frame + (y + row) * kFrameWidth + x, width);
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

ResultCode DecimateFrame(std::uint8_t* destination) { return DecimateFrame(SensorFrame, destination); }

ResultCode DecimateFrame(const std::uint8_t* frame, std::uint8_t* destination) {
  for (int r = 0; r < kDecimatedWidth; ++r) {
    const std::uint8_t* source = frame + 2 * r * kFrameWidth;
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
