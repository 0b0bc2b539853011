/*
 * Runs the acquisition through its input file: a test writes input.bmp, AcquireFrame conditions it
 * into the global SensorFrame, and the outcome is compared with a slow box by box computation or
 * with values worked out by hand. Stored rows run bottom first and frame rows top first, so stored
 * row r is looked for in frame row 399 - r. SensorFrame outlives each call, so every test fills it
 * before looking at it. The last two tests skip the file and put number patterns straight into
 * SensorFrame to check the window and half-size copies.
 */
#include "capture/frame_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "capture/conditioning_reference.h"
#include "testing/working_dir.h"

namespace ridgekit {
namespace {

using testing::InstallInput;
using testing::LoadPixels;
using testing::WorkingDirTest;
using testing::WriteBytes;
using testing::WriteInputFile;

// The acquisition rules computed the slow way, box by box: the frame that a
// file holding storedRows (bottom row first) must give.
std::vector<std::uint8_t> ReferenceFrame(const std::vector<std::uint8_t>& storedRows) {
  // Flipping after the conditioning equals flipping before it, because the boxes and the margins
  // are symmetric from top to bottom.
  return testing::Flipped(testing::ReferenceConditioning(storedRows));
}

// Returns a copy, so a frame kept from before an acquisition can still be compared after the next
// one overwrites SensorFrame.
std::vector<std::uint8_t> CurrentFrame() { return {SensorFrame, SensorFrame + kFrameSize}; }

std::vector<std::uint8_t> Uniform(std::uint8_t value) {
  return std::vector<std::uint8_t>(kFrameSize, value);
}

class FrameSource : public WorkingDirTest {};

TEST_F(FrameSource, AcquisitionFollowsTheLocalMeanRulesOnRealAndRandomImages) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> noise(kFrameSize);
  for (auto& p : noise) p = static_cast<std::uint8_t>(random() % 256);
  // Smooth noise has areas whose mean deviation falls below 12 grey levels.
  std::vector<std::uint8_t> soft(kFrameSize);
  // Values spread evenly over 100..139 deviate by about 10 on average, just under the limit of 12,
  // while the full-range noise above averages about 64.
  for (int i = 0; i < kFrameSize; ++i) soft[i] = static_cast<std::uint8_t>(100 + random() % 40);

  for (const auto& rows : {LoadPixels("101_1.bmp"), LoadPixels("102_1.bmp"), noise, soft}) {
    WriteInputFile(rows);
    // The return value is 0 even when the file cannot be read, so only the frame comparison shows
    // that the image went through.
    ASSERT_EQ(AcquireFrame(), 0);
    ASSERT_EQ(CurrentFrame(), ReferenceFrame(rows));
  }
}

TEST_F(FrameSource, AUniformImageGivesWhiteExceptABandInsideTheBorder) {
  WriteInputFile(Uniform(128));
  AcquireFrame();
  const auto frame = CurrentFrame();
  EXPECT_EQ(frame, ReferenceFrame(Uniform(128)));
  EXPECT_EQ(frame[200 * 400 + 200], 255);  // the interior is flat
  // The box spans columns 0..10, and the five margin columns deviate by the full 128: 5 * 11 * 128
  // = 7040, not below the flat limit of 1452. The pixel then fails 128 > 128 + 5 and turns dark.
  // By column 9 one margin column is left, 1408, which is flat again.
  EXPECT_EQ(frame[200 * 400 + 5], 0);      // its local sum reaches into the zero margin
  EXPECT_EQ(frame[200 * 400 + 4], 255);    // the margin itself is background

  // A dark uniform image has too little deviation even at the border.
  WriteInputFile(Uniform(10));
  AcquireFrame();
  // The worst box, centred on (5, 5), holds 85 margin pixels: 85 * 10 = 850, still below 1452.
  EXPECT_EQ(CurrentFrame(), Uniform(255));
}

TEST_F(FrameSource, TheFiveOutermostRowsAndColumnsAreAlwaysWhite) {
  std::mt19937 random(3);
  std::vector<std::uint8_t> rows(kFrameSize);
  for (auto& p : rows) p = static_cast<std::uint8_t>(random() % 256);
  WriteInputFile(rows);
  AcquireFrame();
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 400; ++x) {
      if (x < 5 || y < 5 || x >= 395 || y >= 395) {
        ASSERT_EQ(SensorFrame[y * 400 + x], 255);
      }
    }
  }
}

TEST_F(FrameSource, APixelExactlyFiveAboveItsMeanIsDark) {
  // Stripes keep the local deviation high; the probed pixel is stored row 200,
  // column 200, and lands in frame row 199.
  std::vector<std::uint8_t> rows(kFrameSize);
  for (int i = 0; i < kFrameSize; ++i) rows[i] = (i % 400) % 2 ? 200 : 20;
  bool sawEqual = false, sawAbove = false;
  for (int p = 0; p < 256; ++p) {
    rows[200 * 400 + 200] = static_cast<std::uint8_t>(p);
    int sum = 0;
    for (int dy = -5; dy <= 5; ++dy)
      for (int dx = -5; dx <= 5; ++dx) sum += rows[(200 + dy) * 400 + 200 + dx];
    // The probed pixel is part of its own box, so the mean must be taken anew for each p. The
    // other 120 pixels sum to 14280; p = 124 and p = 125 both give mean 119, hence one hit on mean
    // + 5 and one on mean + 6.
    const int mean = sum / 121;
    if (p != mean + 5 && p != mean + 6) continue;
    WriteInputFile(rows);
    AcquireFrame();
    EXPECT_EQ(SensorFrame[199 * 400 + 200], p == mean + 5 ? 0 : 255) << "p=" << p;
    (p == mean + 5 ? sawEqual : sawAbove) = true;
  }
  // Without this the test would pass even if the loop had skipped every p.
  EXPECT_TRUE(sawEqual && sawAbove);
}

TEST_F(FrameSource, TheTopRowComesFromTheLastStoredRow) {
  // Stored rows 0..199 (the bottom of the picture) textured, 200..399 flat and
  // dark enough to leave no band along the border.
  std::vector<std::uint8_t> rows(kFrameSize, 10);
  for (int i = 0; i < 200 * 400; ++i) rows[i] = (i / 2) % 2 ? 250 : 0;
  WriteInputFile(rows);
  AcquireFrame();
  // Away from the seam between the halves (one box on either side).
  int darkTop = 0, darkBottom = 0;
  // Texture reaches 10 rows into the flat half, 5 through the mean and 5 more through the
  // deviation box, so rows 0..188 are clear of it.
  for (int i = 0; i < 189 * 400; ++i) darkTop += SensorFrame[i] == 0;
  for (int i = 211 * 400; i < kFrameSize; ++i) darkBottom += SensorFrame[i] == 0;
  EXPECT_EQ(darkTop, 0);
  EXPECT_GT(darkBottom, 30000);
}

TEST_F(FrameSource, AMissingOrShortFileLeavesTheFrameAsItWas) {
  InstallInput("101_1.bmp");
  AcquireFrame();
  const auto before = CurrentFrame();

  std::filesystem::remove("input.bmp");
  EXPECT_EQ(AcquireFrame(), 0);
  EXPECT_EQ(CurrentFrame(), before);

  std::vector<std::uint8_t> shortFile = testing::ReadBytes(testing::TestDataPath("102_1.bmp"));
  // The first two sizes break off in the header, 1078 ends right after it, and the last lacks a
  // single pixel byte.
  for (std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{1078},
                           std::size_t{kInputFileSize - 1}}) {
    WriteBytes("input.bmp", {shortFile.begin(), shortFile.begin() + static_cast<long>(size)});
    EXPECT_EQ(AcquireFrame(), 0);
    EXPECT_EQ(CurrentFrame(), before) << size << " bytes";
  }
}

TEST_F(FrameSource, ALongerFileUsesItsFirst160000PixelBytes) {
  std::vector<std::uint8_t> file = testing::ReadBytes(testing::TestDataPath("102_1.bmp"));
  const std::vector<std::uint8_t> rows(file.begin() + 1078, file.end());
  file.resize(file.size() + 5000, 0);
  WriteBytes("input.bmp", file);
  AcquireFrame();
  EXPECT_EQ(CurrentFrame(), ReferenceFrame(rows));
}

TEST(ReadWindow, CopiesPackedRowsAndRefusesRectanglesOutsideTheFrame) {
  // 251 does not divide 400, so neighbouring rows differ and a wrong row offset shows.
  for (int i = 0; i < kFrameSize; ++i) SensorFrame[i] = static_cast<std::uint8_t>(i % 251);
  std::vector<std::uint8_t> window(64 * 64, 7);
  ASSERT_EQ(ReadWindow(400, 400, window.data(), 336, 10, 64, 64), 0);  // x + width = 400
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c)
      ASSERT_EQ(window[r * 64 + c], SensorFrame[(10 + r) * 400 + 336 + c]);
  ASSERT_EQ(ReadWindow(400, 400, window.data(), 0, 336, 64, 64), 0);  // y + height = 400

  struct Case {
    std::uint16_t x, y, width, height;
  };
  // The last case adds up to 65537, which would wrap to 1 in 16 bits and seem to fit; the sum has
  // to be formed in int.
  for (const Case& c : {Case{337, 0, 64, 64}, Case{0, 337, 64, 64}, Case{400, 0, 1, 1},
                        Case{0, 0, 401, 1}, Case{65535, 0, 2, 1}}) {
    std::vector<std::uint8_t> untouched(64 * 64, 7);
    EXPECT_EQ(ReadWindow(400, 400, untouched.data(), c.x, c.y, c.width, c.height), -1011);
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(64 * 64, 7));
  }
}

TEST(DecimateFrame, TakesEverySecondPixelOfEverySecondRow) {
  for (int i = 0; i < kFrameSize; ++i) SensorFrame[i] = static_cast<std::uint8_t>(i * 7 % 253);
  std::vector<std::uint8_t> view(kDecimatedSize);
  ASSERT_EQ(DecimateFrame(view.data()), 0);
  EXPECT_EQ(view[0], SensorFrame[0]);
  EXPECT_EQ(view[199 * 200 + 199], SensorFrame[398 * 400 + 398]);
  for (int r = 0; r < 200; ++r)
    for (int c = 0; c < 200; ++c) ASSERT_EQ(view[r * 200 + c], SensorFrame[2 * r * 400 + 2 * c]);
}

}  // namespace
}  // namespace ridgekit
