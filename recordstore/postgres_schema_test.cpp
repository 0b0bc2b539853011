#include "postgres_schema.h"

#include <gtest/gtest.h>

#include <string>

#include "postgres_server.h"

namespace ridgekit::recordstore {
namespace {

using ridgekit::testing::PostgresServer;

std::string SchemaScript() {
  std::string script = "BEGIN;";
  for (const char* statement : kPostgresSchema) script += std::string(statement) + ";";
  return script + "COMMIT;";
}

TEST(PostgresSchema, CanBeCreatedTwiceAndCountsEveryChangeOfTheRecords) {
  PostgresServer server;
  std::string error, output;
  ASSERT_TRUE(server.Start(&error)) << error;
  server.SetClientEnvironment();
  auto run = [&](const std::string& sql) {
    output.clear();
    EXPECT_TRUE(PostgresServer::QueryAs(server.Url(), sql, &output, &error)) << sql << "\n" << error;
    return output;
  };
  run(SchemaScript());
  run(SchemaScript());
  EXPECT_EQ(run(kStoreVersion), "0\n");

  const std::string code = "'\\x" + std::string(512, '7') + "'";
  run("INSERT INTO table1 (ID, finger, name) VALUES (1, " + code + ", 'a'), (2, " + code + ", 'b')");
  run("UPDATE table1 SET name = 'c' WHERE ID = 2");
  run("DELETE FROM table1 WHERE ID = 1");
  EXPECT_EQ(run(kStoreVersion), "3\n");
  EXPECT_EQ(run("SELECT id, name FROM table1"), "2|c\n");

  // The column checks and the index hold as in db1.mdb.
  EXPECT_FALSE(PostgresServer::QueryAs(
      server.Url(), "INSERT INTO table1 (ID, finger) VALUES (3, '\\x00')", &output, &error));
  EXPECT_FALSE(PostgresServer::QueryAs(
      server.Url(), "INSERT INTO table1 (ID, finger) VALUES (2, " + code + ")", &output, &error));
  EXPECT_NE(error.find("\"ID\""), std::string::npos) << error;
}

}  // namespace
}  // namespace ridgekit::recordstore
