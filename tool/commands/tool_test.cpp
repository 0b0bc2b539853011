// The built tool as a user runs it: exit statuses, outputs and messages.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/wait.h>

#include <array>
#include <memory>
#include <cstdio>
#include <string>

#include "capture/frame_source.h"
#include "extract/feature_code.h"
#include "extract/pipeline.h"
#include "extract/primary_code.h"
#include "ridgekit.h"
#include "testing/tool_runner.h"
#include "testing/working_dir.h"

namespace {

using namespace ridgekit::tool::testing;

// Since the two streams are joined, a test that parses out as JSON also requires that nothing was
// printed to standard error.
struct ToolResult {
  int status;
  std::string out;  // standard output and standard error together
};

ToolResult Tool(const std::string& arguments) {
  const ridgekit::tool::testing::ToolRun run = ridgekit::tool::testing::RunTool(arguments);
  return {run.status, run.out + run.err};
}

std::string Data(const std::string& name) { return TestDataPath(name).string(); }

// The fixture has the same name as the struct RunTool returns. Inside this namespace the plain
// name means the fixture, so the struct is written with its full namespace.
class ToolRun : public WorkingDirTest {};

TEST_F(ToolRun, EveryCommandHasHelp) {
  for (const char* command : {"convert", "extract", "enroll", "match", "identify", "eval", "store"}) {
    const ToolResult run = Tool(std::string(command) + " --help");
    EXPECT_EQ(run.status, 0) << command;
    // The usage line has to name the command itself, so a command that answered with the general
    // help would not pass.
    EXPECT_NE(run.out.find("usage: ridgekit " + std::string(command)), std::string::npos);
  }
  // Asking for help succeeds, while giving no command or an unknown one is a usage error with
  // status 2.
  EXPECT_EQ(Tool("--help").status, 0);
  EXPECT_EQ(Tool("").status, 2);
  EXPECT_EQ(Tool("frobnicate").status, 2);
}

TEST_F(ToolRun, ConvertsPngAndTiffToTheReadersFormat) {
  ASSERT_EQ(Tool("convert " + Data("101_1.png") + " -o input.bmp").status, 0);
  const auto converted = ReadBytes("input.bmp");
  const auto original = ReadBytes(TestDataPath("101_1.bmp"));
  // 1,078 header bytes plus 400 x 400 pixels of one byte make 161,078. The size is asserted first
  // because the comparison below reads as many bytes of converted as original has after its
  // header.
  ASSERT_EQ(converted.size(), 161078u);
  EXPECT_TRUE(std::equal(original.begin() + 1078, original.end(), converted.begin() + 1078));

  // The default auto equalises this light impression; as it is, its 16-bit
  // samples come to the reader's 8 bits exactly.
  ASSERT_EQ(Tool("convert " + Data("101_2_16bit.tif") + " --output second.bmp --contrast none").status,
            0);
  const auto second = ReadBytes("second.bmp");
  const auto secondOriginal = ReadBytes(TestDataPath("101_2.bmp"));
  EXPECT_TRUE(std::equal(secondOriginal.begin() + 1078, secondOriginal.end(), second.begin() + 1078));
}

TEST_F(ToolRun, ErrorsAreOneLineMessagesWithStatusTwo) {
  WriteBytes("noise.png", std::vector<std::uint8_t>(3000, 0x5A));
  // One byte short of a code, to reach the size check on the enrolled file.
  WriteBytes("short.code", std::vector<std::uint8_t>(255, 1));
  WriteBytes("probe.code", std::vector<std::uint8_t>(256, 1));
  // SQLite accepts a file of zero bytes as an empty database, so opening it works and the error
  // comes from the missing table.
  WriteBytes("empty.mdb", {});
  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"convert missing.png -o out.bmp", "missing.png: cannot open"},
      {"convert noise.png -o out.bmp", "noise.png: unsupported or damaged image"},
      {"convert " + Data("101_1.png"), "want one IMAGE and -o FILE"},
      {"convert " + Data("101_1.png") + " -o out.bmp --dpi 3", "--dpi"},
      {"extract --frobnicate " + Data("101_1.bmp"), "unknown option --frobnicate"},
      {"match probe.code short.code", "short.code: an enrolled code has 256 bytes"},
      {"match probe.code", "want PROBE and at least one ENROLLED code"},
      {"identify probe.code --db missing.mdb", "missing.mdb: no database file there"},
      {"identify probe.code --db empty.mdb", "empty.mdb: no such table: table1"},
      {"enroll " + Data("101_1.bmp"), "want IMAGE... and -o FILE"},
  };
  for (const Case& c : cases) {
    const ToolResult run = Tool(c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments << "\n" << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.arguments << "\n" << run.out;
    // Exactly one newline over both streams: the message is the whole output, with no usage text
    // or progress lines around it.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  }
}

// One rule for every command that reads pictures: 0 the command's result
// (a code, an enrolled code, a match), 1 a picture that was read but gave no
// code, 2 one that cannot be read, whatever else succeeded; the JSON
// document carries the same status.
TEST_F(ToolRun, EveryCommandGivesOneStatusForEachKindOfPicture) {
  ASSERT_EQ(Tool("enroll " + Data("101_1.bmp") + " -o good.enrolled").status, 0);
  // The code comes from another impression of the finger enrolled above, so the rows that pair
  // good.code with good.enrolled have a genuine match to find.
  ASSERT_EQ(Tool("extract " + Data("101_2.bmp") + " --code good.code").status, 0);
  std::vector<std::uint8_t> code = ReadBytes("good.enrolled");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open("db1.mdb", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE table1 (ID INTEGER, finger BLOB, name TEXT, "
                             "telephone TEXT, stamp_code TEXT, address TEXT)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO table1 (ID, finger) VALUES (1, ?)", -1, &insert,
                               nullptr),
            SQLITE_OK);
  // SQLITE_TRANSIENT makes SQLite take its own copy of the 256 bytes, so the statement does not
  // depend on the vector.
  sqlite3_bind_blob(insert, 1, code.data(), 256, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
  // The statement has to be finalized before the close; sqlite3_close refuses with SQLITE_BUSY
  // while one is still open.
  sqlite3_finalize(insert);
  sqlite3_close(db);
  const std::string text = "not a picture\n";
  WriteBytes("notes.txt", {text.begin(), text.end()});

  // The kinds of picture, in the order of Case::status.
  struct Kind {
    const char* label;
    std::string path;  // empty: the case's own good picture
  };
  const Kind kinds[] = {{"a good picture", ""},
                        {"a picture without a code", Data("blank.bmp")},
                        {"a file that is no picture", "notes.txt"},
                        {"a missing file", "missing.bmp"}};
  struct Case {
    std::string arguments;  // %s: the picture of the kind
    std::string good;       // the case's good picture
    int status[4];
  };
  // The rows with two inputs fix which outcome wins. With a good enrolled code beside it, a blank
  // picture leaves the match at 0, but a missing file gives 2 even where another pair matches.
  const Case cases[] = {
      {"convert %s -o out.bmp", "101_1.bmp", {0, 0, 2, 2}},
      {"extract %s", "101_1.bmp", {0, 1, 2, 2}},
      {"extract " + Data("101_1.bmp") + " %s", "101_2.bmp", {0, 1, 2, 2}},
      {"enroll %s -o out.enrolled", "101_1.bmp", {0, 1, 2, 2}},
      {"enroll " + Data("101_1.bmp") + " " + Data("101_1.bmp") + " %s -o out.enrolled",
       "101_3.bmp",
       {0, 1, 2, 2}},
      {"match %s good.enrolled", "101_2.bmp", {0, 1, 2, 2}},
      {"match %s good.enrolled missing.enrolled", "101_2.bmp", {2, 2, 2, 2}},
      {"match good.code %s", "101_1.bmp", {0, 1, 2, 2}},
      {"match good.code good.enrolled %s", "101_1.bmp", {0, 0, 2, 2}},
      {"identify %s --db db1.mdb", "101_2.bmp", {0, 1, 2, 2}},
      {"identify %s --db missing.mdb", "101_2.bmp", {2, 2, 2, 2}},
      {"identify good.code %s --db db1.mdb", "101_2.bmp", {0, 0, 2, 2}},
  };
  for (const Case& c : cases)
    for (std::size_t k = 0; k < std::size(kinds); ++k) {
      std::string arguments = c.arguments;
      // The good picture differs by case, so that a probe can be another impression than the one
      // enrolled.
      const std::string path = kinds[k].path.empty() ? Data(c.good) : kinds[k].path;
      // Each row must contain %s: without it find returns npos and replace throws
      // std::out_of_range.
      arguments.replace(arguments.find("%s"), 2, path);
      SCOPED_TRACE(std::string(kinds[k].label) + ": " + arguments);
      const ToolResult run = Tool(arguments);
      EXPECT_EQ(run.status, c.status[k]) << run.out;
      // The command runs a second time with --json. RunTool is called directly because Tool would
      // append standard error to the document and break the parsing.
      const ridgekit::tool::testing::ToolRun json =
          ridgekit::tool::testing::RunTool(arguments + " --json");
      EXPECT_EQ(json.status, c.status[k]) << json.err;
      // parse throws on incomplete text, so a failing command must still print a whole JSON
      // document.
      EXPECT_EQ(nlohmann::json::parse(json.out)["status"], c.status[k]) << json.out;
    }
}

// The primary code the library gives for a testdata image, in process.
std::vector<std::uint8_t> LibraryCode(const std::string& name, int* result) {
  // The pixels reach FP_GetPrimaryCode as the library's current frame and not as an argument, so
  // the frame has to be set before the call.
  ridgekit::AcquireFrameFromPixels(ridgekit::testing::LoadPixels(name).data());
  std::vector<std::uint8_t> code(256);
  *result = FP_GetPrimaryCode(code.data());
  return code;
}

TEST_F(ToolRun, ExtractAgreesWithTheLibraryAndLeavesNoPictureBehind) {
  WriteBytes("200.bmp", ReadBytes(TestDataPath("200.bmp")));
  int result = -99;
  std::vector<std::uint8_t> code = LibraryCode("102_1.bmp", &result);
  ASSERT_EQ(result, 0);
  // DecodeFeatureCode works in place. The copy keeps the bytes as the library returned them, for
  // the comparison with the file the tool writes; the decoded bytes serve to check the minutiae.
  const std::vector<std::uint8_t> scrambled = code;
  ASSERT_EQ(ridgekit::DecodeFeatureCode(code.data(), ridgekit::PrimaryCodeKey, 224, 224), 0);
  // Clears what the in-process extraction may have left, so that the check at the end of the test
  // speaks for the tool alone.
  std::filesystem::remove("center.bmp");

  const ToolResult run = Tool("extract " + Data("102_1.bmp") + " --json --code probe.code");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(ReadBytes("probe.code"), scrambled);
  EXPECT_NE(run.out.find("\"result\":0"), std::string::npos);
  // Minutiae in code order, in frame pixels: window pixel (0, 0) lies 111
  // pixels left of and above the core.
  const int centreX = ridgekit::CentreX, centreY = ridgekit::CentreY;
  std::size_t at = 0;
  // Byte 0 holds the number of minutiae and three bytes follow for each: x, y and direction.
  // Minutia 0 is in bytes 1 to 3, minutia 1 in bytes 4 to 6. A stored x of 111 gives centreX
  // itself.
  for (int i = 0; i < code[0]; ++i) {
    const std::string minutia = "{\"x\":" + std::to_string(centreX - 111 + code[1 + 3 * i]) +
                                ",\"y\":" + std::to_string(centreY - 111 + code[2 + 3 * i]) +
                                ",\"direction\":" + std::to_string(code[3 + 3 * i]) + ",";
    // Searching on from the previous hit enforces the order. The comma that ends the pattern keeps
    // direction 1 from matching the start of 12.
    at = run.out.find(minutia, at);
    ASSERT_NE(at, std::string::npos) << "minutia " << i << " " << minutia << "\n" << run.out;
  }
  const auto document = nlohmann::json::parse(run.out);
  ASSERT_EQ(document["images"].size(), 1u);
  // The search above would not notice extra minutiae, or two equal ones printed once; the count
  // does.
  EXPECT_EQ(document["images"][0]["minutiae"].size(), code[0]);
  EXPECT_FALSE(std::filesystem::exists("center.bmp"));
}

// The type the tool gives each minutia agrees with the skeleton it sits on,
// which follows the valleys: a ridge ending lies where the valley skeleton
// forks (three branches leave it), a bifurcation where it ends (one leaves).
TEST_F(ToolRun, MinutiaTypesAgreeWithTheSkeleton) {
  for (const char* name : {"101_1.bmp", "102_1.bmp", "103_1.bmp"}) {
    ridgekit::AcquireFrameFromPixels(ridgekit::testing::LoadPixels(name).data());
    auto stages = std::make_unique<ridgekit::MinutiaeStages>();
    std::uint8_t code[256];
    ASSERT_EQ(ridgekit::GetPrimaryCode(code, stages.get()), 0) << name;
    const std::uint8_t* skeleton = stages->cleanSkeleton;
    // Points outside the 224 x 224 window count as unset, so the neighbours of a minutia on the
    // border can be looked up without reading past the skeleton.
    auto set = [&](int x, int y) { return x >= 0 && y >= 0 && x < 224 && y < 224 && skeleton[y * 224 + x]; };
    const ToolResult run = Tool("extract " + Data(name) + " --json");
    ASSERT_EQ(run.status, 0) << run.out;
    const auto image = nlohmann::json::parse(run.out)["images"][0];
    // The tool reports frame coordinates and the skeleton uses window coordinates. With the centre
    // at x 200, left is 89, and a minutia at frame x 200 is at window x 111.
    const int left = image["centre"]["x"].get<int>() - 111, top = image["centre"]["y"].get<int>() - 111;
    int endings = 0, bifurcations = 0;
    for (const auto& m : image["minutiae"]) {
      const int x = m["x"].get<int>() - left, y = m["y"].get<int>() - top;
      // The eight neighbours in order around the pixel. Entries next to each other must be
      // neighbours in the picture too, or the count of branches below is wrong.
      static constexpr int ring[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
      int crossings = 0;
      // Counts the steps from an unset to a set neighbour, which is the number of separate
      // branches. With entries 1, 4 and 6 set the count is 3; with 1 and 2 set it is 1, since they
      // touch. The modulo joins entry 7 to entry 0, so a branch across the seam counts once.
      for (int k = 0; k < 8; ++k)
        crossings += !set(x + ring[k][0], y + ring[k][1]) && set(x + ring[(k + 1) % 8][0], y + ring[(k + 1) % 8][1]);
      const std::string type = m["type"];
      if (type == "ending") {
        ++endings;
        EXPECT_GE(crossings, 3) << name << " ending at " << x << "," << y;
      } else {
        ++bifurcations;
        EXPECT_EQ(type, "bifurcation");
        EXPECT_EQ(crossings, 1) << name << " bifurcation at " << x << "," << y;
      }
    }
    // Without at least one minutia of each type, the checks in the loop could pass without having
    // tested anything.
    EXPECT_GT(endings, 0) << name;
    EXPECT_GT(bifurcations, 0) << name;
  }
}

TEST_F(ToolRun, AConvertedPictureExtractsLikeTheOriginal) {
  // The default contrast applies here, so the converted pixels may differ from those of 101_2.bmp.
  // The requirement is that the codes agree, byte for byte.
  ASSERT_EQ(Tool("convert " + Data("101_2_16bit.tif") + " -o converted.bmp").status, 0);
  ASSERT_EQ(Tool("extract converted.bmp --code converted.code").status, 0);
  ASSERT_EQ(Tool("extract " + Data("101_2.bmp") + " --code original.code").status, 0);
  EXPECT_EQ(ReadBytes("converted.code"), ReadBytes("original.code"));
  // A PNG is converted on the way.
  ASSERT_EQ(Tool("extract " + Data("101_1.png") + " --code png.code").status, 0);
  ASSERT_EQ(Tool("extract " + Data("101_1.bmp") + " --code bmp.code").status, 0);
  EXPECT_EQ(ReadBytes("png.code"), ReadBytes("bmp.code"));
}

TEST_F(ToolRun, EnrollThenMatchAcceptsTheSameFingerAndRejectsAnother) {
  ToolResult run = Tool("enroll " + Data("101_1.bmp") + " -o finger.enrolled");
  ASSERT_EQ(run.status, 0) << run.out;
  // The grade is the character code of its letter, and 65 is 'A'.
  EXPECT_NE(run.out.find("grade A (65)"), std::string::npos) << run.out;
  ASSERT_EQ(ReadBytes("finger.enrolled").size(), 256u);

  run = Tool("match " + Data("101_2.bmp") + " finger.enrolled");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("finger.enrolled: result 0"), std::string::npos) << run.out;

  run = Tool("match " + Data("102_1.bmp") + " finger.enrolled --level 1");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(run.out.find("result 0"), std::string::npos) << run.out;

  // A probe given as a code file matches like the image it came from.
  ASSERT_EQ(Tool("extract " + Data("101_2.bmp") + " --code probe.code").status, 0);
  EXPECT_EQ(Tool("match probe.code finger.enrolled").status, 0);

  auto damaged = ReadBytes("finger.enrolled");
  // One flipped bit leaves the length at 256, so only a check of the content can find the damage.
  damaged[40] ^= 0x10;
  WriteBytes("damaged.enrolled", damaged);
  run = Tool("match probe.code damaged.enrolled");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("damaged.enrolled: damaged enrolled code"), std::string::npos) << run.out;
  // 9 is a valid number, so the refusal has to come from the table of levels and not from reading
  // the option.
  run = Tool("match probe.code finger.enrolled --level 9");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("match level 9 is not in the table"), std::string::npos) << run.out;
}

}  // namespace
