// identify over a desk database whose table has no checks (an old desk's, or
// another program's): a row whose ID is no record number is never compared,
// so never shown as the record of another number, and the reason is told
// with its row.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/desk_files.h"
#include "testing/tool_runner.h"

namespace {

using namespace ridgekit::tool::testing;
using Json = nlohmann::json;

std::string Hex(const Bytes& bytes) {
  std::string hex;
  char digits[3];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    hex += digits;
  }
  return hex;
}

using IdentifyOverOldTables = WorkingDirTest;

TEST_F(IdentifyOverOldTables, ARowWhoseIdIsNoRecordNumberIsNeverShown) {
  const std::vector<Bytes> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  const std::vector<Bytes> primary = ReadCodes("fvc2002_db1_b.primary");
  WriteBytes("probe.code", primary[9]);  // matches enrolled[8]
  std::string error;
  ASSERT_TRUE(MakeUncheckedTable("desk/db1.mdb", &error)) << error;
  // In the table's order: four rows with the matching code under IDs that are
  // no record numbers, then the records that are.
  const std::string matching = "X'" + Hex(enrolled[8]) + "'";
  ASSERT_TRUE(ExecDesk("desk/db1.mdb",
                       "INSERT INTO table1 (ID, finger, name) VALUES (NULL, " + matching +
                           ", 'Someone');"
                           "INSERT INTO table1 (ID, finger, name) VALUES (2.5, " +
                           matching +
                           ", 'Someone');"
                           "INSERT INTO table1 (ID, finger, name) VALUES ('seven', " +
                           matching +
                           ", 'Someone');"
                           "INSERT INTO table1 (ID, finger, name) VALUES (5000000000, " +
                           matching +
                           ", 'Someone');"
                           "INSERT INTO table1 (ID, finger, name) VALUES (12, " +
                           matching +
                           ", 'Someone');"
                           "INSERT INTO table1 (ID, finger, name) VALUES (2, X'" +
                           Hex(enrolled[40]) + "', 'Someone')",
                       &error))
      << error;
  const std::string skipped =
      "ridgekit identify: desk/db1.mdb: row 1 (ID NULL) skipped: no ID (NULL)\n"
      "ridgekit identify: desk/db1.mdb: row 2 (ID 2.5) skipped: the ID is not a whole number\n"
      "ridgekit identify: desk/db1.mdb: row 3 (ID 'seven') skipped: the ID is text, not a number\n"
      "ridgekit identify: desk/db1.mdb: row 4 (ID 5000000000) skipped: the ID lies outside 32 "
      "bits\n";

  struct Case {
    const char* options;
    const char* shown;
  };
  const Case cases[] = {
      {"", "ID 12 matched (score"},
      {" --best", "ID 12 matched (score"},
      {" --name someone", "ID 12 matched (score"},
      {" --top 5", "1. ID 12: score"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const ToolRun run = RunTool("identify probe.code --db desk/db1.mdb" + std::string(c.options));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind(c.shown, 0), 0u) << run.out;
    EXPECT_EQ(run.err, skipped);
  }
  const Json top = Json::parse(RunTool("identify probe.code --db desk/db1.mdb --top 5 --json").out);
  ASSERT_EQ(top["candidates"].size(), 2u) << top.dump();
  EXPECT_EQ(top["candidates"][0]["id"], 12);
  EXPECT_EQ(top["candidates"][1]["id"], 2);
  EXPECT_EQ(top["scanned"], 6);

  // Rows of no record number alone: nothing is compared, nothing matches.
  ASSERT_TRUE(ExecDesk("desk/db1.mdb",
                       "DELETE FROM table1 WHERE typeof(ID) = 'integer' AND"
                       " ID < 100",
                       &error))
      << error;
  const ToolRun none = RunTool("identify probe.code --db desk/db1.mdb");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "no record matched (4 scanned)\n");
}

}  // namespace
