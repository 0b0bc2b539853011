// `ridgekit identify` when the threads it asks for cannot all start: the
// built tool runs in a child process whose address space is capped and whose
// thread stacks are made large, so that std::thread fails for some or for
// all of the workers. The search must end, with the answer it gives when
// every thread starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "testing/tool_runner.h"
#include "testing/working_dir.h"

namespace ridgekit::tool {
namespace {

using namespace ridgekit::tool::testing;
using Code = std::vector<std::uint8_t>;

constexpr rlim_t kMiB = 1024 * 1024;

std::vector<Code> ReadCodes(const std::string& name) {
  const std::vector<std::uint8_t> bytes = ReadBytes(TestDataPath("codes/" + name));
  std::vector<Code> codes;
  for (std::size_t at = 0; at + 256 <= bytes.size(); at += 256)
    codes.emplace_back(bytes.begin() + static_cast<long>(at),
                       bytes.begin() + static_cast<long>(at) + 256);
  return codes;
}

// A desk table of more rows than several of the search's chunks hold.
void WriteDesk(const std::vector<Code>& enrolled, int rows) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open("db1.mdb", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE table1 (ID INTEGER NOT NULL, finger BLOB, name TEXT, "
                         "telephone TEXT, stamp_code TEXT, address TEXT); BEGIN",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO table1 (ID, finger, name) VALUES (?, ?, 'N')", -1,
                               &insert, nullptr),
            SQLITE_OK);
  for (int k = 0; k < rows; ++k) {
    const Code& code = enrolled[static_cast<std::size_t>(k * 37 % 80)];
    sqlite3_bind_int(insert, 1, k + 1);
    sqlite3_bind_blob(insert, 2, code.data(), 256, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

struct LimitedRun {
  bool ended = false;  // false: still running at the deadline, and killed
  int status = -1;
  std::string out;
};

// The tool with arguments in a child whose threads get stacks of `stack`
// bytes (the default a thread's stack takes) within an address space of
// `space` bytes; waits at most a minute for it to end.
LimitedRun RunLimited(const std::vector<std::string>& arguments, rlim_t stack, rlim_t space) {
  const pid_t child = fork();
  if (child == 0) {
    const int out = open("limited.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const rlimit stackLimit{stack, stack}, spaceLimit{space, space};
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || setrlimit(RLIMIT_STACK, &stackLimit) != 0 ||
        setrlimit(RLIMIT_AS, &spaceLimit) != 0)
      _exit(100);
    std::vector<char*> argv{const_cast<char*>(RIDGEKIT_TOOL)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(RIDGEKIT_TOOL, argv.data());
    _exit(101);
  }
  LimitedRun run;
  if (child < 0) return run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.ended = true;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const std::vector<std::uint8_t> out = ReadBytes("limited.out");
  run.out.assign(out.begin(), out.end());
  return run;
}

void ExpectAnswer(const LimitedRun& run, const nlohmann::json& expected) {
  ASSERT_TRUE(run.ended) << "identify did not end";
  EXPECT_EQ(run.status, 0);
  nlohmann::json document;
  ASSERT_NO_THROW(document = nlohmann::json::parse(run.out)) << run.out;
  EXPECT_EQ(document, expected);
}

class IdentifyWithFewerThreads : public WorkingDirTest {};

TEST_F(IdentifyWithFewerThreads, EndsWithTheAnswerOfAllThreads) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not live within a capped address space";
#else
  const std::vector<Code> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  const std::vector<Code> primary = ReadCodes("fvc2002_db1_b.primary");
  ASSERT_EQ(enrolled.size(), 80u);
  WriteDesk(enrolled, 5000);
  WriteBytes("a.code", primary[1]);
  WriteBytes("b.code", primary[42]);
  // One probe is searched where the codes lie, two through a gallery.
  const std::vector<std::vector<std::string>> searches = {
      {"identify", "a.code", "--db", "db1.mdb", "--threads", "32", "--json"},
      {"identify", "a.code", "b.code", "--db", "db1.mdb", "--threads", "32", "--top", "3",
       "--json"},
  };
  struct Limits {
    const char* label;
    rlim_t stack, space;
  };
  // A stack larger than the whole space: not one worker starts. A stack of
  // half of it: one starts (the tool holds far less than the other half),
  // and the rest leaves the search room enough.
  const Limits limits[] = {
      {"no worker starts", 4096 * kMiB, 3072 * kMiB},
      {"one worker starts", 1536 * kMiB, 3072 * kMiB},
  };
  for (const std::vector<std::string>& search : searches) {
    std::string arguments;
    for (const std::string& a : search) arguments += " " + a;
    const ToolRun full = RunTool(arguments);
    ASSERT_EQ(full.status, 0) << arguments << "\n" << full.err;
    const nlohmann::json expected = nlohmann::json::parse(full.out);
    for (const Limits& limit : limits) {
      SCOPED_TRACE(std::string(limit.label) + ":" + arguments);
      ExpectAnswer(RunLimited(search, limit.stack, limit.space), expected);
    }
  }
#endif
}

}  // namespace
}  // namespace ridgekit::tool
