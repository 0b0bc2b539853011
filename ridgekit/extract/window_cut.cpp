/*
 * Cuts a window out of the frame in place, without a second buffer. PlaceSpan works out each axis
 * by itself, the results go into the context, and ReadWindow puts the overlapping frame part
 * packed at the start of destination. The rows are then spread to their window positions, and the
 * padding is cleared last, because only then are the leftovers of the packed rows no longer
 * needed.
 */
#include "extract/window_cut.h"

#include <algorithm>
#include <cstring>

#include "capture/frame_source.h"
#include "extract/extraction_context.h"
#include "extract/pipeline.h"

namespace ridgekit {

namespace {

struct WindowSpan {
  int origin;  // first frame column (row) copied
  int pad;     // window columns (rows) before the frame begins
  int valid;   // columns (rows) that lie inside the frame
};

// One axis of the placement: the window's first element is centre - half + 1.
WindowSpan PlaceSpan(int centre, int windowSize, int frameSize) {
  // Centre 50, window 224, frame 400: half is 112 and the first element would be -61, so origin is
  // 0 and pad 61. The last element is min(162, 399) = 162, giving valid 163, and 61 + 163 fills
  // the 224.
  const int half = windowSize / 2;
  WindowSpan span{};
  if (centre - half + 1 <= 0) {
    span.origin = 0;
    span.pad = half - centre - 1;
  } else {
    span.origin = centre - half + 1;
    span.pad = 0;
  }
  const int last = std::min(centre + half, frameSize - 1);
  span.valid = last - span.origin + 1;
  return span;
}

// With blocks of 8, 61 rounds up to 64 and 115 rounds down to 112.
int RoundUpToBlock(int n) { return (n + kBlockSize - 1) / kBlockSize * kBlockSize; }
int RoundDownToBlock(int n) { return n / kBlockSize * kBlockSize; }

}  // namespace

ResultCode CutWindow(int frameWidth, int frameHeight, std::uint8_t* destination, int windowWidth,
                     int windowHeight, int centreX, int centreY) {
  return CutWindow(ProcessExtraction, frameWidth, frameHeight, destination, windowWidth,
                   windowHeight, centreX, centreY);
}

ResultCode CutWindow(ExtractionContext& context, int frameWidth, int frameHeight,
                     std::uint8_t* destination, int windowWidth, int windowHeight, int centreX,
                     int centreY) {
  // Tested before anything is stored, so a refused centre leaves both the context and destination
  // as they were.
  if (centreX < 0 || centreX >= frameWidth || centreY < 0 || centreY >= frameHeight) {
    return kCentreOutsideFrame;
  }
  const WindowSpan across = PlaceSpan(centreX, windowWidth, frameWidth);
  const WindowSpan down = PlaceSpan(centreY, windowHeight, frameHeight);
  context.windowOriginX = static_cast<std::int16_t>(across.origin);
  context.windowOriginY = static_cast<std::int16_t>(down.origin);
  context.windowValidWidth = static_cast<std::int16_t>(across.valid);
  context.windowValidHeight = static_cast<std::int16_t>(down.valid);

  const ResultCode read = ReadWindow(
      ContextFrame(context), static_cast<std::uint16_t>(frameWidth), static_cast<std::uint16_t>(frameHeight), destination,
      static_cast<std::uint16_t>(across.origin), static_cast<std::uint16_t>(down.origin),
      static_cast<std::uint16_t>(across.valid), static_cast<std::uint16_t>(down.valid));
  // The read's own code is not passed on; by now the context's window fields are already set.
  if (read != kOk) return kCentreOutsideFrame;
  // With the window full on both axes, packed rows already lie where they belong.
  if (across.valid >= windowWidth && down.valid >= windowHeight) return kOk;

  // The rows were read packed; spread them to their window positions from the
  // last one up, since a row's window position never lies before its packed one.
  for (int i = down.valid - 1; i >= 0; --i) {
    // Source and target can overlap, hence memmove: with pad 61, row 0 moves from 0..162 to
    // 61..223.
    std::memmove(destination + (i + down.pad) * windowWidth + across.pad,
                 destination + i * across.valid, static_cast<std::size_t>(across.valid));
  }

  // Rounding up also clears frame columns that share a block with padding, here window columns 61
  // to 63 for a pad of 61. Rows above down.pad are left to the clearing of whole rows below.
  if (across.pad > 0) {
    const int columns = std::min(RoundUpToBlock(across.pad), windowWidth);
    for (int row = down.pad; row < windowHeight; ++row) {
      std::memset(destination + row * windowWidth, 0, static_cast<std::size_t>(columns));
    }
  } else if (across.valid < windowWidth) {
    const int first = RoundDownToBlock(across.valid);
    for (int row = 0; row < windowHeight; ++row) {
      std::memset(destination + row * windowWidth + first, 0,
                  static_cast<std::size_t>(windowWidth - first));
    }
  }
  if (down.pad > 0) {
    const int rows = std::min(RoundUpToBlock(down.pad), windowHeight);
    std::memset(destination, 0, static_cast<std::size_t>(rows) * windowWidth);
  } else if (down.valid < windowHeight) {
    // With 116 valid rows, clearing starts at row 112, giving up four frame rows so that no block
    // is mixed.
    const int first = RoundDownToBlock(down.valid);
    std::memset(destination + first * windowWidth, 0,
                static_cast<std::size_t>(windowHeight - first) * windowWidth);
  }
  return kOk;
}

}  // namespace ridgekit
