// Input conditioning: what each setting does to a picture's grey levels, when
// auto steps in, and how a conditioned picture is padded on the canvas.
#include "contrast.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "image_import.h"
#include "testing/working_dir.h"

namespace ridgekit::imaging {
namespace {

// Ridges of grey dark on a background of grey light, in stripes.
GreyPicture Stripes(int width, int height, std::uint8_t dark, std::uint8_t light) {
  GreyPicture p{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.pixels[static_cast<std::size_t>(y) * width + x] = (x / 4) % 2 ? dark : light;
  return p;
}

std::pair<int, int> Extremes(const GreyPicture& p) {
  const auto [low, high] = std::minmax_element(p.pixels.begin(), p.pixels.end());
  return {*low, *high};
}

TEST(Contrast, StretchAndEqualizeSpreadANarrowRangeAndNoneKeepsIt) {
  for (Contrast c : {Contrast::kStretch, Contrast::kEqualize, Contrast::kAuto}) {
    GreyPicture p = Stripes(100, 80, 120, 170);
    ConditionContrast(p, c);
    EXPECT_EQ(Extremes(p), std::make_pair(0, 255)) << ContrastName(c);
  }
  GreyPicture p = Stripes(100, 80, 120, 170);
  const GreyPicture before = p;
  EXPECT_EQ(ConditionContrast(p, Contrast::kNone), 255);
  EXPECT_EQ(p.pixels, before.pixels);
}

TEST(Contrast, AutoLeavesAWideRangeAlone) {
  GreyPicture wide = Stripes(100, 80, 20, 240);
  EXPECT_EQ(AutoContrast(wide), Contrast::kNone);
  const GreyPicture before = wide;
  EXPECT_EQ(ConditionContrast(wide, Contrast::kAuto), 255);
  EXPECT_EQ(wide.pixels, before.pixels);
  EXPECT_EQ(AutoContrast(Stripes(100, 80, 100, 200)), Contrast::kStretch);  // range 100
}

TEST(Contrast, AConditionedPictureIsPaddedWithItsOwnBackground) {
  // Background 160 all round, ridges 110 inside: after the stretch the
  // background is white and the padding follows it; a darker background
  // stays dark and pads dark.
  GreyPicture p = Stripes(200, 150, 110, 160);
  for (int x = 0; x < 200; ++x) p.pixels[x] = p.pixels[149 * 200 + x] = 160;
  for (int y = 0; y < 150; ++y) p.pixels[y * 200] = p.pixels[y * 200 + 199] = 160;
  EXPECT_EQ(ConditionContrast(p, Contrast::kStretch), 255);

  GreyPicture grey = Stripes(200, 150, 60, 200);
  for (int x = 0; x < 200; ++x) grey.pixels[x] = grey.pixels[149 * 200 + x] = 130;
  for (int y = 0; y < 150; ++y) grey.pixels[y * 200] = grey.pixels[y * 200 + 199] = 130;
  const std::uint8_t pad = ConditionContrast(grey, Contrast::kStretch);
  EXPECT_GT(pad, 100);
  EXPECT_LT(pad, 200);
  const auto rows = FitToReader(grey, pad);
  EXPECT_EQ(rows[0], pad);  // a corner of the canvas
}

class ContrastOnFiles : public testing::WorkingDirTest {};

// A reader's file with none is taken as it is; conditioned, its white margins
// are replaced by the picture's background.
TEST_F(ContrastOnFiles, ReaderFilesKeepTheirPixelsWithNoneAndLoseTheWhiteMarginOtherwise) {
  const std::string path = testing::TestDataPath("101_1.bmp").string();
  std::vector<std::uint8_t> plain, stretched;
  Placement placement;
  std::string error;
  ASSERT_TRUE(LoadReaderPixels(path, {0, Contrast::kNone}, plain, placement, error)) << error;
  EXPECT_EQ(plain, testing::LoadPixels("101_1.bmp"));

  // The same picture with its grey range squeezed into 110..170.
  std::vector<std::uint8_t> squeezed = plain;
  for (std::uint8_t& v : squeezed) v = static_cast<std::uint8_t>(110 + v * 60 / 255);
  testing::WriteBytes("squeezed.bmp", ReaderFile(squeezed));
  ASSERT_TRUE(LoadReaderPixels("squeezed.bmp", {0, Contrast::kAuto}, stretched, placement, error));
  int white = 0;
  for (std::uint8_t v : stretched) white += v == 255;
  EXPECT_GT(white, 0);
  const auto [low, high] = std::minmax_element(stretched.begin(), stretched.end());
  EXPECT_EQ(*low, 0);
  EXPECT_EQ(*high, 255);
}

}  // namespace
}  // namespace ridgekit::imaging
