// A batch of extract runs on every core: what it lists and writes for each
// image is what a run of that image alone gives, in the order the images were
// given, and a picture that cannot be read in the middle of the batch is
// reported alone. Labelled "threads", so that it also runs under
// ThreadSanitizer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/tool_runner.h"
#include "testing/working_dir.h"

namespace ridgekit::tool {
namespace {

using namespace ridgekit::tool::testing;

class ExtractBatch : public WorkingDirTest {};

// Real fingers in three formats, one that gives no code (the empty reader),
// and a file that is no picture at all, not at the end.
std::vector<std::string> BatchImages() {
  std::vector<std::string> images;
  for (const char* name : {"101_1.bmp", "101_1.png", "101_2_16bit.tif", "102_1.bmp", "103_1.bmp",
                           "blank.bmp", "104_1.bmp", "105_1.bmp", "106_1.bmp", "107_1.bmp",
                           "108_1.bmp", "109_1.bmp", "110_1.bmp", "110_3.bmp"})
    images.push_back(TestDataPath(name).string());
  std::ofstream("not_a_picture.png") << "no picture here";
  images.insert(images.begin() + 3, "not_a_picture.png");
  return images;
}

std::string Joined(const std::vector<std::string>& images) {
  std::string text;
  for (const std::string& image : images) text += " " + image;
  return text;
}

TEST_F(ExtractBatch, ListsAndWritesWhatEachImageGivesAlone) {
  const std::vector<std::string> images = BatchImages();
  const auto batch = RunTool("extract" + Joined(images) +
                             " --json --out-dir batch --code --xyt --overlay --iso");
  const auto listing = RunTool("extract" + Joined(images));
  EXPECT_EQ(batch.status, 2) << "the file that is no picture";
  EXPECT_EQ(listing.status, 2);
  const nlohmann::json document = nlohmann::json::parse(batch.out);
  ASSERT_EQ(document["images"].size(), images.size());

  std::string listedAlone, errorsAlone;
  for (std::size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(images[i]);
    const std::string dir = "alone" + std::to_string(i);
    const auto alone = RunTool("extract " + images[i] + " --json --out-dir " + dir +
                               " --code --xyt --overlay --iso");
    const nlohmann::json single = nlohmann::json::parse(alone.out);
    nlohmann::json expected = single["images"][0];
    nlohmann::json got = document["images"][i];
    // The files written are named after the folder they went to.
    for (nlohmann::json* entry : {&expected, &got})
      if (entry->contains("written"))
        for (auto& [kind, path] : (*entry)["written"].items())
          path = std::filesystem::path(path.get<std::string>()).filename().string();
    EXPECT_EQ(got, expected);
    const std::string stem = std::filesystem::path(images[i]).stem().string();
    for (const char* extension : {".code", ".xyt", ".png", ".iso"}) {
      const std::filesystem::path mine = dir + "/" + stem + extension;
      if (!std::filesystem::exists(mine)) continue;
      // Two images share the stem 101_1: the batch keeps the later one's files.
      if (stem == "101_1" && i == 0) continue;
      EXPECT_EQ(ReadBytes("batch/" + stem + extension), ReadBytes(mine)) << extension;
    }
    const auto text = RunTool("extract " + images[i]);
    listedAlone += text.out;
    errorsAlone += text.err;
  }
  EXPECT_EQ(listing.out, listedAlone);
  EXPECT_EQ(listing.err, errorsAlone);
  // The unreadable file's fault stays with it: the image after it is listed
  // and written as usual.
  EXPECT_TRUE(document["images"][3].contains("error"));
  EXPECT_FALSE(document["images"][4].contains("error"));
  EXPECT_TRUE(std::filesystem::exists("batch/102_1.png"));
}

}  // namespace
}  // namespace ridgekit::tool
