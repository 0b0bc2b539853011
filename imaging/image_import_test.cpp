#include "image_import.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <string>

#include "testing/picture_files.h"
#include "testing/working_dir.h"

namespace ridgekit::imaging {
namespace {

using ridgekit::imaging::testing::Pgm16;
using ridgekit::imaging::testing::ZeroPng;
using ridgekit::testing::ReadBytes;
using ridgekit::testing::TestDataPath;

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

GreyPicture Finger() {
  GreyPicture finger;
  std::string error;
  EXPECT_TRUE(DecodeImage(ReadBytes(TestDataPath("101_1.png")), finger, error)) << error;
  return finger;
}

// testdata/101_1.png written by stb_image_write as JPEG and as uncompressed TGA.
std::vector<std::uint8_t> FingerJpeg() {
  const GreyPicture f = Finger();
  std::vector<std::uint8_t> bytes;
  stbi_write_jpg_to_func(Append, &bytes, f.width, f.height, 1, f.pixels.data(), 90);
  return bytes;
}
std::vector<std::uint8_t> FingerTga() {
  const GreyPicture f = Finger();
  std::vector<std::uint8_t> bytes;
  stbi_write_tga_with_rle = 0;
  stbi_write_tga_to_func(Append, &bytes, f.width, f.height, 1, f.pixels.data());
  return bytes;
}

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

// FitToReader copies whole rows; the plain way, pixel by pixel, must give the
// same frame for every size: smaller, larger and odd on either side.
std::vector<std::uint8_t> FitPixelByPixel(const GreyPicture& picture, std::uint8_t pad) {
  std::vector<std::uint8_t> rows(400 * 400, pad);
  const int left = (400 - picture.width) / 2, top = (400 - picture.height) / 2;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x) {
      const int sx = x - left, sy = y - top;
      if (sx >= 0 && sx < picture.width && sy >= 0 && sy < picture.height)
        rows[static_cast<std::size_t>(399 - y) * 400 + x] =
            picture.pixels[static_cast<std::size_t>(sy) * picture.width + sx];
    }
  return rows;
}

TEST(FitToReader, GivesThePixelByPixelFrameForEverySize) {
  const std::pair<int, int> sizes[] = {{64, 64},   {399, 401}, {400, 400}, {401, 399},
                                       {1000, 64}, {64, 1000}, {296, 560}, {300, 300},
                                       {261, 492}, {4096, 7}};
  std::uint32_t seed = 7;
  for (const auto& [width, height] : sizes) {
    GreyPicture picture = Picture(width, height, 0);
    for (std::uint8_t& p : picture.pixels) {
      seed = seed * 1664525u + 1013904223u;
      p = static_cast<std::uint8_t>(seed >> 24);
    }
    EXPECT_EQ(FitToReader(picture, 37), FitPixelByPixel(picture, 37)) << width << "x" << height;
  }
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
  ASSERT_NE(stbi_write_png_to_func(Append, &bytes, 2, 1, 4, rgba, 8), 0);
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

TEST(DecodeImage, RefusesFilesShorterThanTheirHeaderSays) {
  const auto reader = ReadBytes(TestDataPath("101_1.bmp"));
  const auto pgm = Pgm16(1024, 1024, 2 * 1024 * 1024);
  const auto jpeg = FingerJpeg();
  const auto tga = FingerTga();
  const auto rle = ReadBytes(TestDataPath("rle/101_1_rle8.bmp"));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"reader file, 20,000 bytes", Cut(reader, 20000),
       "truncated: the file has 20000 of the 161078 bytes its header gives"},
      {"reader file, one byte short", Cut(reader, reader.size() - 1), "161077 of the 161078"},
      {"reader file, its header only", Cut(reader, 1078), "truncated"},
      {"bitmap, 30 bytes", Cut(reader, 30), "truncated: the file has 30 of the 54 bytes"},
      {"bitmap, 10 bytes", Cut(reader, 10), "truncated"},
      {"RLE8 bitmap cut", Cut(rle, rle.size() / 2), "truncated"},
      {"16-bit PGM, 1024x1024, 100 bytes", Pgm16(1024, 1024, 100),
       "truncated: the file has 119 of the 2097171 bytes"},
      {"16-bit PGM, 256x256, 100 bytes", Pgm16(256, 256, 100), "truncated"},
      {"16-bit PGM, one byte short", Cut(pgm, pgm.size() - 1), "truncated"},
      {"PGM, cut in its header", {'P', '5', ' ', '6', '4', ' ', '6'}, "truncated"},
      {"JPEG cut in half", Cut(jpeg, jpeg.size() / 2),
       "truncated: the file ends before the end of its image data"},
      {"JPEG cut in a segment", Cut(jpeg, 40), "truncated"},
      {"TGA cut", Cut(tga, tga.size() - 100), "truncated"},
  };
  for (const Case& c : cases) {
    GreyPicture picture;
    std::string error;
    EXPECT_FALSE(DecodeImage(c.bytes, picture, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
  // Whole, each of them reads.
  for (const auto* whole : {&reader, &pgm, &jpeg, &tga, &rle}) {
    GreyPicture picture;
    std::string error;
    EXPECT_TRUE(DecodeImage(*whole, picture, error)) << error;
  }
}

TEST(DecodeImage, RefusesAJpegHuffmanTableOfMoreCodesThanATableHolds) {
  // A table of 255 codes of 15 bits and 49 of 16, valid codes all, right
  // after the start of the image: stb would write the codes past the 256 it
  // has room for, and the picture's own tables would then replace it.
  const auto jpeg = FingerJpeg();
  // The start of the image, then the table: its length (2 + 17 + 304), its
  // class and number, 16 counts and 304 codes.
  std::vector<std::uint8_t> damaged = {0xFF, 0xD8, 0xFF, 0xC4, 0x01, 0x43, 0x00};
  damaged.resize(damaged.size() + 14, 0);
  damaged.insert(damaged.end(), {255, 49});
  damaged.resize(damaged.size() + 304, 1);
  damaged.insert(damaged.end(), jpeg.begin() + 2, jpeg.end());
  GreyPicture picture;
  std::string error;
  EXPECT_FALSE(DecodeImage(damaged, picture, error));
  EXPECT_EQ(error, "damaged JPEG: a Huffman table of 304 codes (at most 256)");
  // The same table behind a segment and padding, which stb skips.
  std::vector<std::uint8_t> padded = damaged;
  padded.insert(padded.begin() + 2, {0xFF, 0xFE, 0x00, 0x03, 'x', 0x00, 0x00});
  EXPECT_FALSE(DecodeImage(padded, picture, error));
  EXPECT_EQ(error, "damaged JPEG: a Huffman table of 304 codes (at most 256)");
  // The same table in a file led by fill bytes, which stb takes for a JPEG.
  std::vector<std::uint8_t> filled = damaged;
  filled.insert(filled.begin(), 20, 0xFF);
  EXPECT_FALSE(DecodeImage(filled, picture, error));
  EXPECT_EQ(error, "damaged JPEG: a Huffman table of 304 codes (at most 256)");
  // The same table after the image data, behind FF FF 00: to stb a fill byte
  // and a data byte 0xFF, not a marker 0 whose length would cover the table.
  std::vector<std::uint8_t> stuffed(jpeg.begin(), jpeg.end() - 2);  // without the end marker
  const std::vector<std::uint8_t> table(damaged.begin() + 2, damaged.begin() + 2 + 2 + 0x143);
  stuffed.insert(stuffed.end(), {0xFF, 0xFF, 0x00, 0x01, 0x45});  // 2 + the table's 323 bytes
  stuffed.insert(stuffed.end(), table.begin(), table.end());
  stuffed.insert(stuffed.end(), {0xFF, 0xD9});
  EXPECT_FALSE(DecodeImage(stuffed, picture, error));
  EXPECT_EQ(error, "damaged JPEG: a Huffman table of 304 codes (at most 256)");
  // A table cut by the end of its segment.
  damaged[5] = 0x42;
  EXPECT_FALSE(DecodeImage(damaged, picture, error));
  EXPECT_EQ(error, "damaged JPEG: a Huffman table beyond the end of its segment");
}

TEST(DecodeImage, ReadsSixteenBitPgmAndPpmSamplesScaledToEightBits) {
  // 64x64, samples rising by 16 from 0; the largest value 65535 or 4095.
  for (const int maxValue : {65535, 4095}) {
    for (const int channels : {1, 3}) {
      const std::string header = std::string(channels == 1 ? "P5" : "P6") +
                                 "\n# a comment\n64 64\n" + std::to_string(maxValue) + "\n";
      std::vector<std::uint8_t> file(header.begin(), header.end());
      std::vector<std::uint8_t> expected;
      for (int i = 0; i < 64 * 64; ++i) {
        const int value = std::min(i * 16, maxValue);
        for (int c = 0; c < channels; ++c)
          file.insert(file.end(), {std::uint8_t(value >> 8), std::uint8_t(value)});
        expected.push_back(static_cast<std::uint8_t>((value * 255 + maxValue / 2) / maxValue));
      }
      GreyPicture picture;
      std::string error;
      ASSERT_TRUE(DecodeImage(file, picture, error)) << error;
      EXPECT_EQ(picture.width, 64);
      EXPECT_EQ(picture.height, 64);
      EXPECT_EQ(picture.pixels, expected) << header;
    }
  }
}

TEST(DecodeImage, RefusesADecompressionBombWithinABoundedBudget) {
  // A 400x400 grey PNG whose data inflate to 256 MiB, and one whose data
  // inflate to just what the picture holds.
  GreyPicture picture;
  std::string error;
  EXPECT_FALSE(DecodeImage(ZeroPng(400, 400, 256u << 20), picture, error));
  EXPECT_NE(error.find("a decompression bomb"), std::string::npos) << error;
  ASSERT_TRUE(DecodeImage(ZeroPng(400, 400, 401 * 400), picture, error)) << error;
  EXPECT_EQ(picture.pixels, std::vector<std::uint8_t>(400 * 400, 0));
  // The largest picture read gets the budget its size needs.
  ASSERT_TRUE(DecodeImage(ZeroPng(kMaxPictureSide, kMaxPictureSide, 4097u * 4096), picture, error))
      << error;
  EXPECT_EQ(picture.width, kMaxPictureSide);
}

TEST(DecodeImage, RefusesSidesOutOfBoundsBeforeDecoding) {
  // The headers alone give the sizes: no pixel data follows them.
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  const Case cases[] = {
      {ZeroPng(63, 400, 0), "unsupported image size 63x400: at least 64 pixels a side"},
      {ZeroPng(400, 4097, 0), "unsupported image size 400x4097: at most 4096 pixels a side"},
      {Pgm16(8000, 8000, 0), "at most 4096 pixels a side"},
      {Pgm16(64, 20, 0), "at least 64 pixels a side"},
  };
  for (const Case& c : cases) {
    GreyPicture picture;
    std::string error;
    EXPECT_FALSE(DecodeImage(c.bytes, picture, error, kMinPictureSide));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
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
