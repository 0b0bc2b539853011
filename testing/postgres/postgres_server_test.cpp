/*
 * Tests the private PostgreSQL server against real server processes, with psql as the client. The
 * fixture starts a new server for each case and points this process's PGPASSFILE at its password
 * file, so QueryAs() can log in with a URL that holds no password. The last test does without the
 * fixture, because its first server must belong to a child process that ends before the next
 * server starts.
 */
#include "postgres_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace ridgekit::testing {
namespace {

class PostgresServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    server_.SetClientEnvironment();
  }

  std::string AsDesk(const std::string& sql) {
    std::string output, error;
    EXPECT_TRUE(PostgresServer::QueryAs(server_.Url(), sql, &output, &error)) << error;
    return output;
  }

  PostgresServer server_;
};

TEST_F(PostgresServerTest, TheLoginRoleOwnsItsDatabaseAndRecordsOutliveARestart) {
  EXPECT_EQ(AsDesk("SELECT current_user, current_database()"), "desk|records\n");
  AsDesk("CREATE TABLE kept (n integer); INSERT INTO kept VALUES (7), (8)");

  std::string error, output;
  ASSERT_TRUE(server_.Stop(&error)) << error;
  // The stopped server's port is still in the URL, so the client reaches the host but finds nobody
  // listening.
  EXPECT_FALSE(PostgresServer::QueryAs(server_.Url(), "SELECT 1", &output, &error));
  EXPECT_NE(error.find("Connection refused"), std::string::npos) << error;

  ASSERT_TRUE(server_.Start(&error)) << error;
  // 7 + 8 from the rows inserted before the stop: the second Start() reused the data folder.
  EXPECT_EQ(AsDesk("SELECT sum(n) FROM kept"), "15\n");
}

TEST_F(PostgresServerTest, ConnectionsOverTcpNeedTheRightPassword) {
  std::string output, error;
  EXPECT_FALSE(
      PostgresServer::QueryAs(server_.UrlWithWrongPassword(), "SELECT 1", &output, &error));
  EXPECT_NE(error.find("password authentication failed"), std::string::npos) << error;

  // Without the password file libpq has no password to offer.
  unsetenv("PGPASSFILE");
  EXPECT_FALSE(PostgresServer::QueryAs(server_.Url(), "SELECT 1", &output, &error));
  EXPECT_NE(error.find("password"), std::string::npos) << error;
}

TEST_F(PostgresServerTest, TheSuperuserCanPrepareFurtherDatabases) {
  std::string error, output;
  ASSERT_TRUE(server_.CreateDatabase("second", &error)) << error;
  // The password file has a wildcard for the database, so the same login works here.
  ASSERT_TRUE(PostgresServer::QueryAs(server_.Url("second"), "SELECT current_database()", &output,
                                      &error))
      << error;
  EXPECT_EQ(output, "second\n");
}

// A test process that ends without stopping its server (killed by a time
// limit, crashed) leaves the server running; the next server's start stops
// it and removes its folder.
TEST(PostgresServerCleanUp, AServerWhoseTestEndedIsStoppedByTheNextStart) {
  int channel[2];
  ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);  // the server must not hold it open
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    auto* server = new PostgresServer;  // never destroyed: the process just ends
    std::string error;
    const std::string folder = server->Start(&error) ? server->socketDir() : "";
    [[maybe_unused]] const ssize_t written = write(channel[1], folder.data(), folder.size());
    // _exit runs no destructors or exit handlers, so the server goes on running and its folder
    // still names this process as owner.
    _exit(folder.empty() ? 1 : 0);
  }
  // The read loop below sees the end of the data only once every write end is closed, this one
  // included.
  close(channel[1]);
  std::string folder;
  char buffer[256];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) folder.append(buffer, n);
  close(channel[0]);
  int status = 0;
  // The child must be reaped before the next start: an ended process that nobody has waited for
  // still exists to kill(pid, 0), and the clean-up would take the owner to be alive.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(std::filesystem::exists(folder + "/data/postmaster.pid")) << "the server is not running";

  PostgresServer next;
  std::string error;
  ASSERT_TRUE(next.Start(&error)) << error;
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

}  // namespace
}  // namespace ridgekit::testing
