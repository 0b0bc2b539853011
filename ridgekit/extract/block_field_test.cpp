#include "extract/block_field.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <random>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace ridgekit {
namespace {

// A 24x24 image holds one interior block, (1, 1): pixels 8..15. Its 10x10
// neighbourhood (pixels 7..16) is given as rows of '0' and '1'.
std::vector<std::uint8_t> ImageAroundBlock(const std::array<const char*, 10>& rows) {
  std::vector<std::uint8_t> image(24 * 24, 0);
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 10; ++c) image[(7 + r) * 24 + 7 + c] = rows[r][c] == '1' ? 255 : 0;
  }
  return image;
}

// Counts per code of this neighbourhood, worked out by hand from the direction
// tests: 16 18 13 12 26 25 26 21 — codes 4 and 6 tie.
constexpr std::array<const char*, 10> kTieOfFourAndSix = {
    "1001111111", "1111001011", "1110110101", "0001001100", "0001011001",
    "0011110100", "0101110111", "1011001010", "0111010100", "0101011011"};
// All eight codes 10 12 16 9 22 21 28 22 (code 6 wins); on the inner 6x6
// centres codes 0..3 count 7 9 9 5 — codes 1 and 2 tie.
constexpr std::array<const char*, 10> kTieOfOneAndTwoInside = {
    "0100101011", "1010011000", "0111100010", "0101111110", "0001010010",
    "0101110001", "0110000010", "0010011010", "1110111100", "0010100010"};

std::uint8_t InteriorCode(const std::vector<std::uint8_t>& image, bool fourCodes) {
  std::uint8_t field[9];
  std::memset(field, 99, sizeof field);
  if (fourCodes) {
    FourDirections(image.data(), 24, 24, 8, field);
  } else {
    BlockDirections(image.data(), 24, 24, 8, field);
  }
  // Border ring: rows 0 and 2 are 0 inside, every row starts and ends with 2.
  const std::uint8_t ring[9] = {2, 0, 2, 2, field[4], 2, 2, 0, 2};
  EXPECT_EQ(std::memcmp(field, ring, 9), 0);
  return field[4];
}

TEST(BlockDirections, LargestCountWinsAndTheLowestCodeBreaksTies) {
  std::vector<std::uint8_t> flat(24 * 24, 255);
  EXPECT_EQ(InteriorCode(flat, false), 0) << "all eight codes count 64";
  EXPECT_EQ(InteriorCode(ImageAroundBlock(kTieOfFourAndSix), false), 4);
  EXPECT_EQ(InteriorCode(ImageAroundBlock(kTieOfOneAndTwoInside), false), 6);
}

TEST(BlockDirections, StripesGiveTheirRidgeDirection) {
  std::vector<std::uint8_t> rows(24 * 24), columns(24 * 24);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      rows[y * 24 + x] = (y % 4) < 2 ? 255 : 0;
      columns[y * 24 + x] = (x % 4) < 2 ? 255 : 0;
    }
  }
  EXPECT_EQ(InteriorCode(rows, false), 0);
  EXPECT_EQ(InteriorCode(columns, false), 2);
  EXPECT_EQ(InteriorCode(rows, true), 0);
  EXPECT_EQ(InteriorCode(columns, true), 2);
}

TEST(FourDirections, CountsOnlyTheInnerPixelsAndTheFirstFourCodes) {
  EXPECT_EQ(InteriorCode(ImageAroundBlock(kTieOfOneAndTwoInside), true), 1);
  EXPECT_EQ(InteriorCode(ImageAroundBlock(kTieOfFourAndSix), true), 1);
}

// Rows are worked sixteen pixels at a time with the rest one by one: the same
// neighbourhood must give the same code in every interior block of a wider
// image, whichever part of a row its pixels fall in.
TEST(BlockDirections, CodeDoesNotDependOnTheBlockColumn) {
  constexpr int kWidth = 56;  // interior pixels 8..47: two spans of sixteen, then eight
  for (int bc = 1; bc <= 5; ++bc) {
    SCOPED_TRACE("block column " + std::to_string(bc));
    for (bool fourCodes : {false, true}) {
      std::vector<std::uint8_t> image(kWidth * 24, 0);
      for (int r = 0; r < 10; ++r) {
        for (int c = 0; c < 10; ++c) {
          image[(7 + r) * kWidth + 8 * bc - 1 + c] = kTieOfFourAndSix[r][c] == '1' ? 255 : 0;
        }
      }
      std::uint8_t field[7 * 3];
      if (fourCodes) {
        FourDirections(image.data(), kWidth, 24, 8, field);
      } else {
        BlockDirections(image.data(), kWidth, 24, 8, field);
      }
      EXPECT_EQ(field[7 + bc], fourCodes ? 1 : 4);
    }
  }
}

// A 5x5 field has a single filtered cell, (2, 2), whose neighbours never change.
struct ModeCase {
  const char* name;
  std::uint8_t cells[9];  // the 3x3 neighbourhood, row by row, centre in the middle
  bool fourCodes;
  std::uint8_t expected;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

const ModeCase kModeCases[] = {
    {"OwnCodeKeepsATie", {1, 1, 1, 5, 5, 5, 0, 2, 3}, false, 5},
    {"StrictlyMoreFrequentWins", {7, 7, 7, 7, 5, 5, 5, 1, 2}, false, 7},
    {"LowestOfTheMostFrequent", {6, 6, 6, 1, 5, 1, 1, 5, 2}, false, 1},
    {"EveryCellCounts", {2, 2, 3, 3, 4, 4, 6, 6, 6}, false, 6},
    {"BackgroundCountsAsThree", {255, 255, 3, 1, 1, 0, 0, 2, 2}, true, 3},
    {"BackgroundKeepsATie", {0, 0, 0, 3, 255, 3, 1, 1, 2}, true, 255},
    {"BackgroundGivesWayToAMajority", {0, 0, 0, 0, 255, 3, 1, 1, 2}, true, 0},
    {"FourCodesKeepTheirValueOnATie", {2, 2, 1, 1, 1, 2, 0, 3, 3}, true, 1},
};

class ModeFilterCase : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeFilterCase, DecidesTheCentreCell) {
  const ModeCase& c = GetParam();
  std::uint8_t in[25];
  std::uint8_t out[25];
  std::memset(in, c.fourCodes ? 3 : 7, sizeof in);
  for (int i = 0; i < 9; ++i) in[(1 + i / 3) * 5 + 1 + i % 3] = c.cells[i];
  if (c.fourCodes) {
    FourCodeModeFilter(in, out, 5, 5);
  } else {
    DirectionModeFilter(in, out, 40, 40, 8);
  }
  EXPECT_EQ(out[12], c.expected);
  EXPECT_EQ(in[12], c.expected) << "the input holds the final result too";
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[5 * 2 + 4], 2);
  EXPECT_EQ(out[6], c.cells[0]) << "only the inner cells are filtered";
}

INSTANTIATE_TEST_SUITE_P(Neighbourhoods, ModeFilterCase, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return info.param.name; });

TEST(DirectionModeFilter, ALaterPassSeesTheChangesOfAnEarlierOne) {
  // 7 wide, 5 high: cells (2, 2), (2, 3) and (2, 4) are filtered. Around (2, 3)
  // codes 0 and 1 tie until (2, 2) has turned to 1.
  // clang-format off
  std::uint8_t in[35] = {
      7, 7, 7, 7, 7, 7, 7,
      7, 1, 1, 3, 4, 6, 7,
      7, 1, 0, 0, 6, 6, 7,
      7, 1, 1, 5, 2, 6, 7,
      7, 7, 7, 7, 7, 7, 7};
  // clang-format on
  std::uint8_t out[35];
  DirectionModeFilter(in, out, 56, 40, 8);
  EXPECT_EQ(out[2 * 7 + 2], 1);
  EXPECT_EQ(out[2 * 7 + 3], 1);
  EXPECT_EQ(out[2 * 7 + 4], 6);
}

// Blocks of an image given cell by cell: 'x' a textured block, '.' a flat one.
std::vector<std::uint8_t> BlockImage(const std::vector<std::string>& cells, int texture) {
  const int columns = static_cast<int>(cells[0].size());
  const int rows = static_cast<int>(cells.size());
  std::vector<std::uint8_t> image(columns * 8 * rows * 8, 100);
  for (int y = 0; y < rows * 8; ++y) {
    for (int x = 0; x < columns * 8; ++x) {
      if (cells[y / 8][x / 8] == 'x') image[y * columns * 8 + x] = (x + y) % 2 ? texture : 0;
    }
  }
  return image;
}

std::vector<std::string> MaskPicture(const std::vector<std::uint8_t>& mask, int columns) {
  std::vector<std::string> picture;
  for (std::size_t i = 0; i < mask.size(); i += columns) {
    std::string line;
    for (int c = 0; c < columns; ++c) {
      line += mask[i + c] == 30 ? 'x' : mask[i + c] == 255 ? '.' : '?';
    }
    picture.push_back(line);
  }
  return picture;
}

std::vector<std::string> RunMask(const std::vector<std::string>& cells, int texture = 24,
                                 std::vector<std::uint8_t> mask = {}) {
  const int columns = static_cast<int>(cells[0].size());
  const int rows = static_cast<int>(cells.size());
  if (mask.empty()) mask.assign(columns * rows, 30);
  const std::vector<std::uint8_t> image = BlockImage(cells, texture);
  ForegroundMask(image.data(), columns * 8, rows * 8, 8, mask.data(), 12);
  return MaskPicture(mask, columns);
}

TEST(ForegroundMask, DeviationBelowTheThresholdIsBackground) {
  // Pixels 0 and 24: mean 12, deviation 12. Pixels 0 and 22: deviation 11.
  const std::vector<std::string> textured = {"xxx", "xxx", "xxx"};
  EXPECT_EQ(RunMask(textured, 24), textured);
  EXPECT_EQ(RunMask(textured, 22), (std::vector<std::string>{"...", "...", "..."}));
}

TEST(ForegroundMask, CellsAlreadyBackgroundStaySo) {
  std::vector<std::uint8_t> mask(16, 30);
  mask[0] = 255;
  EXPECT_EQ(RunMask({"xxxx", "xxxx", "xxxx", "xxxx"}, 24, mask)[0], ".xxx");
}

TEST(ForegroundMask, IsolatedCellsFollowTheirNeighbours) {
  EXPECT_EQ(RunMask({"xxxxx", "xxxxx", "xx.xx", "xxxxx", "xxxxx"}),
            (std::vector<std::string>{"xxxxx", "xxxxx", "xxxxx", "xxxxx", "xxxxx"}));
  // A lone cell between background above and below goes.
  EXPECT_EQ(RunMask({".....", ".....", "..x..", ".....", "....."})[2], ".....");
}

TEST(ForegroundMask, BottomRowNeedsForegroundAbove) {
  EXPECT_EQ(RunMask({"xx..xx", "xx..xx", "xx..xx", "xxxx.."}).back(), "xx....");
}

TEST(ForegroundMask, GapsBetweenTheOutermostForegroundCellsClose) {
  EXPECT_EQ(
      RunMask({".xx..xx.", ".xx..xx.", ".xx..xx.", ".xx..xx.", ".xx..xx.", ".xx..xx.", ".xx..xx."}),
      (std::vector<std::string>{".xxxxxx.", ".xxxxxx.", ".xxxxxx.", ".xxxxxx.", ".xxxxxx.",
                                ".xxxxxx.", ".xxxxxx."}));
}

TEST(RenumberDirections, DetectionCodesBecomeAngleCodes) {
  std::uint8_t field[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 30, 255};
  RenumberDirections(field, 11);
  const std::uint8_t expected[] = {1, 3, 5, 7, 4, 2, 8, 6, 8, 30, 255};
  EXPECT_EQ(std::memcmp(field, expected, sizeof field), 0);
}

TEST(FieldBoundingBox, SpansTheCellsBelow255) {
  std::vector<std::uint8_t> field(24 * 42, 255);
  FieldBox empty = FieldBoundingBox(field.data(), 24, 42);
  EXPECT_EQ(empty.left, 23);
  EXPECT_EQ(empty.top, 41);
  EXPECT_EQ(empty.right, 0);
  EXPECT_EQ(empty.bottom, 0);
  field[5 * 24 + 9] = 0;
  field[30 * 24 + 3] = 254;
  field[12 * 24 + 20] = 30;
  const FieldBox box = FieldBoundingBox(field.data(), 24, 42);
  EXPECT_EQ(box.left, 3);
  EXPECT_EQ(box.top, 5);
  EXPECT_EQ(box.right, 20);
  EXPECT_EQ(box.bottom, 30);
}

// The 8x8 deviation a few rows at a time against pixel by pixel, on every
// block of random images: noise over the whole range, narrow bands (small
// deviations near the threshold) and two-valued frames.
TEST(BlockDeviation, EqualsThePlainFormOnRandomBlocks) {
  constexpr int kWidth = 224, kHeight = 224;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    const int low = static_cast<int>(random() % 256);
    const int spread = 1 + static_cast<int>(random() % 256);
    std::vector<std::uint8_t> image(kWidth * kHeight);
    for (auto& p : image) {
      p = seed % 3 == 0 ? (random() % 2 ? 255 : 0)
                        : static_cast<std::uint8_t>(std::min(255, low + static_cast<int>(random() % spread)));
    }
    for (int br = 0; br < kHeight / 8; ++br)
      for (int bc = 0; bc < kWidth / 8; ++bc)
        ASSERT_EQ(BlockDeviation(image.data(), kWidth, 8, br, bc),
                  BlockDeviationReference(image.data(), kWidth, 8, br, bc))
            << "seed " << seed << ", block " << bc << "," << br;
  }
}

}  // namespace
}  // namespace ridgekit
