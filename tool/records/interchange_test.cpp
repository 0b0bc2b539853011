// The records extract writes as another system reads them, by the standards'
// layouts alone (records/testing/standard_reader.h), over the 80 images of
// FVC2002 DB1 set B; and records other systems write, imported.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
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

// Every template parses by the ISO standard's layout as the finger's record:
// the listing's minutiae in its order, with their types, qualities (1..100)
// and angles in ISO's unit, the finger's quality, the image's size and
// resolution; every image gives a template, minutiae of the whole finger.
TEST_F(Db1Records, EveryTemplateReadsByTheStandardsLayoutAsTheListingSays) {
  const ToolRun run = RunTool("extract" + ImageList(images_) + " --json --out-dir out --template");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json document = nlohmann::json::parse(run.out);
  ASSERT_EQ(document["images"].size(), images_.size());
  std::size_t minutiae = 0, beyondTheCode = 0;
  for (std::size_t i = 0; i < images_.size(); ++i) {
    const nlohmann::json& finger = document["images"][i]["template"];
    ASSERT_EQ(finger["result"], 0) << images_[i];
    const fs::path file = fs::path("out") / (images_[i] + ".tpl");
    StandardRecord record;
    ASSERT_EQ(ReadStandardRecord(ReadBytes(file), Standard::kIso, record), "") << file;
    EXPECT_EQ(record.width, 400) << file;
    EXPECT_EQ(record.height, 400) << file;
    EXPECT_EQ(record.xResolution, 197) << file;
    ASSERT_EQ(record.views.size(), 1u) << file;
    EXPECT_EQ(record.views[0].fingerQuality, finger["finger_quality"].get<int>()) << file;
    const std::vector<StandardMinutia>& found = record.views[0].minutiae;
    const nlohmann::json& listed = finger["minutiae"];
    ASSERT_EQ(found.size(), listed.size()) << file;
    for (std::size_t k = 0; k < found.size(); ++k) {
      const std::string where = file.string() + " minutia " + std::to_string(k + 1);
      EXPECT_LE(std::abs(found[k].x - listed[k]["x"].get<double>()), 0.5) << where;
      EXPECT_LE(std::abs(found[k].y - listed[k]["y"].get<double>()), 0.5) << where;
      EXPECT_EQ(found[k].type, listed[k]["type"] == "ending" ? 1 : 2) << where;
      EXPECT_EQ(found[k].quality, listed[k]["quality"].get<int>()) << where;
      EXPECT_GE(found[k].quality, 1) << where;
      EXPECT_LE(found[k].quality, 100) << where;
      // ISO's unit is 360/256 degrees, rounded.
      EXPECT_LE(std::abs(std::remainder(found[k].Degrees(Standard::kIso) -
                                            listed[k]["angle"].get<double>(),
                                        360)),
                360.0 / 512 + 0.05)
          << where;
    }
    minutiae += found.size();
    beyondTheCode += found.size() > document["images"][i]["minutiae"].size() ? 1 : 0;
  }
  // The whole finger: far more minutiae than the code's 30 near the core hold.
  EXPECT_GE(minutiae, 80u * 30);
  EXPECT_GE(beyondTheCode, 70u);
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

// Another system's ANSI record of more minutiae than a code holds, imported as
// a template: every minutia stays, in the record's order, with its place, type
// and quality, its angle in ISO's unit; and ridgekit's own template comes
// back byte for byte.
TEST_F(ImportedRecords, AsATemplateKeepEveryMinutia) {
  std::vector<WrittenMinutia> written;
  for (int i = 0; i < 40; ++i) written.push_back({40 + 8 * i, 60 + 5 * i, (i * 37) % 180});
  WriteBytes("other.ansi", AnsiRecord(written));
  const ToolRun run = RunTool("import other.ansi --template other.tpl");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  StandardRecord record;
  ASSERT_EQ(ReadStandardRecord(ReadBytes("other.tpl"), Standard::kIso, record), "");
  EXPECT_EQ(record.width, 400);
  EXPECT_EQ(record.xResolution, 197);
  ASSERT_EQ(record.views.size(), 1u);
  EXPECT_EQ(record.views[0].fingerQuality, 60);
  const std::vector<StandardMinutia>& found = record.views[0].minutiae;
  ASSERT_EQ(found.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(found[i].x, written[i].x) << i;
    EXPECT_EQ(found[i].y, written[i].y) << i;
    EXPECT_EQ(found[i].type, 1) << i;
    EXPECT_EQ(found[i].quality, 50) << i;
    EXPECT_LE(std::abs(std::remainder(found[i].Degrees(Standard::kIso) - 2.0 * written[i].angle,
                                      360)),
              360.0 / 512)
        << i;
  }

  ASSERT_EQ(RunTool("extract " + TestDataPath("102_1.bmp").string() + " --template own.tpl").status,
            0);
  ASSERT_EQ(RunTool("import own.tpl --template again.tpl").status, 0);
  EXPECT_EQ(ReadBytes("again.tpl"), ReadBytes("own.tpl"));
}

void Put16(std::vector<std::uint8_t>& r, std::size_t at, int v) {
  r[at] = static_cast<std::uint8_t>(v >> 8);
  r[at + 1] = static_cast<std::uint8_t>(v);
}

// The ISO record length, 4 bytes at 8, made to cover the bytes again.
void FixIsoLength(std::vector<std::uint8_t>& r) {
  Put16(r, 8, static_cast<int>(r.size() >> 16));
  Put16(r, 10, static_cast<int>(r.size() & 0xFFFF));
}

// A record whose every length agrees but which says what cannot be: import
// refuses it with its reason, on one line, with status 2, and writes nothing.
TEST_F(ImportedRecords, RefusesWhatCannotBeWithItsReason) {
  ASSERT_EQ(
      RunTool("extract " + TestDataPath("101_1.bmp").string() + " --iso good.iso --ansi good.ansi")
          .status,
      0);
  const std::vector<std::uint8_t> iso = ReadBytes("good.iso"), ansi = ReadBytes("good.ansi");
  // ISO header: width at 14, height 16, x and y resolution 18 and 20, views 22;
  // ANSI's fields lie 2 bytes further, its first minutia's angle at 34.
  struct Case {
    const char* name;
    bool isAnsi;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* reason;
  };
  const Case cases[] = {
      {"no size", false, [](auto& r) { Put16(r, 14, 0), Put16(r, 16, 0); },
       "the record gives a picture of 0x0 pixels, which no minutia can lie in"},
      {"no width", false, [](auto& r) { Put16(r, 14, 0); },
       "the record gives a picture of 0x400 pixels, which no minutia can lie in"},
      {"two views, one there", false, [](auto& r) { r[22] = 2; },
       "the record counts 2 finger views but holds 1"},
      {"two views, the second cut short", false,
       [](auto& r) {
         r[22] = 2;
         r.insert(r.end(), {0, 0, 0, 3, 0x40, 0x10});
         FixIsoLength(r);
       },
       "finger view 2: record cut short: its view counts 3 minutiae"},
      {"trailing bytes", false,
       [](auto& r) {
         r.insert(r.end(), {0, 0, 0});
         FixIsoLength(r);
       },
       "3 bytes follow the last finger view"},
      {"65535 px/cm", false, [](auto& r) { Put16(r, 18, 65535); },
       "the x resolution, 65535 px/cm (166459 dpi), lies outside 50..5000 dpi"},
      {"1 px/cm", false, [](auto& r) { Put16(r, 20, 1); },
       "the y resolution, 1 px/cm (3 dpi), lies outside 50..5000 dpi"},
      {"ANSI angle 200", true, [](auto& r) { r[34] = 200; },
       "minutia 1 has the angle 200, above ANSI's 179 (2-degree units)"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = c.isAnsi ? ansi : iso;
    c.damage(bytes);
    WriteBytes("damaged.record", bytes);
    fs::remove("out.code");
    const ToolRun run = RunTool("import damaged.record -o out.code");
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.err, "ridgekit import: damaged.record: " + std::string(c.reason) + "\n")
        << c.name;
    EXPECT_FALSE(fs::exists("out.code")) << c.name;
  }
  // A second view that is all there is read past; the first is the one taken.
  std::vector<std::uint8_t> twoViews = iso;
  twoViews[22] = 2;
  twoViews.insert(twoViews.end(), {0, 0, 0, 0, 0, 0});
  FixIsoLength(twoViews);
  WriteBytes("two_views.iso", twoViews);
  EXPECT_EQ(RunTool("import two_views.iso -o two.code").status, 0);
  ASSERT_EQ(RunTool("import good.iso -o good.code").status, 0);
  EXPECT_EQ(ReadBytes("two.code"), ReadBytes("good.code"));
}

}  // namespace
}  // namespace ridgekit::tool
