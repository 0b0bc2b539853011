// `ridgekit identify` on the engine gives, for every probe and mode, exactly
// what a sequential scan of FP_CodeMatch over the same query gives: the tool
// searches in chunks on several threads, so a fault in the merging of the
// chunks or in the order of the rows shows here.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "library/score_scale.h"
#include "name_collation.h"
#include "ridgekit.h"
#include "testing/tool_runner.h"
#include "testing/working_dir.h"

namespace ridgekit::tool {
namespace {

using namespace ridgekit::tool::testing;
using Code = std::vector<std::uint8_t>;

// The file is plain 256-byte codes end to end, so code i starts at byte 256 * i. A shorter
// remainder at the end is dropped, which is why the tests can index the result only up to the
// number of whole codes.
std::vector<Code> ReadCodes(const std::string& name) {
  const std::vector<std::uint8_t> bytes = ReadBytes(TestDataPath("codes/" + name));
  std::vector<Code> codes;
  for (std::size_t at = 0; at + 256 <= bytes.size(); at += 256)
    codes.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 256);
  return codes;
}

// One record for WriteDesk to store. The length of `finger` is stored as it is, so 255 bytes make
// a blob that is no code.
struct Row {
  int id;
  Code finger;  // empty: NULL
  std::string name;
};

// What the desk's scan sees: the rows in the query's order.
struct ScannedRow {
  long long id;
  // `result` is what FP_CodeMatch returned, 0 for a match, and `reported` the score it wrote. Rows
  // that were not compared keep 1 and 0, so they can't pass for a match.
  int result, reported;
  bool coded;  // a 256-byte code, compared
};

// More rows than one chunk of the tool's search holds, with the IDs out of
// table order, damaged codes, codes of another length and a missing one.
std::vector<Row> MakeRows(const std::vector<Code>& enrolled) {
  std::vector<Row> rows;
  // The first and third name differ only in case, so a search that folds case should find both,
  // which is every other row.
  const char* const names[] = {"Jörg Müller", "Ann Lee", "jörg MÜLLER", "Bo"};
  for (int k = 0; k < 2600; ++k) {
    // The prime 100003 keeps all 2600 IDs distinct, as the unique index needs, yet out of order: k
    // = 12 gives 95029 and k = 13 gives 2945. The step of 37 visits all 80 codes before repeating,
    // so each code is stored 32 or 33 times and equal scores are common. As 37 leaves 1 when
    // divided by 4, code c falls on a row with k % 4 == c % 4 and so always gets the same name.
    Row row{(k * 7919) % 100003 + 1, enrolled[static_cast<std::size_t>(k * 37 % 80)], names[k % 4]};
    // The length stays 256, so such a row is still compared and ranked. The flip comes before the
    // shortening and clearing below, while byte 3 surely exists.
    if (k % 97 == 5) row.finger[3] ^= 0x10;                  // damaged: never matches
    if (k % 211 == 9) row.finger.resize(255);               // not a code: skipped
    if (k % 503 == 11) row.finger.clear();                  // no code at all
    rows.push_back(row);
  }
  return rows;
}

void WriteDesk(const std::vector<Row>& rows) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open("db1.mdb", &db), SQLITE_OK);
  // ID is not the primary key, so SQLite keeps its own row numbers and a full scan returns rows as
  // they were inserted, not by ID. The closing BEGIN puts all the inserts into one transaction,
  // which spares a disk sync for each row.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE table1 (ID INTEGER NOT NULL, finger BLOB, name TEXT, telephone "
                         "TEXT, stamp_code TEXT, address TEXT, relation TEXT, extern TEXT);"
                         "CREATE UNIQUE INDEX \"ID\" ON table1 (ID); BEGIN",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO table1 (ID, finger, name, telephone) VALUES (?, ?, ?, 'T')",
                               -1, &insert, nullptr),
            SQLITE_OK);
  for (const Row& row : rows) {
    sqlite3_bind_int(insert, 1, row.id);
    if (row.finger.empty()) sqlite3_bind_null(insert, 2);
    else sqlite3_bind_blob(insert, 2, row.finger.data(), static_cast<int>(row.finger.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, row.name.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    // A statement must be reset before it can be bound again. Reset keeps old bindings, but all
    // three are bound anew for each row.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// The old tool's loop: its query, and FP_CodeMatch on each 256-byte code in
// the order the rows come.
std::vector<ScannedRow> Scan(const Code& probe, const std::string& name, int level) {
  std::vector<ScannedRow> scanned;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2("db1.mdb", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // The query by name uses this collation, so it must be registered on this connection before the
  // statement is prepared.
  EXPECT_EQ(casefold::RegisterNameCollation(db), SQLITE_OK);
  sqlite3_stmt* rows = nullptr;
  const char* sql = name.empty() ? "SELECT ID, finger, name, telephone, stamp_code, address FROM table1"
                                 : "SELECT ID, finger, name, telephone, stamp_code, address FROM table1 "
                                   "WHERE name = ?1 COLLATE UNICODE_NOCASE";
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &rows, nullptr), SQLITE_OK);
  if (!name.empty()) sqlite3_bind_text(rows, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(rows) == SQLITE_ROW) {
    // A NULL finger has 0 bytes and a shortened one 255, so neither counts as coded.
    ScannedRow s{sqlite3_column_int64(rows, 0), 1, 0, sqlite3_column_bytes(rows, 1) == 256};
    if (s.coded)
      s.result = FP_CodeMatch(probe.data(), static_cast<const std::uint8_t*>(sqlite3_column_blob(rows, 1)),
                              level, &s.reported);
    // Rows without a code are kept too, because Expect derives the number of scanned rows from
    // positions in this list.
    scanned.push_back(s);
  }
  sqlite3_finalize(rows);
  sqlite3_close(db);
  return scanned;
}

// Brings matched and rejected rows onto one scale for sorting. A match reported as 26000 ranks as
// 26000 / 10 - 100 = 2500, level with a rejected row reported as 2500. The integer division makes
// 26000 and 26009 tie.
int Ranking(const ScannedRow& s) { return s.result == 0 ? s.reported / 10 - 100 : s.reported; }

// The expected "matched" record and the candidates of each mode.
struct Expected {
  // An ID of -1 means no match; the IDs stored by these tests are all positive.
  long long firstId = -1, bestId = -1;
  int firstScore = 0, bestScore = 0;
  // It has no initial value here; Expect sets it before anything else.
  std::size_t firstScanned;
  std::vector<ScannedRow> top;
};

// Works out in one pass what the default mode (first match) and --best should answer, then sorts
// the compared rows for --top k.
Expected Expect(const std::vector<ScannedRow>& scanned, std::size_t k) {
  Expected e;
  // Without a match the whole query is scanned. A first match at index 4 replaces this with 5,
  // counting any uncoded rows before it.
  e.firstScanned = scanned.size();
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    if (scanned[i].coded) order.push_back(i);
    if (scanned[i].result != 0) continue;
    if (e.firstId < 0) {
      e.firstId = scanned[i].id;
      e.firstScore = RawScore(0, scanned[i].reported);
      e.firstScanned = i + 1;
    }
    // The strict comparison leaves the earliest of several equally good rows as the best one.
    if (e.bestId < 0 || RawScore(0, scanned[i].reported) > e.bestScore) {
      e.bestId = scanned[i].id;
      e.bestScore = RawScore(0, scanned[i].reported);
    }
  }
  // `order` starts in scan order and a stable sort keeps it among ties, so the expected list is
  // fully determined. With std::sort, the many equal scores could come out in any order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return Ranking(scanned[a]) > Ranking(scanned[b]); });
  for (std::size_t i = 0; i < std::min(k, order.size()); ++i) e.top.push_back(scanned[order[i]]);
  return e;
}

class IdentifyOnTheEngine : public WorkingDirTest {};

// Each case's expectations are computed once from the sequential scan, then held against nine runs
// of the tool: three thread settings times three modes. The same expectations serve every thread
// setting, so an answer that depends on the number of threads fails.
TEST_F(IdentifyOnTheEngine, EveryModeAnswersAsTheSequentialScanOnAnyNumberOfThreads) {
  const std::vector<Code> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  const std::vector<Code> primary = ReadCodes("fvc2002_db1_b.primary");
  // MakeRows and the probe indexes reach up to code 79, so both files must hold all 80.
  ASSERT_EQ(enrolled.size(), 80u);
  ASSERT_EQ(primary.size(), 80u);
  const std::vector<Row> rows = MakeRows(enrolled);
  WriteDesk(rows);
  // Probes of several fingers, one of a finger stored under no one's name
  // but Bo's, one that matches nothing at level 1.
  const std::size_t probeIndexes[] = {1, 13, 42, 66, 79};
  std::string probeArguments;
  for (std::size_t p : probeIndexes) {
    const std::string file = "probe" + std::to_string(p) + ".code";
    WriteBytes(file, primary[p]);
    // The files are named in the order of probeIndexes, which is what lets searches[p] be compared
    // with expected[p] below.
    probeArguments += " " + file;
  }
  // Must stay equal to the number in the " --top 7" mode below.
  constexpr std::size_t kTop = 7;

  // `options` goes to the tool, while `level` and `name` go to Scan; the two must describe the
  // same search.
  struct Case {
    const char* label;
    std::string options;
    int level;
    std::string name;
  };
  const Case cases[] = {
      {"every record, level 1", "", 1, ""},
      {"every record, level 8", " --level 8", 8, ""},
      {"one person's records, their name folded", " --name 'JÖRG müller'", 1, "JÖRG müller"},
  };
  for (const Case& c : cases) {
    std::vector<Expected> expected;
    for (std::size_t p : probeIndexes)
      expected.push_back(Expect(Scan(primary[p], c.name, c.level), kTop));
    // The empty entry leaves the number of threads to the tool.
    for (const char* threads : {" --threads 1", " --threads 4", ""}) {
      for (const char* mode : {"", " --best", " --top 7"}) {
        const std::string arguments =
            "identify" + probeArguments + " --db db1.mdb --json" + c.options + threads + mode;
        SCOPED_TRACE(std::string(c.label) + ": " + arguments);
        const auto run = RunTool(arguments);
        // Both 0 and 1 are accepted here, since a probe may match nothing; the tests below expect
        // 2 for errors.
        ASSERT_LE(run.status, 1) << run.err;
        const nlohmann::json document = nlohmann::json::parse(run.out);
        ASSERT_EQ(document["searches"].size(), expected.size());
        for (std::size_t p = 0; p < expected.size(); ++p) {
          const nlohmann::json& search = document["searches"][p];
          const Expected& e = expected[p];
          const nlohmann::json& matched = search["matched"];
          if (std::string(mode).empty()) {
            EXPECT_EQ(search["scanned"], e.firstScanned) << p;
            // A null "matched" is mapped to -1 and 0, the values that Expected holds when nothing
            // matched.
            EXPECT_EQ(matched.is_null() ? -1 : matched["id"].get<long long>(), e.firstId) << p;
            EXPECT_EQ(matched.is_null() ? 0 : matched["score"].get<int>(), e.firstScore) << p;
          } else if (std::string(mode) == " --best") {
            EXPECT_EQ(matched.is_null() ? -1 : matched["id"].get<long long>(), e.bestId) << p;
            EXPECT_EQ(matched.is_null() ? 0 : matched["score"].get<int>(), e.bestScore) << p;
          } else {
            // This has to be an ASSERT, as the loop below indexes the candidates by the expected
            // count.
            ASSERT_EQ(search["candidates"].size(), e.top.size()) << p;
            for (std::size_t k = 0; k < e.top.size(); ++k) {
              const nlohmann::json& candidate = search["candidates"][k];
              // Candidates are compared rank by rank, so two tied rows in the wrong order fail as
              // well.
              EXPECT_EQ(candidate["id"], e.top[k].id) << p << " rank " << k + 1;
              EXPECT_EQ(candidate["result"], e.top[k].result) << p << " rank " << k + 1;
              EXPECT_EQ(candidate["score"], RawScore(e.top[k].result, e.top[k].reported));
              EXPECT_EQ(candidate["accepted"], e.top[k].result == 0);
            }
          }
        }
      }
    }
  }
}

// The damaged probe is named first, so the test shows that its error neither ends the run nor
// shifts the results: its entry stays at index 0 and the good probe's at index 1. The exit status
// is 2 although the other probe matched.
TEST_F(IdentifyOnTheEngine, ADamagedProbeIsReportedAndTheOthersAreStillSearched) {
  const std::vector<Code> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  const std::vector<Code> primary = ReadCodes("fvc2002_db1_b.primary");
  WriteDesk({{5, enrolled[0], "A"}, {3, enrolled[8], "B"}});
  WriteBytes("good.code", primary[9]);  // 102_2 against 102_1's enrolled code
  Code damaged = primary[9];
  // One flipped bit is enough for the tool to refuse the code as damaged.
  damaged[10] ^= 0x01;
  WriteBytes("damaged.code", damaged);

  const auto run = RunTool("identify damaged.code good.code --db db1.mdb");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("damaged.code: damaged primary code"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("good.code:\nID 3 matched (score "), std::string::npos) << run.out;

  const auto json = RunTool("identify damaged.code good.code --db db1.mdb --json");
  const nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["status"], 2);
  EXPECT_EQ(document["searches"][0]["error"], "damaged.code: damaged primary code");
  EXPECT_EQ(document["searches"][1]["matched"]["id"], 3);
  EXPECT_FALSE(document.contains("matched"));  // only a single probe's answer stands at the top
}

// Asks for five candidates from a table of three, so the list must end after rank 3 and must
// include records that were not accepted.
TEST_F(IdentifyOnTheEngine, TopListsEveryRecordWithItsScoreAndDecision) {
  const std::vector<Code> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  const std::vector<Code> primary = ReadCodes("fvc2002_db1_b.primary");
  WriteDesk({{5, enrolled[0], "A"}, {3, enrolled[8], "B"}, {9, enrolled[16], "C"}});
  WriteBytes("probe.code", primary[9]);
  const auto run = RunTool("identify probe.code --db db1.mdb --top 5");
  EXPECT_EQ(run.status, 0) << run.err;
  // The matching record is stored second and has the lowest ID, yet must be listed first: the
  // score decides the rank.
  EXPECT_NE(run.out.find("1. ID 3: score "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("(level 1 needs 2500), accepted; name: B\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("3. ID "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("4. ID "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("not accepted"), std::string::npos) << run.out;

  // --top together with --best, and a --top of zero, are both refused with status 2.
  EXPECT_EQ(RunTool("identify probe.code --db db1.mdb --top 2 --best").status, 2);
  EXPECT_EQ(RunTool("identify probe.code --db db1.mdb --top 0").status, 2);
}

}  // namespace
}  // namespace ridgekit::tool
