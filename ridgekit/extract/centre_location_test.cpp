#include "extract/centre_location.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/frame_source.h"
#include "extract/pipeline.h"
#include "testing/working_dir.h"

namespace ridgekit {
namespace {

struct ProfileCase {
  const char* name;
  std::vector<int> profile;  // padded with 0 to 25 entries
  int expected;
};
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

const ProfileCase kProfileCases[] = {
    {"AllZeroGivesTheMiddle", {}, 12},
    // Largest 3: t = 0, nothing is below it, the peak itself.
    {"LargestThreeGivesThePeak", {0, 0, 1, 3, 2, 3, 1}, 3},
    // Peak 9 (the first 10), t = 3: entries below 3 at 5 and 14.
    {"HalfwayBetweenTheFallsBelowThreeTenths",
     {0, 0, 0, 0, 0, 2, 4, 6, 8, 10, 10, 9, 7, 5, 2, 1},
     9},
    // Index 0 is never a low end: low stays at the peak (2), high is 4.
    {"IndexZeroIsNotSearched", {1, 5, 10, 6, 2, 7}, 3},
    // Nothing below t after the peak: halfway between low (20) and the peak (24).
    {"NoFallAfterThePeak",
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 4, 6, 8, 10},
     22},
};

class ProfileCentreCase : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileCentreCase, FindsTheMiddle) {
  std::vector<int> profile = GetParam().profile;
  profile.resize(25, 0);
  EXPECT_EQ(ProfileCentre(profile.data(), 25), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ProfileCentreCase, ::testing::ValuesIn(kProfileCases),
                         [](const auto& info) { return info.param.name; });

// A 200x200 view with checkerboard blocks of the given amplitude over block
// rows top..bottom and block columns left..right.
std::vector<std::uint8_t> TexturedView(int amplitude, int top, int bottom, int left, int right) {
  std::vector<std::uint8_t> view(200 * 200, 255);
  for (int y = top * 8; y < (bottom + 1) * 8; ++y) {
    for (int x = left * 8; x < (right + 1) * 8; ++x)
      view[y * 200 + x] = (x + y) % 2 ? amplitude : 0;
  }
  return view;
}

TEST(InitialCentre, AnEmptyViewGivesTheMiddleOfTheFrame) {
  std::vector<std::uint8_t> view(200 * 200, 255);
  CentreX = CentreY = 0;
  ASSERT_EQ(InitialCentre(view.data(), 200, 200, 400), 0);
  EXPECT_EQ(CentreX, 200);
  EXPECT_EQ(CentreY, 200);
}

TEST(InitialCentre, TakesTheMiddleOfTheActiveBlocks) {
  // Block rows 8..14 and columns 6..12 active: the profiles fall below 3/10
  // of their peak at 7 and 15, and at 5 and 13.
  const std::vector<std::uint8_t> view = TexturedView(255, 8, 14, 6, 12);
  InitialCentre(view.data(), 200, 200, 400);
  EXPECT_EQ(CentreY, 16 * 11 + 8);
  EXPECT_EQ(CentreX, 16 * 9 + 8);
}

TEST(InitialCentre, TruncatesEverySquareBeforeSumming) {
  // Pixels 0 and 40 around the mean 20: 400 / 64 truncates to 6 for each
  // pixel, 384 in all, so no block is active (a sum truncated only at the end
  // would reach 400). Pixels 0 and 44: 484 / 64 = 7, 448 in all.
  CentreX = CentreY = 0;
  InitialCentre(TexturedView(40, 5, 6, 5, 6).data(), 200, 200, 400);
  EXPECT_EQ(CentreX, 200);
  EXPECT_EQ(CentreY, 200);
  InitialCentre(TexturedView(44, 5, 6, 5, 6).data(), 200, 200, 400);
  EXPECT_EQ(CentreX, 16 * 5 + 8);
  EXPECT_EQ(CentreY, 16 * 5 + 8);
}

TEST(ApplyFingertipTemplate, ClosesTheCellsOutsideAFingertip) {
  std::uint8_t field[25 * 25];
  std::memset(field, 7, sizeof field);
  ApplyFingertipTemplate(field);
  auto open = [&](int r, int c) { return field[r * 25 + c] == 30; };
  int openCells = 0;
  for (std::uint8_t cell : field) {
    ASSERT_TRUE(cell == 30 || cell == 255);
    openCells += cell == 30;
  }
  EXPECT_EQ(openCells, 479);
  for (int c = 0; c < 25; ++c) {
    EXPECT_FALSE(open(0, c));
    EXPECT_FALSE(open(24, c));
  }
  EXPECT_FALSE(open(1, 10));
  EXPECT_TRUE(open(1, 11));
  EXPECT_TRUE(open(1, 19));
  EXPECT_FALSE(open(1, 20));
  EXPECT_TRUE(open(3, 23)) << "right 25 closes nothing";
  EXPECT_FALSE(open(3, 24)) << "column 24 is closed in rows 0..23";
  EXPECT_FALSE(open(13, 1));
  EXPECT_TRUE(open(13, 2));
  EXPECT_FALSE(open(14, 0));
  EXPECT_TRUE(open(14, 1));
  EXPECT_TRUE(open(23, 23));
}

TEST(CoreWindowCentreRow, LiesBelowTheTopOfTheFingerAndAtMost232) {
  struct {
    int estimate, top, expected;
  } cases[] = {
      {200, 5, 232},                 // 80 + 192 = 272, limited
      {150, 0, 192},                 // 150 - 0 < 168: 192 below the top
      {167, 0, 192}, {168, 0, 176},  // far enough down: 8 below the estimate
      {200, 1, 208}, {230, 0, 232},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CoreWindowCentreRow(c.estimate, c.top), c.expected) << c.estimate << "," << c.top;
  }
}

TEST(SetCentreFromCoreCell, AddsHalfABlockToTheColumnOnly) {
  WindowOriginX = 100;
  WindowOriginY = 40;
  SetCentreFromCoreCell(CoreCell{10, 20});
  EXPECT_EQ(CentreX, 184);
  EXPECT_EQ(CentreY, 200);
}

struct StageBuffers {
  std::vector<std::uint8_t> window = std::vector<std::uint8_t>(kWindowBufferSize);
  std::vector<std::uint8_t> work = std::vector<std::uint8_t>(kWorkBufferSize);
  std::vector<std::uint8_t> mask = std::vector<std::uint8_t>(kMaskBufferSize);
  std::vector<std::uint8_t> field = std::vector<std::uint8_t>(kFieldBufferSize);
  ResultCode Locate() {
    return LocateCentre(window.data(), work.data(), mask.data(), field.data());
  }
};

TEST(LocateCentre, AnEmptyFrameHasNoCore) {
  std::memset(SensorFrame, 255, kFrameSize);
  StageBuffers buffers;
  // First estimate (200, 200); no foreground anywhere, so the field's box is
  // empty (bottom row 0) and the only candidate, the first run recorded at row
  // bottom - 3, lies outside the field.
  EXPECT_EQ(buffers.Locate(), -2042);
  // The window sits at its lowest place under a finger top that was never found.
  EXPECT_EQ(WindowOriginX, 200 - 96 + 1);
  EXPECT_EQ(WindowOriginY, 232 - 168 + 1);
}

class LocateCentreOnFingers : public ::testing::TestWithParam<const char*> {};

TEST_P(LocateCentreOnFingers, FindsACoreInsideTheFinger) {
  AcquireFrameFromPixels(testing::LoadPixels(GetParam()).data());
  StageBuffers buffers;
  ASSERT_EQ(buffers.Locate(), 0);
  const int x = CentreX, y = CentreY;
  EXPECT_EQ(WindowValidWidth, 192);
  // The core lies in a foreground block of the window (the saved mask).
  const int column = (x - WindowOriginX) / 8;
  const int row = (y - WindowOriginY) / 8;
  ASSERT_TRUE(column >= 0 && column < 24 && row >= 0 && row < 42);
  EXPECT_EQ(buffers.mask[1024 + row * 24 + column], 30);
  // Run again on the same frame: the same point.
  ASSERT_EQ(buffers.Locate(), 0);
  EXPECT_EQ(CentreX, x);
  EXPECT_EQ(CentreY, y);
}

INSTANTIATE_TEST_SUITE_P(TestImages, LocateCentreOnFingers,
                         ::testing::Values("101_1.bmp", "101_2.bmp", "101_3.bmp", "102_1.bmp",
                                           "103_1.bmp"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace ridgekit
