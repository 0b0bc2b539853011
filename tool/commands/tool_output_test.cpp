// What the built tool prints and writes for scripts: one score scale, words
// for result codes, JSON documents, "-" for standard input and output,
// --out-dir batches, --version and help.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "cli/command.h"
#include "library/enrollment.h"
#include "library/extraction.h"
#include "library/score_scale.h"
#include "ridgekit.h"
#include "testing/tool_runner.h"
#include "testing/working_dir.h"

namespace ridgekit::tool {
namespace {

using namespace ridgekit::tool::testing;

ToolRun Tool(const std::string& arguments) { return RunTool(arguments); }

std::string Data(const std::string& name) { return TestDataPath(name).string(); }

class ToolOutput : public WorkingDirTest {};

// The score the library decided on for a pair, in process, the pictures
// conditioned as the tool's defaults condition them.
int LibraryScore(const std::string& probeImage, const std::string& enrolledImage, int& result) {
  // Codes are 256 bytes each, both the extracted ones and the enrolled one made from them.
  std::uint8_t probe[256], code[256], enrolled[256];
  std::string error;
  // EXPECT is used and not ASSERT because the function returns a value, and gtest's ASSERT macros
  // work only in functions that return void. A failed load is therefore reported, but the function
  // runs on.
  EXPECT_TRUE(LoadProbeCode(Data(probeImage), imaging::ImageOptions{}, probe, error)) << error;
  EXPECT_TRUE(LoadProbeCode(Data(enrolledImage), imaging::ImageOptions{}, code, error)) << error;
  // Enrolling a single code repeats what the tool does when the second file of match is a picture,
  // so both sides compare the same kind of data.
  EXPECT_GE(EnrollCodes({code}, enrolled), FP_GRADE_A);
  std::int32_t reported = 0;
  // The level passed is 1. The caller gets the result code through the reference, and RawScore
  // combines code and reported value into the number the tool is expected to print.
  result = FP_CodeMatch(probe, enrolled, 1, &reported);
  return RawScore(result, reported);
}

TEST_F(ToolOutput, MatchShowsOneScoreScaleWithTheLevelsThreshold) {
  ASSERT_EQ(Tool("enroll " + Data("101_1.bmp") + " -o finger.enrolled").status, 0);
  int result = 0;
  // The expected score comes from the library in process and not from a fixed number, so the test
  // checks that tool and library agree and survives a change in the scoring itself.
  const int genuine = LibraryScore("101_2.bmp", "101_1.bmp", result);
  ASSERT_EQ(result, 0);
  // The same pair as enrolled code, and as two images (the second enrolled as
  // the desk does): one line, one scale.
  for (const std::string& enrolled : {std::string("finger.enrolled"), Data("101_1.bmp")}) {
    const ToolRun run = Tool("match " + Data("101_2.bmp") + " " + enrolled);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("score " + std::to_string(genuine) + " (level 1 needs 2500), match"),
              std::string::npos)
        << run.out;
  }
  const int impostor = LibraryScore("103_5.bmp", "101_1.bmp", result);
  // This guards the checks below: -1 means compared and rejected. A pair that cannot be aligned
  // gives -5 and score 0, which would test nothing about the score.
  ASSERT_EQ(result, -1) << "a pair the matching compares and rejects";
  // The library's score was taken at level 1, yet the tool is run at level 4 and must report the
  // same score: the level moves the threshold, from 2500 to 1000, and not the score.
  ToolRun run =
      Tool("match " + Data("103_5.bmp") + " finger.enrolled --level 4 --json --contrast none");
  EXPECT_EQ(run.status, 1);
  const auto document = nlohmann::json::parse(run.out);
  ASSERT_EQ(document["comparisons"].size(), 1u);
  const auto& c = document["comparisons"][0];
  EXPECT_EQ(c["result"], -1);
  EXPECT_EQ(c["score"], impostor);
  EXPECT_EQ(c["threshold"], 1000);
  EXPECT_EQ(c["match"], false);
  EXPECT_NE(c["reason"].get<std::string>().find("no match"), std::string::npos);

  // Minutia sets that cannot be aligned are no match with score 0.
  run = Tool("match " + Data("102_1.bmp") + " finger.enrolled");
  // A failed alignment ends with the same status as an ordinary rejection, so only the result code
  // and the words tell them apart.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find(
                "result -5, score 0 (level 1 needs 2500), no match: the fingers cannot be aligned"),
            std::string::npos)
      << run.out;
}

TEST_F(ToolOutput, EnrollmentFailuresAreExplained) {
  const ToolRun run = Tool("enroll " + Data("101_1.bmp") + " " + Data("102_1.bmp") + " " +
                           Data("103_1.bmp") + " -o mixed.enrolled --json");
  // A failed enrollment is status 1, not the 2 of a usage error, and still gives a complete JSON
  // document.
  EXPECT_EQ(run.status, 1) << run.err;
  const auto document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document["result"], -32);
  EXPECT_EQ(document["reason"],
            "the impressions share too few minutiae to consolidate: try other impressions of the "
            "same finger");
  // No output file may be left behind, or a later step could take it for a valid enrollment.
  EXPECT_FALSE(std::filesystem::exists("mixed.enrolled"));
  EXPECT_EQ(Reason(-2231, Operation::kExtract),
            "too few minutiae: fewer than 4 left after direction assignment");
  // Every documented code has words of its own, not the fallback.
  for (int code : {-2,    -3,    -4,    -5,    -21,   -22,   -23,   -24,   -1041, -2041,
                   -2042, -1171, -1061, -1231, -2211, -1091, -2104, -1311, -1312, -2000})
    EXPECT_EQ(Reason(code, Operation::kMatch).find("not one the library documents"),
              std::string::npos)
        << code;
}

// A desk database with one record: the enrolled code of 101_6, whose
// extraction warns that its centre lies near the edge.
void WriteDatabase(const std::vector<std::uint8_t>& enrolled) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open("db1.mdb", &db), SQLITE_OK);
  // An ASSERT that fails here leaves only this function, not the test that called it; the caller
  // then goes on with whatever database exists.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE table1 (ID INTEGER PRIMARY KEY, finger BLOB, name TEXT, "
                         "telephone TEXT, stamp_code TEXT, address TEXT)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db, "INSERT INTO table1 VALUES (7, ?1, 'Ada', '555', '1000', 'Here')", -1,
                         &insert, nullptr),
      SQLITE_OK);
  // Parameter numbers start at 1. SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so
  // the statement does not depend on the vector's memory.
  sqlite3_bind_blob(insert, 1, enrolled.data(), static_cast<int>(enrolled.size()),
                    SQLITE_TRANSIENT);
  // EXPECT lets the two lines below run after a failure too. The statement has to be finalized
  // first, because sqlite3_close refuses to close a connection that still has one open.
  EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

TEST_F(ToolOutput, IdentifyGivesTheScoreAndTheCentreWarning) {
  ASSERT_EQ(Tool("enroll " + Data("101_6.bmp") + " -o finger.enrolled").status, 0);
  WriteDatabase(ReadBytes("finger.enrolled"));
  const ToolRun extract = Tool("extract " + Data("101_6.bmp"));
  // Makes sure that this picture does raise the warning; without it the warning checks below would
  // fail for a reason that has nothing to do with identify.
  ASSERT_NE(extract.out.find("warning: The center of this finger is not acceptable!"),
            std::string::npos)
      << extract.out;

  ToolRun run = Tool("identify " + Data("101_6.bmp") + " --db db1.mdb");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("warning: The center of this finger is not acceptable!"),
            std::string::npos)
      << run.err;
  // The text is matched only up to the score, whose value is left open here; the JSON run below
  // requires at least the 2500 of level 1.
  EXPECT_NE(run.out.find("ID 7 matched (score "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("level 1 needs 2500)"), std::string::npos) << run.out;

  run = Tool("identify " + Data("101_6.bmp") + " --db db1.mdb --json");
  const auto document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document["matched"]["id"], 7);
  EXPECT_EQ(document["matched"]["name"], "Ada");
  EXPECT_GE(document["matched"]["score"].get<int>(), 2500);
  EXPECT_NE(document["warning"].get<std::string>().find("not acceptable"), std::string::npos);

  run = Tool("identify " + Data("103_1.bmp") + " --db db1.mdb --json");
  // Finding nobody is status 1 with a document that can still be parsed, its "matched" being null.
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(nlohmann::json::parse(run.out)["matched"].is_null());
}

// The centre warning is a warning: on standard error, beside the report of
// standard output, which stays as it is without it; JSON carries it.
TEST_F(ToolOutput, TheCentreWarningGoesToStandardError) {
  ASSERT_EQ(Tool("enroll " + Data("101_6.bmp") + " -o finger.enrolled").status, 0);
  WriteDatabase(ReadBytes("finger.enrolled"));
  struct Case {
    std::string arguments;  // with the probe 101_6 (centre warning) or 101_1 (none)
    std::string report;     // what standard output says for 101_6
  };
  // The %s is a plain marker that the lambda below replaces; no printf sees these strings.
  const Case cases[] = {
      {"enroll %s -o again.enrolled", "enrolled code written to again.enrolled\n"},
      {"match %s finger.enrolled", "finger.enrolled: result "},
      {"identify %s --db db1.mdb", "ID 7 matched (score "},
  };
  // The space before the line end belongs to the expected text: standard error is compared whole
  // below, so one character more or less fails.
  const std::string warning =
      ": warning: The center of this finger is not acceptable! possible error in matching! \n";
  for (const Case& c : cases) {
    const auto with = [&c](const std::string& image) {
      // The case is const, so the replacement works on a copy. replace returns a reference to that
      // local, but the lambda's plain return type copies the string out before the local is gone.
      std::string arguments = c.arguments;
      return arguments.replace(arguments.find("%s"), 2, Data(image));
    };
    SCOPED_TRACE(with("101_6.bmp"));
    // The first word is the command's name: "match %s finger.enrolled" gives "match", which the
    // tool puts in front of its messages.
    const std::string command = c.arguments.substr(0, c.arguments.find(' '));
    const ToolRun warned = Tool(with("101_6.bmp"));
    EXPECT_EQ(warned.err, "ridgekit " + command + ": " + Data("101_6.bmp") + warning);
    EXPECT_EQ(warned.out.find("warning"), std::string::npos) << warned.out;
    EXPECT_NE(warned.out.find(c.report), std::string::npos) << warned.out;
    const ToolRun unwarned = Tool(with("101_1.bmp"));
    // Whether 101_1 matches the finger enrolled from 101_6 does not matter here, so 0 and 1 both
    // pass; only an error status fails.
    EXPECT_LE(unwarned.status, 1);
    EXPECT_EQ(unwarned.err, "");

    const ToolRun json = Tool(with("101_6.bmp") + " --json");
    EXPECT_EQ(json.err, "");
    const auto document = nlohmann::json::parse(json.out);
    // enroll can take several pictures and so keeps a warning with each image, while match and
    // identify have one probe and keep it at the top of the document.
    const auto& carried =
        command == "enroll" ? document["images"][0]["warning"] : document["warning"];
    EXPECT_NE(carried.get<std::string>().find("not acceptable"), std::string::npos) << json.out;
  }
}

TEST_F(ToolOutput, DashIsStandardInputAndOutput) {
  ASSERT_EQ(Tool("convert " + Data("101_1.png") + " -o file.bmp").status, 0);
  // The same conversion with both ends redirected must give identical bytes, which would also
  // reveal a stray message written into the picture on standard output.
  ASSERT_EQ(Tool("convert - -o - < " + Data("101_1.png") + " > piped.bmp").status, 0);
  EXPECT_EQ(ReadBytes("piped.bmp"), ReadBytes("file.bmp"));

  ASSERT_EQ(Tool("extract " + Data("102_1.bmp") + " --code file.code").status, 0);
  // With the code itself going to standard output, the listing has to go elsewhere, or it would be
  // mixed into piped.code.
  const ToolRun run = Tool("extract - --code - < " + Data("102_1.bmp") + " > piped.code");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(ReadBytes("piped.code"), ReadBytes("file.code"));
  EXPECT_NE(run.err.find("-: result 0"), std::string::npos)
      << "the listing moves to standard error";
}

TEST_F(ToolOutput, OutDirWritesEveryOutputOfEveryImage) {
  // The output options stand between the pictures on purpose: --iso comes after the first one and
  // must still apply to both, and none of them may swallow the next picture as its file name.
  const ToolRun run = Tool("extract --out-dir out --code --xyt " + Data("101_1.bmp") + " --iso " +
                           Data("102_1.bmp") + " --json");
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* stem : {"101_1", "102_1"}) {
    for (const char* extension : {".code", ".xyt", ".iso"})
      EXPECT_TRUE(std::filesystem::exists(std::string("out/") + stem + extension))
          << stem << extension;
    // The file is overwritten on each turn, so the batch's code is compared with a single
    // extraction of the same picture.
    ASSERT_EQ(Tool("extract " + Data(std::string(stem) + ".bmp") + " --code single.code").status,
              0);
    EXPECT_EQ(ReadBytes(std::string("out/") + stem + ".code"), ReadBytes("single.code"));
  }
  // .xyt: one "x y theta quality" line a minutia.
  const auto xyt = ReadBytes("out/102_1.xyt");
  std::istringstream lines(std::string(xyt.begin(), xyt.end()));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    int x, y, theta, quality;
    char rest;
    // The fifth conversion is a trap for anything after the four numbers: "10 20 90 50" gives 4
    // and passes, "10 20 90 50 7" gives 5, and a line with three numbers gives 3.
    EXPECT_EQ(std::sscanf(line.c_str(), "%d %d %d %d %c", &x, &y, &theta, &quality, &rest), 4)
        << line;
    EXPECT_GE(theta, 0);
    EXPECT_LT(theta, 360);
    ++count;
  }
  const auto document = nlohmann::json::parse(run.out);
  // Index 1 is 102_1, the second picture on the command line, so this also checks that the
  // document keeps the order given.
  EXPECT_EQ(count, static_cast<int>(document["images"][1]["minutiae"].size()));
  EXPECT_EQ(document["images"][1]["written"]["iso"], "out/102_1.iso");
}

TEST_F(ToolOutput, VersionAndHelpForACommand) {
  ToolRun run = Tool("--version");
  EXPECT_EQ(run.status, 0);
  // rfind with position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(run.out.rfind("ridgekit ", 0), 0u) << run.out;
  run = Tool("help match");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("usage: ridgekit match"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("'ridgekit match IMAGE IMAGE' compares two pictures"), std::string::npos);
  EXPECT_EQ(Tool("help frobnicate").status, 2);
  // -o comes last with nothing after it; the message must name the option by its long form
  // although the short one was typed.
  run = Tool("enroll " + Data("101_1.bmp") + " -o");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("ridgekit enroll: --output: the file name is missing"), std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace ridgekit::tool
