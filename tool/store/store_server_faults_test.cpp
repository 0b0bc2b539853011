// The tool against a server that fails in the ways a network fails, and the
// secrets of its URL: `identify` through a network that goes silent ends in
// time with one clear line; a password never shows in a message or in the
// JSON report, however its parameter name is written; `store copy` sends no
// picture in the clear to another machine, and copies over TLS with a
// certificate made for the test.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fault_proxy.h"
#include "postgres_schema.h"
#include "postgres_server.h"
#include "server_limits.h"
#include "testing/tool_runner.h"
#include "testing/working_dir.h"

namespace {

using ridgekit::testing::FaultProxy;
using ridgekit::testing::PostgresServer;
using namespace ridgekit::tool::testing;
using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::json;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

Bytes Code(const std::string& set, std::size_t index) {
  const Bytes all = ReadBytes(TestDataPath("codes/" + set));
  return Bytes(all.begin() + static_cast<long>(index * 256),
               all.begin() + static_cast<long>(index * 256 + 256));
}

std::string Sql(const std::string& url, const std::string& sql) {
  std::string output, error;
  EXPECT_TRUE(PostgresServer::QueryAs(url, sql, &output, &error)) << sql << "\n" << error;
  return output;
}

// A server store of three records, made as a desk makes it; the second is
// the finger of probe.code.
void MakeStore(const std::string& url) {
  std::string script = "BEGIN;";
  for (const char* statement : ridgekit::recordstore::kPostgresSchema) {
    script += std::string(statement) + ";";
  }
  Sql(url, script + "COMMIT;");
  for (std::size_t id = 1; id <= 3; ++id) {
    Sql(url, "INSERT INTO table1 (ID, finger, name) VALUES (" + std::to_string(id) + ", '\\x" +
                 Hex(Code("fvc2002_db1_b.enrolled", 6 + id)) + "', 'person " +
                 std::to_string(id) + "')");
  }
  WriteBytes("probe.code", Code("fvc2002_db1_b.primary", 8));
}

class ToolAgainstServerFaults : public WorkingDirTest {
 protected:
  void SetUp() override {
    WorkingDirTest::SetUp();
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    server_.SetClientEnvironment();
    unsetenv("RIDGEKIT_ALLOW_PLAIN");
  }
  void TearDown() override { unsetenv("RIDGEKIT_ALLOW_PLAIN"); }
  PostgresServer server_;
};

// The network goes silent after identify has opened its cursor: the fetch
// is never answered, and the tool gives up within its silence limit with
// one line, instead of waiting for good. (timeout ends a tool that would.)
TEST_F(ToolAgainstServerFaults, IdentifyThroughASilentNetworkEndsInTime) {
  MakeStore(server_.Url());
  ASSERT_EQ(RunTool("identify probe.code --db " + Quoted(server_.Url())).status, 0);
  FaultProxy proxy;
  std::string error;
  ASSERT_TRUE(proxy.Start(server_.port(), "FETCH FORWARD", FaultProxy::Fault::kSilence, &error))
      << error;
  const auto started = std::chrono::steady_clock::now();
  // The tool itself, ended by timeout(1) should it never give up.
  const std::string command = "timeout 60 " + std::string(RIDGEKIT_TOOL) +
                              " identify probe.code --db " + Quoted(proxy.Through(server_.Url())) +
                              " 2>stderr.txt";
  const int status = std::system(command.c_str());
  ToolRun bounded{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", ""};
  const Bytes err = ReadBytes("stderr.txt");
  bounded.err.assign(err.begin(), err.end());
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(proxy.broken());
  EXPECT_EQ(bounded.status, 2) << bounded.err;
  EXPECT_LT(waited, std::chrono::milliseconds(ridgekit::recordstore::kToolSilenceLimitMs + 10000));
  // The server has no extension ridgekit: the tool says so and reads the
  // records, which the silence then cuts.
  EXPECT_EQ(bounded.err,
            "ridgekit identify: note: the server has no extension ridgekit; the records are"
            " searched here\n"
            "ridgekit identify: postgresql://127.0.0.1:" + std::to_string(proxy.port()) +
                "/records?user=desk: the server did not answer for 20 s (the network or the"
                " server is down); the connection was given up\n");
}

// The password in the URL, under any spelling libpq reads as "password":
// the search works, and neither the JSON report nor a message shows it.
TEST_F(ToolAgainstServerFaults, APasswordNeverShowsHoweverItsNameIsWritten) {
  MakeStore(server_.Url());
  const std::string password = server_.password();
  const std::string base = "postgresql://127.0.0.1:" + std::to_string(server_.port()) + "/records";
  for (const char* name : {"password", "pass%77ord", "%70assword", "%70%61ssword"}) {
    SCOPED_TRACE(name);
    const std::string url = base + "?user=desk&" + name + "=" + password;
    const ToolRun found = RunTool("identify probe.code --json --db " + Quoted(url));
    ASSERT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(Json::parse(found.out)["db"], base + "?user=desk&password=***");
    EXPECT_EQ(found.out.find(password), std::string::npos) << found.out;
    EXPECT_EQ(found.err.find(password), std::string::npos) << found.err;

    const std::string wrong = base + "?user=desk&" + name + "=not-" + password;
    for (const std::string& command :
         {"identify probe.code --db " + Quoted(wrong), "identify probe.code --json --db " +
                                                           Quoted(wrong),
          "store copy " + Quoted(wrong) + " out.mdb"}) {
      const ToolRun refused = RunTool(command);
      EXPECT_EQ(refused.status, 2) << command;
      EXPECT_NE((refused.err + refused.out).find("wrong password"), std::string::npos)
          << refused.err << refused.out;
      EXPECT_EQ((refused.err + refused.out).find(password), std::string::npos)
          << refused.err << refused.out;
    }
  }
  // A URL libpq cannot read: its reason without the value it quotes.
  const ToolRun unreadable =
      RunTool("identify probe.code --db " + Quoted(base + "?password=" + password + "%zz"));
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_EQ(unreadable.err,
            "ridgekit identify: postgresql://(unreadable URL): the URL cannot be read: invalid"
            " percent-encoded token\n");
}

// Into a server on another machine (the test's server under a name, reached
// on 127.0.0.1 through hostaddr): refused without TLS, unless
// RIDGEKIT_ALLOW_PLAIN=yes; copied over verify-full.
TEST_F(ToolAgainstServerFaults, StoreCopyIntoAnotherMachineSendsNoPictureInTheClear) {
  PostgresServer tls;
  std::string error;
  ASSERT_TRUE(tls.EnableTls("records.test", &error)) << error;
  ASSERT_TRUE(tls.Start(&error)) << error;
  tls.SetClientEnvironment();
  MakeStore(tls.Url());
  ASSERT_LE(RunTool("store copy " + Quoted(tls.Url()) + " desk/db1.mdb").status, 1);
  ASSERT_TRUE(tls.CreateDatabase("plain", &error)) << error;
  const std::string plain =
      "postgresql://records.test:" + std::to_string(tls.port()) +
      "/plain?hostaddr=127.0.0.1&user=desk&sslmode=disable";

  const ToolRun refused = RunTool("store copy desk/db1.mdb " + Quoted(plain));
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("the connection to records.test is not encrypted and leaves this"
                             " machine"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("RIDGEKIT_ALLOW_PLAIN=yes"), std::string::npos) << refused.err;
  EXPECT_EQ(Sql(tls.Url("plain"), "SELECT to_regclass('table1') IS NULL"), "t\n");

  setenv("RIDGEKIT_ALLOW_PLAIN", "yes", 1);
  const ToolRun allowed = RunTool("store copy desk/db1.mdb " + Quoted(plain) + " --json");
  EXPECT_LE(allowed.status, 1) << allowed.err;
  EXPECT_EQ(Json::parse(allowed.out)["copied"], 3);
  unsetenv("RIDGEKIT_ALLOW_PLAIN");

  ASSERT_TRUE(tls.CreateDatabase("verified", &error)) << error;
  std::string verified = tls.TlsUrl("records.test");
  verified.replace(verified.find("/records?"), 9, "/verified?");
  const ToolRun copied = RunTool("store copy desk/db1.mdb " + Quoted(verified) + " --json");
  EXPECT_LE(copied.status, 1) << copied.err;
  EXPECT_EQ(Json::parse(copied.out)["copied"], 3);
  EXPECT_EQ(Sql(tls.Url("verified"), "SELECT string_agg(name, ',' ORDER BY ID) FROM table1"),
            "person 1,person 2,person 3\n");
  EXPECT_EQ(RunTool("identify probe.code --db " + Quoted(verified)).status, 0);
}

}  // namespace
