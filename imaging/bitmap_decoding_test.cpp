// BMP files through DecodeImage: palette pictures, RLE8 and RLE4 data with
// every kind of escape, and damaged run data, which must be refused without
// a pixel written outside the picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image_import.h"
#include "testing/working_dir.h"

namespace ridgekit::imaging {
namespace {

using ridgekit::testing::ReadBytes;
using ridgekit::testing::TestDataPath;

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A BMP with a 40-byte information header, a grey palette of the given
// levels and the given pixel data.
std::vector<std::uint8_t> Bitmap(int width, int height, int bits, std::uint32_t compression,
                                 const std::vector<std::uint8_t>& greys,
                                 const std::vector<std::uint8_t>& data) {
  const std::size_t offset = 54 + 4 * greys.size();
  std::vector<std::uint8_t> file(offset, 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, static_cast<std::uint32_t>(offset + data.size()));
  Put32(file, 10, static_cast<std::uint32_t>(offset));
  Put32(file, 14, 40);
  Put32(file, 18, static_cast<std::uint32_t>(width));
  Put32(file, 22, static_cast<std::uint32_t>(height));
  file[26] = 1;
  file[28] = static_cast<std::uint8_t>(bits);
  Put32(file, 30, compression);
  Put32(file, 34, static_cast<std::uint32_t>(data.size()));
  Put32(file, 46, static_cast<std::uint32_t>(greys.size()));
  for (std::size_t i = 0; i < greys.size(); ++i)
    file[54 + 4 * i] = file[55 + 4 * i] = file[56 + 4 * i] = greys[i];
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

std::vector<std::uint8_t> Levels(int count) {
  std::vector<std::uint8_t> greys(count);
  for (int i = 0; i < count; ++i) greys[i] = static_cast<std::uint8_t>(i * 255 / (count - 1));
  return greys;
}

// Palette indices of a real finger: a 96x80 cut of testdata/101_1.png with
// levels palette indices of 0..levels-1, top row first.
struct Indices {
  int width = 96, height = 80;
  std::vector<std::uint8_t> at;  // top row first
  std::uint8_t& operator()(int x, int y) { return at[static_cast<std::size_t>(y) * width + x]; }
};

Indices FingerIndices(int levels) {
  GreyPicture finger;
  std::string error;
  EXPECT_TRUE(DecodeImage(ReadBytes(TestDataPath("101_1.png")), finger, error)) << error;
  Indices indices;
  indices.at.resize(static_cast<std::size_t>(indices.width) * indices.height);
  for (int y = 0; y < indices.height; ++y)
    for (int x = 0; x < indices.width; ++x)
      indices(x, y) = static_cast<std::uint8_t>(
          finger.pixels[static_cast<std::size_t>(y + 140) * finger.width + x + 150] * levels / 256);
  return indices;
}

// RLE data of indices, every escape used: encoded runs (RLE4: of two
// alternating indices) where the row repeats, literal runs of odd and even
// lengths elsewhere, a jump over a block (whose indices become 0), rows that
// end early (their tails become 0), and the end of the picture in place of
// the last row's end. The indices are changed to what the data gives.
std::vector<std::uint8_t> RunLengths(Indices& indices, int bits) {
  std::vector<std::uint8_t> data;
  const int jumpRow = 10, jumpRows = 4, jumpColumns = 7;
  for (int r = 0; r < indices.height; ++r) {  // r counts from the bottom row
    const int y = indices.height - 1 - r;
    int x = 0;
    if (r == jumpRow) {
      // From the start of row r to column 7 of row r + 4.
      data.insert(data.end(), {0, 2, jumpColumns, jumpRows});
      for (int j = 0; j <= jumpRows; ++j)
        for (int i = 0; i < indices.width; ++i)
          if (j < jumpRows || i < jumpColumns) indices(i, y - j) = 0;
      r += jumpRows;
      x = jumpColumns;
    }
    const int row = indices.height - 1 - r;
    const int end = r % 4 == 3 ? indices.width - 9 : indices.width;
    for (int i = end; i < indices.width; ++i) indices(i, row) = 0;
    while (x < end) {
      // An encoded run as long as the row repeats the first one or two indices.
      const std::uint8_t a = indices(x, row),
                         b = bits == 4 && x + 1 < end ? indices(x + 1, row) : a;
      int n = 1;
      while (x + n < end && n < 255 && indices(x + n, row) == (n % 2 ? b : a)) ++n;
      if (n >= 4) {
        data.push_back(static_cast<std::uint8_t>(n));
        data.push_back(bits == 4 ? static_cast<std::uint8_t>(a << 4 | b) : a);
        x += n;
        continue;
      }
      const int length = std::min(end - x, r % 2 ? 37 : 40);
      if (length < 3) {  // too short for a literal: runs of one
        for (int i = 0; i < length; ++i) {
          const std::uint8_t v = indices(x + i, row);
          data.push_back(1);
          data.push_back(bits == 4 ? static_cast<std::uint8_t>(v << 4) : v);
        }
        x += length;
        continue;
      }
      data.push_back(0);
      data.push_back(static_cast<std::uint8_t>(length));
      const std::size_t start = data.size();
      for (int i = 0; i < length; ++i) {
        const std::uint8_t v = indices(x + i, row);
        if (bits == 8) {
          data.push_back(v);
        } else if (i % 2 == 0) {
          data.push_back(static_cast<std::uint8_t>(v << 4));
        } else {
          data.back() |= v;
        }
      }
      if ((data.size() - start) % 2) data.push_back(0);
      x += length;
    }
    data.insert(data.end(), {0, 0});
  }
  data.back() = 1;  // the last row ends the picture
  return data;
}

std::vector<std::uint8_t> GreysOf(const Indices& indices, const std::vector<std::uint8_t>& levels) {
  std::vector<std::uint8_t> greys;
  for (std::uint8_t i : indices.at) greys.push_back(levels[i]);
  return greys;
}

TEST(DecodeBitmap, ReadsRle8AsWrittenByACommonImageTool) {
  // The cut of 101_1 written as RLE8 by an image tool, and the same picture
  // written by it as PNG.
  GreyPicture rle, png;
  std::string error;
  ASSERT_TRUE(DecodeImage(ReadBytes(TestDataPath("rle/101_1_rle8.bmp")), rle, error)) << error;
  ASSERT_TRUE(DecodeImage(ReadBytes(TestDataPath("rle/101_1_rle8.png")), png, error)) << error;
  EXPECT_EQ(rle.width, 96);
  EXPECT_EQ(rle.height, 80);
  EXPECT_EQ(rle.pixels, png.pixels);
}

TEST(DecodeBitmap, ReadsEveryEscapeOfRle8AndRle4) {
  for (const int bits : {8, 4}) {
    const std::vector<std::uint8_t> levels = Levels(1 << bits);
    Indices indices = FingerIndices(1 << bits);
    const std::vector<std::uint8_t> data = RunLengths(indices, bits);
    GreyPicture picture;
    std::string error;
    ASSERT_TRUE(DecodeImage(Bitmap(96, 80, bits, bits == 8 ? 1 : 2, levels, data), picture, error))
        << bits << ": " << error;
    ASSERT_EQ(picture.width, 96);
    ASSERT_EQ(picture.height, 80);
    EXPECT_EQ(picture.pixels, GreysOf(indices, levels)) << bits << " bits";
  }
}

TEST(DecodeBitmap, ReadsUncompressedPalettePicturesAndBlacksIndicesBeyondThePalette) {
  // The reader's own file is an 8-bit palette picture.
  GreyPicture reader;
  std::string error;
  const auto file = ReadBytes(TestDataPath("101_1.bmp"));
  ASSERT_TRUE(DecodeImage(file, reader, error)) << error;
  EXPECT_EQ(FitToReader(reader), std::vector<std::uint8_t>(file.begin() + 1078, file.end()));

  // 64x64 of 1 and 4 bits: rows padded to 4 bytes, the first pixel highest.
  for (const int bits : {1, 4}) {
    const int stride = (64 * bits + 31) / 32 * 4;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(stride) * 64, 0);
    data[0] = static_cast<std::uint8_t>(bits == 1 ? 0x80 : 0x10);  // bottom row, pixel 0: index 1
    GreyPicture picture;
    ASSERT_TRUE(DecodeImage(Bitmap(64, 64, bits, 0, Levels(1 << bits), data), picture, error))
        << error;
    EXPECT_EQ(picture.pixels[63 * 64], bits == 1 ? 255 : 17) << bits;
    EXPECT_EQ(picture.pixels[63 * 64 + 1], 0) << bits;
  }

  // A negative height: stored top row first.
  std::vector<std::uint8_t> rows(64 * 64, 0);
  rows[0] = 1;
  GreyPicture topFirst;
  ASSERT_TRUE(DecodeImage(Bitmap(64, -64, 8, 0, {0, 255}, rows), topFirst, error)) << error;
  EXPECT_EQ(topFirst.pixels[0], 255);
  EXPECT_EQ(topFirst.pixels[63 * 64], 0);

  // A palette of two entries and indices 1 and 200: the latter is black.
  std::vector<std::uint8_t> data(64 * 64, 1);
  data[5] = 200;
  GreyPicture picture;
  ASSERT_TRUE(DecodeImage(Bitmap(64, 64, 8, 0, {40, 90}, data), picture, error)) << error;
  EXPECT_EQ(picture.pixels[63 * 64 + 4], 90);
  EXPECT_EQ(picture.pixels[63 * 64 + 5], 0);
}

TEST(DecodeBitmap, RefusesDamagedRunData) {
  const std::vector<std::uint8_t> grey = Levels(256);
  Indices indices = FingerIndices(256);
  const std::vector<std::uint8_t> whole = RunLengths(indices, 8);
  std::vector<std::uint8_t> lastRowUnended(whole.begin(), whole.end() - 2);
  lastRowUnended.insert(lastRowUnended.end(), {1, 7});  // one pixel short, no end marker
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* reason;
  };
  const Case cases[] = {
      {"cut in half", Bitmap(96, 80, 8, 1, grey, {whole.begin(), whole.begin() + whole.size() / 2}),
       "truncated: the compressed pixels end"},
      {"no data", Bitmap(96, 80, 8, 1, grey, {}), "truncated"},
      {"last row short and unended", Bitmap(96, 80, 8, 1, grey, lastRowUnended), "truncated"},
      {"a run past the row", Bitmap(64, 64, 8, 1, grey, {60, 1, 5, 2, 0, 1}),
       "damaged RLE data: a run beyond the end of its row"},
      {"a literal past the row", Bitmap(64, 64, 8, 1, grey, {60, 1, 0, 6, 1, 2, 3, 4, 5, 6, 0, 1}),
       "damaged RLE data: a run beyond the end of its row"},
      {"a literal cut", Bitmap(64, 64, 8, 1, grey, {0, 200, 1, 2, 3}),
       "truncated: the compressed pixels end inside a run"},
      {"a jump out", Bitmap(64, 64, 8, 1, grey, {0, 2, 65, 0, 0, 1}),
       "damaged RLE data: a jump out of the picture"},
      {"a jump cut", Bitmap(64, 64, 8, 1, grey, {0, 2, 3}), "truncated"},
      {"a run above the top", Bitmap(64, 64, 8, 1, grey, {0, 2, 0, 64, 1, 9, 0, 1}),
       "damaged RLE data: a run beyond the last row"},
      {"rows beyond the top", Bitmap(64, 1, 8, 1, grey, {0, 0, 0, 0, 0, 1}),
       "damaged RLE data: rows beyond the picture"},
      {"stored top row first", Bitmap(64, -64, 8, 1, grey, {0, 1}), "top row first"},
      {"RLE8 of 4-bit pixels", Bitmap(64, 64, 4, 1, Levels(16), {0, 1}), "unsupported BMP"},
      {"RLE4 of 8-bit pixels", Bitmap(64, 64, 8, 2, grey, {0, 1}), "unsupported BMP"},
  };
  for (const Case& c : cases) {
    GreyPicture picture;
    std::string error;
    EXPECT_FALSE(DecodeImage(c.file, picture, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
}  // namespace ridgekit::imaging
