// A coordinator and two shards made by scripts/store_servers.sh, as the
// desks and the tool meet them: the store's own schema statements run on
// the coordinator unchanged, new records go to the shard of their ID, the
// three searches give the engine's answers, EXPLAIN shows the comparisons
// on the shards scanned at once, and a stopped shard fails a search with
// its name until it is back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "postgres_schema.h"
#include "testing/bound_sql.h"
#include "testing/extension_store.h"

namespace ridgekit::testing {
namespace {

namespace fs = std::filesystem;

// Runs the script with these arguments; its output, or nothing on failure.
bool RunScript(const std::string& arguments, std::string* output) {
  const std::string command = "SPAN=30 CONNECTIONS=2 EXTENSION_STAGE='" RIDGEKIT_PGEXTENSION_STAGE
                              "' '" RIDGEKIT_SOURCE_DIR "/scripts/store_servers.sh' " +
                              arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char buffer[4096];
  output->clear();
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output->append(buffer, n);
  return pclose(pipe) == 0;
}

class ShardedStoreTest : public ::testing::Test {
 protected:
  // Starts the server(s) and fills the store; a failure is told to every test
  // (a failed suite set-up would only skip them).
  static void SetUpTestSuite() {
    setupError_ = new std::string;
    Prepare(*setupError_);
  }
  void SetUp() override { ASSERT_TRUE(setupError_->empty()) << *setupError_; }
  static void Prepare(std::string& failure) {
    char folder[] = "/tmp/ridgekit-shards-XXXXXX";
    if (!mkdtemp(folder)) { failure = "no temporary folder"; return; }
    dir_ = new std::string(folder);
    fs::permissions(*dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    std::string output;
    if (!(RunScript("init '" + *dir_ + "/store' 2", &output))) { failure = std::string() + output; return; }
    if (!(RunScript("url '" + *dir_ + "/store'", &output))) { failure = std::string() + output; return; }
    url_ = new std::string(output.substr(0, output.find('\n')));
    setenv("PGPASSFILE", (*dir_ + "/store/pgpass").c_str(), 1);
    samples_ = new SampleCodes(LoadSampleCodes());
    // The desks' and the tool's schema statements, as desk.
    std::string sql = "BEGIN;";
    for (const char* statement : recordstore::kPostgresSchema) sql += std::string(statement) + ";";
    sql += "COMMIT;";
    std::string error;
    if (!(PostgresServer::QueryAs(*url_, sql, &output, &error))) { failure = std::string() + error; return; }
    // Records 1 to 80 hold the samples' enrolled codes: 1..30 on shard 1, the rest on shard 2.
    BoundSession session;
    if (!session.Connect(*url_, &error)) { failure = error; return; }
    for (std::size_t i = 0; i < samples_->enrolled.size(); ++i)
      if (!session.Query("INSERT INTO table1 (ID, finger, name) VALUES ($1, $2, $3)",
                         {PgParam::Int(static_cast<long long>(i + 1)),
                          CodeParam(samples_->enrolled[i]), PgParam::Text(samples_->names[i])},
                         &output, &error)) { failure = error; return; }
  }
  static void TearDownTestSuite() {
    delete setupError_;
    std::string output;
    RunScript("stop '" + *dir_ + "/store'", &output);
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete dir_;
    delete url_;
    delete samples_;
  }

  static std::string Query(const std::string& sql) {
    std::string output, error;
    EXPECT_TRUE(PostgresServer::QueryAs(*url_, sql, &output, &error)) << error;
    return output;
  }
  // A statement with its values bound, in a session of its own.
  static std::string Query(const std::string& sql, const std::vector<PgParam>& params) {
    std::string output, error;
    EXPECT_TRUE(QueryBound(*url_, sql, params, &output, &error)) << error;
    return output;
  }
  static std::string Shard(const std::string& name, const std::string& sql) {
    std::string output;
    EXPECT_TRUE(RunScript("psql '" + *dir_ + "/store' " + name + " -c \"" + sql + "\"", &output))
        << output;
    return output;
  }
  // The plan of a search's statement.
  // The plan of a search's statement run as the search functions run it:
  // EXECUTE ... USING the probe, the level and K, here of EXPLAIN before it.
  static std::string Plan(const std::string& search, const Code& probe) {
    BoundSession session;
    std::string ignored, plan, error;
    EXPECT_TRUE(session.Connect(*url_, &error) &&
                session.Query(kExplainSearch, {}, &ignored, &error) &&
                session.Query("SELECT pg_temp.explain_search($1, $2, $3, $4)",
                              {PgParam::Text(search), CodeParam(probe), PgParam::Int(1),
                               PgParam::Int(5)},
                              &plan, &error))
        << error;
    return plan;
  }
  static constexpr char kExplainSearch[] =
      "CREATE FUNCTION pg_temp.explain_search(search text, probe bytea, level integer, k integer)"
      " RETURNS SETOF text LANGUAGE plpgsql AS $$"
      " DECLARE line text;"
      " BEGIN"
      "   FOR line IN EXECUTE 'EXPLAIN (VERBOSE, COSTS OFF) ' || fp_search_sql(search)"
      "       USING probe, level, k LOOP"
      "     RETURN NEXT line;"
      "   END LOOP;"
      " END $$";

  static std::string* dir_;
  static std::string* url_;
  static SampleCodes* samples_;
  static std::string* setupError_;
};

std::string* ShardedStoreTest::dir_ = nullptr;
std::string* ShardedStoreTest::url_ = nullptr;
SampleCodes* ShardedStoreTest::samples_ = nullptr;
std::string* ShardedStoreTest::setupError_ = nullptr;

TEST_F(ShardedStoreTest, NewRecordsGoToTheShardOfTheirId) {
  EXPECT_EQ(Shard("shard1", "SELECT min(id), max(id), count(*) FROM table1"), "1|30|30\n");
  EXPECT_EQ(Shard("shard2", "SELECT min(id), max(id), count(*) FROM table1"), "31|80|50\n");
  EXPECT_EQ(Shard("coordinator", "SELECT count(*) FROM ONLY table1"), "0\n");
  // The store's next free number, found across the shards as the desks find it.
  Query("INSERT INTO table1 (ID, finger) VALUES ($1, $2)",
        {PgParam::Int(1000000), CodeParam(samples_->enrolled[5])});
  EXPECT_EQ(Shard("shard2", "SELECT count(*) FROM table1 WHERE id = 1000000"), "1\n");
  Query("DELETE FROM table1 WHERE id = $1", {PgParam::Int(1000000)});
}

TEST_F(ShardedStoreTest, SearchesGiveTheEnginesAnswers) {
  std::vector<long long> ids;
  for (std::size_t i = 0; i < samples_->enrolled.size(); ++i) ids.push_back(i + 1);
  for (std::size_t finger = 0; finger < 10; ++finger) {
    const Code& probe = samples_->primary[finger * 8 + 2];
    const PgParam p = CodeParam(probe);
    SCOPED_TRACE(samples_->names[finger * 8 + 2]);
    EXPECT_EQ(FoundRows(Query("SELECT * FROM fp_identify_first($1)", {p})),
              EngineAnswer(ids, samples_->enrolled, probe, 1, FP_IDENTIFY_FIRST, 1));
    EXPECT_EQ(FoundRows(Query("SELECT * FROM fp_identify_best($1, $2)", {p, PgParam::Int(6)})),
              EngineAnswer(ids, samples_->enrolled, probe, 6, FP_IDENTIFY_BEST, 1));
    EXPECT_EQ(FoundRows(Query("SELECT * FROM fp_identify_top($1, $2)", {p, PgParam::Int(5)})),
              EngineAnswer(ids, samples_->enrolled, probe, 1, FP_IDENTIFY_TOP, 5));
  }
}

TEST_F(ShardedStoreTest, TheComparisonsRunOnTheShardsAtOnce) {
  const Code& probe = samples_->primary[2];
  for (const char* search : {"first", "best"}) {
    const std::string plan = Plan(search, probe);
    SCOPED_TRACE(plan);
    for (const char* partition : {"table1_shard1_1", "table1_shard1_2", "table1_shard2_1",
                                  "table1_shard2_2"})
      EXPECT_NE(plan.find(std::string("Async Foreign Scan on public.") + partition),
                std::string::npos);
    EXPECT_NE(plan.find("Remote SQL: SELECT id, finger FROM public.table1_1 WHERE (public.fp_match("),
              std::string::npos);
  }
  const std::string top = Plan("top", probe);
  EXPECT_NE(top.find("Relations: Aggregate on (public.table1_shard2_2)"), std::string::npos) << top;
  EXPECT_NE(top.find("Remote SQL: SELECT public.fp_top(id, finger, "), std::string::npos) << top;
  EXPECT_EQ(top.find("Foreign Scan on"), std::string::npos) << "a shard sends rows, not its ranking";
  // The records counted where they are, as identify counts what it searched.
  const std::string count = Plan("count", probe);
  EXPECT_NE(count.find("Relations: Aggregate on (public.table1_shard1_1)"), std::string::npos) << count;
  EXPECT_EQ(count.find("Foreign Scan on"), std::string::npos) << count;
  EXPECT_EQ(Query("SELECT * FROM fp_count_records()"), "80|80\n");
}

// Pictures and templates written through the coordinator live on the shard
// of their record, and `ridgekit store copy --replace` replaces them there:
// the writers replace a row by a delete and an insert, since a table with
// foreign partitions takes no ON CONFLICT.
TEST_F(ShardedStoreTest, PicturesAndTemplatesLiveOnTheShardsAndAreReplacedThere) {
  const Code firstPicture = ReadBytes(TestDataPath("101_1.bmp"));
  const Code otherPicture = ReadBytes(TestDataPath("103_1.bmp"));
  const Code firstTemplate = SampleTemplateRecord("101_1.bmp");
  const Code otherTemplate = SampleTemplateRecord("103_1.bmp");
  ASSERT_FALSE(firstTemplate.empty());
  ASSERT_FALSE(otherTemplate.empty());
  for (const int id : {5, 40}) {  // on shard 1 and on shard 2
    Query("INSERT INTO pictures (ID, picture) VALUES ($1, $2)", {PgParam::Int(id), CodeParam(firstPicture)});
    Query("INSERT INTO templates (ID, template) VALUES ($1, $2)",
          {PgParam::Int(id), CodeParam(firstTemplate)});
  }
  EXPECT_EQ(Shard("shard1", "SELECT string_agg(id::text, ',') FROM pictures"), "5\n");
  EXPECT_EQ(Shard("shard2", "SELECT string_agg(id::text, ',') FROM templates"), "40\n");

  // The store copied out, then changed on the server, then copied back in
  // place of the change.
  const std::string copy = *dir_ + "/copy/db1.mdb";
  int status = -1;
  std::string output = RunTool("store copy '" + *url_ + "' '" + copy + "'", &status);
  ASSERT_EQ(status, 0) << output;
  for (const int id : {5, 40}) {
    Query("UPDATE pictures SET picture = $2 WHERE ID = $1", {PgParam::Int(id), CodeParam(otherPicture)});
    Query("UPDATE templates SET template = $2 WHERE ID = $1",
          {PgParam::Int(id), CodeParam(otherTemplate)});
  }
  output = RunTool("store copy '" + copy + "' '" + *url_ + "' --replace", &status);
  EXPECT_EQ(status, 0) << output;
  for (const int id : {5, 40}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Query("SELECT picture = $2 FROM pictures WHERE ID = $1",
                    {PgParam::Int(id), CodeParam(firstPicture)}),
              "t\n");
    EXPECT_EQ(Query("SELECT template = $2 FROM templates WHERE ID = $1",
                    {PgParam::Int(id), CodeParam(firstTemplate)}),
              "t\n");
  }
  EXPECT_EQ(Shard("shard1", "SELECT string_agg(id::text, ',') FROM pictures"), "5\n");
  EXPECT_EQ(Shard("shard2", "SELECT string_agg(id::text, ',') FROM templates"), "40\n");
  EXPECT_EQ(Shard("shard2", "SELECT string_agg(id::text, ',') FROM pictures"), "40\n");
  EXPECT_EQ(Shard("shard1", "SELECT string_agg(id::text, ',') FROM templates"), "5\n");
  Query("DELETE FROM pictures");
  Query("DELETE FROM templates");
}

TEST_F(ShardedStoreTest, AStoppedShardFailsASearchWithItsNameUntilItIsBack) {
  const PgParam p = CodeParam(samples_->primary[42]);
  const std::string answer = Query("SELECT * FROM fp_identify_first($1)", {p});
  std::string output, error;
  ASSERT_TRUE(RunScript("stop '" + *dir_ + "/store' shard2", &output)) << output;
  struct Search {
    const char* sql;
    std::vector<PgParam> params;
  };
  const Search searches[] = {{"SELECT * FROM fp_identify_first($1)", {p}},
                             {"SELECT * FROM fp_identify_top($1, $2)", {p, PgParam::Int(5)}}};
  for (const Search& search : searches) {
    EXPECT_FALSE(QueryBound(*url_, search.sql, search.params, &output, &error)) << output;
    EXPECT_NE(error.find("could not connect to server \"shard2_"), std::string::npos) << error;
  }
  ASSERT_TRUE(RunScript("start '" + *dir_ + "/store'", &output)) << output;
  EXPECT_EQ(Query("SELECT * FROM fp_identify_first($1)", {p}), answer);
}

}  // namespace
}  // namespace ridgekit::testing
