// `ridgekit identify --name` compares names as the desk does: Unicode case
// folding, not SQLite's A-to-Z NOCASE.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "testing/tool_runner.h"
#include "testing/working_dir.h"

namespace {

using namespace ridgekit::tool::testing;

// The tool's two streams together, as a user at a terminal reads them.
ToolRun Tool(const std::string& arguments) {
  ToolRun run = RunTool(arguments);
  run.out += run.err;
  return run;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

class IdentifyByName : public WorkingDirTest {};

TEST_F(IdentifyByName, FoldsTheCaseOfEveryScript) {
  ASSERT_EQ(Tool("enroll " + TestDataPath("101_1.bmp").string() + " -o finger.enrolled").status, 0);
  const std::vector<std::uint8_t> code = ReadBytes("finger.enrolled");
  ASSERT_EQ(code.size(), 256u);

  // Each person stored in capitals; the desk's table (without its checks).
  const char* const kPairs[][2] = {
      {"ÖLAF ÄRGER", "ölaf ärger"},   {"ÉLODIE CÔTÉ", "élodie côté"},
      {"ΣΟΦΊΑ ΟΔΥΣΣΈΩΣ", "σοφία οδυσσέως"}, {"ИВАН ПЕТРОВ", "иван петров"},
      {"韩梅梅 HAN MEIMEI", "韩梅梅 han meimei"},
  };
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open("db1.mdb", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE table1 (ID INTEGER, finger BLOB, name TEXT, telephone TEXT,"
                         " stamp_code TEXT, address TEXT, relation TEXT, extern TEXT)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  int id = 0;
  for (const auto& pair : kPairs) {
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO table1 (ID, finger, name) VALUES (?, ?, ?)", -1,
                                 &insert, nullptr),
              SQLITE_OK);
    sqlite3_bind_int(insert, 1, ++id);
    sqlite3_bind_blob(insert, 2, code.data(), 256, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, pair[0], -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
  }
  sqlite3_close(db);

  const std::string probe = TestDataPath("101_2.bmp").string();
  id = 0;
  for (const auto& pair : kPairs) {
    const ToolRun run = Tool("identify " + probe + " --db db1.mdb --name " + Quoted(pair[1]));
    EXPECT_EQ(run.status, 0) << pair[1] << "\n" << run.out;
    EXPECT_NE(run.out.find("ID " + std::to_string(++id) + " matched"), std::string::npos) << run.out;
  }
  // Another name, and Chinese characters are not folded into others.
  for (const char* other : {"olaf arger", "梅梅 han meimei", "韓梅梅 han meimei"}) {
    const ToolRun run = Tool("identify " + probe + " --db db1.mdb --name " + Quoted(other));
    EXPECT_EQ(run.status, 1) << other << "\n" << run.out;
    EXPECT_NE(run.out.find("no record to scan"), std::string::npos) << run.out;
  }
}

}  // namespace
