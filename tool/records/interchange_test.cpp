// The records extract writes as another system reads them, by the standards'
// layouts alone (records/testing/standard_reader.h), over the 80 images of
// FVC2002 DB1 set B; and records other systems write, imported.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "extract/feature_code.h"
#include "records/testing/standard_reader.h"
#include "testing/tool_runner.h"

namespace ridgekit::tool {
namespace {

using namespace ridgekit::tool::testing;
namespace fs = std::filesystem;

const fs::path kFingerprints = RIDGEKIT_FINGERPRINT_IMAGES;

// The images of DB1 set B in name order, or none when the folder is missing.
std::vector<std::string> Db1Images() {
  std::vector<std::string> names;
  std::error_code failure;
  for (const auto& entry : fs::directory_iterator(kFingerprints, failure))
    if (entry.path().extension() == ".bmp") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ImageList(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += " " + (kFingerprints / (name + ".bmp")).string();
  return list;
}

class Db1Records : public WorkingDirTest {
 protected:
  void SetUp() override {
    images_ = Db1Images();
    if (images_.size() != 80)
      GTEST_SKIP() << "the 80 images of DB1 set B are not in " << kFingerprints;
  }
  std::vector<std::string> images_;
};

// Every record parses by the standards' layouts; its minutiae are the listing's
// in the listing's order, with the listing's type, and with angles in each
// standard's unit (ANSI's at most 179).
TEST_F(Db1Records, EveryRecordReadsByTheStandardsLayout) {
  const ToolRun run =
      RunTool("extract" + ImageList(images_) + " --json --out-dir out --iso --ansi");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json document = nlohmann::json::parse(run.out);
  ASSERT_EQ(document["images"].size(), images_.size());
  int minutiae = 0;
  for (std::size_t i = 0; i < images_.size(); ++i) {
    ASSERT_EQ(document["images"][i]["file"], (kFingerprints / (images_[i] + ".bmp")).string());
    const nlohmann::json& listed = document["images"][i]["minutiae"];
    for (Standard standard : {Standard::kIso, Standard::kAnsi}) {
      const fs::path file =
          fs::path("out") / (images_[i] + (standard == Standard::kIso ? ".iso" : ".ansi"));
      StandardRecord record;
      ASSERT_EQ(ReadStandardRecord(ReadBytes(file), standard, record), "") << file;
      EXPECT_EQ(record.width, 400) << file;
      EXPECT_EQ(record.xResolution, 197) << file;
      ASSERT_EQ(record.views.size(), 1u) << file;
      const std::vector<StandardMinutia>& found = record.views[0].minutiae;
      ASSERT_EQ(found.size(), listed.size()) << file;
      for (std::size_t k = 0; k < found.size(); ++k) {
        const std::string where = file.string() + " minutia " + std::to_string(k + 1);
        EXPECT_EQ(found[k].x, listed[k]["x"].get<int>()) << where;
        EXPECT_EQ(found[k].y, listed[k]["y"].get<int>()) << where;
        EXPECT_EQ(found[k].type, listed[k]["type"] == "ending" ? 1 : 2) << where;
        // Counter-clockwise in the record, clockwise in the listing; ANSI's
        // 2-degree unit rounds 22.5-degree steps by up to a degree.
        const double clockwise = std::fmod(360 - found[k].Degrees(standard), 360);
        EXPECT_LE(std::abs(std::remainder(clockwise - listed[k]["degrees"].get<double>(), 360)),
                  standard == Standard::kIso ? 0 : 1)
            << where;
      }
      minutiae += static_cast<int>(found.size());
    }
  }
  EXPECT_GT(minutiae, 2 * 80 * 4);
}

// The 80 enrolled codes of DB1 set B (testdata/codes), one file each, named
// by image.
std::vector<std::string> WriteEnrolledCodes(const std::vector<std::string>& names) {
  const std::vector<std::uint8_t> all = ReadBytes(TestDataPath("codes/fvc2002_db1_b.enrolled"));
  EXPECT_EQ(all.size(), 256 * names.size());
  std::vector<std::string> files;
  for (std::size_t i = 0; i < names.size() && 256 * (i + 1) <= all.size(); ++i) {
    files.push_back(names[i] + ".enrolled");
    WriteBytes(files.back(), {all.begin() + static_cast<long>(256 * i),
                              all.begin() + static_cast<long>(256 * (i + 1))});
  }
  return files;
}

// The scores of a probe against every enrolled file, in their order.
std::vector<int> Scores(const std::string& probe, const std::vector<std::string>& enrolled) {
  std::string arguments = "match " + probe;
  for (const std::string& file : enrolled) arguments += " " + file;
  const ToolRun run = RunTool(arguments + " --json");
  EXPECT_NE(run.status, 2) << run.err;
  const nlohmann::json document = nlohmann::json::parse(run.out);
  std::vector<int> scores;
  for (const auto& result : document["comparisons"]) scores.push_back(result["score"].get<int>());
  EXPECT_EQ(scores.size(), enrolled.size()) << run.out;
  return scores;
}

// An image's ISO or ANSI record, imported, gives back the image's own code,
// byte for byte, and so the same scores against every enrolled finger.
TEST_F(Db1Records, ImportedRecordsGiveBackTheImagesCodes) {
  const ToolRun run =
      RunTool("extract" + ImageList(images_) + " --out-dir out --code --iso --ansi");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> enrolled = WriteEnrolledCodes(images_);
  int compared = 0;
  for (std::size_t i = 0; i < images_.size(); ++i) {
    const std::string stem = (fs::path("out") / images_[i]).string();
    const std::vector<int> scores = Scores(stem + ".code", enrolled);
    for (const char* extension : {".iso", ".ansi"}) {
      const ToolRun imported = RunTool("import " + stem + extension + " -o imported.code");
      ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
      EXPECT_EQ(ReadBytes("imported.code"), ReadBytes(stem + ".code")) << stem << extension;
      EXPECT_EQ(Scores("imported.code", enrolled), scores) << stem << extension;
      compared += static_cast<int>(scores.size());
    }
  }
  EXPECT_EQ(compared, 2 * 80 * 80);
}

// A record as another system writes it: the layout put together here field by
// field, one view of the given minutiae (x, y, angle field), no extended data.
struct WrittenMinutia {
  int x, y, angle;
};
std::vector<std::uint8_t> AnsiRecord(const std::vector<WrittenMinutia>& minutiae) {
  std::vector<std::uint8_t> r = {'F', 'M', 'R', 0, ' ', '2', '0', 0};
  auto put16 = [&r](int v) {
    r.push_back(static_cast<std::uint8_t>(v >> 8));
    r.push_back(static_cast<std::uint8_t>(v));
  };
  put16(static_cast<int>(26 + 4 + 6 * minutiae.size() + 2));
  put16(0x0033);  // CBEFF product: owner, type
  put16(0x0001);
  put16(0);  // capture equipment
  put16(400);
  put16(400);
  put16(197);
  put16(197);
  r.insert(r.end(), {1, 0, 0, 0, 60, static_cast<std::uint8_t>(minutiae.size())});
  for (const WrittenMinutia& m : minutiae) {
    put16(0x4000 | m.x);  // ridge ending
    put16(m.y);
    r.insert(r.end(), {static_cast<std::uint8_t>(m.angle), 50});
  }
  put16(0);
  return r;
}

class ImportedRecords : public WorkingDirTest {};

// ANSI's angles are 2-degree units counter-clockwise: 45 points straight up
// (the code's level 12, clockwise), 90 left (8), 135 down (4), 0 and 179 right.
TEST_F(ImportedRecords, AnsiAnglesAreTwoDegreeUnits) {
  const std::vector<WrittenMinutia> written = {
      {150, 150, 0}, {250, 150, 45}, {150, 250, 90}, {250, 250, 135}, {200, 200, 179}};
  const int levels[] = {0, 12, 8, 4, 0};
  WriteBytes("other.ansi", AnsiRecord(written));
  const ToolRun run = RunTool("import other.ansi -o other.code");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::vector<std::uint8_t> code = ReadBytes("other.code");
  ASSERT_EQ(DecodeFeatureCode(code.data(), PrimaryCodeKey, 224, 224), 0);
  ASSERT_EQ(code[0], written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    // In the record's order, moved as a whole.
    EXPECT_EQ(code[1 + 3 * i] - code[1], written[i].x - written[0].x) << "minutia " << i;
    EXPECT_EQ(code[2 + 3 * i] - code[2], written[i].y - written[0].y) << "minutia " << i;
    EXPECT_EQ(code[3 + 3 * i], levels[i]) << "ANSI angle " << written[i].angle;
  }
}

}  // namespace
}  // namespace ridgekit::tool
