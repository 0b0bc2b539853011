/*
 * Runs the enhancement stage on one stored frame and checks its result code, its warnings and the
 * buffers it fills. The fixture acquires the frame and installs a recording warning handler; each
 * test then sets the global CentreX and CentreY and calls Enhance, which hands four buffers to
 * EnhanceRidges. The centre must be set before that call, since it is not an argument and the
 * fixture does not set it.
 */
#include "extract/ridge_enhancement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/frame_source.h"
#include "extract/pipeline.h"
#include "extract/warning.h"
#include "testing/working_dir.h"

namespace ridgekit {
namespace {

// Each instance starts with its own zeroed buffers, so a second run can be compared with the first
// without sharing memory.
struct StageBuffers {
  std::vector<std::uint8_t> window = std::vector<std::uint8_t>(kWindowBufferSize);
  std::vector<std::uint8_t> work = std::vector<std::uint8_t>(kWorkBufferSize);
  std::vector<std::uint8_t> mask = std::vector<std::uint8_t>(kMaskBufferSize);
  std::vector<std::uint8_t> field = std::vector<std::uint8_t>(kFieldBufferSize);
  ResultCode Enhance() {
    return EnhanceRidges(window.data(), work.data(), mask.data(), field.data());
  }
};

// The handler is a free function that cannot reach the fixture, so what it receives is kept at
// namespace scope.
int WarningCount;
std::string WarningCaption;
std::string WarningText;

void RecordWarning(const char* caption, const char* text) {
  ++WarningCount;
  WarningCaption = caption;
  WarningText = text;
}

class EnhanceRidgesTest : public ::testing::Test {
 protected:
  // The recorded values outlive a test, so they are cleared before the recorder is installed.
  void SetUp() override {
    AcquireFrameFromPixels(testing::LoadPixels("101_1.bmp").data());
    WarningCount = 0;
    WarningCaption.clear();
    WarningText.clear();
    SetWarningHandler(RecordWarning);
  }
  void TearDown() override { SetWarningHandler(nullptr); }
  StageBuffers buffers_;
};

struct CentreCase {
  int x, y;
  bool warns;
};

TEST_F(EnhanceRidgesTest, WarnsOutsideTheAcceptableCentreAndGoesOn) {
  // Both limits are inclusive: 100 and 300 pass, 99 and 301 warn, each tried in x and in y.
  const CentreCase cases[] = {{100, 200, false}, {300, 200, false}, {200, 100, false},
                              {200, 300, false}, {100, 300, false}, {99, 200, true},
                              {301, 200, true},  {200, 99, true},   {200, 301, true}};
  for (const CentreCase& c : cases) {
    WarningCount = 0;
    CentreX = static_cast<std::int16_t>(c.x);
    CentreY = static_cast<std::int16_t>(c.y);
    EXPECT_EQ(buffers_.Enhance(), 0) << c.x << "," << c.y;
    EXPECT_EQ(WarningCount, c.warns ? 1 : 0) << c.x << "," << c.y;
  }
  EXPECT_EQ(WarningCaption, "error");
  EXPECT_EQ(WarningText,
            "The center of this finger is not acceptable! possible error in matching! ");
}

TEST_F(EnhanceRidgesTest, WithoutAHandlerTheWarningGoesToStandardError) {
  SetWarningHandler(nullptr);
  CentreX = 50;
  CentreY = 200;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(buffers_.Enhance(), 0);
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(written.find("error"), std::string::npos) << written;
  EXPECT_NE(
      written.find("The center of this finger is not acceptable! possible error in matching! "),
      std::string::npos)
      << written;
  EXPECT_EQ(WarningCount, 0);
}

TEST_F(EnhanceRidgesTest, ACentreOutsideTheFrameEndsTheStageBeforeAnyWarning) {
  // 400 is also above the acceptable 300, so the zero count at the end shows that the frame check
  // returns first.
  CentreX = 400;
  CentreY = 200;
  EXPECT_EQ(buffers_.Enhance(), -1171);
  CentreX = 200;
  CentreY = -1;
  EXPECT_EQ(buffers_.Enhance(), -1171);
  EXPECT_EQ(WarningCount, 0);
}

// What stage 3 relies on, on a real finger.
TEST_F(EnhanceRidgesTest, LeavesABinaryImageWithItsDirectionFieldAndMask) {
  CentreX = 200;
  CentreY = 200;
  ASSERT_EQ(buffers_.Enhance(), 0);
  int foreground = 0;
  int ridgePixels = 0;
  for (int r = 0; r < kWorkingField; ++r) {
    for (int c = 0; c < kWorkingField; ++c) {
      // One cell stands for a block of 8x8 pixels: row 2, column 3 covers pixel rows 16..23 and
      // columns 24..31.
      const int cell = r * kWorkingField + c;
      const std::uint8_t direction = buffers_.field[cell];
      const std::uint8_t mask = buffers_.mask[cell];
      ASSERT_TRUE(mask == 30 || mask == 255) << cell;
      const bool ring = r == 0 || c == 0 || r == kWorkingField - 1 || c == kWorkingField - 1;
      // The outermost cells carry no direction even where the mask is 30.
      if (ring || mask == 255) {
        ASSERT_EQ(direction, 255) << cell;
      } else {
        ASSERT_TRUE(direction >= 1 && direction <= 8) << cell << ": " << int{direction};
        ++foreground;
      }
      for (int y = r * 8; y < r * 8 + 8; ++y) {
        for (int x = c * 8; x < c * 8 + 8; ++x) {
          const std::uint8_t pixel = buffers_.work[y * kWorkingWindow + x];
          ASSERT_LE(pixel, 1);
          if (direction == 255) {
            ASSERT_EQ(pixel, 0) << "set pixel in a block without direction";
          }
          ridgePixels += pixel;
        }
      }
    }
  }
  // The window lies wholly on the finger: most blocks carry a direction, and
  // the lines take a fair part of them.
  EXPECT_GT(foreground, 500);
  // Blocks without a direction were found empty above, so the sum comes from foreground blocks
  // alone. With 501 of them, at 64 pixels each, it must lie strictly between 8016 and 24048.
  EXPECT_GT(ridgePixels, foreground * 64 / 4);
  EXPECT_LT(ridgePixels, foreground * 64 * 3 / 4);
}

TEST_F(EnhanceRidgesTest, TheSameFrameGivesTheSameBuffers) {
  CentreX = 210;
  CentreY = 190;
  ASSERT_EQ(buffers_.Enhance(), 0);
  StageBuffers again;
  ASSERT_EQ(again.Enhance(), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(buffers_.work.begin(), buffers_.work.begin() + 224 * 224),
            std::vector<std::uint8_t>(again.work.begin(), again.work.begin() + 224 * 224));
  // 784 is 28 x 28, one direction byte for each 8x8 block of the 224-pixel window.
  EXPECT_EQ(std::vector<std::uint8_t>(buffers_.field.begin(), buffers_.field.begin() + 784),
            std::vector<std::uint8_t>(again.field.begin(), again.field.begin() + 784));
}

}  // namespace
}  // namespace ridgekit
