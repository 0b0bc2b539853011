// The conditioning of sensor images into the reader's file, and the file's
// atomic replacement.
#include "conditioning.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "frame_writer.h"
#include "image_import.h"
#include "testing/virtual_reader.h"

namespace ridgekit::reader {
namespace {

using testing::ReadFile;

// A sensor image: background level `background`, with vertical ridges of
// period 8 (levels `ridge` and `valley`) in the rectangle given.
GreyPicture Sensor(int width, int height, std::uint8_t background, int left, int top, int w, int h,
                   std::uint8_t ridge = 20, std::uint8_t valley = 200) {
  GreyPicture p{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, background)};
  for (int y = top; y < top + h; ++y)
    for (int x = left; x < left + w; ++x) p.pixels[static_cast<std::size_t>(y) * width + x] = (x / 4) % 2 ? ridge : valley;
  return p;
}

// Frame pixel (x, y), row 0 at the top, of a whole reader's file.
int FramePixel(const std::vector<std::uint8_t>& file, int x, int y) {
  return file[1078 + static_cast<std::size_t>(kFrameSide - 1 - y) * kFrameSide + x];
}

TEST(Conditioning, CentresSmallImagesAndPadsWithTheirOwnBackground) {
  struct Case {
    const char* reader;
    int width, height;
    std::uint8_t background;
  };
  // Sizes of real readers, light and dark backgrounds.
  const Case cases[] = {{"aes3500", 256, 256, 250}, {"elan", 216, 235, 30},
                        {"uru4000", 384, 290, 200}, {"upektc_img", 144, 384, 90},
                        {"vfs7552", 224, 224, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    const GreyPicture sensor = Sensor(c.width, c.height, c.background, 16, 16, c.width - 32, c.height - 32);
    const std::vector<std::uint8_t> file = ConditionedFrame(sensor, {kDefaultDpi, Contrast::kNone});
    ASSERT_EQ(file.size(), kFrameFileSize);
    EXPECT_EQ(FramePixel(file, 0, 0), c.background);
    EXPECT_EQ(FramePixel(file, 399, 399), c.background);
    const int left = (kFrameSide - c.width) / 2, top = (kFrameSide - c.height) / 2;
    // Every pixel of the image lies where centring puts it, bottom row first in the file.
    for (int y = 0; y < c.height; y += 7)
      for (int x = 0; x < c.width; x += 5)
        ASSERT_EQ(FramePixel(file, left + x, top + y), sensor.pixels[static_cast<std::size_t>(y) * c.width + x])
            << x << "," << y;
  }
}

TEST(Conditioning, HeaderIsTheReadersAndTheEmptyReaderIsBlankBmp) {
  const std::vector<std::uint8_t> blank = ReadFile(std::filesystem::path(RIDGEKIT_TESTDATA_DIR) / "blank.bmp");
  EXPECT_EQ(EmptyReaderFrame(), blank);
  const std::vector<std::uint8_t> file = ConditionedFrame(Sensor(100, 100, 9, 0, 0, 50, 50), {});
  EXPECT_TRUE(imaging::IsReaderFile(file));
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 1078, blank.begin()));
}

TEST(Conditioning, LongSwipesAreCroppedAroundTheFinger) {
  // A 288-wide swipe of 900 rows whose finger lies in rows 520..759.
  const GreyPicture swipe = Sensor(288, 900, 128, 0, 520, 288, 240);
  const std::vector<std::uint8_t> file = ConditionedFrame(swipe, {kDefaultDpi, Contrast::kNone});
  const GreyPicture kept = CropAroundFinger(swipe, kFrameSide);
  EXPECT_EQ(kept.width, 288);
  EXPECT_EQ(kept.height, 400);
  // The whole finger is kept: 240 textured rows of the 400.
  int textured = 0;
  for (int y = 0; y < kFrameSide; ++y) textured += FramePixel(file, 100, y) != 128 || FramePixel(file, 101, y) != 128;
  EXPECT_EQ(textured, 240);
  // A wide image is cropped across as well.
  const GreyPicture wide = Sensor(700, 300, 0, 450, 0, 200, 300);
  const GreyPicture cut = CropAroundFinger(wide, kFrameSide);
  ASSERT_EQ(cut.width, 400);
  ASSERT_EQ(cut.height, 300);
  int ridgeColumns = 0;
  for (int x = 0; x < 400; ++x) ridgeColumns += cut.pixels[x] != 0;
  EXPECT_EQ(ridgeColumns, 200);  // all 200 textured columns kept
  // What fits is left alone.
  const GreyPicture small = Sensor(256, 180, 40, 10, 10, 100, 100);
  EXPECT_EQ(CropAroundFinger(small, kFrameSide).pixels, small.pixels);
}

TEST(Conditioning, DpiRescalesAndContrastFollowsTheTool) {
  // A 1000 dpi image of 400x400 lies on the frame as 200x200.
  const GreyPicture fine = Sensor(400, 400, 220, 0, 0, 400, 400);
  const std::vector<std::uint8_t> file = ConditionedFrame(fine, {1000, Contrast::kNone});
  GreyPicture expected = imaging::RescaleToReader(fine, 1000);
  ASSERT_EQ(expected.width, 200);
  EXPECT_EQ(FramePixel(file, 100, 100), expected.pixels[0]);
  EXPECT_EQ(FramePixel(file, 299, 299), expected.pixels.back());
  // A narrow grey range is stretched by auto as the tool stretches it, and
  // padded with the stretched background.
  const GreyPicture flat = Sensor(256, 256, 110, 20, 20, 216, 216, 100, 140);
  GreyPicture stretched = flat;
  imaging::ConditionContrast(stretched, Contrast::kStretch);
  const std::vector<std::uint8_t> automatic = ConditionedFrame(flat, {kDefaultDpi, Contrast::kAuto});
  EXPECT_EQ(automatic, imaging::ReaderFile(
                           imaging::FitToReader(stretched, imaging::BackgroundLevel(stretched))));
  EXPECT_NE(automatic, ConditionedFrame(flat, {kDefaultDpi, Contrast::kNone}));
}

TEST(FrameWriter, ReplacesTheFileInOneStepAndLeavesNothingBehind) {
  testing::ScratchFolder folder;
  const std::filesystem::path target = folder.path() / "input.bmp";
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(target.string(), EmptyReaderFrame(), error)) << error;
  const auto inode = std::filesystem::status(target).permissions();
  const std::vector<std::uint8_t> frame = ConditionedFrame(Sensor(256, 256, 40, 0, 0, 256, 256), {});
  ASSERT_TRUE(WriteFileAtomically(target.string(), frame, error)) << error;
  EXPECT_EQ(ReadFile(target), frame);
  EXPECT_EQ(std::filesystem::status(target).permissions(), inode);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
  // A folder that does not exist: a reason, and nothing written.
  EXPECT_FALSE(WriteFileAtomically((folder.path() / "missing" / "input.bmp").string(), frame, error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A frame is a fingerprint: under the usual umask it is the user's alone, and
// in a folder shared with its group (set-group-ID, open to the group) the
// group's too; never anyone else's.
TEST(FrameWriter, AFrameIsTheUsersAloneOrItsSharedFoldersGroups) {
  struct Case {
    const char* folder;
    mode_t folderMode;
    mode_t umask;
    mode_t frameMode;
  };
  const Case kCases[] = {
      {"private, umask 022", 0755, 022, 0600},
      {"private, umask 0", 0777, 0, 0600},
      {"group-writable without set-group-ID", 0770, 002, 0600},
      {"shared with its group, umask 022", 02770, 022, 0660},
      {"shared with its group, umask 077", 02770, 077, 0660},
  };
  testing::ScratchFolder scratch;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.folder);
    const std::filesystem::path folder = scratch.path() / c.folder;
    std::filesystem::create_directory(folder);
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    const mode_t before = umask(c.umask);
    std::string error;
    const bool written =
        WriteFileAtomically((folder / "input.bmp").string(), EmptyReaderFrame(), error);
    umask(before);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(ModeOf(folder / "input.bmp"), c.frameMode);
  }
}

}  // namespace
}  // namespace ridgekit::reader
