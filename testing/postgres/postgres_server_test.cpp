#include "postgres_server.h"

#include <gtest/gtest.h>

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
  EXPECT_FALSE(PostgresServer::QueryAs(server_.Url(), "SELECT 1", &output, &error));
  EXPECT_NE(error.find("Connection refused"), std::string::npos) << error;

  ASSERT_TRUE(server_.Start(&error)) << error;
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
  ASSERT_TRUE(PostgresServer::QueryAs(server_.Url("second"), "SELECT current_database()", &output,
                                      &error))
      << error;
  EXPECT_EQ(output, "second\n");
}

}  // namespace
}  // namespace ridgekit::testing
