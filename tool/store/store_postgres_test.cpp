// The tool on a real PostgreSQL server: `identify --db URL` answers as over
// the same records in db1.mdb, `store copy` moves records and pictures both
// ways without duplicates, also after being killed halfway, and every fault
// of the server or the URL is one clear line.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "postgres_server.h"
#include "sqlite_schema.h"
#include "testing/desk_files.h"
#include "testing/small_disk.h"
#include "testing/tool_runner.h"
#include "testing/working_dir.h"

namespace {

namespace fs = std::filesystem;
using ridgekit::testing::PostgresServer;
using namespace ridgekit::tool::testing;
using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::json;

// The same dump of a server store, with psql (hex of bytea in upper case).
std::string DumpServer(const std::string& url) {
  std::string output, error;
  EXPECT_TRUE(PostgresServer::QueryAs(
      url,
      "SELECT ID || '|' || upper(encode(finger, 'hex')) || '|' || coalesce(name, '~') || '|' ||"
      " coalesce(telephone, '~') || '|' || coalesce(stamp_code, '~') || '|' ||"
      " coalesce(address, '~') || '|' || coalesce(relation, '~') || '|' ||"
      " coalesce(extern, '~') || '|' FROM table1 ORDER BY ID",
      &output, &error))
      << error;
  return output;
}

std::string Sql(const std::string& url, const std::string& sql) {
  std::string output, error;
  EXPECT_TRUE(PostgresServer::QueryAs(url, sql, &output, &error)) << sql << "\n" << error;
  return output;
}

class ToolOnPostgres : public WorkingDirTest {
 protected:
  void SetUp() override {
    WorkingDirTest::SetUp();
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    server_.SetClientEnvironment();
    url_ = server_.Url();
  }
  PostgresServer server_;
  std::string url_;
};

TEST_F(ToolOnPostgres, IdentifyAnswersAsOverTheSameRecordsInDb1) {
  const std::vector<Bytes> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  const std::vector<Bytes> primary = ReadCodes("fvc2002_db1_b.primary");
  // More rows than a fetch from the server brings, IDs ascending as the rows
  // go (so that the table's order and ID order agree), damaged codes, codes
  // of another length (which a server store cannot hold: skipped by the
  // copy), and names in several scripts.
  const char* const names[] = {"Jörg Müller", "ΣΟΦΊΑ Οδυσσέως", "jörg MÜLLER", "Bo", "σοφία οδυσσέως"};
  std::vector<Row> rows;
  for (int k = 0; k < 5000; ++k) {
    Row row{3 * k + 2, enrolled[static_cast<std::size_t>(k * 37 % 80)], names[k % 5], {}, {}};
    if (k % 97 == 5) (*row.finger)[3] ^= 0x10;  // damaged: never matches
    if (k % 211 == 9) row.finger->resize(255);   // not a code
    rows.push_back(row);
  }
  WriteDesk("db1.mdb", rows, false);
  const auto copy = RunTool("store copy db1.mdb " + Quoted(url_) + " --json");
  ASSERT_EQ(copy.status, 1) << copy.out << copy.err;  // the codes of 255 bytes are skipped
  const Json copied = Json::parse(copy.out);
  EXPECT_EQ(copied["skipped"], 24);
  EXPECT_EQ(copied["copied"], 5000 - 24);
  // The same records in a desk file again, for the comparison.
  ASSERT_LE(RunTool("store copy " + Quoted(url_) + " back/db1.mdb").status, 1);

  std::string probes;
  for (std::size_t p : {1, 13, 42, 66, 79}) {
    WriteBytes("probe" + std::to_string(p) + ".code", primary[p]);
    probes += " probe" + std::to_string(p) + ".code";
  }
  for (const char* name : {"", " --name 'JÖRG müller'", " --name 'Σοφία ΟΔΥΣΣΈΩΣ'"}) {
    for (const char* mode : {"", " --best", " --top 7"}) {
      const std::string options = probes + std::string(name) + mode + " --json";
      SCOPED_TRACE(options);
      const auto server = RunTool("identify --db " + Quoted(url_) + options);
      const auto file = RunTool("identify --db back/db1.mdb" + options);
      const auto original = RunTool("identify --db db1.mdb" + options);
      ASSERT_LE(server.status, 1) << server.err;
      EXPECT_EQ(server.status, file.status);
      const Json a = Json::parse(server.out), b = Json::parse(file.out), c = Json::parse(original.out);
      EXPECT_EQ(a["searches"], b["searches"]);
      for (std::size_t p = 0; p < a["searches"].size(); ++p) {
        EXPECT_EQ(a["searches"][p]["matched"], c["searches"][p]["matched"]) << p;
        if (std::string(mode) == " --top 7") {
          EXPECT_EQ(a["searches"][p]["candidates"], c["searches"][p]["candidates"]) << p;
        }
      }
      bool anyMatch = false;
      for (const Json& search : a["searches"]) anyMatch = anyMatch || !search["matched"].is_null();
      if (std::string(mode) != " --top 7") {
        EXPECT_TRUE(anyMatch) << "some probe must match a record";
      }
    }
  }
}

TEST_F(ToolOnPostgres, ANameWithQuotesAndSqlIsFoundAsPlainText) {
  const std::vector<Bytes> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  const std::vector<Bytes> primary = ReadCodes("fvc2002_db1_b.primary");
  const std::string name = "O'Brien\"; DROP TABLE table1; -- ' OR '1'='1";
  WriteDesk("db1.mdb", {{4, enrolled[8], name, "x'); DELETE FROM pictures; --", {}},
                        {5, enrolled[8], "Someone Else", {}, {}}});
  ASSERT_EQ(RunTool("store copy db1.mdb " + Quoted(url_)).status, 0);
  WriteBytes("probe.code", primary[9]);
  const auto found = RunTool("identify probe.code --db " + Quoted(url_) + " --name " + Quoted(name));
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_NE(found.out.find("ID 4 matched"), std::string::npos) << found.out;
  EXPECT_NE(found.out.find("name: " + name + "\n"), std::string::npos) << found.out;
  const auto other = RunTool("identify probe.code --db " + Quoted(url_) + " --name " +
                             Quoted("' OR '1'='1"));
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.out.find("no record to scan"), std::string::npos) << other.out;
  EXPECT_EQ(Sql(url_, "SELECT count(*) FROM table1"), "2\n");
  EXPECT_EQ(Sql(url_, "SELECT relation FROM table1 WHERE ID = 4"), "x'); DELETE FROM pictures; --\n");
}

TEST_F(ToolOnPostgres, CopiesBothWaysTwiceWithoutDuplicatesAndReportsWhatItSkipped) {
  const std::vector<Bytes> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  std::vector<Row> rows;
  for (int k = 1; k <= 450; ++k) rows.push_back({k * 2, enrolled[k % 80], "Person " + std::to_string(k),
                                                 k % 3 ? std::optional<std::string>("friend") : std::nullopt,
                                                 PictureOf(k * 2)});
  rows[10].picture.reset();                 // ID 22: its picture file is missing
  rows[20].finger->resize(200);             // ID 42: a damaged code
  rows[30].finger.reset();                  // ID 62: no code
  rows.push_back({5000000000LL, enrolled[1], "Too Big", {}, {}});  // not a 32-bit ID
  WriteDesk("desk/db1.mdb", rows, false);

  const auto first = RunTool("store copy desk/db1.mdb " + Quoted(url_) + " --json");
  EXPECT_EQ(first.status, 1) << first.err;
  const Json one = Json::parse(first.out);
  EXPECT_EQ(one["source_records"], 451);
  EXPECT_EQ(one["copied"], 448);
  EXPECT_EQ(one["skipped"], 3);
  EXPECT_EQ(one["pictures_copied"], 447);
  EXPECT_EQ(one["pictures_missing"], 1);
  EXPECT_EQ(one["checked_records"], 448);
  EXPECT_EQ(one["checked_pictures"], 447);
  EXPECT_EQ(one["destination_records"], 448);
  std::map<long long, std::string> notes;
  for (const Json& note : one["notes"]) notes[note["id"]] += note["what"].get<std::string>() + ": " +
                                                            note["reason"].get<std::string>();
  EXPECT_EQ(notes[22], "picture missing: res/22.bmp is missing");
  EXPECT_EQ(notes[42], "skipped: damaged code: 200 bytes, not 256");
  EXPECT_EQ(notes[62], "skipped: no code");
  EXPECT_EQ(notes[5000000000LL], "skipped: the ID lies outside 32 bits");

  // Again: everything is already there, nothing twice.
  const Json two = Json::parse(RunTool("store copy desk/db1.mdb " + Quoted(url_) + " --json").out);
  EXPECT_EQ(two["copied"], 0);
  EXPECT_EQ(two["already_there"], 448);
  EXPECT_EQ(two["destination_records"], 448);
  EXPECT_EQ(Sql(url_, "SELECT count(*), count(DISTINCT ID) FROM table1"), "448|448\n");
  EXPECT_EQ(Sql(url_, "SELECT count(*) FROM pictures"), "447\n");

  // Back into a new desk folder, twice: the same records, the same pictures.
  for (int run = 0; run < 2; ++run) {
    const auto back = RunTool("store copy " + Quoted(url_) + " back/db1.mdb --json");
    EXPECT_EQ(back.status, 0) << back.out << back.err;  // no skips: the 22's picture is "missing"
    const Json b = Json::parse(back.out);
    EXPECT_EQ(b["copied"], run == 0 ? 448 : 0);
    EXPECT_EQ(b["already_there"], run == 0 ? 0 : 448);
    EXPECT_EQ(b["destination_records"], 448);
  }
  EXPECT_EQ(DumpDesk("back/db1.mdb"), DumpServer(url_));
  std::string source = DumpDesk("desk/db1.mdb");
  for (const char* gone : {"\n42|", "\n62|", "\n5000000000|"}) {
    const std::size_t at = source.find(gone);
    ASSERT_NE(at, std::string::npos) << gone;
    source.erase(at + 1, source.find('\n', at + 1) - at);
  }
  EXPECT_EQ(DumpDesk("back/db1.mdb"), source);
  for (const Row& row : rows) {
    const fs::path picture = "back/res/" + std::to_string(row.id) + ".bmp";
    if (row.id == 42 || row.id == 62 || row.id > 1000) continue;
    if (row.picture) EXPECT_EQ(ReadBytes(picture.string()), *row.picture) << row.id;
    else EXPECT_FALSE(fs::exists(picture)) << row.id;
  }

  // A record changed in one store is a conflict, kept unless --replace.
  Sql(url_, "UPDATE table1 SET name = 'Changed' WHERE ID = 10");
  const Json conflict = Json::parse(RunTool("store copy " + Quoted(url_) + " back/db1.mdb --json").out);
  EXPECT_EQ(conflict["status"], 1);
  EXPECT_EQ(conflict["conflicts"], 1);
  EXPECT_EQ(conflict["notes"][0]["id"], 10);
  EXPECT_NE(DumpDesk("back/db1.mdb").find("\n10|"), std::string::npos);
  EXPECT_EQ(DumpDesk("back/db1.mdb").find("Changed"), std::string::npos);
  const Json replaced =
      Json::parse(RunTool("store copy " + Quoted(url_) + " back/db1.mdb --replace --json").out);
  EXPECT_EQ(replaced["status"], 0);
  EXPECT_EQ(replaced["replaced"], 1);
  EXPECT_EQ(DumpDesk("back/db1.mdb"), DumpServer(url_));
}

// Starts the tool with the copy stopping after `records` records, waits until
// it says so, kills it with SIGKILL.
void CopyAndKill(const std::string& source, const std::string& destination, int records) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("RIDGEKIT_TEST_COPY_STOP_AFTER", std::to_string(records).c_str(), 1);
    FILE* err = freopen("killed.txt", "w", stderr);
    (void)err;
    execl(RIDGEKIT_TOOL, RIDGEKIT_TOOL, "store", "copy", source.c_str(), destination.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::string said;
  while (said.find("stopped after") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const Bytes bytes = fs::exists("killed.txt") ? ReadBytes("killed.txt") : Bytes();
    said.assign(bytes.begin(), bytes.end());
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_NE(said.find("stopped after " + std::to_string(records) + " records"), std::string::npos)
      << said;
  ASSERT_TRUE(WIFSIGNALED(status));
}

TEST_F(ToolOnPostgres, ACopyKilledHalfwayAndRunAgainGivesEveryRecordOnce) {
  const std::vector<Bytes> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  std::vector<Row> rows;
  for (int k = 1; k <= 1000; ++k)
    rows.push_back({k, enrolled[k % 80], "P" + std::to_string(k), {}, PictureOf(k)});
  WriteDesk("desk/db1.mdb", rows);

  // Into the server: 450 written, two batches of 200 committed, the third cut.
  CopyAndKill("desk/db1.mdb", url_, 450);
  EXPECT_EQ(Sql(url_, "SELECT count(*) FROM table1"), "400\n");
  EXPECT_EQ(Sql(url_, "SELECT count(*) FROM pictures"), "400\n");
  const Json rerun = Json::parse(RunTool("store copy desk/db1.mdb " + Quoted(url_) + " --json").out);
  EXPECT_EQ(rerun["status"], 0);
  EXPECT_EQ(rerun["already_there"], 400);
  EXPECT_EQ(rerun["copied"], 600);
  EXPECT_EQ(Sql(url_, "SELECT count(*), count(DISTINCT ID), min(ID), max(ID) FROM table1"),
            "1000|1000|1|1000\n");
  EXPECT_EQ(Sql(url_, "SELECT count(*) FROM pictures p JOIN table1 t ON t.ID = p.ID"), "1000\n");
  EXPECT_EQ(DumpServer(url_), DumpDesk("desk/db1.mdb"));

  // Back into a new desk file, killed in its second batch.
  CopyAndKill(url_, "back/db1.mdb", 333);
  const Json back = Json::parse(RunTool("store copy " + Quoted(url_) + " back/db1.mdb --json").out);
  EXPECT_EQ(back["status"], 0);
  EXPECT_EQ(back["already_there"], 200);
  EXPECT_EQ(back["copied"], 800);
  EXPECT_EQ(DumpDesk("back/db1.mdb"), DumpDesk("desk/db1.mdb"));
  for (const Row& row : rows)
    EXPECT_EQ(ReadBytes("back/res/" + std::to_string(row.id) + ".bmp"), *row.picture) << row.id;
}

TEST_F(ToolOnPostgres, AWriteTheServerRefusesStopsTheCopyAndKeepsWholeBatchesOnly) {
  const std::vector<Bytes> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  std::vector<Row> rows;
  for (int k = 1; k <= 500; ++k)
    rows.push_back({k, enrolled[k % 80], "P" + std::to_string(k), {}, PictureOf(k)});
  WriteDesk("desk/db1.mdb", rows);
  // The store exists, and the server refuses record 333 (in the second batch).
  ASSERT_EQ(RunTool("store copy desk/db1.mdb " + Quoted(url_) + " --json </dev/null").status, 0);
  Sql(url_, "TRUNCATE table1, pictures");
  std::string output, error;
  ASSERT_TRUE(server_.Query(
      "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
      " IF NEW.ID = 333 THEN RAISE EXCEPTION 'record 333 refused'; END IF; RETURN NEW; END $$;"
      "CREATE TRIGGER refuse BEFORE INSERT ON table1 FOR EACH ROW EXECUTE FUNCTION refuse()",
      &output, &error))
      << error;
  // The error alone, saying what failed and what committed; the counts are
  // those of the batch that committed.
  const auto refused = RunTool("store copy desk/db1.mdb " + Quoted(url_));
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find(": record 333 refused; nothing of the batch of source IDs 201 to 400"
                             " was kept; before it 200 records were copied and 0 replaced\n"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(Sql(url_, "SELECT count(*), max(ID) FROM table1"), "200|200\n");
  EXPECT_EQ(Sql(url_, "SELECT count(*), max(ID) FROM pictures"), "200|200\n");
  Sql(url_, "TRUNCATE table1, pictures");
  const Json counted =
      Json::parse(RunTool("store copy desk/db1.mdb " + Quoted(url_) + " --json").out);
  EXPECT_EQ(counted["status"], 2);
  EXPECT_EQ(counted["copied"], 200);
  EXPECT_EQ(counted["pictures_copied"], 200);
  EXPECT_EQ(counted["source_records"], 200);
  EXPECT_EQ(Sql(url_, "SELECT count(*), max(ID) FROM table1"), "200|200\n");
  // Once the server accepts it, a second run completes the copy.
  ASSERT_TRUE(server_.Query("DROP TRIGGER refuse ON table1", &output, &error)) << error;
  const Json rerun = Json::parse(RunTool("store copy desk/db1.mdb " + Quoted(url_) + " --json").out);
  EXPECT_EQ(rerun["status"], 0);
  EXPECT_EQ(rerun["already_there"], 200);
  EXPECT_EQ(rerun["copied"], 300);
  EXPECT_EQ(DumpServer(url_), DumpDesk("desk/db1.mdb"));
}

TEST_F(ToolOnPostgres, EveryFaultOfTheServerOrTheUrlIsOneClearLine) {
  std::string error;
  ASSERT_TRUE(server_.CreateDatabase("empty", &error)) << error;
  WriteBytes("probe.code", ReadCodes("fvc2002_db1_b.primary")[9]);
  WriteDesk("db1.mdb", {{1, ReadCodes("fvc2002_db1_b.enrolled")[8], "A", {}, {}}});
  const std::string wrong = server_.UrlWithWrongPassword();
  // A port on which nothing listens: the server's own, once it has stopped.
  PostgresServer stopped;
  ASSERT_TRUE(stopped.Start(&error)) << error;
  const std::string unreachable = stopped.Url();
  ASSERT_TRUE(stopped.Stop(&error)) << error;

  struct Case {
    const char* label;
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"identify, server unreachable", "identify probe.code --db " + Quoted(unreachable),
       "cannot reach the PostgreSQL server at 127.0.0.1:" + std::to_string(stopped.port())},
      {"copy, server unreachable", "store copy db1.mdb " + Quoted(unreachable),
       "cannot reach the PostgreSQL server at 127.0.0.1:"},
      {"identify, wrong password", "identify probe.code --db " + Quoted(wrong),
       "wrong password for user \"desk\" at 127.0.0.1:" + std::to_string(server_.port()) +
           " (password authentication failed for user \"desk\")"},
      {"copy, wrong password", "store copy " + Quoted(wrong) + " out.mdb", "wrong password for user"},
      {"identify, no record store", "identify probe.code --db " + Quoted(server_.Url("empty")),
       "no record store there: table1 is missing"},
      {"copy from no record store", "store copy " + Quoted(server_.Url("empty")) + " out.mdb",
       "no record store there: table1 is missing"},
      {"no such database", "identify probe.code --db " + Quoted(server_.Url("nowhere")),
       "database \"nowhere\" does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto run = RunTool(c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // One line of error (a note on the URL's password may stand before it).
    const std::size_t errorLine = run.err.find(run.err.find("store copy") != std::string::npos
                                                   ? "ridgekit store copy: postgres"
                                                   : "ridgekit identify: postgres");
    ASSERT_NE(errorLine, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n', errorLine), run.err.size() - 1) << run.err;
    EXPECT_EQ(run.err.find(server_.password()), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("not-" + server_.password()), std::string::npos) << run.err;
  }
  // A password in the URL works as in libpq, with a note where it belongs.
  const std::string inUrl = server_.Url() + "&password=" + server_.password();
  ASSERT_LE(RunTool("store copy db1.mdb " + Quoted(server_.Url())).status, 1);
  const auto run = RunTool("identify probe.code --db " + Quoted(inUrl));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("note: the URL carries a password; ~/.pgpass or PGPASSFILE"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find(server_.password()), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find(server_.password()), std::string::npos) << run.out;
  // The empty database got no tables from the failed copy out of it.
  EXPECT_EQ(Sql(server_.Url("empty"), "SELECT count(*) FROM pg_tables WHERE tablename = 'table1'"),
            "0\n");
}

// A code of its own for each of many records: a sample's code with the
// record's number in its last bytes (store copy moves codes as they are).
Bytes CodeOf(int k, const std::vector<Bytes>& enrolled) {
  Bytes code = enrolled[static_cast<std::size_t>(k % 80)];
  for (std::size_t b = 0; b < 4; ++b) code[255 - b] = static_cast<std::uint8_t>(k >> (8 * b));
  return code;
}

// A dump (DumpDesk, DumpServer) as ID and the rest of its line.
std::map<long long, std::string> ById(const std::string& dump) {
  std::map<long long, std::string> lines;
  std::size_t at = 0;
  while (at < dump.size()) {
    const std::size_t end = dump.find('\n', at);
    const std::string line = dump.substr(at, end - at);
    const std::size_t bar = line.find('|');
    lines[std::stoll(line.substr(0, bar))] = line.substr(bar);
    at = end + 1;
  }
  return lines;
}

// A destination of the copy: a server store or a desk's db1.mdb, seen alike.
struct Destination {
  std::string label, where;
  bool server;
  std::string Dump() const { return server ? DumpServer(where) : DumpDesk(where); }
  Bytes Picture(long long id) const { return Pictures("ID = " + std::to_string(id))[id]; }
  // The pictures of the records that meet the condition, by ID.
  std::map<long long, Bytes> Pictures(const std::string& condition = "true") const {
    std::map<long long, Bytes> pictures;
    if (!server) {
      const std::string ids = QueryDesk(where, "SELECT group_concat(ID) FROM table1 WHERE " +
                                                   condition);
      for (std::size_t at = 0; at < ids.size();) {
        const std::size_t end = std::min(ids.find(',', at), ids.size());
        const long long id = std::stoll(ids.substr(at, end - at));
        const fs::path file = fs::path(where).parent_path() / "res" / (std::to_string(id) + ".bmp");
        if (fs::exists(file)) pictures[id] = ReadBytes(file);
        at = end + 1;
      }
      return pictures;
    }
    const std::string rows = Sql(where, "SELECT ID || ' ' || encode(picture, 'hex') FROM pictures"
                                        " WHERE ID IN (SELECT ID FROM table1 WHERE " +
                                            condition + ")");
    for (std::size_t at = 0; at < rows.size();) {
      const std::size_t space = rows.find(' ', at), end = rows.find('\n', at);
      Bytes& bytes = pictures[std::stoll(rows.substr(at, space - at))];
      for (std::size_t i = space + 1; i + 1 < end; i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(rows.substr(i, 2), nullptr, 16)));
      at = end + 1;
    }
    return pictures;
  }
  void SetPicture(long long id, const Bytes& picture) const {
    if (!server) {
      WriteBytes(fs::path(where).parent_path() / "res" / (std::to_string(id) + ".bmp"), picture);
      return;
    }
    std::string hex;
    char digits[3];
    for (const std::uint8_t byte : picture) {
      std::snprintf(digits, sizeof digits, "%02x", byte);
      hex += digits;
    }
    Sql(where, "UPDATE pictures SET picture = decode('" + hex + "', 'hex') WHERE ID = " +
                   std::to_string(id));
  }
  void Delete(const std::string& condition) const {
    if (server) {
      Sql(where, "DELETE FROM table1 WHERE " + condition);
      return;
    }
    std::string error;
    EXPECT_TRUE(ExecDesk(where, "DELETE FROM table1 WHERE " + condition, &error)) << error;
  }
};

// Two desks merged into one store: the records of each get the smallest free
// IDs of DEST in the source's order (those a desk's save would choose),
// records DEST already holds (the same code) are found under their IDs, and
// a second run of either copies nothing.
TEST_F(ToolOnPostgres, RenumberMergesTwoDesksIntoOneStoreAndARerunCopiesNothing) {
  const std::vector<Bytes> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  std::vector<Row> first, second;
  for (int k = 1; k <= 250; ++k)
    first.push_back({k, CodeOf(k, enrolled), "A" + std::to_string(k), {}, PictureOf(k)});
  // The second desk began as a copy of the first: its records 1 to 10 are
  // the first's; its record 11 has the first's code 11 with another name.
  for (int k = 1; k <= 300; ++k)
    second.push_back(k <= 10 ? first[static_cast<std::size_t>(k - 1)]
                     : k == 11 ? Row{11, CodeOf(11, enrolled), "Renamed", {}, PictureOf(11)}
                               : Row{k, CodeOf(1000 + k, enrolled), "B" + std::to_string(k), {},
                                     PictureOf(1000 + k)});
  WriteDesk("one/db1.mdb", first);
  WriteDesk("two/db1.mdb", second);
  // DEST already holds three records a desk saved there.
  const std::vector<Row> before = {{2, CodeOf(5002, enrolled), "Old 2", {}, PictureOf(5002)},
                                   {5, CodeOf(5005, enrolled), "Old 5", {}, PictureOf(5005)},
                                   {6, CodeOf(5006, enrolled), "Old 6", {}, PictureOf(5006)}};
  WriteDesk("seed/db1.mdb", before);
  const Destination destinations[] = {{"a server store", url_, true},
                                      {"a desk's db1.mdb", "merged/db1.mdb", false}};
  for (const Destination& dest : destinations) {
    SCOPED_TRACE(dest.label);
    ASSERT_EQ(RunTool("store copy seed/db1.mdb " + Quoted(dest.where)).status, 0);
    const std::map<long long, std::string> sourceOne = ById(DumpDesk("one/db1.mdb"));
    const std::map<long long, std::string> sourceTwo = ById(DumpDesk("two/db1.mdb"));
    std::map<long long, std::string> expected = ById(dest.Dump());
    // The numbers a desk's save would choose, one after another.
    const auto nextFree = [&expected] {
      long long n = 1;
      while (expected.count(n)) ++n;
      return n;
    };

    const ToolRun one =
        RunTool("store copy one/db1.mdb " + Quoted(dest.where) + " --renumber --json");
    EXPECT_EQ(one.status, 0) << one.err;
    const Json a = Json::parse(one.out);
    EXPECT_EQ(a["copied"], 250);
    ASSERT_EQ(a["renumbered"].size(), 250u);
    std::map<long long, long long> newIdOfOne;
    for (int k = 1; k <= 250; ++k) {
      const Json& move = a["renumbered"][static_cast<std::size_t>(k - 1)];
      const long long id = nextFree();
      EXPECT_EQ(move, (Json{{"source_id", k}, {"id", id}, {"what", "copied"}})) << k;
      expected[id] = sourceOne.at(k);
      newIdOfOne[k] = id;
    }
    EXPECT_EQ(newIdOfOne[1], 1);
    EXPECT_EQ(newIdOfOne[2], 3);
    EXPECT_EQ(newIdOfOne[5], 8);
    EXPECT_EQ(ById(dest.Dump()), expected);

    const ToolRun two = RunTool("store copy two/db1.mdb " + Quoted(dest.where) + " --renumber");
    EXPECT_EQ(two.status, 1) << two.err;
    EXPECT_NE(two.out.find("conflict: ID 11: the destination holds this code under ID " +
                           std::to_string(newIdOfOne[11]) +
                           " with other details (kept; --replace replaces them)\n"),
              std::string::npos)
        << two.out;
    EXPECT_NE(two.out.find("renumbered: ID 7 is ID " + std::to_string(newIdOfOne[7]) +
                           " in the destination (already there)\n"),
              std::string::npos)
        << two.out;
    for (int k = 12; k <= 300; ++k) {
      const long long id = nextFree();
      expected[id] = sourceTwo.at(k);
      EXPECT_NE(two.out.find("renumbered: ID " + std::to_string(k) + " is ID " +
                             std::to_string(id) + " in the destination (copied)\n"),
                std::string::npos)
          << k;
    }
    EXPECT_NE(two.out.find("300 records in the source: 289 copied, 0 replaced, 10 already there, "
                           "1 conflicts, 0 skipped; 289 pictures copied, 0 missing\n"),
              std::string::npos)
        << two.out;
    EXPECT_EQ(ById(dest.Dump()), expected);
    EXPECT_EQ(expected.size(), 3u + 250u + 289u);
    // Each picture came with its record.
    std::map<long long, Bytes> pictures = dest.Pictures();
    for (const auto& [k, id] : newIdOfOne) EXPECT_EQ(pictures[id], PictureOf(k)) << k;
    EXPECT_EQ(pictures[newIdOfOne[250] + 1], PictureOf(1012));
    EXPECT_EQ(pictures.size(), 3u + 250u + 289u);

    // Again, both: nothing is copied twice.
    const std::string dump = dest.Dump();
    for (const char* desk : {"one", "two"}) {
      const Json again = Json::parse(RunTool("store copy " + std::string(desk) + "/db1.mdb " +
                                             Quoted(dest.where) + " --renumber --json")
                                         .out);
      EXPECT_EQ(again["copied"], 0) << desk;
      EXPECT_EQ(again["already_there"], std::string(desk) == "one" ? 250 : 299) << desk;
      EXPECT_EQ(again["destination_records"], 542) << desk;
    }
    EXPECT_EQ(dest.Dump(), dump);
  }
}

// A record DEST holds as the source does, but with another picture, is a
// conflict like any other: reported and kept, replaced with --replace, and
// the copy goes on with the records after it.
TEST_F(ToolOnPostgres, APictureConflictIsReportedAndTheCopyGoesOn) {
  const std::vector<Bytes> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  std::vector<Row> rows;
  for (int k = 1; k <= 1000; ++k)
    rows.push_back({k, enrolled[static_cast<std::size_t>(k % 80)], "P" + std::to_string(k), {},
                    PictureOf(k)});
  WriteDesk("desk/db1.mdb", rows);
  const Destination destinations[] = {{"a server store", url_, true},
                                      {"a desk's db1.mdb", "other/db1.mdb", false}};
  for (const Destination& dest : destinations) {
    SCOPED_TRACE(dest.label);
    ASSERT_EQ(RunTool("store copy desk/db1.mdb " + Quoted(dest.where)).status, 0);
    const Bytes theirs = PictureOf(7777);
    for (long long id : {150, 600}) dest.SetPicture(id, theirs);
    dest.Delete("ID > 800");
    const std::string copy = "store copy desk/db1.mdb " + Quoted(dest.where) + " --json";
    for (int run = 0; run < 2; ++run) {
      const Json report = Json::parse(RunTool(copy).out);
      EXPECT_EQ(report["status"], 1) << report.dump();
      EXPECT_EQ(report["conflicts"], 2);
      EXPECT_EQ(report["copied"], run == 0 ? 200 : 0);
      EXPECT_EQ(report["already_there"], run == 0 ? 798 : 998);
      EXPECT_EQ(report["destination_records"], 1000);
      ASSERT_EQ(report["notes"].size(), 2u);
      EXPECT_EQ(report["notes"][0]["id"], 150);
      EXPECT_EQ(report["notes"][1]["id"], 600);
      EXPECT_EQ(report["notes"][1]["what"], "conflict");
      EXPECT_EQ(report["notes"][1]["reason"],
                "the destination holds another picture for this record (kept; --replace "
                "replaces it)");
      EXPECT_EQ(dest.Picture(150), theirs);
      EXPECT_EQ(dest.Picture(1000), PictureOf(1000));
    }
    const Json replaced = Json::parse(RunTool(copy + " --replace").out);
    EXPECT_EQ(replaced["status"], 0);
    EXPECT_EQ(replaced["replaced"], 2);
    EXPECT_EQ(replaced["pictures_copied"], 2);
    for (long long id : {150, 600}) EXPECT_EQ(dest.Picture(id), PictureOf(id));
    EXPECT_EQ(dest.Dump(), DumpDesk("desk/db1.mdb"));
  }
}

// A server store cannot hold a NUL in a text, nor bytes that are not UTF-8:
// such a record is refused with its reason before anything is written, and
// every later run says the same; a desk's db1.mdb keeps both exactly.
TEST_F(ToolOnPostgres, ATextAServerCannotHoldIsRefusedBeforeAnythingIsWritten) {
  const std::vector<Bytes> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  struct Case {
    const char* label;
    const char* change;  // of record 2
    const char* reason;
  };
  const Case cases[] = {
      {"a NUL in the name", "name = CAST(X'416E6E004C6565' AS TEXT)",
       "the name holds a NUL character, which a server store cannot hold"},
      {"no UTF-8 in the address", "address = CAST(X'4FFF6B' AS TEXT)",
       "the address is not UTF-8 text, which a server store cannot hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string desk = std::string(c.label) + "/db1.mdb";
    const std::string database = "db" + std::to_string(&c - cases);
    std::string error;
    ASSERT_TRUE(server_.CreateDatabase(database, &error)) << error;
    const std::string url = server_.Url(database);
    std::vector<Row> rows;
    for (int k = 1; k <= 5; ++k)
      rows.push_back({k, enrolled[static_cast<std::size_t>(k)], "P" + std::to_string(k), {},
                      PictureOf(k)});
    WriteDesk(desk, rows);
    ASSERT_TRUE(ExecDesk(desk, std::string("UPDATE table1 SET ") + c.change + " WHERE ID = 2",
                         &error))
        << error;
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      const ToolRun copy = RunTool("store copy " + Quoted(desk) + " " + Quoted(url));
      EXPECT_EQ(copy.status, 1) << copy.err;
      EXPECT_EQ(copy.out.substr(0, copy.out.find("5 records")),
                std::string("skipped: ID 2: ") + c.reason + "\n");
      EXPECT_NE(copy.out.find(std::string("5 records in the source: ") +
                              (run == 0 ? "4 copied, 0 replaced, 0 already there"
                                        : "0 copied, 0 replaced, 4 already there") +
                              ", 0 conflicts, 1 skipped"),
                std::string::npos)
          << copy.out;
    }
    EXPECT_EQ(Sql(url, "SELECT string_agg(ID::text, ',' ORDER BY ID) FROM table1"), "1,3,4,5\n");
    EXPECT_EQ(Sql(url, "SELECT count(*) FROM pictures"), "4\n");

    // Into a desk's db1.mdb the value goes byte for byte.
    const std::string copied = std::string(c.label) + "/copy/db1.mdb";
    const Json report = Json::parse(RunTool("store copy " + Quoted(desk) + " " + Quoted(copied) +
                                            " --json")
                                        .out);
    EXPECT_EQ(report["status"], 0);
    EXPECT_EQ(report["copied"], 5);
    const std::string all = "SELECT group_concat(hex(name) || ':' || hex(address)) FROM table1";
    EXPECT_EQ(QueryDesk(copied, all), QueryDesk(desk, all));
  }
}

// The connection breaks while the second batch commits (a trigger run at
// the commit ends its own session): whether the server stored that batch is
// not known to the copy, and it says so instead of "nothing was kept".
TEST_F(ToolOnPostgres, ACommitCutOffIsToldAsUncertain) {
  const std::vector<Bytes> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  std::vector<Row> rows;
  for (int k = 1; k <= 300; ++k)
    rows.push_back({k, enrolled[static_cast<std::size_t>(k % 80)], "P" + std::to_string(k), {},
                    PictureOf(k)});
  WriteDesk("desk/db1.mdb", rows);
  ASSERT_EQ(RunTool("store copy desk/db1.mdb " + Quoted(url_) + " --json").status, 0);
  Sql(url_, "TRUNCATE table1, pictures");
  std::string output, error;
  ASSERT_TRUE(server_.Query(
      "CREATE FUNCTION cut() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
      " IF NEW.ID = 250 THEN PERFORM pg_terminate_backend(pg_backend_pid()); END IF;"
      " RETURN NULL; END $$;"
      "CREATE CONSTRAINT TRIGGER cut AFTER INSERT ON table1 DEFERRABLE INITIALLY DEFERRED"
      " FOR EACH ROW EXECUTE FUNCTION cut()",
      &output, &error))
      << error;
  const ToolRun cut = RunTool("store copy desk/db1.mdb " + Quoted(url_) + " --json");
  EXPECT_EQ(cut.status, 2);
  const Json report = Json::parse(cut.out);
  EXPECT_EQ(report["copied"], 200);
  const std::string said = report["error"];
  EXPECT_NE(said.find(": the connection to the server was lost"), std::string::npos) << said;
  EXPECT_NE(said.find("; whether the batch of source IDs 201 to 300 was stored is not known (a "
                      "second run copies what is missing); before it 200 records were copied"),
            std::string::npos)
      << said;
  ASSERT_TRUE(server_.Query("DROP TRIGGER cut ON table1", &output, &error)) << error;
  const Json rerun =
      Json::parse(RunTool("store copy desk/db1.mdb " + Quoted(url_) + " --json").out);
  EXPECT_EQ(rerun["status"], 0);
  EXPECT_EQ(rerun["already_there"], 200);
  EXPECT_EQ(rerun["copied"], 100);
  EXPECT_EQ(DumpServer(url_), DumpDesk("desk/db1.mdb"));
}

// The server's disk for the records (a tablespace on a small tmpfs of the
// test's own) fills up in the second batch.
class ToolOnAFullServerDisk : public WorkingDirTest {
 protected:
  void SetUp() override {
    WorkingDirTest::SetUp();
    // The server's user must reach the tablespace's folder.
    chmod(".", 0755);
    uid_t owner = getuid();
    gid_t group = getgid();
    if (geteuid() == 0) {
      const passwd* server = getpwnam("postgres");
      ASSERT_NE(server, nullptr) << "no user postgres";
      owner = server->pw_uid;
      group = server->pw_gid;
    }
    tablespace_ = (dir_.path() / "tablespace").string();
    std::string why;
    if (!disk_.Mount(tablespace_, 5 << 20, owner, group, &why)) GTEST_SKIP() << why;
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    server_.SetClientEnvironment();
    url_ = server_.Url();
    std::string output;
    ASSERT_TRUE(server_.Query("CREATE TABLESPACE small LOCATION '" + tablespace_ + "'", &output,
                              &error))
        << error;
    ASSERT_TRUE(server_.Query("GRANT CREATE ON TABLESPACE small TO desk;"
                              "ALTER DATABASE records SET default_tablespace = small",
                              &output, &error))
        << error;
  }
  SmallDisk disk_;  // goes after the server
  PostgresServer server_;
  std::string tablespace_, url_;
};

// The templates of db1.mdb go to the server and back unchanged, and
// identify --matcher templates answers over the server as over the file,
// for records with and without a template; a record copied into a server
// store under the ID of an old template leaves none of it.
TEST_F(ToolOnPostgres, TemplatesGoBothWaysAndIdentifyAnswersAsOverTheFile) {
  const char* const fingers[] = {"102_1", "104_1", "101_1", "106_1", "108_1", "110_1"};
  std::vector<Row> rows;
  std::vector<std::pair<long long, Bytes>> templates;
  for (int k = 0; k < 6; ++k) {
    const std::string image = TestDataPath(std::string(fingers[k]) + ".bmp").string();
    ASSERT_EQ(RunTool("enroll " + image + " -o f.enrolled --template f.tpl").status, 0);
    rows.push_back({k + 1, ReadBytes("f.enrolled"), fingers[k], {}, PictureOf(k + 1)});
    if (k != 4) templates.push_back({k + 1, ReadBytes("f.tpl")});  // 108's record has none
  }
  WriteDesk("db1.mdb", rows);
  PutTemplates("db1.mdb", templates);
  // An old template on the server under the ID of 108's record.
  ASSERT_EQ(RunTool("store copy db1.mdb " + Quoted(url_)).status, 0);
  Sql(url_, "DELETE FROM table1 WHERE ID = 5");
  Sql(url_, "INSERT INTO templates (ID, template) VALUES (5, decode(repeat('AB', 40), 'hex'))");
  const auto copy = RunTool("store copy db1.mdb " + Quoted(url_) + " --json");
  ASSERT_EQ(copy.status, 0) << copy.out << copy.err;
  EXPECT_EQ(Json::parse(copy.out)["copied"], 1);
  const auto back = RunTool("store copy " + Quoted(url_) + " back/db1.mdb --json");
  ASSERT_EQ(back.status, 0) << back.out << back.err;
  EXPECT_EQ(Json::parse(back.out)["templates_copied"], 5);
  EXPECT_EQ(DumpTemplates("back/db1.mdb"), DumpTemplates("db1.mdb"));
  EXPECT_EQ(Sql(url_, "SELECT count(*) FROM templates WHERE ID = 5"), "0\n");

  for (const char* probe : {"101_2.bmp", "108_5.bmp", "110_3.bmp"}) {
    for (const char* mode : {"", " --best", " --top 3"}) {
      const std::string options =
          " --matcher templates " + TestDataPath(probe).string() + mode + " --json";
      SCOPED_TRACE(options);
      const auto server = RunTool("identify --db " + Quoted(url_) + options);
      const auto file = RunTool("identify --db db1.mdb" + options);
      ASSERT_EQ(server.status, file.status) << server.err << file.err;
      const Json a = Json::parse(server.out), b = Json::parse(file.out);
      EXPECT_EQ(a["searches"], b["searches"]);
      EXPECT_EQ(a["gallery"]["template_records"], 5);
      EXPECT_EQ(a["gallery"]["code_records"], 1);
      if (std::string(mode).empty()) {
        EXPECT_EQ(server.status, 0) << server.out;  // each probe's finger is enrolled
      }
    }
  }
}

TEST_F(ToolOnAFullServerDisk, TheCopyCountsWhatCommittedAndSaysWhatFailed) {
  const std::vector<Bytes> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  std::vector<Row> rows;
  for (int k = 1; k <= 600; ++k) {
    Row row{k, enrolled[static_cast<std::size_t>(k % 80)], "P" + std::to_string(k), {}, {}};
    // Bytes that do not compress, as a server stores them.
    Bytes picture(16000);
    std::uint32_t state = static_cast<std::uint32_t>(k) * 2654435761u;
    for (auto& byte : picture) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<std::uint8_t>(state >> 24);
    }
    row.picture = picture;
    rows.push_back(row);
  }
  WriteDesk("desk/db1.mdb", rows);
  const std::string copy = "store copy desk/db1.mdb " + Quoted(url_);
  const ToolRun full = RunTool(copy + " --json");
  EXPECT_EQ(full.status, 2);
  const Json report = Json::parse(full.out);
  EXPECT_EQ(report["copied"], 200);
  EXPECT_EQ(report["pictures_copied"], 200);
  const std::string error = report["error"];
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_NE(error.find("; nothing of the batch of source IDs 201 to 400 was kept; before it 200 "
                       "records were copied and 0 replaced"),
            std::string::npos)
      << error;
  EXPECT_EQ(Sql(url_, "SELECT count(*), max(ID) FROM table1"), "200|200\n");
  EXPECT_EQ(Sql(url_, "SELECT count(*), max(ID) FROM pictures"), "200|200\n");
  const ToolRun text = RunTool(copy);
  EXPECT_EQ(text.status, 2);
  EXPECT_EQ(text.out, "");

  std::string why;
  ASSERT_TRUE(disk_.Resize(64 << 20, &why)) << why;
  const Json rerun = Json::parse(RunTool(copy + " --json").out);
  EXPECT_EQ(rerun["status"], 0);
  EXPECT_EQ(rerun["already_there"], 200);
  EXPECT_EQ(rerun["copied"], 400);
  EXPECT_EQ(DumpServer(url_), DumpDesk("desk/db1.mdb"));
  EXPECT_EQ(Sql(url_, "SELECT count(*) FROM pictures p JOIN table1 t ON t.ID = p.ID"), "600\n");
}

}  // namespace
