#include "extract/directional_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ridgekit {
namespace {

TEST(DirectionLines, EveryAngleCodePointsAlongItsAngle) {
  for (int k = 1; k <= 8; ++k) {
    EXPECT_EQ(kDirectionLines[k][0], 0);
    EXPECT_EQ(kDirectionLines[k][kLineDistances], 0);
    // Rows grow downwards, angles are counted with y upwards.
    const double degrees =
        std::atan2(-kDirectionLines[k][8], kDirectionLines[k][kLineDistances + 8]) * 180.0 /
        3.14159265358979;
    EXPECT_NEAR(degrees, (k - 1) * 22.5, 2.5) << "angle code " << k;
  }
}

// A single bright pixel at (16, 16) of a 32x32 image: the destination pixels
// that reach it on their smoothing line get its share, mirrored through it.
struct SpikeCase {
  const char* name;
  std::uint8_t code;
  int share;
  std::set<std::pair<int, int>> reached;  // (row, column)
};
void PrintTo(const SpikeCase& c, std::ostream* os) { *os << c.name; }

const SpikeCase kSpikeCases[] = {
    {"Code1Rises45Degrees", 1, 51, {{14, 18}, {15, 17}, {16, 16}, {17, 15}, {18, 14}}},
    {"Code2IsVertical", 2, 51, {{14, 16}, {15, 16}, {16, 16}, {17, 16}, {18, 16}}},
    {"Code4Rises67Degrees",
     4,
     36,
     {{14, 17}, {15, 17}, {15, 16}, {16, 16}, {17, 16}, {17, 15}, {18, 15}}},
    {"Code6Falls22Degrees",
     6,
     36,
     {{17, 18}, {17, 17}, {16, 17}, {16, 16}, {16, 15}, {15, 15}, {15, 14}}},
    {"NoDirectionCopies", 255, 255, {{16, 16}}},
};

class SmoothSpike : public ::testing::TestWithParam<SpikeCase> {};

TEST_P(SmoothSpike, SpreadsAlongTheCodesLine) {
  const SpikeCase& c = GetParam();
  std::vector<std::uint8_t> source(32 * 32, 0), destination(32 * 32, 0xEE);
  source[16 * 32 + 16] = 255;
  std::vector<std::uint8_t> field(16, c.code);
  ASSERT_EQ(DirectionalSmooth(source.data(), destination.data(), field.data(), 32, 32, 8), 0);
  std::set<std::pair<int, int>> reached;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const int value = destination[y * 32 + x];
      if (value == 0) continue;
      EXPECT_EQ(value, c.share) << y << "," << x;
      reached.insert({y, x});
    }
  }
  EXPECT_EQ(reached, c.reached);
}

INSTANTIATE_TEST_SUITE_P(Codes, SmoothSpike, ::testing::ValuesIn(kSpikeCases),
                         [](const auto& info) { return info.param.name; });

TEST(DirectionalSmooth, ClearsABlockWideBandAlongTheEdges) {
  std::vector<std::uint8_t> source(40 * 32, 200), destination(40 * 32, 0xEE);
  std::vector<std::uint8_t> field(5 * 4, 0);
  DirectionalSmooth(source.data(), destination.data(), field.data(), 40, 32, 8);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool band = y < 8 || y >= 24 || x < 8 || x >= 32;
      ASSERT_EQ(destination[y * 40 + x], band ? 0 : 200) << y << "," << x;
    }
  }
}

// Horizontal bright stripes, 4 rows bright and 4 dark; block (2, 2) has no
// direction.
TEST(DirectionalBinarise, MarksLinesBrighterAlongTheDirectionThanAcrossIt) {
  std::vector<std::uint8_t> stripes(48 * 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) stripes[y * 48 + x] = y % 8 < 4 ? 255 : 0;
  }
  for (const std::uint8_t angle : {1, 5}) {
    std::vector<std::uint8_t> field(36, angle);
    field[2 * 6 + 2] = 255;
    std::vector<std::uint8_t> binary(48 * 48, 0xEE);
    ASSERT_EQ(DirectionalBinarise(stripes.data(), binary.data(), field.data(), 48, 48, 8), 0);
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 48; ++x) {
        const int br = y / 8, bc = x / 8;
        const bool worked = br >= 1 && br <= 4 && bc >= 1 && bc <= 4 && !(br == 2 && bc == 2);
        const bool bright = y % 8 < 4;
        // Along the stripes the bright rows win; across them (90 degrees) the
        // dark rows do, since a line across a stripe is never all bright.
        const int expected = worked ? (angle == 1 ? bright : !bright) : 0;
        ASSERT_EQ(binary[y * 48 + x], expected)
            << "angle " << int{angle} << " at " << y << "," << x;
      }
    }
    for (int i = 0; i < 36; ++i) {
      const bool ring = i < 6 || i >= 30 || i % 6 == 0 || i % 6 == 5;
      EXPECT_EQ(field[i], ring || i == 14 ? 255 : angle) << i;
    }
  }
}

struct DiagonalCase {
  const char* name;
  int row, column;         // top-left pixel of the 2x2 square
  const char* square;      // UL UR DL DR, '1' set
  const char* afterwards;  // the same four pixels after the scan
};
void PrintTo(const DiagonalCase& c, std::ostream* os) { *os << c.name; }

const DiagonalCase kDiagonalCases[] = {
    {"FallingPairBreaks", 2, 2, "1001", "0000"},
    {"RisingPairBreaks", 2, 2, "0110", "0000"},
    {"ThirdPixelUpperRightKeepsIt", 2, 2, "1101", "1101"},
    {"ThirdPixelLowerLeftKeepsIt", 2, 2, "1011", "1011"},
    {"ThirdPixelUpperLeftKeepsRisingPair", 2, 2, "1110", "1110"},
    {"VerticalPairStays", 2, 2, "1010", "1010"},
    {"HorizontalPairStays", 2, 2, "1100", "1100"},
    // Column 0 of every row but the first pair of rows takes part as the left pair.
    {"FirstColumnBreaks", 2, 0, "1001", "0000"},
    // The scan begins at row 1, column 1, with no pair to its left.
    {"FirstRowsFirstColumnIsNotLookedAt", 0, 0, "1001", "1001"},
};

class BreakDiagonalsCase : public ::testing::TestWithParam<DiagonalCase> {};

TEST_P(BreakDiagonalsCase, ClearsOnlyCornerContacts) {
  const DiagonalCase& c = GetParam();
  std::uint8_t image[6 * 6] = {};
  const int cells[4] = {c.row * 6 + c.column, c.row * 6 + c.column + 1, (c.row + 1) * 6 + c.column,
                        (c.row + 1) * 6 + c.column + 1};
  for (int i = 0; i < 4; ++i) image[cells[i]] = c.square[i] == '1';
  BreakDiagonals(image, 6, 6);
  std::string after;
  for (int cell : cells) after += image[cell] ? '1' : '0';
  EXPECT_EQ(after, c.afterwards);
  int set = 0;
  for (std::uint8_t pixel : image) set += pixel;
  EXPECT_EQ(set, static_cast<int>(std::count(after.begin(), after.end(), '1')));
}

INSTANTIATE_TEST_SUITE_P(Squares, BreakDiagonalsCase, ::testing::ValuesIn(kDiagonalCases),
                         [](const auto& info) { return info.param.name; });

// Wide rows are looked at sixteen pairs at a time where nothing touches at a
// corner: the squares below row 1 give the same result in every column.
TEST(BreakDiagonals, SquaresGiveTheSameResultInEveryColumnOfAWideImage) {
  constexpr int kWidth = 40;
  for (const DiagonalCase& c : kDiagonalCases) {
    if (c.row < 1) continue;
    for (int column = 0; column + 1 < kWidth; ++column) {
      SCOPED_TRACE(std::string(c.name) + " at column " + std::to_string(column));
      std::uint8_t image[kWidth * 6] = {};
      const int cells[4] = {c.row * kWidth + column, c.row * kWidth + column + 1,
                            (c.row + 1) * kWidth + column, (c.row + 1) * kWidth + column + 1};
      for (int i = 0; i < 4; ++i) image[cells[i]] = c.square[i] == '1';
      BreakDiagonals(image, kWidth, 6);
      std::string after;
      for (int cell : cells) after += image[cell] ? '1' : '0';
      EXPECT_EQ(after, c.afterwards);
    }
  }
}

// A random grey window of one of the sizes of both stages, a narrow one and
// one too wide for the widened rows, with a random field: every code below
// directions, the value other (no direction, not a background cell) and 255.
struct RandomWindow {
  int width = 0, height = 0;
  std::vector<std::uint8_t> source, field;
};

RandomWindow MakeRandomWindow(unsigned seed, int directions, std::uint8_t other) {
  constexpr int kSizes[][2] = {{224, 224}, {192, 336}, {48, 40}, {528, 32}};
  std::mt19937 random(seed);
  RandomWindow w;
  w.width = kSizes[seed % 4][0];
  w.height = kSizes[seed % 4][1];
  w.source.resize(static_cast<std::size_t>(w.width) * w.height);
  const int spread = 1 + static_cast<int>(random() % 256);
  for (auto& p : w.source) p = static_cast<std::uint8_t>(random() % spread);
  w.field.resize((w.width / 8) * (w.height / 8));
  for (auto& cell : w.field) {
    const int r = static_cast<int>(random() % (directions + 3));
    cell = static_cast<std::uint8_t>(r < directions ? r : (r == directions ? other : 255));
  }
  return w;
}

// The binarisation pixel by pixel, as its rule reads: along the block's
// angle code five pixels, across it ten, 1 where the mean along (truncated)
// times ten is at least the sum across; the border ring of the field to 255.
void BinariseByTheRule(const std::vector<std::uint8_t>& source, std::vector<std::uint8_t>& out,
                       std::vector<std::uint8_t>& field, int width, int height) {
  const int columns = width / 8, rows = height / 8;
  const auto at = [&](int x, int y, int k, int d, int sign) {
    return static_cast<int>(source[(y + sign * kDirectionLines[k][d]) * width + x +
                                   sign * kDirectionLines[k][kLineDistances + d]]);
  };
  out.assign(source.size(), 0);
  for (int br = 1; br < rows - 1; ++br)
    for (int bc = 1; bc < columns - 1; ++bc) {
      const int k = field[br * columns + bc];
      if (k > 8) continue;
      const int across = k <= 4 ? k + 4 : k - 4;
      for (int y = 8 * br; y < 8 * br + 8; ++y)
        for (int x = 8 * bc; x < 8 * bc + 8; ++x) {
          int along = source[y * width + x], sideways = 0;
          for (int d = 1; d <= 2; ++d) along += at(x, y, k, d, 1) + at(x, y, k, d, -1);
          for (int d = 1; d <= 5; ++d) sideways += at(x, y, across, d, 1) + at(x, y, across, d, -1);
          out[y * width + x] = along / 5 * 10 - sideways >= 0;
        }
    }
  for (int c = 0; c < columns; ++c) field[c] = field[(rows - 1) * columns + c] = 255;
  for (int r = 0; r < rows; ++r) field[r * columns] = field[r * columns + columns - 1] = 255;
}

// On random windows with every angle code, 0 and blocks without direction.
TEST(DirectionalBinarise, FollowsTheRulePixelByPixelOnRandomWindows) {
  for (unsigned seed = 1; seed <= 16; ++seed) {
    RandomWindow w = MakeRandomWindow(seed, 9, 200);
    std::vector<std::uint8_t> expected, expectedField = w.field;
    BinariseByTheRule(w.source, expected, expectedField, w.width, w.height);
    std::vector<std::uint8_t> binary(w.source.size(), 9);
    ASSERT_EQ(DirectionalBinarise(w.source.data(), binary.data(), w.field.data(), w.width, w.height, 8), 0);
    EXPECT_EQ(binary, expected) << "seed " << seed;
    EXPECT_EQ(w.field, expectedField) << "seed " << seed;
  }
}

// The smoothing pixel by pixel, as its rule reads: the mean (truncated) of
// the block's detection code's line, the pixel itself for a block without
// one, then a band of 8 pixels along every edge cleared.
std::vector<std::uint8_t> SmoothByTheRule(const std::vector<std::uint8_t>& source,
                                          const std::vector<std::uint8_t>& field, int width,
                                          int height) {
  // (row, column) offsets of each detection code's line.
  static const std::vector<std::pair<int, int>> kLines[8] = {
      {{0, -2}, {0, -1}, {0, 0}, {0, 1}, {0, 2}},
      {{2, -2}, {1, -1}, {0, 0}, {-1, 1}, {-2, 2}},
      {{-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {2, 0}},
      {{-2, -2}, {-1, -1}, {0, 0}, {1, 1}, {2, 2}},
      {{2, -1}, {1, -1}, {1, 0}, {0, 0}, {-1, 0}, {-1, 1}, {-2, 1}},
      {{1, -2}, {1, -1}, {0, -1}, {0, 0}, {0, 1}, {-1, 1}, {-1, 2}},
      {{-1, -2}, {-1, -1}, {0, -1}, {0, 0}, {0, 1}, {1, 1}, {1, 2}},
      {{-2, -1}, {-1, -1}, {-1, 0}, {0, 0}, {1, 0}, {1, 1}, {2, 1}}};
  std::vector<std::uint8_t> out(source.size(), 0);
  for (int y = 2; y <= height - 3; ++y)
    for (int x = 2; x <= width - 3; ++x) {
      const int code = field[(y / 8) * (width / 8) + x / 8];
      if (code > 7) {
        out[y * width + x] = source[y * width + x];
        continue;
      }
      int sum = 0;
      for (const auto& [dy, dx] : kLines[code]) sum += source[(y + dy) * width + x + dx];
      out[y * width + x] = static_cast<std::uint8_t>(sum / static_cast<int>(kLines[code].size()));
    }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (y < 8 || x < 8 || y >= height - 8 || x >= width - 8) out[y * width + x] = 0;
  return out;
}

TEST(DirectionalSmooth, FollowsTheRulePixelByPixelOnRandomWindows) {
  for (unsigned seed = 1; seed <= 16; ++seed) {
    const RandomWindow w = MakeRandomWindow(seed, 8, 30);
    std::vector<std::uint8_t> smoothed(w.source.size(), 9);
    ASSERT_EQ(DirectionalSmooth(w.source.data(), smoothed.data(), w.field.data(), w.width, w.height, 8), 0);
    EXPECT_EQ(smoothed, SmoothByTheRule(w.source, w.field, w.width, w.height)) << "seed " << seed;
  }
}

}  // namespace
}  // namespace ridgekit
