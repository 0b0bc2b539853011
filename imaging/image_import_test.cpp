#include "image_import.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "testing/working_dir.h"

namespace ridgekit::imaging {
namespace {

using ridgekit::testing::ReadBytes;
using ridgekit::testing::TestDataPath;

GreyPicture Picture(int width, int height, std::uint8_t value) {
  return {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, value)};
}

// Frame pixel (x, y), row 0 at the top, of stored rows.
std::uint8_t At(const std::vector<std::uint8_t>& rows, int x, int y) {
  return rows[static_cast<std::size_t>(399 - y) * 400 + x];
}

TEST(FitToReader, CentresSmallPicturesOnWhiteAndCropsLargeOnes) {
  GreyPicture small = Picture(100, 50, 0);
  small.pixels[0] = 7;  // top-left pixel
  auto rows = FitToReader(small);
  EXPECT_EQ(At(rows, 150, 175), 7);
  EXPECT_EQ(At(rows, 249, 224), 0);
  EXPECT_EQ(At(rows, 149, 175), 255);
  EXPECT_EQ(At(rows, 250, 224), 255);
  EXPECT_EQ(At(rows, 150, 174), 255);

  GreyPicture large = Picture(600, 402, 0);
  large.pixels[static_cast<std::size_t>(0) * 600 + 100] = 9;  // column 100 of the top row is cut
  large.pixels[static_cast<std::size_t>(1) * 600 + 100] = 5;  // becomes frame (0, 0)
  rows = FitToReader(large);
  EXPECT_EQ(At(rows, 0, 0), 5);
  int white = 0;
  for (auto p : rows) white += p == 255;
  EXPECT_EQ(white, 0);
}

TEST(RescaleToReader, ScalesBy500OverTheResolution) {
  const GreyPicture scaled = RescaleToReader(Picture(250, 100, 40), 250);
  EXPECT_EQ(scaled.width, 500);
  EXPECT_EQ(scaled.height, 200);
  EXPECT_EQ(scaled.pixels[12345], 40);
  EXPECT_EQ(RescaleToReader(Picture(1000, 1000, 1), 1000).width, 500);
}

TEST(DecodeImage, ReadsPngAndTiffLikeTheOriginal) {
  const auto original = ReadBytes(TestDataPath("101_1.bmp"));
  std::vector<std::uint8_t> expected(original.begin() + 1078, original.end());
  GreyPicture png;
  std::string error;
  ASSERT_TRUE(DecodeImage(ReadBytes(TestDataPath("101_1.png")), png, error)) << error;
  EXPECT_EQ(png.width, 388);
  EXPECT_EQ(png.height, 374);
  EXPECT_EQ(FitToReader(png), expected);

  GreyPicture tiff;
  ASSERT_TRUE(DecodeImage(ReadBytes(TestDataPath("101_2_16bit.tif")), tiff, error)) << error;
  const auto second = ReadBytes(TestDataPath("101_2.bmp"));
  EXPECT_EQ(FitToReader(tiff), std::vector<std::uint8_t>(second.begin() + 1078, second.end()));
}

TEST(DecodeImage, LaysTransparencyOverWhiteAndWeighsColours) {
  // Two pixels: opaque pure green, fully transparent black.
  const std::uint8_t rgba[] = {0, 255, 0, 255, 0, 0, 0, 0};
  std::vector<std::uint8_t> bytes;
  auto append = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  };
  ASSERT_NE(stbi_write_png_to_func(append, &bytes, 2, 1, 4, rgba, 8), 0);
  GreyPicture picture;
  std::string error;
  ASSERT_TRUE(DecodeImage(bytes, picture, error)) << error;
  EXPECT_EQ(picture.pixels, (std::vector<std::uint8_t>{150, 255}));
}

TEST(DecodeImage, RefusesEmptyDamagedAndUnknownInput) {
  GreyPicture picture;
  std::string error;
  EXPECT_FALSE(DecodeImage({}, picture, error));
  EXPECT_FALSE(error.empty());
  auto png = ReadBytes(TestDataPath("101_1.png"));
  png.resize(200);  // header only
  EXPECT_FALSE(DecodeImage(png, picture, error));
  auto tiff = ReadBytes(TestDataPath("101_2_16bit.tif"));
  tiff.resize(64);
  EXPECT_FALSE(DecodeImage(tiff, picture, error));
  EXPECT_FALSE(DecodeImage(std::vector<std::uint8_t>(5000, 0x42), picture, error));
}

TEST(ReaderFile, WritesAHeaderThatIsRecognisedAndKeepsThePixels) {
  std::vector<std::uint8_t> rows(160000);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i % 256);
  const auto file = ReaderFile(rows);
  ASSERT_EQ(file.size(), 161078u);
  EXPECT_TRUE(IsReaderFile(file));
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), file.begin() + 1078));
  EXPECT_TRUE(IsReaderFile(ReadBytes(TestDataPath("101_1.bmp"))));
  EXPECT_FALSE(IsReaderFile(ReadBytes(TestDataPath("200.bmp"))));
  EXPECT_FALSE(IsReaderFile({file.begin(), file.end() - 1}));
}

}  // namespace
}  // namespace ridgekit::imaging
