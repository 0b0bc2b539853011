// The libpq client's handling of URLs: a password never shows, wherever the
// URL carries it, and everything else of the URL stays as it was.
#include "postgres_client.h"

#include <gtest/gtest.h>

#include <string>

#include "postgres_server.h"

namespace ridgekit::recordstore {
namespace {

TEST(PostgresUrl, APasswordNeverShowsAndTheRestStays) {
  struct Case {
    const char* url;
    const char* shown;
    bool carries;
  };
  const Case cases[] = {
      {"postgresql://desk@db.site:5432/records", "postgresql://desk@db.site:5432/records", false},
      {"postgresql://desk:s3cr%40t@db.site/records", "postgresql://desk:***@db.site/records", true},
      {"postgres://desk:pw@[::1]:5433/records?sslmode=require",
       "postgres://desk:***@[::1]:5433/records?sslmode=require", true},
      {"postgresql://db.site/records?user=desk&password=pw&sslmode=require",
       "postgresql://db.site/records?user=desk&password=***&sslmode=require", true},
      {"postgresql://db.site/records?password=pw", "postgresql://db.site/records?password=***", true},
      {"postgresql:///records?host=/run/postgresql", "postgresql:///records?host=/run/postgresql",
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RedactedUrl(c.url), c.shown) << c.url;
    EXPECT_EQ(UrlCarriesPassword(c.url), c.carries) << c.url;
  }
  EXPECT_TRUE(IsPostgresUrl("postgres://x"));
  EXPECT_TRUE(IsPostgresUrl("postgresql://x"));
  EXPECT_FALSE(IsPostgresUrl("run/db1.mdb"));
  EXPECT_FALSE(IsPostgresUrl("postgresql.mdb"));
}

TEST(PostgresClient, CreatesTheStoreOnceAndFindsItsTable) {
  ridgekit::testing::PostgresServer server;
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  server.SetClientEnvironment();
  PgConnection connection;
  ASSERT_TRUE(connection.Connect(server.Url(), error)) << error;
  bool exists = true;
  ASSERT_TRUE(connection.HasRecordTable(exists, error)) << error;
  EXPECT_FALSE(exists);
  // Statements on a missing table read as a missing store.
  EXPECT_FALSE(connection.Exec("SELECT ID FROM table1 WHERE ID = $1::integer", {PgParam::Int(1)},
                               error)
                   .ok());
  EXPECT_EQ(error, "no record store there: table1 is missing");
  ASSERT_TRUE(connection.CreateSchema(error)) << error;
  ASSERT_TRUE(connection.CreateSchema(error)) << error;
  ASSERT_TRUE(connection.HasRecordTable(exists, error)) << error;
  EXPECT_TRUE(exists);
  // Bytes, texts and nulls go through as bound values and come back as sent.
  std::string code(256, '\0');
  for (int i = 0; i < 256; ++i) code[static_cast<std::size_t>(i)] = static_cast<char>(i);
  const std::string name = "O'Brien\\\"; DROP TABLE table1; --";
  ASSERT_TRUE(connection
                  .Exec("INSERT INTO table1 (ID, finger, name, relation) VALUES ($1::integer, $2, $3, $4)",
                        {PgParam::Int(-2147483647 - 1),
                         PgParam::Bytes(reinterpret_cast<const std::uint8_t*>(code.data()), 256),
                         PgParam::Text(name), PgParam::Null()},
                        error)
                  .ok())
      << error;
  const PgResult back = connection.Exec("SELECT ID, finger, name, relation FROM table1", {}, error);
  ASSERT_EQ(back.rows(), 1) << error;
  EXPECT_EQ(back.Int32(0, 0), -2147483647 - 1);
  EXPECT_EQ(back.Bytes(0, 1), code);
  EXPECT_EQ(back.Bytes(0, 2), name);
  EXPECT_TRUE(back.IsNull(0, 3));
}

}  // namespace
}  // namespace ridgekit::recordstore
