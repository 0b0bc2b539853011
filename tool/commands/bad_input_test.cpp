// Every command of the built tool given inputs it cannot use: each is refused
// with status 2 and one line naming the file and the reason, JSON runs still
// print one document, and batches go on with the other files.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "testing/picture_files.h"
#include "testing/tool_runner.h"
#include "testing/working_dir.h"

namespace {

using namespace ridgekit::tool::testing;
using ridgekit::imaging::testing::Pgm16;
using ridgekit::imaging::testing::ZeroPng;

// Standard input closed, so that nothing can wait for a terminal.
ToolRun Tool(const std::string& arguments) { return RunTool(arguments + " </dev/null"); }

// Counts newline characters, so a last line without one is not counted: a result of 1 for a
// message also means that it was ended properly.
std::size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// Encodes a uniform grey picture in memory, one byte a pixel, so the row stride equals the width.
// The size is widened before the multiplication. A failed encoding would show only as an empty
// vector.
std::vector<std::uint8_t> Png(int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 200);
  std::vector<std::uint8_t> png;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        // The context is the address of png handed over below. The lambda captures nothing,
        // because only then does it convert to the plain function pointer the C interface takes.
        auto* out = static_cast<std::vector<std::uint8_t>*>(context);
        out->insert(out->end(), static_cast<std::uint8_t*>(data),
                    static_cast<std::uint8_t*>(data) + size);
      },
      &png, width, height, 1, pixels.data(), width);
  return png;
}

// A path and the text its refusal must contain. Some tests look for the reason alone, others put
// the path before it or have it written into the reason already.
struct BadInput {
  std::string path;
  std::string reason;  // a part of the message
};

// Lays out one broken file for each kind of refusal before each test. The names made in SetUp and
// those in the inputs table have to agree, and the byte counts in the reasons follow from the
// sizes cut here.
class BadInputs : public WorkingDirTest {
 protected:
  void SetUp() override {
    // The base class goes first, since every file below is written under a relative name and lands
    // in whatever directory is current by then.
    WorkingDirTest::SetUp();
    std::filesystem::create_directory("folder");
    // Opening a pipe for reading blocks until a writer appears, and there is none here: a command
    // that opened it in the ordinary way would hang instead of failing.
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    WriteBytes("empty.png", {});
    auto png = ReadBytes(TestDataPath("101_1.png"));
    // Half of the file keeps the PNG signature and the header, so the picture is recognised and
    // fails as truncated, not as an unknown format.
    png.resize(png.size() / 2);
    WriteBytes("truncated.png", png);
    WriteBytes("tiny.png", Png(1, 1));
    // 35 bytes with the newline; the store copy test checks that size afterwards to see that the
    // file was left alone.
    const std::string text = "this is a text file, not a picture\n";
    WriteBytes("notes.txt", {text.begin(), text.end()});
    // Static, because SetUp runs for each test and encoding 64 million pixels is slow; the bytes
    // are made once per process and only written out again.
    static const std::vector<std::uint8_t> huge = Png(8000, 8000);
    WriteBytes("huge.png", huge);
    const auto reader = ReadBytes(TestDataPath("101_1.bmp"));
    WriteBytes("good.bmp", reader);
    WriteBytes("cut.bmp", {reader.begin(), reader.begin() + 20000});
    // 30 bytes end inside the 54 bytes of BMP headers, so the message counts against the headers;
    // cut.bmp has them whole and is measured against the full file size.
    WriteBytes("thirty.bmp", {reader.begin(), reader.begin() + 30});
    // The header takes 19 bytes and the samples 1024 * 1024 * 2 = 2097152, which gives the 2097171
    // bytes expected; with 100 bytes of samples the file has only 119.
    WriteBytes("short16.pgm", Pgm16(1024, 1024, 100));
    // 256 MiB of zeros for a 400x400 picture.
    static const std::vector<std::uint8_t> bomb = ZeroPng(400, 400, 256u << 20);
    WriteBytes("bomb.png", bomb);
  }

  // Parts of the messages, matched as substrings. The size limits are tried from both sides: 1
  // pixel is under the minimum of 64 and 8000 is over the maximum of 4096.
  const std::vector<BadInput> inputs = {
      {"folder", "is a directory"},
      {"pipe", "not a regular file"},
      {"empty.png", "empty file"},
      {"truncated.png", "truncated"},
      {"tiny.png", "at least 64 pixels a side"},
      {"notes.txt", "not an image of a known format"},
      {"huge.png", "at most 4096 pixels a side"},
      {"cut.bmp", "truncated: the file has 20000 of the 161078 bytes its header gives"},
      {"thirty.bmp", "truncated: the file has 30 of the 54 bytes its header gives"},
      {"short16.pgm", "truncated: the file has 119 of the 2097171 bytes its header gives"},
      {"bomb.png", "a decompression bomb"},
  };
};

// Every way a command takes a file it reads, with %s for the bad input.
const char* const kCommands[] = {
    "convert %s -o out.bmp",        "extract %s",
    "enroll %s -o out.enrolled",    "match %s good.enrolled",
    "match good.bmp %s",            "identify %s --db missing.mdb",
    "import %s -o out.code",
};

// Replaces the first %s only. The pattern must hold one: otherwise find gives npos and replace
// throws std::out_of_range.
std::string Fill(const char* pattern, const std::string& path) {
  std::string command = pattern;
  return command.replace(command.find("%s"), 2, path);
}

// Runs the 7 patterns on the 11 inputs, each pair once plain and once with --json. The identify
// pattern names a database that this test does not make, and still the message has to name the
// input, so the probe must be refused before the database is complained about.
TEST_F(BadInputs, EveryCommandRefusesThemWithStatusTwoAndOneLine) {
  // The match patterns need a usable partner, so that the bad input is the only thing wrong with
  // the command line.
  ASSERT_EQ(Tool("enroll " + TestDataPath("101_1.bmp").string() + " -o good.enrolled").status, 0);
  for (const char* pattern : kCommands)
    for (const BadInput& input : inputs) {
      const std::string arguments = Fill(pattern, input.path);
      // A template is not an image: import names what it lacks in its own words.
      const bool import = std::string(pattern).rfind("import", 0) == 0;
      const ToolRun run = Tool(arguments);
      EXPECT_EQ(run.status, 2) << arguments << "\n" << run.err;
      EXPECT_EQ(Lines(run.err), 1u) << arguments << "\n" << run.err;
      EXPECT_NE(run.err.find(input.path + ": "), std::string::npos) << arguments << "\n" << run.err;
      // These three are refused for what they are on disk or for being empty, so import shares the
      // wording; for the rest only the path and the status are checked.
      if (!import || input.path == "folder" || input.path == "pipe" || input.path == "empty.png") {
        EXPECT_NE(run.err.find(input.reason), std::string::npos) << arguments << "\n" << run.err;
      }
      // The C++ runtime prints this word when an exception escapes, which would mean that the tool
      // crashed instead of refusing.
      EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;

      // With --json the failure is one JSON document too.
      const ToolRun json = Tool(arguments + " --json");
      EXPECT_EQ(json.status, 2) << arguments;
      nlohmann::json document;
      // parse also throws on anything after the first document, so this proves that standard
      // output holds exactly one.
      ASSERT_NO_THROW(document = nlohmann::json::parse(json.out)) << arguments << "\n" << json.out;
      EXPECT_EQ(document["status"], 2) << arguments;
    }
}

// The probe is a good code, which leaves the database as the only cause of failure. An empty file
// is a valid SQLite database without tables, so empty.png opens and fails only at the missing
// table, while notes.txt fails as a file format.
TEST_F(BadInputs, IdentifyRefusesADatabaseThatIsNoDatabase) {
  ASSERT_EQ(Tool("extract " + TestDataPath("101_1.bmp").string() + " --code probe.code").status, 0);
  const BadInput databases[] = {
      {"folder", "not a database file"},
      {"pipe", "not a database file"},
      {"notes.txt", "file is not a database"},
      {"empty.png", "no such table: table1"},
  };
  for (const BadInput& db : databases) {
    const ToolRun run = Tool("identify probe.code --db " + db.path);
    EXPECT_EQ(run.status, 2) << db.path;
    EXPECT_EQ(Lines(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find(db.path + ": " + db.reason), std::string::npos) << run.err;
  }
}

TEST_F(BadInputs, StoreCopyRefusesWhatIsNoRecordStoreAndWritesNothing) {
  // A good source for the bad destinations: the desk's table, one record.
  ASSERT_EQ(Tool("enroll " + TestDataPath("101_1.bmp").string() + " -o finger.enrolled").status, 0);
  std::filesystem::create_directory("desk");
  const std::vector<std::uint8_t> code = ReadBytes("finger.enrolled");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open("desk/db1.mdb", &db), SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  // Only ID and finger are filled in by the insert below; the other columns stay NULL.
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE table1 (ID INTEGER NOT NULL, finger BLOB, name TEXT,"
                             " telephone TEXT, stamp_code TEXT, address TEXT, relation TEXT, extern TEXT)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO table1 (ID, finger) VALUES (1, ?)", -1, &insert, nullptr),
            SQLITE_OK);
  sqlite3_bind_blob(insert, 1, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
  // The statement has to be finalized before the close: sqlite3_close refuses with SQLITE_BUSY
  // while one is open, and the file would stay open in this process while the tool works on it.
  sqlite3_finalize(insert);
  sqlite3_close(db);
  const BadInput sources[] = {
      {"folder", "folder: no database file there"},
      {"pipe", "pipe: no database file there"},
      {"missing.mdb", "missing.mdb: no database file there"},
      {"notes.txt", "notes.txt: file is not a database"},
      {"empty.png", "empty.png: no record store there: table1 is missing"},
  };
  for (const BadInput& source : sources) {
    const ToolRun run = Tool("store copy " + source.path + " out/db1.mdb");
    EXPECT_EQ(run.status, 2) << source.path;
    EXPECT_EQ(Lines(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find("ridgekit store copy: " + source.reason), std::string::npos) << run.err;
    // No step makes this folder beforehand, so its absence shows that the source was refused
    // before anything was created for the destination.
    EXPECT_FALSE(std::filesystem::exists("out")) << source.path;
  }
  // The source is good from here on, so the destination is at fault. The last row gives the source
  // itself as destination, which must be refused before the store is copied onto itself.
  const BadInput destinations[] = {
      {"folder", "folder: not a database file"},
      {"pipe", "pipe: not a database file"},
      {"notes.txt", "notes.txt: file is not a database"},
      {"desk/db1.mdb", "SOURCE and DEST are the same store"},
  };
  for (const BadInput& destination : destinations) {
    const ToolRun run = Tool("store copy desk/db1.mdb " + destination.path + " --json");
    EXPECT_EQ(run.status, 2) << destination.path;
    EXPECT_NE(run.err.find(destination.reason), std::string::npos) << run.err;
    // The JSON error is the stderr line without its frame: "ridgekit store copy: " is 21
    // characters, and the final newline makes the 22 taken off the length.
    EXPECT_EQ(nlohmann::json::parse(run.out)["error"], run.err.substr(21, run.err.size() - 22));
  }
  EXPECT_EQ(ReadBytes("notes.txt").size(), 35u);
  EXPECT_FALSE(std::filesystem::exists("res"));
}

// Eight entries go into the set: two good pictures, four that cannot be read as pictures, and a
// pipe and a directory under picture names. The unreadable four are failures, the last two are
// skipped, and the run still ends with status 0, unlike the commands that are given a bad file by
// name.
TEST_F(BadInputs, EvalRefusesANonDirectoryAndCountsBadImagesAsUnreadable) {
  for (const char* path : {"pipe", "notes.txt"}) {
    const ToolRun run = Tool(std::string("eval ") + path);
    EXPECT_EQ(run.status, 2) << path;
    EXPECT_EQ(Lines(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find(std::string(path) + ": not a directory"), std::string::npos) << run.err;
  }
  // Bad pictures among good ones: the evaluation goes on and lists them.
  std::filesystem::create_directory("set");
  std::filesystem::copy_file(TestDataPath("101_1.bmp"), "set/1_1.bmp");
  std::filesystem::copy_file(TestDataPath("101_2.bmp"), "set/1_2.bmp");
  std::filesystem::copy_file("truncated.png", "set/1_3.png");
  std::filesystem::copy_file("tiny.png", "set/2_1.png");
  std::filesystem::copy_file("notes.txt", "set/2_2.txt");
  std::filesystem::copy_file("cut.bmp", "set/2_4.bmp");
  // A worker that opened this pipe would wait for a writer and the evaluation would not end, so it
  // has to be sorted out by file type.
  ASSERT_EQ(mkfifo("set/2_3.bmp", 0600), 0);
  std::filesystem::create_directory("set/3_1.bmp");
  const ToolRun run = Tool("eval set --jobs 2 --json report.json");
  EXPECT_EQ(run.status, 0) << run.err;
  const auto bytes = ReadBytes("report.json");
  const auto report = nlohmann::json::parse(bytes.begin(), bytes.end());
  const auto& failures = report["extraction"]["failures"];
  ASSERT_FALSE(failures.empty()) << report.dump();
  // The lists are compared in name order, so with two jobs the report must not depend on which
  // worker finishes first.
  EXPECT_EQ(failures[0]["result"], "unreadable");
  EXPECT_EQ(failures[0]["images"],
            nlohmann::json::parse(R"(["1_3.png", "2_1.png", "2_2.txt", "2_4.bmp"])"));
  // What is not a file is no image: it is skipped.
  EXPECT_EQ(report["skipped_files"], nlohmann::json::parse(R"(["2_3.bmp", "3_1.bmp"])"));
}

// Status 2 says that at least one file failed, not that nothing was done: the results of the good
// files are on standard output and each bad file has one line on standard error. The bad names
// stand between and after the good ones, so stopping at the first failure would lose good2.
TEST_F(BadInputs, ABatchGoesOnAfterAFileItCannotRead) {
  const std::string good1 = TestDataPath("101_1.bmp").string(),
                    good2 = TestDataPath("102_1.bmp").string();
  ToolRun run = Tool("extract " + good1 + " folder " + good2 + " pipe");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find(good1 + ": result 0"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(good2 + ": result 0"), std::string::npos) << run.out;
  EXPECT_EQ(Lines(run.err), 2u) << run.err;

  run = Tool("extract " + good1 + " folder " + good2 + " --json");
  EXPECT_EQ(run.status, 2);
  const auto document = nlohmann::json::parse(run.out);
  // The failed file keeps its place in the array, with an error in it, so entries can be matched
  // to the arguments by index.
  ASSERT_EQ(document["images"].size(), 3u);
  EXPECT_EQ(document["images"][0]["result"], 0);
  EXPECT_NE(document["images"][1]["error"].get<std::string>().find("is a directory"),
            std::string::npos);
  EXPECT_EQ(document["images"][2]["result"], 0);

  // match reports an unreadable enrolled file and compares the rest.
  ASSERT_EQ(Tool("enroll " + good1 + " -o good.enrolled").status, 0);
  // The good enrolled file stands between two bad ones, so both the result after a failure and the
  // failure after a result are seen.
  run = Tool("match " + TestDataPath("101_2.bmp").string() + " folder good.enrolled notes.txt");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("good.enrolled: result 0"), std::string::npos) << run.out;
  EXPECT_EQ(Lines(run.err), 2u) << run.err;

  // enroll names every impression it cannot read.
  run = Tool("enroll folder " + good1 + " empty.png -o finger.enrolled");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(Lines(run.err), 2u) << run.err;
  EXPECT_FALSE(std::filesystem::exists("finger.enrolled"));
}

TEST_F(BadInputs, AnRleBitmapTheDeskRefusesIsConvertedAndExtracted) {
  // The desk refuses a compressed input.bmp and advises ridgekit convert:
  // an RLE8 bitmap as an image tool writes it converts to what the same
  // picture as PNG converts to, and extracts as that does.
  const std::string rle = TestDataPath("rle/101_1_rle8.bmp").string(),
                    png = TestDataPath("rle/101_1_rle8.png").string();
  ToolRun run = Tool("convert " + rle + " -o input.bmp");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(Tool("convert " + png + " -o expected.bmp").status, 0);
  EXPECT_EQ(ReadBytes("input.bmp"), ReadBytes("expected.bmp"));
  EXPECT_EQ(ReadBytes("input.bmp").size(), 161078u);
  run = Tool("extract " + rle + " --json");
  const ToolRun expected = Tool("extract " + png + " --json");
  // Only a refusal of the input is ruled out; whatever the extraction itself gives has to equal
  // the result for the PNG, compared below.
  EXPECT_NE(run.status, 2) << run.err;
  const auto document = nlohmann::json::parse(run.out);
  const auto reference = nlohmann::json::parse(expected.out);
  EXPECT_EQ(document["images"][0]["minutiae"], reference["images"][0]["minutiae"]);
  EXPECT_EQ(document["images"][0]["result"], reference["images"][0]["result"]);
}

// Each output is tried twice: with a link in its place, where the command must fail and leave both
// link and target as they were, and then without it, where the same command must succeed. The
// second run shows that the link alone caused the refusal.
TEST_F(BadInputs, NoOutputIsWrittenThroughALinkPlantedWhereItGoes) {
  // Input for the import row below; the set directory serves the two eval rows in the same way.
  ASSERT_EQ(Tool("extract good.bmp --iso good.iso").status, 0);
  std::filesystem::create_directory("set");
  std::filesystem::copy_file("good.bmp", "set/1_1.bmp");
  std::filesystem::copy_file(TestDataPath("101_2.bmp"), "set/1_2.bmp");
  std::filesystem::create_directory("out");
  std::filesystem::create_directory("plots");
  // Where the command has no %s, the tool forms the name itself, and path is the name it must
  // arrive at: good.bmp with --out-dir out gives out/good.code.
  struct Output {
    std::string command;  // %s: where the output goes
    std::string path;
  };
  const Output outputs[] = {
      {"convert good.bmp -o %s", "written.bmp"},
      {"extract good.bmp --code %s", "written.code"},
      {"extract good.bmp --iso %s", "written.iso"},
      {"extract good.bmp --ansi %s", "written.ansi"},
      {"extract good.bmp --xyt %s", "written.xyt"},
      {"extract good.bmp --overlay %s", "written.png"},
      {"extract good.bmp --out-dir out --code", "out/good.code"},
      {"enroll good.bmp -o %s", "written.enrolled"},
      {"import good.iso -o %s", "written.code"},
      {"eval set --json %s", "report.json"},
      {"eval set --plots plots", "plots/scores.svg"},
  };
  const std::vector<std::uint8_t> kept = {'k', 'e', 'p', 't', '\n'};
  for (const Output& output : outputs) {
    // Fill needs a %s, so commands without one are passed on unchanged.
    const std::string arguments = output.command.find("%s") == std::string::npos
                                      ? output.command
                                      : Fill(output.command.c_str(), output.path);
    WriteBytes("victim", kept);
    // The target is absolute because a relative one is resolved from the link's own directory:
    // out/good.code would then point at out/victim, which does not exist, and not at the file
    // being watched.
    std::filesystem::create_symlink(std::filesystem::absolute("victim"), output.path);
    ToolRun run = Tool(arguments);
    EXPECT_EQ(run.status, 2) << arguments << "\n" << run.err;
    EXPECT_EQ(Lines(run.err), 1u) << arguments << "\n" << run.err;
    EXPECT_NE(run.err.find(output.path + ": is a symbolic link: not written through it"),
              std::string::npos)
        << arguments << "\n" << run.err;
    EXPECT_EQ(ReadBytes("victim"), kept) << arguments;
    EXPECT_TRUE(std::filesystem::is_symlink(output.path)) << arguments;

    // Without the link the output is written, as a file of its own.
    std::filesystem::remove(output.path);
    run = Tool(arguments);
    EXPECT_EQ(run.status, 0) << arguments << "\n" << run.err;
    // symlink_status does not follow links, so a link to a regular file would fail here; plain
    // status would let it pass.
    EXPECT_TRUE(std::filesystem::is_regular_file(
        std::filesystem::symlink_status(output.path)))
        << arguments;
    // Makes room for later rows: written.code is used twice, and create_symlink throws when the
    // name is taken.
    std::filesystem::remove(output.path);
  }
  // "-" is still standard output.
  const ToolRun run = Tool("convert good.bmp -o -");
  EXPECT_EQ(run.status, 0) << run.err;
  // good.bmp is expected to convert to itself byte for byte, so any message mixed into standard
  // output would show as well.
  EXPECT_EQ(std::vector<std::uint8_t>(run.out.begin(), run.out.end()), ReadBytes("good.bmp"));
}

TEST_F(BadInputs, AFileWithoutReadPermissionIsRefused) {
  // The effective user is asked for because that is the identity the system checks when a file is
  // opened.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file; the permission check cannot be seen";
  WriteBytes("secret.bmp", ReadBytes(TestDataPath("101_1.bmp")));
  ASSERT_EQ(chmod("secret.bmp", 0), 0);
  // This test makes no good.enrolled, so a match may have more than one thing to report; only the
  // permission message is looked for, and the lines are not counted.
  for (const char* pattern : kCommands) {
    const ToolRun run = Tool(Fill(pattern, "secret.bmp"));
    EXPECT_EQ(run.status, 2) << pattern;
    EXPECT_NE(run.err.find("secret.bmp: cannot open: Permission denied"), std::string::npos)
        << run.err;
  }
}

}  // namespace
