#include "capture/quality.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "capture/capture.h"
#include "capture/frame_source.h"

namespace ridgekit {
namespace {

class Quality : public ::testing::Test {
 protected:
  void SetUp() override { std::memset(SensorFrame, 255, kFrameSize); }
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kCaptureBufferSize);
};

// Paints a 0/255 checkerboard into grid block (row, column).
void TextureBlock(int row, int column) {
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 40; ++c)
      if ((r + c) % 2) SensorFrame[(140 + 40 * row + r) * 400 + 156 + 40 * column + c] = 0;
}

TEST_F(Quality, AWhiteFrameHasFewBlocksAndFlatContrast) {
  const std::uint16_t word = AssessQuality(buffer_.data());
  EXPECT_EQ(word, 0x8000 | 0x2000 | 0x40);
  EXPECT_LT(static_cast<std::int16_t>(word), 0);
}

TEST_F(Quality, CoverageReportsTheSparseSides) {
  using Blocks = std::set<std::pair<int, int>>;
  auto rows = [](std::initializer_list<int> which) {
    Blocks blocks;
    for (int r : which)
      for (int c = 0; c < 5; ++c) blocks.insert({r, c});
    return blocks;
  };
  auto with = [](Blocks blocks, std::initializer_list<std::pair<int, int>> more) {
    blocks.insert(more.begin(), more.end());
    return blocks;
  };
  Blocks bottomRight;
  for (int r = 2; r < 5; ++r)
    for (int c = 2; c < 5; ++c) bottomRight.insert({r, c});

  struct Case {
    const char* what;
    Blocks textured;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {"nothing textured", {}, 0x2000},
      {"five blocks", rows({4}), 0x2000},
      {"everything", rows({0, 1, 2, 3, 4}), 0},
      {"only the bottom rows: top sparse", rows({3, 4}), 0x0100},
      {"five top blocks keep the top sparse", rows({0, 3, 4}), 0x0100},
      {"six top blocks clear it", with(rows({0, 3, 4}), {{1, 0}}), 0},
      {"top and bottom sparse is no accepted pattern", rows({0, 4}), 0xC000},
      {"top and left sparse is reported as it is", bottomRight, 0x0500},
  };
  for (const Case& c : cases) {
    std::memset(SensorFrame, 255, kFrameSize);
    for (auto [row, column] : c.textured) TextureBlock(row, column);
    EXPECT_EQ(AssessCoverage(buffer_.data()), c.expected) << c.what;
  }
}

TEST_F(Quality, ATexturedGridAroundAFlatContrastWindowGradesFlat) {
  // Texture only where the grid lies outside the contrast window.
  for (int y = 140; y < 340; ++y)
    for (int x = 156; x < 356; ++x) {
      const bool insideContrast = x >= 172 && x < 332 && y >= 160 && y < 320;
      if (!insideContrast && (x + y) % 2) SensorFrame[y * 400 + x] = 0;
    }
  EXPECT_EQ(AssessQuality(buffer_.data()), 0x8000 | 0x40);
}

// Fills the 160x160 contrast window from pixel(row, column) in window terms.
void PaintContrastWindow(const std::function<std::uint8_t(int, int)>& pixel) {
  for (int r = 0; r < 160; ++r)
    for (int c = 0; c < 160; ++c) SensorFrame[(160 + r) * 400 + 172 + c] = pixel(r, c);
}

TEST_F(Quality, ContrastGradesFollowTheBalanceOfTheClasses) {
  // 1,280 white pixels on black, one in every 20 (5 % of the window): r = 911.
  PaintContrastWindow([](int r, int c) { return (r * 160 + c) % 20 == 0 ? 255 : 0; });
  EXPECT_EQ(AssessContrast(buffer_.data()), 0x20);

  // One white pixel fewer: the bright class misses its 1,280 and the grade is 64.
  PaintContrastWindow([](int r, int c) {
    const int i = r * 160 + c;
    return i % 20 == 0 && i != 0 ? 255 : 0;
  });
  EXPECT_EQ(AssessContrast(buffer_.data()), 0x40);

  // A checkerboard: 12,800 each, r = 7, grade 64.
  PaintContrastWindow([](int r, int c) { return (r + c) % 2 ? 255 : 0; });
  EXPECT_EQ(AssessContrast(buffer_.data()), 0x40);

  // 300 more white than black (100 black pixels turned white in each of the
  // first three 16x16 blocks): m = 130, a = 7,995, b = 8,251, v = 16,247,
  // r = -15, grade 128.
  PaintContrastWindow([](int r, int c) {
    const bool white = (r + c) % 2;
    const int block = (r / 16) * 10 + c / 16;
    const int darkIndexInBlock = ((r % 16) * 16 + c % 16) / 2;
    if (!white && block < 3 && darkIndexInBlock < 100) return 255;
    return white ? 255 : 0;
  });
  EXPECT_EQ(AssessContrast(buffer_.data()), 0x80);
}

TEST_F(Quality, EveryWordHasItsTopBitAndOneGrade) {
  for (std::uint16_t word :
       {AssessQuality(buffer_.data()), (TextureBlock(2, 2), AssessQuality(buffer_.data()))}) {
    EXPECT_TRUE(word & 0x8000);
    const int grades = !!(word & 0x20) + !!(word & 0x40) + !!(word & 0x80);
    EXPECT_EQ(grades, 1);
  }
}

}  // namespace
}  // namespace ridgekit
