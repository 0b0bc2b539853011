// The template of the capture's frame: refused before any acquisition, then
// the template of exactly the grey pixels the last acquisition read, beside
// a primary code and a "center.bmp" that the template's extraction leaves
// byte for byte as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ridgekit.h"
#include "testing/working_dir.h"

namespace ridgekit {
namespace {

std::vector<FP_TemplateMinutia> MinutiaeOf(int32_t context) {
  std::vector<FP_TemplateMinutia> minutiae(FP_MAX_TEMPLATE_MINUTIAE);
  int32_t count = 0;
  EXPECT_EQ(FP_GetTemplateMinutiae(context, minutiae.data(), FP_MAX_TEMPLATE_MINUTIAE, &count),
            FP_OK);
  minutiae.resize(static_cast<std::size_t>(count));
  return minutiae;
}

bool Same(const std::vector<FP_TemplateMinutia>& a, const std::vector<FP_TemplateMinutia>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

void Capture(int32_t capture) {
  for (int call = 0; call < 8; ++call)
    if (FP_CatchFinger(capture) == FP_OK) return;
  FAIL() << "no capture";
}

TEST(CapturedTemplate, IsTheTemplateOfTheLastAcquisitionAndLeavesTheCodeAlone) {
  testing::ScopedWorkingDir dir;
  testing::WriteBytes("200.bmp", testing::ReadBytes(testing::TestDataPath("200.bmp")));
  const int32_t context = FP_OpenTemplateContext();
  ASSERT_NE(context, 0);
  // Nothing acquired yet in this process.
  EXPECT_EQ(FP_ExtractCapturedTemplate(context), FP_ERR_NO_CAPTURED_FRAME);

  for (const char* name : {"101_2.bmp", "107_3.bmp"}) {
    testing::InstallInput(name);
    const int32_t capture = FP_OpenCapture();
    ASSERT_NE(capture, 0);
    Capture(capture);
    std::uint8_t code[FP_CODE_SIZE], again[FP_CODE_SIZE];
    ASSERT_EQ(FP_GetPrimaryCode(code), FP_OK) << name;
    const std::vector<std::uint8_t> picture = testing::ReadBytes("center.bmp");

    ASSERT_EQ(FP_ExtractCapturedTemplate(context), FP_OK) << name;
    const std::vector<FP_TemplateMinutia> captured = MinutiaeOf(context);
    EXPECT_GE(captured.size(), 10u);

    ASSERT_EQ(FP_GetPrimaryCode(again), FP_OK);
    EXPECT_EQ(std::memcmp(code, again, FP_CODE_SIZE), 0) << name;
    EXPECT_EQ(testing::ReadBytes("center.bmp"), picture) << name;
    // The same code as the frame's own extraction from memory.
    const std::vector<std::uint8_t> stored = testing::LoadPixels(name);
    ASSERT_EQ(FP_ExtractFrame(stored.data(), FP_FRAME_ROWS_BOTTOM_UP, again, nullptr, nullptr),
              FP_OK);
    EXPECT_EQ(std::memcmp(code, again, FP_CODE_SIZE), 0) << name;

    // The template of the file's pixels given directly.
    ASSERT_EQ(FP_ExtractTemplate(context, stored.data(), static_cast<int32_t>(stored.size()), 400,
                                 400, 0, 500, FP_FRAME_ROWS_BOTTOM_UP),
              FP_OK);
    EXPECT_TRUE(Same(MinutiaeOf(context), captured)) << name;
    EXPECT_EQ(FP_CloseCapture(capture), FP_OK);
  }

  // Lifting the finger: the last acquisition read the empty reader.
  testing::WriteBytes("input.bmp", testing::ReadBytes(testing::TestDataPath("blank.bmp")));
  EXPECT_EQ(FP_CatchBlank(), FP_OK);
  EXPECT_EQ(FP_ExtractCapturedTemplate(context), FP_ERR_NO_FINGER_AREA);
  EXPECT_EQ(FP_CloseTemplateContext(context), FP_OK);
}

}  // namespace
}  // namespace ridgekit
