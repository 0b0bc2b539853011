// store copy between desk databases: a failure is said alone and names the
// file and its cause; a disk that fills up leaves whole batches only, counted
// as they committed; rows whose ID is no record number are skipped with
// their row and reason; no picture is read or written through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/desk_files.h"
#include "testing/small_disk.h"
#include "testing/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace ridgekit::tool::testing;
using Json = nlohmann::json;

constexpr uid_t kNobody = 65534;

// Runs a shell command as RunTool runs the tool: standard error apart.
ToolRun RunShell(const std::string& command) {
  ToolRun run{-1, "", ""};
  FILE* pipe = popen((command + " 2>stderr.txt").c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> chunk;
  std::size_t n;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.out.append(chunk.data(), n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const Bytes err = ReadBytes("stderr.txt");
  run.err.assign(err.begin(), err.end());
  return run;
}

// The tool as a user whom mode bits hold back: as root, the user nobody.
ToolRun RunToolUnprivileged(const std::string& arguments) {
  if (geteuid() != 0) return RunTool(arguments);
  return RunShell("setpriv --reuid=" + std::to_string(kNobody) + " --regid=" +
                  std::to_string(kNobody) + " --clear-groups " RIDGEKIT_TOOL " " + arguments);
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A picture of `size` bytes of its own for each record.
Bytes SizedPicture(long long id, std::size_t size) {
  Bytes picture(size);
  std::uint32_t state = static_cast<std::uint32_t>(id) * 2654435761u + 1;
  for (auto& byte : picture) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return picture;
}

std::vector<std::string> PictureNames(int first, int last) {
  std::vector<std::string> names;
  for (int id = first; id <= last; ++id) names.push_back(std::to_string(id) + ".bmp");
  std::sort(names.begin(), names.end());
  return names;
}

using StoreCopy = WorkingDirTest;

TEST_F(StoreCopy, AFailureIsSaidAloneWithTheFileAndItsCause) {
  const std::vector<Bytes> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  WriteDesk("desk/db1.mdb", {{1, enrolled[1], "A", {}, PictureOf(1)}});
  WriteDesk("unreadable/db1.mdb", {{1, enrolled[1], "A", {}, PictureOf(1)}});
  WriteBytes("notes.txt", Text("these are notes, not a database\n"));
  fs::create_symlink("nowhere.mdb", "dangling.mdb");
  fs::create_directories("linked");
  fs::create_symlink("../elsewhere.mdb", "linked/db1.mdb");
  fs::create_directories("locked");
  // Mode bits that keep a user but root out; the folder lets that user in.
  chmod("unreadable/db1.mdb", 0);
  chmod("locked", 0555);
  chmod(".", 0755);

  struct Case {
    const char* label;
    std::string arguments;
    std::string error;
    bool unprivileged;
  };
  const Case cases[] = {
      {"a missing source", "missing.mdb out/db1.mdb", "missing.mdb: no database file there", false},
      {"a link to nothing", "dangling.mdb out/db1.mdb", "dangling.mdb: no database file there",
       false},
      {"a source that is no database", "notes.txt out/db1.mdb", "notes.txt: file is not a database",
       false},
      {"a destination that is no database", "desk/db1.mdb notes.txt",
       "notes.txt: file is not a database", false},
      {"an unreadable source", "unreadable/db1.mdb out/db1.mdb",
       "unreadable/db1.mdb: cannot read the database file (Permission denied)", true},
      {"a destination that cannot be made", "desk/db1.mdb locked/db1.mdb",
       "locked/db1.mdb: cannot create the database file (Permission denied)", true},
      {"a destination that is a link", "desk/db1.mdb linked/db1.mdb",
       "linked/db1.mdb: a symbolic link, not a database file (not written through)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string arguments = "store copy " + c.arguments;
    const ToolRun run = c.unprivileged ? RunToolUnprivileged(arguments) : RunTool(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "ridgekit store copy: " + c.error + "\n");
    const ToolRun json = c.unprivileged ? RunToolUnprivileged(arguments + " --json")
                                        : RunTool(arguments + " --json");
    const Json report = Json::parse(json.out);
    EXPECT_EQ(report["status"], 2);
    EXPECT_EQ(report["error"], c.error);
    EXPECT_EQ(report["copied"], 0);
  }
  EXPECT_FALSE(fs::exists("out"));
  EXPECT_FALSE(fs::exists("elsewhere.mdb"));
  EXPECT_EQ(FolderNames("locked"), std::vector<std::string>{});
  EXPECT_EQ(ReadBytes("notes.txt"), Text("these are notes, not a database\n"));
}

// The disk of DEST fills up in the second batch: while its pictures are
// written, or when its records commit. Each run says what failed and counts
// what committed; the batch leaves nothing, and a run with room completes.
TEST_F(StoreCopy, AFullDiskKeepsWholeBatchesCountedAsTheyCommitted) {
  struct Case {
    const char* label;
    std::size_t pictureBytes, addressBytes, diskBytes;
    const char* failure;
  };
  const Case cases[] = {
      {"the pictures fill the disk", 8000, 10, 2560 * 1024,
       "small0/db1.mdb: cannot write the picture res/"},
      {"the records fill the disk as they commit", 100, 8000, 4096 * 1024,
       "small1/db1.mdb: database or disk is full"},
  };
  const std::vector<Bytes> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  SmallDisk disks[std::size(cases)];
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.label);
    const std::string desk = "desk" + std::to_string(k), small = "small" + std::to_string(k);
    std::vector<Row> rows;
    for (int id = 1; id <= 600; ++id)
      rows.push_back({id, enrolled[static_cast<std::size_t>(id % 80)], "P" + std::to_string(id),
                      std::string(c.addressBytes, 'a'), SizedPicture(id, c.pictureBytes)});
    WriteDesk(desk + "/db1.mdb", rows, false);
    std::string why;
    if (!disks[k].Mount((dir_.path() / small).string(), c.diskBytes, getuid(), getgid(), &why))
      GTEST_SKIP() << why;

    const std::string copy = "store copy " + desk + "/db1.mdb " + small + "/db1.mdb";
    const std::string said = "; nothing of the batch of source IDs 201 to 400 was kept; before it ";
    const ToolRun first = RunTool(copy + " --json");
    EXPECT_EQ(first.status, 2) << first.err;
    const Json report = Json::parse(first.out);
    EXPECT_EQ(report["copied"], 200);
    EXPECT_EQ(report["pictures_copied"], 200);
    EXPECT_EQ(report["checked_records"], 200);
    const std::string error = report["error"];
    EXPECT_EQ(error.rfind(c.failure, 0), 0u) << error;
    EXPECT_NE(error.find(said + "200 records were copied and 0 replaced"), std::string::npos)
        << error;
    EXPECT_EQ(FolderNames(small + "/res"), PictureNames(1, 200));

    // Again on the full disk: nothing new commits, and only the error is said.
    const ToolRun again = RunTool(copy);
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find(said + "0 records were copied and 0 replaced\n"), std::string::npos)
        << again.err;
    EXPECT_EQ(FolderNames(small + "/res"), PictureNames(1, 200));

    ASSERT_TRUE(disks[k].Resize(64 << 20, &why)) << why;
    EXPECT_EQ(QueryDesk(small + "/db1.mdb", "SELECT count(*) || ' ' || max(ID) FROM table1"),
              "200 200");
    for (int id = 1; id <= 200; ++id)
      EXPECT_EQ(ReadBytes(small + "/res/" + std::to_string(id) + ".bmp"),
                SizedPicture(id, c.pictureBytes))
          << id;
    const Json last = Json::parse(RunTool(copy + " --json").out);
    EXPECT_EQ(last["status"], 0);
    EXPECT_EQ(last["already_there"], 200);
    EXPECT_EQ(last["copied"], 400);
    EXPECT_EQ(DumpDesk(small + "/db1.mdb"), DumpDesk(desk + "/db1.mdb"));
    EXPECT_EQ(FolderNames(small + "/res"), PictureNames(1, 600));
    for (int id = 201; id <= 600; ++id)
      EXPECT_EQ(ReadBytes(small + "/res/" + std::to_string(id) + ".bmp"),
                SizedPicture(id, c.pictureBytes))
          << id;
  }
}

// A table without checks: an ID may be NULL, a real number, text or beyond
// 32 bits. Such a row is skipped and named by its row.
TEST_F(StoreCopy, RowsWhoseIdIsNoRecordNumberAreSkippedByTheirRow) {
  const std::vector<Bytes> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  std::string error;
  ASSERT_TRUE(MakeUncheckedTable("desk/db1.mdb", &error)) << error;
  WriteDesk("desk/db1.mdb", {{9, enrolled[9], "Nine", {}, PictureOf(9)}}, false);
  ASSERT_TRUE(
      ExecDesk("desk/db1.mdb",
               "INSERT INTO table1 (ID, finger, name) SELECT NULL, finger, 'null' FROM "
               "table1 WHERE ID = 9;"
               "INSERT INTO table1 (ID, finger, name) SELECT 2.5, finger, 'real' FROM "
               "table1 WHERE ID = 9;"
               "INSERT INTO table1 (ID, finger, name) SELECT 'seven', finger, 'text' FROM "
               "table1 WHERE ID = 9;"
               "INSERT INTO table1 (ID, finger, name) SELECT 5000000000, finger, 'big' FROM "
               "table1 WHERE ID = 9;",
               &error))
      << error;
  WriteBytes("desk/res/0.bmp", PictureOf(0));
  WriteBytes("desk/res/2.bmp", PictureOf(2));

  const ToolRun text = RunTool("store copy desk/db1.mdb out/db1.mdb");
  EXPECT_EQ(text.status, 1) << text.err;
  EXPECT_EQ(text.out.substr(0, text.out.find("5 records in the source")),
            "skipped: row 2 (ID NULL): no ID (NULL)\n"
            "skipped: row 3 (ID 2.5): the ID is not a whole number\n"
            "skipped: ID 5000000000: the ID lies outside 32 bits\n"
            "skipped: row 4 (ID 'seven'): the ID is text, not a number\n")
      << text.out;
  const Json report = Json::parse(RunTool("store copy desk/db1.mdb out/db1.mdb --json").out);
  EXPECT_EQ(report["skipped"], 4);
  EXPECT_EQ(report["already_there"], 1);
  const Json noId = {{"id", nullptr},
                     {"what", "skipped"},
                     {"reason", "no ID (NULL)"},
                     {"source_id", "NULL"},
                     {"row", 2}};
  EXPECT_EQ(report["notes"][0], noId);
  EXPECT_EQ(report["notes"][1]["source_id"], "2.5");
  EXPECT_EQ(report["notes"][2]["id"], 5000000000LL);
  EXPECT_EQ(QueryDesk("out/db1.mdb", "SELECT group_concat(ID) FROM table1"), "9");
  EXPECT_EQ(FolderNames("out/res"), std::vector<std::string>{"9.bmp"});
}

// Anyone who can write in a desk's folder may have planted links there.
TEST_F(StoreCopy, NoPictureIsReadOrWrittenThroughALink) {
  const std::vector<Bytes> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  std::vector<Row> rows;
  for (int id = 1; id <= 3; ++id)
    rows.push_back(
        {id, enrolled[static_cast<std::size_t>(id)], "P" + std::to_string(id), {}, PictureOf(id)});
  WriteDesk("desk/db1.mdb", rows);
  const Bytes secret = Text("a file the owner of the desk folder must not get\n");
  const Bytes victim = Text("a file nobody may overwrite\n");
  WriteBytes("secret.txt", secret);
  WriteBytes("victim.txt", victim);
  const fs::path here = fs::absolute(".");
  fs::create_directories("elsewhere");

  // The names the copy used to write through, one planted for each record.
  for (int id = 1; id <= 3; ++id) {
    fs::create_directories("planted/res");
    fs::create_symlink(here / "victim.txt", "planted/res/.copy-" + std::to_string(id) + ".bmp");
  }
  const ToolRun planted = RunTool("store copy desk/db1.mdb planted/db1.mdb --json");
  EXPECT_EQ(Json::parse(planted.out)["status"], 0) << planted.out << planted.err;
  // A link where a new record's picture goes is replaced, not followed.
  fs::create_directories("occupied/res");
  fs::create_symlink(here / "victim.txt", "occupied/res/2.bmp");
  EXPECT_EQ(Json::parse(RunTool("store copy desk/db1.mdb occupied/db1.mdb --json").out)["status"],
            0);
  for (const char* folder : {"planted", "occupied"}) {
    SCOPED_TRACE(folder);
    for (int id = 1; id <= 3; ++id) {
      const fs::path picture = std::string(folder) + "/res/" + std::to_string(id) + ".bmp";
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(picture))) << picture;
      EXPECT_EQ(ReadBytes(picture), PictureOf(id)) << picture;
    }
  }
  EXPECT_EQ(ReadBytes("victim.txt"), victim);

  // The destination's folder of pictures, or its database, a link elsewhere.
  fs::create_directories("linkedres");
  fs::create_symlink(here / "elsewhere", "linkedres/res");
  const ToolRun linkedRes = RunTool("store copy desk/db1.mdb linkedres/db1.mdb");
  EXPECT_EQ(linkedRes.status, 2);
  EXPECT_NE(linkedRes.err.find("/linkedres/res: a symbolic link, not a folder: pictures are not "
                               "written through it\n"),
            std::string::npos)
      << linkedRes.err;
  fs::create_directories("linkeddb");
  fs::create_symlink(here / "elsewhere" / "db1.mdb", "linkeddb/db1.mdb");
  EXPECT_EQ(RunTool("store copy desk/db1.mdb linkeddb/db1.mdb").status, 2);
  EXPECT_EQ(FolderNames("elsewhere"), std::vector<std::string>{});

  // A link where the source's picture should be is not read.
  fs::remove("desk/res/2.bmp");
  fs::create_symlink(here / "secret.txt", "desk/res/2.bmp");
  const Json leaked = Json::parse(RunTool("store copy desk/db1.mdb fresh/db1.mdb --json").out);
  EXPECT_EQ(leaked["status"], 0);
  EXPECT_EQ(leaked["pictures_missing"], 1);
  EXPECT_EQ(leaked["notes"][0]["reason"], "res/2.bmp is a symbolic link, not a picture (not read)");
  EXPECT_EQ(FolderNames("fresh/res"), (std::vector<std::string>{"1.bmp", "3.bmp"}));

  // Where DEST holds the record, a link in its picture's place is a conflict
  // until --replace puts a picture there.
  fs::remove("desk/res/2.bmp");
  WriteBytes("desk/res/2.bmp", PictureOf(2));
  fs::remove("planted/res/2.bmp");
  fs::create_symlink(here / "victim.txt", "planted/res/2.bmp");
  const Json kept = Json::parse(RunTool("store copy desk/db1.mdb planted/db1.mdb --json").out);
  EXPECT_EQ(kept["status"], 1);
  EXPECT_EQ(kept["conflicts"], 1);
  EXPECT_EQ(kept["notes"][0]["reason"],
            "the destination's res/2.bmp is a symbolic link, not a picture (kept; --replace "
            "replaces it)");
  EXPECT_TRUE(fs::is_symlink("planted/res/2.bmp"));
  const Json replaced =
      Json::parse(RunTool("store copy desk/db1.mdb planted/db1.mdb --replace --json").out);
  EXPECT_EQ(replaced["status"], 0);
  EXPECT_EQ(replaced["replaced"], 1);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("planted/res/2.bmp")));
  EXPECT_EQ(ReadBytes("planted/res/2.bmp"), PictureOf(2));
  EXPECT_EQ(ReadBytes("victim.txt"), victim);
  for (const char* folder : {"planted/res", "occupied/res", "fresh/res"})
    for (const std::string& name : FolderNames(folder))
      EXPECT_NE(ReadBytes(fs::path(folder) / name), secret) << folder << "/" << name;
}

// Each record's template goes with it as its picture does, whichever of the
// cases DEST is in; a store of older desks (no table of templates) copies
// as before; a template the table cannot hold stays behind with a note.
TEST_F(StoreCopy, TemplatesGoWithTheirRecords) {
  const std::vector<Bytes> codes = ReadCodes("fvc2002_db1_b.enrolled");
  std::vector<Row> rows;
  for (long long id = 1; id <= 5; ++id)
    rows.push_back({id, codes[static_cast<std::size_t>(id)], "Person " + std::to_string(id), {},
                    PictureOf(id)});
  const std::vector<std::pair<long long, Bytes>> sourceTemplates = {
      {1, TemplateOf(1)}, {2, TemplateOf(2)}, {3, TemplateOf(3)}, {5, TemplateOf(5, 4096)}};
  const auto dump = [](std::vector<std::pair<long long, Bytes>> rows) {
    std::string text;
    for (const auto& [id, bytes] : rows) {
      static const char* const kHex = "0123456789ABCDEF";
      text += std::to_string(id) + "|";
      for (std::uint8_t b : bytes) text += std::string{kHex[b >> 4], kHex[b & 15]};
      text += "\n";
    }
    return text;
  };
  const struct {
    const char* what;
    std::vector<Row> destRows;  // DEST's records before the copy (none: no DEST)
    std::vector<std::pair<long long, Bytes>> destTemplates;
    std::string options;
    int status;
    std::size_t templatesCopied;
    std::vector<std::pair<long long, Bytes>> after;  // DEST's templates afterwards
    const char* outHas;
  } cases[] = {
      {"a new destination", {}, {}, "", 0, 4, sourceTemplates, "templates: 4 copied; 4 read back"},
      {"a record there without its template",
       {rows[1]}, {}, "", 0, 4, sourceTemplates, "1 already there"},
      {"a record there with another template",
       {rows[2]}, {{3, TemplateOf(9)}}, "", 1, 3,
       {{1, TemplateOf(1)}, {2, TemplateOf(2)}, {3, TemplateOf(9)}, {5, TemplateOf(5, 4096)}},
       "conflict: ID 3: the destination holds another template for this record"},
      {"the same with --replace",
       {rows[2]}, {{3, TemplateOf(9)}}, " --replace", 0, 4, sourceTemplates, "1 replaced"},
      {"a template without its record in the destination",
       {}, {{4, TemplateOf(4)}}, "", 0, 4, sourceTemplates, "5 copied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("source");
    fs::remove_all("dest");
    WriteDesk("source/db1.mdb", rows);
    PutTemplates("source/db1.mdb", sourceTemplates);
    if (!c.destRows.empty() || !c.destTemplates.empty()) {
      WriteDesk("dest/db1.mdb", c.destRows);
      PutTemplates("dest/db1.mdb", c.destTemplates);
    }
    const ToolRun copy = RunTool("store copy source/db1.mdb dest/db1.mdb" + c.options);
    EXPECT_EQ(copy.status, c.status) << copy.out << copy.err;
    EXPECT_NE(copy.out.find(c.outHas), std::string::npos) << copy.out;
    EXPECT_NE(copy.out.find("templates: " + std::to_string(c.templatesCopied) + " copied"),
              std::string::npos)
        << copy.out;
    EXPECT_EQ(DumpTemplates("dest/db1.mdb"), dump(c.after));
    // A second run finds everything there.
    const ToolRun again = RunTool("store copy source/db1.mdb dest/db1.mdb --json" + c.options);
    const Json second = Json::parse(again.out);
    EXPECT_EQ(second["templates_copied"], 0) << again.out;
    EXPECT_EQ(second["copied"], 0);
    EXPECT_EQ(DumpTemplates("dest/db1.mdb"), dump(c.after));
  }

  // An older desk's store has no table of templates: the copy is as before,
  // and DEST gets the table, empty.
  fs::remove_all("old");
  fs::remove_all("dest");
  WriteDesk("old/db1.mdb", rows, false);
  const ToolRun old = RunTool("store copy old/db1.mdb dest/db1.mdb");
  EXPECT_EQ(old.status, 0) << old.err;
  EXPECT_EQ(old.out.find("templates:"), std::string::npos) << old.out;
  EXPECT_EQ(DumpTemplates("dest/db1.mdb"), "");
  EXPECT_EQ(QueryDesk("dest/db1.mdb", "SELECT count(*) FROM templates"), "0");

  // A template longer than the table holds, in a table another program made
  // without the checks: the record goes without it, with a note.
  std::string error;
  ASSERT_TRUE(ExecDesk("old/db1.mdb", "CREATE TABLE templates (ID INTEGER PRIMARY KEY, template BLOB)",
                       &error))
      << error;
  PutTemplates("old/db1.mdb", {{1, TemplateOf(1, 5000)}, {2, TemplateOf(2)}});
  fs::remove_all("dest");
  const ToolRun unfit = RunTool("store copy old/db1.mdb dest/db1.mdb");
  EXPECT_EQ(unfit.status, 0) << unfit.err;
  EXPECT_NE(unfit.out.find("template skipped: ID 1: its 5000 bytes are outside the 24 to 4096"),
            std::string::npos)
      << unfit.out;
  EXPECT_EQ(DumpTemplates("dest/db1.mdb"), dump({{2, TemplateOf(2)}}));
  EXPECT_EQ(QueryDesk("dest/db1.mdb", "SELECT count(*) FROM table1"), "5");
}

}  // namespace
