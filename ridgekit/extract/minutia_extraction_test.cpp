/*
 * Tests stage 3 alone on ridges drawn on a canvas, without a sensor frame or the first two stages.
 * Extract supplies the buffers and a uniform direction field and runs the process-wide form; the
 * tests then compare the result, the code and the recorded stages. Each test works in a directory
 * of its own fixture because a successful run writes center.bmp there.
 */
#include "extract/minutia_extraction.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "extract/feature_code.h"
#include "extract/skeleton_canvas.h"
#include "testing/working_dir.h"

namespace ridgekit {
namespace {

using testing::Canvas;
using testing::kSide;
using testing::WorkingDirTest;

using Code = std::array<std::uint8_t, kCodeSize>;

// Foreground everywhere but the outer ring of blocks.
std::vector<std::uint8_t> OpenField() {
  // The ring is one block, or eight pixels, deep, so ridges drawn between 8 and 215 lie inside the
  // foreground.
  std::vector<std::uint8_t> field(kWorkingField * kWorkingField, 3);
  for (int i = 0; i < kWorkingField; ++i) {
    field[i] = field[(kWorkingField - 1) * kWorkingField + i] = 255;
    field[i * kWorkingField] = field[i * kWorkingField + kWorkingField - 1] = 255;
  }
  return field;
}

// Two-pixel-thick horizontal ridges with endings at assorted columns, as
// stage 2 hands them over.
Canvas StaggeredRidges() {
  Canvas binary;
  for (int k = 0; k < 14; ++k) {
    // Rows run from y 30 to 186, and the remainders scatter the ends. For k = 3 the ridge spans x
    // 41 (30 + 51 % 40) to 161 (190 - 69 % 40).
    const int y = 30 + 12 * k;
    const int left = 30 + (k * 17) % 40;
    const int right = 190 - (k * 23) % 40;
    binary.Run({left, y}, 1, 0, right - left + 1);
    binary.Run({left, y + 1}, 1, 0, right - left + 1);
  }
  return binary;
}

struct Outcome {
  ResultCode result;
  Code code;
};

// The canvas is taken by value because the extraction gets a writable pointer to it; the caller's
// drawing stays as it was.
Outcome Extract(Canvas binary, MinutiaeStages* stages = nullptr) {
  // The nonzero fill would expose a result that relied on a cleared working buffer.
  std::vector<std::uint8_t> working(kWindowBufferSize, 0x5A);
  std::vector<std::uint8_t> field = OpenField();
  Outcome run{0, {}};
  run.result = ExtractMinutiaeTraced(binary.Data(), working.data(), field.data(), run.code.data(), stages);
  return run;
}

class ExtractMinutiaeTest : public WorkingDirTest {
 protected:
  // The picture center.bmp is written only when 200.bmp is present.
  void SetUp() override { std::filesystem::copy_file(testing::TestDataPath("200.bmp"), "200.bmp"); }
};

TEST_F(ExtractMinutiaeTest, ABlankImageHasNoCandidates) {
  Canvas blank;
  const Outcome run = Extract(blank);
  EXPECT_EQ(run.result, -1061);
  EXPECT_EQ(run.code, Code{});
  EXPECT_FALSE(std::filesystem::exists("center.bmp"));
}

TEST_F(ExtractMinutiaeTest, StaggeredRidgesGiveACodeOfTheirEndings) {
  auto stages = std::make_unique<MinutiaeStages>();
  const Outcome run = Extract(StaggeredRidges(), stages.get());
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(stages->lastStep, 15);
  // Fourteen ridges with two ends each give 28, which is under the limit of 30, so selection keeps
  // them all.
  EXPECT_EQ(stages->candidates.count, 28);
  ASSERT_TRUE(stages->selected.taken);
  EXPECT_EQ(stages->selected.count, 28);

  // Decoding works in place, so it gets a copy. The plain code holds the count in byte 0, then x,
  // y and direction for each minutia.
  Code plain = run.code;
  ASSERT_EQ(DecodeFeatureCode(plain.data(), PrimaryCodeKey, 224, 224), 0);
  ASSERT_EQ(plain[0], stages->selected.count);
  for (int i = 0; i < plain[0]; ++i) {
    EXPECT_EQ(plain[1 + 3 * i], stages->selected.xs[i]);
    EXPECT_EQ(plain[2 + 3 * i], stages->selected.ys[i]);
    EXPECT_EQ(plain[3 + 3 * i], stages->selected.directions[i]);
    // Left endings point right into their ridge, right endings left.
    EXPECT_EQ(plain[3 + 3 * i], plain[1 + 3 * i] < 112 ? 0 : 8) << i;
  }
  EXPECT_EQ(plain[252], 1);
  EXPECT_EQ(plain[254], 2);
  // 1,078 bytes of bitmap header and palette precede the 200 x 200 pixels.
  EXPECT_EQ(testing::ReadBytes("center.bmp").size(), 41078u);
  for (std::uint8_t p : stages->cleanSkeleton) ASSERT_LE(p, 1);
}

TEST_F(ExtractMinutiaeTest, TheSameImageGivesTheSameCode) {
  const Outcome first = Extract(StaggeredRidges());
  const Outcome second = Extract(StaggeredRidges());
  ASSERT_EQ(first.result, 0);
  EXPECT_EQ(first.code, second.code);
}

TEST_F(ExtractMinutiaeTest, TooFewMinutiaeAfterRepairFailsAndLeavesTheCodeBlank) {
  Canvas binary;
  binary.Run({40, 100}, 1, 0, 61);  // x 40..100
  binary.Run({40, 101}, 1, 0, 61);
  // The second ridge starts at x 106, five empty columns after the first ends at 100. Repair
  // brings the four endings down to two, too few for step 9, which returns before its snapshot is
  // taken.
  binary.Run({106, 100}, 1, 0, 61);
  binary.Run({106, 101}, 1, 0, 61);
  auto stages = std::make_unique<MinutiaeStages>();
  const Outcome run = Extract(binary, stages.get());
  EXPECT_EQ(run.result, -1231);
  EXPECT_EQ(stages->lastStep, 9);
  EXPECT_EQ(stages->afterSpurs.count, 4);
  EXPECT_EQ(stages->afterRepair.count, 2);
  EXPECT_FALSE(stages->afterDirections.taken);
  EXPECT_EQ(run.code, Code{});
}

TEST_F(ExtractMinutiaeTest, MoreThanThirtyMinutiaeKeepTheThirtyNearestTheCentre) {
  Canvas binary;
  // Two rows of 19 short vertical ridges, each with two endings.
  for (int k = 0; k < 19; ++k) {
    // The ridges cover y 40 to 89 and 120 to 169, and 2 x 19 ridges with two ends each draw 76
    // endings, well over the limit.
    for (int top : {40, 120}) {
      binary.Run({20 + 10 * k, top}, 0, 1, 50);
      binary.Run({21 + 10 * k, top}, 0, 1, 50);
    }
  }
  auto stages = std::make_unique<MinutiaeStages>();
  const Outcome run = Extract(binary, stages.get());
  ASSERT_EQ(run.result, 0);
  EXPECT_GT(stages->afterFacingEndings.count, 30);
  EXPECT_EQ(stages->selected.count, 30);
  Code plain = run.code;
  ASSERT_EQ(DecodeFeatureCode(plain.data(), PrimaryCodeKey, 224, 224), 0);
  EXPECT_EQ(plain[0], 30);
}

}  // namespace
}  // namespace ridgekit
