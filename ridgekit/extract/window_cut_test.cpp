/*
 * Cuts windows from a frame filled with a position-dependent pattern and compares each window
 * pixel with a value computed from the expected placement. The table covers a window wholly inside
 * the frame and windows that overhang its sides and corners; a separate test covers refused
 * centres. FillFrame must run before a cut, since CutWindow reads the shared SensorFrame.
 */
#include "extract/window_cut.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "capture/frame_source.h"
#include "extract/pipeline.h"

namespace ridgekit {
namespace {

// Every frame pixel non-zero and telling its position, so that a copied pixel
// can be traced and a cleared one stands out.
std::uint8_t FramePattern(int x, int y) {
  // The values run from 1 to 254, so 0 can only come from clearing. One column further adds 7 and
  // one row further 13, modulo 254, so a window shifted by one pixel does not match.
  return static_cast<std::uint8_t>(1 + (x * 7 + y * 13) % 254);
}

void FillFrame() {
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) SensorFrame[y * kFrameWidth + x] = FramePattern(x, y);
  }
}

struct CutCase {
  const char* name;
  int centreX, centreY, width, height;
  int originX, originY, validWidth, validHeight;
  int padLeft, padTop;
  // The cleared part of the window: columns below zeroLeft or from zeroRight
  // on, rows below zeroTop or from zeroBottom on.
  int zeroLeft, zeroRight, zeroTop, zeroBottom;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of CutCase.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

// LeftEdgeFrameBottom traced: column 10 gives pad 112 - 10 - 1 = 101, cleared up to 104, and valid
// 123. Row 395 gives origin 284 and valid 116, cleared from row 112 on.
const CutCase kCutCases[] = {
    // 61 columns lie left of the frame; the clearing widens them to 64.
    {"CentreColumn50", 50, 200, 224, 224, 0, 89, 163, 224, 61, 0, 64, 224, 0, 224},
    {"WhollyInside", 200, 200, 224, 224, 89, 89, 224, 224, 0, 0, 0, 224, 0, 224},
    {"RightEdgeFrameTop", 380, 20, 192, 336, 285, 0, 115, 189, 0, 147, 0, 112, 152, 336},
    {"LeftEdgeFrameBottom", 10, 395, 224, 224, 0, 284, 123, 116, 101, 0, 104, 224, 0, 112},
    {"LastColumnAndRow", 399, 399, 224, 224, 288, 288, 112, 112, 0, 0, 0, 112, 0, 112},
};

class CutWindowCase : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutWindowCase, CopiesTheFramePartAndClearsWholeBlocksOutside) {
  const CutCase& c = GetParam();
  FillFrame();
  // Larger than the biggest window here, 192 x 336 = 64,512 bytes, so the byte just past the
  // window can be checked at the end.
  std::vector<std::uint8_t> window(65536, 0xEE);
  ASSERT_EQ(CutWindow(400, 400, window.data(), c.width, c.height, c.centreX, c.centreY), 0);
  EXPECT_EQ(WindowOriginX, c.originX);
  EXPECT_EQ(WindowOriginY, c.originY);
  EXPECT_EQ(WindowValidWidth, c.validWidth);
  EXPECT_EQ(WindowValidHeight, c.validHeight);
  int wrong = 0;
  for (int r = 0; r < c.height; ++r) {
    for (int col = 0; col < c.width; ++col) {
      const bool cleared =
          col < c.zeroLeft || col >= c.zeroRight || r < c.zeroTop || r >= c.zeroBottom;
      const std::uint8_t expected =
          cleared ? 0 : FramePattern(c.originX + col - c.padLeft, c.originY + r - c.padTop);
      // Each mismatch is counted, but only the first five are reported.
      if (window[r * c.width + col] != expected && ++wrong <= 5) {
        ADD_FAILURE() << "row " << r << " column " << col << ": " << int{window[r * c.width + col]}
                      << " instead of " << int{expected};
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(window[c.width * c.height], 0xEE) << "written beyond the window";
}

INSTANTIATE_TEST_SUITE_P(Placements, CutWindowCase, ::testing::ValuesIn(kCutCases),
                         [](const auto& info) { return info.param.name; });

TEST(CutWindow, RefusesACentreOutsideTheFrameAndWritesNothing) {
  FillFrame();
  // A marker value: it must survive the refused cuts. The centres lie one step outside each of the
  // four sides.
  WindowOriginX = 7;
  const int centres[][2] = {{-1, 200}, {400, 200}, {200, -1}, {200, 400}};
  for (const auto& centre : centres) {
    std::vector<std::uint8_t> window(224 * 224, 0xEE);
    EXPECT_EQ(CutWindow(400, 400, window.data(), 224, 224, centre[0], centre[1]), -1171);
    EXPECT_EQ(window, std::vector<std::uint8_t>(224 * 224, 0xEE));
  }
  EXPECT_EQ(WindowOriginX, 7);
}

}  // namespace
}  // namespace ridgekit
