// The bridge on recorded real readers: each recording's USB traffic is played
// back under umockdev-run, the bridge captures one image through the reader's
// own libfprint driver, and the frame it writes must be the conditioning of
// the image that recording yields (capture.png beside it). The library then
// captures that frame or refuses it with one of its own results. The
// recordings are not good prints (a finger's side, an arm), so either is fine;
// what is checked is that the answer is the library's.
//
// The recordings live outside the project: RIDGEKIT_READER_RECORDINGS (the
// environment) or the CMake cache path of the same name; the tests skip
// themselves when the folder is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "conditioning.h"
#include "image_import.h"
#include "ridgekit.h"
#include "testing/virtual_reader.h"

namespace ridgekit::reader {
namespace {

using namespace testing;
namespace fs = std::filesystem;

fs::path RecordingsFolder() {
  if (const char* folder = std::getenv("RIDGEKIT_READER_RECORDINGS"); folder && *folder) return folder;
  return RIDGEKIT_READER_RECORDINGS;
}

// The first line of `file` that starts with `prefix`, without the prefix.
std::string LineAfter(const fs::path& file, const std::string& prefix) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return "";
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
  return false;
}

// FP_CatchFinger's own answers: captured, no finger, or a quality word (bit
// 15 set, sign-extended).
bool IsCatchFingerResult(int result) {
  return result == 0 || result == FP_NO_FINGER || (result < 0 && result >= -32768 && (result & 0x8000));
}

struct Recording {
  const char* folder;
  int width, height;  // the image libfprint delivers
};

const Recording kRecordings[] = {
    {"uru4000-4500", 384, 290}, {"uru4000-msv2", 384, 290}, {"aes3500", 256, 256},
    {"upektc_img", 144, 384},   {"nb1010", 256, 180},       {"elan", 216, 235},
    {"elan-cobo", 216, 275},    {"aes2501", 288, 118},      {"vfs7552", 224, 224},
};

void PrintTo(const Recording& recording, std::ostream* out) { *out << recording.folder; }

class RecordingsTest : public ::testing::TestWithParam<Recording> {};

TEST_P(RecordingsTest, TheBridgeWritesTheConditionedImageAndTheLibraryAnswersIt) {
  const fs::path folder = RecordingsFolder() / GetParam().folder;
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no recording at " << folder;
  if (!OnPath("umockdev-run")) GTEST_SKIP() << "umockdev-run is not installed";

  // The image this recording yields.
  GreyPicture expected;
  std::string error;
  ASSERT_TRUE(imaging::DecodeImage(ReadFile(folder / "capture.png"), expected, error)) << error;
  ASSERT_EQ(expected.width, GetParam().width);
  ASSERT_EQ(expected.height, GetParam().height);

  ScratchFolder scratch;
  const fs::path out = scratch.path() / "input.bmp";
  std::vector<std::string> argv = {"umockdev-run", "-d", (folder / "device").string()};
  if (fs::exists(folder / "capture.pcapng")) {
    const std::string sysfs = LineAfter(folder / "device", "P: ");
    ASSERT_FALSE(sysfs.empty());
    argv.insert(argv.end(), {"-p", "/sys" + sysfs + "=" + (folder / "capture.pcapng").string()});
  } else {
    const std::string node = LineAfter(folder / "capture.ioctl", "@DEV ");
    ASSERT_FALSE(node.empty());
    argv.insert(argv.end(), {"-i", node + "=" + (folder / "capture.ioctl").string()});
  }
  argv.insert(argv.end(), {"--", RIDGEKIT_TOOL, "reader", "--once", "--timeout", "20", "--out", out.string()});
  // umockdev's preload library comes before the sanitizer's runtime in the
  // replayed program: the sanitizer must not insist on being first.
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
  ChildProcess bridge(argv,
                      {{"FP_DEVICE_EMULATION", "1"}, {"FP_DRIVERS_WHITELIST", std::nullopt},
                       {"FP_VIRTUAL_IMAGE", std::nullopt}, {"ASAN_OPTIONS", asan}},
                      scratch.path(), "replay");
  ASSERT_TRUE(bridge.started());
  ASSERT_EQ(bridge.WaitForExit(60s), 0) << bridge.Output();
  EXPECT_NE(bridge.Output().find("from a " + std::to_string(GetParam().width) + "x" +
                                 std::to_string(GetParam().height) + " image"),
            std::string::npos)
      << bridge.Output();
  ASSERT_EQ(ReadFile(out), ConditionedFrame(expected, {}));

  int extraction = 1;
  const int caught = CatchFingerIn(scratch.path(), 8, &extraction);
  EXPECT_TRUE(IsCatchFingerResult(caught)) << caught;
  if (caught == 0) {
    EXPECT_LE(extraction, 0) << "FP_GetPrimaryCode answers 0 or a failure code";
  }
  RecordProperty("catch_finger", caught);
  if (caught == 0) RecordProperty("primary_code", extraction);
  std::printf("%s: FP_CatchFinger %d%s\n", GetParam().folder, caught,
              caught == 0 ? (", FP_GetPrimaryCode " + std::to_string(extraction)).c_str() : "");
}

INSTANTIATE_TEST_SUITE_P(RealReaders, RecordingsTest, ::testing::ValuesIn(kRecordings),
                         [](const auto& info) {
                           std::string name = info.param.folder;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace ridgekit::reader
