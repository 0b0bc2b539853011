// `ridgekit identify` while another program commits to the same db1.mdb, in
// the rollback journal that old desks leave and in the WAL mode that the
// desk sets: the tool waits for a commit's lock instead of failing
// "database is locked", and every run answers as without the writer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sqlite_schema.h"
#include "testing/tool_runner.h"
#include "testing/working_dir.h"

namespace {

using namespace ridgekit::tool::testing;
using Code = std::vector<std::uint8_t>;

Code CodeAt(const std::string& file, std::size_t index) {
  const std::vector<std::uint8_t> bytes = ReadBytes(TestDataPath("codes/" + file));
  return Code(bytes.begin() + static_cast<long>(256 * index),
              bytes.begin() + static_cast<long>(256 * index + 256));
}

bool Exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The desk's table with `count` records of another finger and, last, the
// record 7 of the probe's finger.
void MakeDesk(const Code& other, const Code& owner, int count, bool wal) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open("db1.mdb", &db), SQLITE_OK);
  if (wal) {
    ASSERT_TRUE(Exec(db, "PRAGMA journal_mode=WAL"));
  }
  for (const char* statement : ridgekit::recordstore::kSqliteSchema) ASSERT_TRUE(Exec(db, statement));
  ASSERT_TRUE(Exec(db, "BEGIN"));
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO table1 (ID, finger, name) VALUES (?, ?, 'x')", -1,
                               &insert, nullptr),
            SQLITE_OK);
  for (int id = 1; id <= count; ++id) {
    const Code& code = id == count ? owner : other;
    sqlite3_bind_int(insert, 1, id == count ? 7 : id + 10);
    sqlite3_bind_blob(insert, 2, code.data(), 256, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  ASSERT_TRUE(Exec(db, "COMMIT"));
  sqlite3_close(db);
}

// Another process that commits as a desk does, one save after another, each
// a transaction of a few hundred rows (so that its lock lasts), until the
// file "stop" appears. It reports its commits and failures on a pipe.
struct Writer {
  pid_t pid = -1;
  int results = -1;

  void Start(const Code& code, bool wal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      int counts[2] = {0, 0};  // commits, failures
      sqlite3* db = nullptr;
      if (sqlite3_open("db1.mdb", &db) != SQLITE_OK) counts[1] = 1;
      sqlite3_busy_timeout(db, ridgekit::recordstore::kSqliteBusyTimeoutMs);
      if (wal && !Exec(db, "PRAGMA journal_mode=WAL")) ++counts[1];
      sqlite3_stmt* insert = nullptr;
      sqlite3_prepare_v2(db, "INSERT INTO table1 (ID, finger, name) VALUES (?, ?, 'w')", -1, &insert,
                         nullptr);
      for (int round = 0; !std::filesystem::exists("stop"); ++round) {
        bool ok = Exec(db, "BEGIN IMMEDIATE");
        for (int k = 0; ok && k < 300; ++k) {
          sqlite3_bind_int(insert, 1, 1000000 + (round % 2) * 1000 + k);
          sqlite3_bind_blob(insert, 2, code.data(), 256, SQLITE_TRANSIENT);
          ok = sqlite3_step(insert) == SQLITE_DONE;
          sqlite3_reset(insert);
        }
        // Every other round takes its rows away again: the table stays small.
        ok = ok && (round % 2 == 0 || Exec(db, "DELETE FROM table1 WHERE ID >= 1000000"));
        ok = ok && Exec(db, "COMMIT");
        if (!ok) {
          ++counts[1];
          Exec(db, "ROLLBACK");
        } else {
          ++counts[0];
        }
        usleep(2000);
      }
      sqlite3_finalize(insert);
      sqlite3_close(db);
      (void)!write(fds[1], counts, sizeof counts);
      _exit(0);
    }
    close(fds[1]);
    results = fds[0];
  }

  // Stops the writer; its commits and failures.
  std::pair<int, int> Stop() {
    WriteBytes("stop", {});
    int counts[2] = {0, -1};
    if (read(results, counts, sizeof counts) != sizeof counts) counts[1] = -1;
    close(results);
    int status = 0;
    waitpid(pid, &status, 0);
    return {counts[0], counts[1]};
  }
};

class IdentifyWhileADeskCommits : public WorkingDirTest {};

TEST_F(IdentifyWhileADeskCommits, NeverFailsAndAlwaysFindsTheRecord) {
  const Code other = CodeAt("fvc2002_db1_b.enrolled", 20);
  const Code owner = CodeAt("fvc2002_db1_b.enrolled", 8);  // 102_1
  WriteBytes("probe.code", CodeAt("fvc2002_db1_b.primary", 9));  // 102_2
  for (const bool wal : {false, true}) {
    SCOPED_TRACE(wal ? "WAL" : "rollback journal");
    std::filesystem::remove("db1.mdb");
    std::filesystem::remove("stop");
    MakeDesk(other, owner, 3000, wal);
    Writer writer;
    writer.Start(other, wal);
    usleep(50000);
    int failures = 0;
    for (int run = 0; run < 30; ++run) {
      const char* mode = run % 3 == 0 ? "" : run % 3 == 1 ? " --best" : " --top 2";
      const auto result = RunTool(std::string("identify probe.code --db db1.mdb --threads 2") + mode);
      if (result.status != 0 || result.out.find("ID 7") == std::string::npos) {
        ++failures;
        ADD_FAILURE() << "run " << run << mode << ": status " << result.status << "\n"
                      << result.out << result.err;
      }
    }
    const auto [commits, writeFailures] = writer.Stop();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(writeFailures, 0);
    EXPECT_GT(commits, 10) << "the writer must have committed during the runs";
    // The writer has gone: a WAL file's last connection has checkpointed it,
    // and the tool reads the file alone.
    const auto after = RunTool("identify probe.code --db db1.mdb");
    EXPECT_EQ(after.status, 0) << after.err;
  }
}

}  // namespace
