/*
 * Detects a finger by how widely the grey values of five windows spread, and follows it through
 * CatchFinger's states until it has held still. The caller repeats CatchFinger with one record,
 * whose state carries the progress between calls. TestStability leaves its new frame as the
 * current one for the next test to read. SpreadTest rewrites a global histogram, so calls must not
 * overlap.
 */
#include "capture/capture.h"

#include <cstdlib>
#include <new>

#include "capture/frame_source.h"
#include "capture/quality.h"

namespace ridgekit {

std::uint16_t SpreadHistogram[256];

namespace {

constexpr int kPresenceWindow = 64;
constexpr int kPresencePixels = kPresenceWindow * kPresenceWindow;
constexpr int kSpreadBase = 21;
constexpr int kTailCount = 409;  // about 10 % of a window
constexpr int kPresentWindows = 3;
// Over 4,096 pixels this is a mean change of 30 grey levels.
constexpr long kStillLimit = 0x1E000;  // summed absolute difference, 122,880

struct PresenceWindow {
  std::uint16_t x, y;
  int threshold;
};

// Centre first, then right, left, below and above, around the centre window
// origin (168, 168).
constexpr PresenceWindow kPresenceWindows[] = {
    {168, 168, 48}, {248, 168, 42}, {88, 168, 42}, {168, 248, 42}, {168, 88, 42},
};

// Mean of the pixels from one end of the histogram up to the first bin at
// which at least kTailCount pixels have been gathered.
int TailMean(int first, int step) {
  long count = 0;
  long sum = 0;
  for (int bin = first; bin >= 0 && bin < 256; bin += step) {
    count += SpreadHistogram[bin];
    sum += static_cast<long>(SpreadHistogram[bin]) * bin;
    // The bin that reaches the count is taken whole: 300 pixels at 0 and 1,748 at 100 give a dark
    // mean of 174,800 / 2,048 = 85.
    if (count >= kTailCount) break;
  }
  return count > 0 ? static_cast<int>(sum / count) : 0;
}

}  // namespace

int SpreadTest(const std::uint8_t* window, int base, int threshold) {
  for (auto& counter : SpreadHistogram) counter = 0;
  long total = 0;
  for (int i = 0; i < kPresencePixels; ++i) {
    ++SpreadHistogram[window[i]];
    total += window[i];
  }
  const int mean = static_cast<int>(total / kPresencePixels);
  const int darkMean = TailMean(0, 1);
  const int brightMean = TailMean(255, -1);

  int range = brightMean - darkMean;
  if (range > 255) range = 255;
  if (range < 0) range = 0;
  // With base 21, a range of 255 gives 21 + 191 / 10 = 40; a range of 64 or less leaves the base.
  const int band = range - 64 > 0 ? base + (range - 64) / 10 : base;

  long outside = 0;
  const int low = mean - band;
  if (low >= 1 && low <= 255) {
    for (int bin = 0; bin < low; ++bin) outside += SpreadHistogram[bin];
  }
  const int high = mean + band;
  if (high >= 0 && high <= 255) {
    for (int bin = high; bin < 256; ++bin) outside += SpreadHistogram[bin];
  }
  // Cut to a whole percent: 2,006 pixels outside give 48 and fail a threshold of 48, 2,008 give 49
  // and pass.
  const long percentage = outside * 100 / kPresencePixels;
  return percentage > threshold ? 1 : 0;
}

ResultCode TestPresence(std::uint8_t* workBuffer) {
  int passed = 0;
  for (const PresenceWindow& w : kPresenceWindows) {
    ReadWindow(kFrameWidth, kFrameHeight, workBuffer, w.x, w.y, kPresenceWindow,
               kPresenceWindow);
    passed += SpreadTest(workBuffer, kSpreadBase, w.threshold);
  }
  return passed >= kPresentWindows ? kOk : kNoFinger;
}

ResultCode TestStability(std::uint8_t* workBuffer) {
  std::uint8_t* before = workBuffer;
  // The two windows lie back to back, so the buffer must hold at least 8,192 bytes.
  std::uint8_t* after = workBuffer + kPresencePixels;
  const PresenceWindow& centre = kPresenceWindows[0];
  ReadWindow(kFrameWidth, kFrameHeight, before, centre.x, centre.y, kPresenceWindow,
             kPresenceWindow);
  AcquireFrame();
  ReadWindow(kFrameWidth, kFrameHeight, after, centre.x, centre.y, kPresenceWindow,
             kPresenceWindow);
  long difference = 0;
  for (int i = 0; i < kPresencePixels; ++i) difference += std::abs(before[i] - after[i]);
  return difference < kStillLimit ? kOk : -1;
}

ResultCode CatchFinger(CaptureRecord& record) {
  std::uint8_t* buffer = record.buffer;
  switch (record.state) {
    case 0:
      AcquireFrame();
      if (TestPresence(buffer) != kOk) return kNoFinger;
      record.state = 1;
      break;
    case 1:
      // The second test starts from the frame the first acquired, so passing both covers three
      // successive frames.
      record.state =
          TestStability(buffer) == kOk && TestStability(buffer) == kOk ? 2 : 0;
      break;
    case 2:
      record.state = TestStability(buffer) == kOk ? 3 : 0;
      break;
    case 3:
      // Reset first, so that either outcome starts a new capture. No frame is acquired here: the
      // presence test reads the last one state 2 compared.
      record.state = 0;
      if (TestPresence(buffer) == kOk) return kOk;
      break;
    default:
      record.state = 0;
      break;
  }
  return static_cast<ResultCode>(AssessQuality(buffer));
}

ResultCode CatchBlank() {
  std::uint8_t* buffer = new (std::nothrow) std::uint8_t[kCaptureBufferSize];
  if (!buffer) return kOutOfMemory;
  AcquireFrame();
  const ResultCode presence = TestPresence(buffer);
  delete[] buffer;
  // kNoFinger and kFingerPresent are both -1, so the presence result has to be inverted rather
  // than passed on.
  return presence == kOk ? kFingerPresent : kOk;
}

}  // namespace ridgekit
