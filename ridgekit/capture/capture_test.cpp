#include "capture/capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/frame_source.h"
#include "testing/working_dir.h"

namespace ridgekit {
namespace {

using testing::InstallInput;
using testing::WorkingDirTest;
using testing::WriteInputFile;

// A 64x64 window holding the given counts of grey values, spread in raster
// order value by value.
std::vector<std::uint8_t> Window(std::initializer_list<std::pair<int, int>> valueCounts) {
  std::vector<std::uint8_t> window;
  for (auto [value, count] : valueCounts) window.insert(window.end(), count, value);
  EXPECT_EQ(window.size(), 4096u);
  return window;
}

TEST(SpreadTest, PassesWhenEnoughPixelsLieOutsideTheBand) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> window;
    int threshold;
    int expected;
  };
  const Case cases[] = {
      // dark 0, bright 255, band 40, mean 127, outside 4,096: 100 %.
      {"half black, half white, centre", Window({{0, 2048}, {255, 2048}}), 48, 1},
      {"half black, half white, side", Window({{0, 2048}, {255, 2048}}), 42, 1},
      {"uniform", Window({{128, 4096}}), 42, 0},
      // k black and k white around 128: band 40, percentage 200k / 4,096.
      {"49 % outside passes 48", Window({{0, 1004}, {128, 2088}, {255, 1004}}), 48, 1},
      {"48 % outside fails 48", Window({{0, 1003}, {128, 2090}, {255, 1003}}), 48, 0},
      {"43 % outside passes 42", Window({{0, 881}, {128, 2334}, {255, 881}}), 42, 1},
      {"42 % outside fails 42", Window({{0, 880}, {128, 2336}, {255, 880}}), 42, 0},
      // Only 300 pixels at each end: the walks reach into bins 100 and 156,
      // the range is 85 and the band 23, so bins 100 and 156 fall outside it.
      // With the full range of 255 the band would be 40 and only 600 pixels
      // (14 %) would count.
      {"short tails shrink the band", Window({{0, 300}, {100, 1748}, {156, 1748}, {255, 300}}),
       48, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SpreadTest(c.window.data(), 21, c.threshold), c.expected) << c.what;
  }
}

// Sets the frame to white, with a 0/255 checkerboard in the chosen presence
// windows (centre, right, left, below, above).
void PaintPresenceWindows(std::initializer_list<int> which) {
  constexpr int origins[5][2] = {{168, 168}, {248, 168}, {88, 168}, {168, 248}, {168, 88}};
  std::memset(SensorFrame, 255, kFrameSize);
  for (int w : which)
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < 64; ++c)
        if ((r + c) % 2) SensorFrame[(origins[w][1] + r) * 400 + origins[w][0] + c] = 0;
}

TEST(TestPresence, ThreePassingWindowsMeanAFinger) {
  std::vector<std::uint8_t> buffer(kCaptureBufferSize);
  PaintPresenceWindows({0, 1});
  EXPECT_EQ(TestPresence(buffer.data()), -1);
  PaintPresenceWindows({1, 2, 3});
  EXPECT_EQ(TestPresence(buffer.data()), 0);
  PaintPresenceWindows({0, 1, 2, 3, 4});
  EXPECT_EQ(TestPresence(buffer.data()), 0);
  PaintPresenceWindows({});
  EXPECT_EQ(TestPresence(buffer.data()), -1);
}

class Capture : public WorkingDirTest {
 protected:
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kCaptureBufferSize);
  CaptureRecord record_{buffer_.data(), 0};
};

bool IsQualityWord(ResultCode result) {
  return result < -1 && (static_cast<std::uint16_t>(result) & 0x8000) != 0;
}

TEST_F(Capture, AStillFingerIsCapturedOnTheFourthCall) {
  InstallInput("101_1.bmp");
  const std::uint16_t expectedStates[] = {1, 2, 3};
  for (std::uint16_t state : expectedStates) {
    EXPECT_TRUE(IsQualityWord(CatchFinger(record_)));
    EXPECT_EQ(record_.state, state);
  }
  EXPECT_EQ(CatchFinger(record_), 0);
  EXPECT_EQ(record_.state, 0);
  // The next call starts a new capture.
  EXPECT_TRUE(IsQualityWord(CatchFinger(record_)));
  EXPECT_EQ(record_.state, 1);
}

TEST_F(Capture, AUniformImageMeansNoFingerAndAnEmptyReader) {
  WriteInputFile(std::vector<std::uint8_t>(kFrameSize, 200));
  for (int call = 0; call < 3; ++call) {
    EXPECT_EQ(CatchFinger(record_), -1);
    EXPECT_EQ(record_.state, 0);
  }
  EXPECT_EQ(CatchBlank(), 0);
}

TEST_F(Capture, ReplacingTheImageAbortsTheCapture) {
  InstallInput("101_1.bmp");
  ASSERT_TRUE(IsQualityWord(CatchFinger(record_)));
  ASSERT_EQ(record_.state, 1);
  InstallInput("102_1.bmp");
  EXPECT_TRUE(IsQualityWord(CatchFinger(record_)));
  EXPECT_EQ(record_.state, 0);

  // Moved in state 2 as well.
  InstallInput("101_1.bmp");
  CatchFinger(record_);
  CatchFinger(record_);
  ASSERT_EQ(record_.state, 2);
  InstallInput("103_1.bmp");
  EXPECT_TRUE(IsQualityWord(CatchFinger(record_)));
  EXPECT_EQ(record_.state, 0);
}

TEST_F(Capture, AFingerLiftedBeforeTheLastCallIsNotCaptured) {
  InstallInput("101_1.bmp");
  for (int call = 0; call < 3; ++call) CatchFinger(record_);
  ASSERT_EQ(record_.state, 3);
  // State 3 tests the frame already acquired: blank it as a lifted finger would.
  std::memset(SensorFrame, 255, kFrameSize);
  EXPECT_TRUE(IsQualityWord(CatchFinger(record_)));
  EXPECT_EQ(record_.state, 0);
}

TEST_F(Capture, AnUnknownStateStartsOver) {
  InstallInput("101_1.bmp");
  record_.state = 9;
  EXPECT_TRUE(IsQualityWord(CatchFinger(record_)));
  EXPECT_EQ(record_.state, 0);
}

TEST_F(Capture, CatchBlankSeesAFinger) {
  InstallInput("101_1.bmp");
  EXPECT_EQ(CatchBlank(), -1);
}

}  // namespace
}  // namespace ridgekit
