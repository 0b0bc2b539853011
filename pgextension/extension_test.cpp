// The extension in a real server: its comparisons are FP_CodeMatch's, its
// searches the engine's over the same records, and no row, probe or level
// can crash the backend; a long search is cancelled by statement_timeout,
// and a restart in the middle of one fails that search only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "postgres_schema.h"
#include "ridgekit.h"
#include "testing/bound_sql.h"
#include "testing/extension_store.h"

namespace ridgekit::testing {
namespace {

class ExtensionTest : public ::testing::Test {
 protected:
  // Starts the server(s) and fills the store; a failure is told to every test
  // (a failed suite set-up would only skip them).
  static void SetUpTestSuite() {
    setupError_ = new std::string;
    Prepare(*setupError_);
  }
  void SetUp() override { ASSERT_TRUE(setupError_->empty()) << *setupError_; }
  static void Prepare(std::string& failure) {
    samples_ = new SampleCodes(LoadSampleCodes());
    server_ = new PostgresServer;
    std::string error;
    if (!(StartWithExtension(*server_, &error))) { failure = error + server_->Log(); return; }
    std::string sql;
    for (const char* statement : recordstore::kPostgresSchema) sql += std::string(statement) + ";";
    std::string ignored;
    if (!(server_->Query(sql, &ignored, &error))) { failure = std::string() + error; return; }
    // Record i + 1 holds sample i's enrolled code, in the names' order.
    BoundSession session;
    if (!session.Connect(server_->SuperuserUrl(), &error) ||
        !session.Query("BEGIN", {}, &ignored, &error)) { failure = error; return; }
    for (std::size_t i = 0; i < samples_->enrolled.size(); ++i)
      if (!session.Query("INSERT INTO table1 (ID, finger, name) VALUES ($1, $2, $3)",
                         {PgParam::Int(static_cast<long long>(i + 1)),
                          CodeParam(samples_->enrolled[i]), PgParam::Text(samples_->names[i])},
                         &ignored, &error)) { failure = error; return; }
    if (!session.Query("COMMIT", {}, &ignored, &error) ||
        !server_->Query("GRANT SELECT ON ALL TABLES IN SCHEMA public TO desk; ANALYZE table1;",
                        &ignored, &error)) { failure = error; return; }
  }
  static void TearDownTestSuite() {
    delete setupError_;
    delete server_;
    delete samples_;
  }

  std::string Query(const std::string& sql) {
    std::string output, error;
    EXPECT_TRUE(server_->Query(sql, &output, &error)) << sql.substr(0, 200) << "\n" << error;
    return output;
  }
  // A statement with its values bound, as the superuser in a session of its
  // own; its rows as Query gives them.
  static std::string Query(const std::string& sql, const std::vector<PgParam>& params) {
    std::string output, error;
    EXPECT_TRUE(QueryBound(server_->SuperuserUrl(), sql, params, &output, &error))
        << sql.substr(0, 200) << "\n" << error;
    return output;
  }
  static std::string Refusal(const std::string& sql, const std::vector<PgParam>& params) {
    std::string output, error;
    EXPECT_FALSE(QueryBound(server_->SuperuserUrl(), sql, params, &output, &error)) << sql;
    return error;
  }
  std::vector<long long> Ids() const {
    std::vector<long long> ids;
    for (std::size_t i = 0; i < samples_->enrolled.size(); ++i) ids.push_back(i + 1);
    return ids;
  }

  static SampleCodes* samples_;
  static std::string* setupError_;
  static PostgresServer* server_;
};

SampleCodes* ExtensionTest::samples_ = nullptr;
std::string* ExtensionTest::setupError_ = nullptr;
PostgresServer* ExtensionTest::server_ = nullptr;

// Probes of every finger: the third impression of each.
std::vector<std::size_t> ProbeSamples() {
  std::vector<std::size_t> probes;
  for (std::size_t finger = 0; finger < 10; ++finger) probes.push_back(finger * 8 + 2);
  return probes;
}

TEST_F(ExtensionTest, EveryPairScoresAndMatchesAsFpCodeMatch) {
  for (const int level : {1, 4, 8, 0, 30, 40}) {
    for (const std::size_t p : {std::size_t{2}, std::size_t{43}}) {
      const Code& probe = samples_->primary[p];
      const auto rows = Rows(Query(
          "SELECT id, fp_score(finger, $1, $2), fp_match(finger, $1, $2),"
          " fp_result(finger, $1, $2), fp_score(finger, $1) FROM table1 ORDER BY id",
          {CodeParam(probe), PgParam::Int(level)}));
      ASSERT_EQ(rows.size(), samples_->enrolled.size());
      for (const auto& row : rows) {
        const Code& code = samples_->enrolled[std::stoul(row[0]) - 1];
        std::int32_t score = 0, levelOneScore = 0;
        const std::int32_t result = FP_CodeMatch(probe.data(), code.data(), level, &score);
        const std::int32_t levelOne = FP_CodeMatch(probe.data(), code.data(), 1, &levelOneScore);
        const int ranking = result == 0 ? score / 10 - 100 : result == -1 ? score : 0;
        const int levelOneRanking =
            levelOne == 0 ? levelOneScore / 10 - 100 : levelOne == -1 ? levelOneScore : 0;
        SCOPED_TRACE("level " + std::to_string(level) + ", probe " + samples_->names[p] +
                     ", record " + row[0]);
        EXPECT_EQ(row[1], std::to_string(ranking));
        EXPECT_EQ(row[2], result == 0 ? "t" : "f");
        EXPECT_EQ(row[3], std::to_string(result));
        EXPECT_EQ(row[4], std::to_string(levelOneRanking));
      }
    }
  }
}

TEST_F(ExtensionTest, SearchesGiveTheEnginesAnswers) {
  struct Case {
    const char* form;  // the SQL call: the probe is $1, the numbers after it $2, $3
    std::vector<int> numbers;
    int mode, level, capacity;
  };
  const Case cases[] = {
      {"fp_identify_first($1)", {}, FP_IDENTIFY_FIRST, 1, 1},
      {"fp_identify_first($1, $2)", {6}, FP_IDENTIFY_FIRST, 6, 1},
      {"fp_identify_best($1)", {}, FP_IDENTIFY_BEST, 1, 1},
      {"fp_identify_best($1, $2)", {8}, FP_IDENTIFY_BEST, 8, 1},
      {"fp_identify_top($1, $2)", {5}, FP_IDENTIFY_TOP, 1, 5},
      {"fp_identify_top($1, $2, $3)", {12, 5}, FP_IDENTIFY_TOP, 5, 12},
      {"fp_identify_top($1, $2, $3)", {100, 40}, FP_IDENTIFY_TOP, 40, 100},
  };
  for (const Case& c : cases) {
    for (const std::size_t p : ProbeSamples()) {
      const Code& probe = samples_->primary[p];
      std::vector<PgParam> params = {CodeParam(probe)};
      for (const int n : c.numbers) params.push_back(PgParam::Int(n));
      SCOPED_TRACE(std::string(c.form) + ", probe " + samples_->names[p]);
      EXPECT_EQ(FoundRows(Query(std::string("SELECT * FROM ") + c.form, params)),
                EngineAnswer(Ids(), samples_->enrolled, probe, c.level, c.mode, c.capacity));
    }
  }
}

// Rows an older or careless writer may leave in a table without checks:
// nothing in them reaches outside the value, none matches, and the
// backend lives on.
TEST_F(ExtensionTest, HostileRowsNeverMatchNorCrashTheBackend) {
  const Code& genuine = samples_->enrolled[40];
  const Code& probe = samples_->primary[42];
  Code zeros(256, 0), noise(256), damaged = genuine;
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 167 + 13);
  damaged[1] ^= 0xff;
  std::int32_t ignored = 0;
  ASSERT_EQ(FP_CodeMatch(probe.data(), damaged.data(), 8, &ignored), FP_ERR_ENROLLED_CODE);
  struct Row {
    int id;
    PgParam value;
    const char* score;  // fp_score's answer; "" for NULL
  };
  const Row rows[] = {
      {1, PgParam::Null(), ""},
      {2, CodeParam(Code()), ""},
      {3, CodeParam(Code(255, 7)), ""},
      {4, CodeParam(Code(257, 7)), ""},
      {5, CodeParam(Code(100000, 0xab)), ""},
      {6, CodeParam(zeros), "0"},
      {7, CodeParam(noise), "0"},
      {8, CodeParam(damaged), "0"},
      {9, CodeParam(samples_->primary[40]), "0"},  // a primary code stored as enrolled
      {10, CodeParam(genuine), nullptr},
  };
  Query("CREATE TABLE hostile (id integer, finger bytea)");
  for (const Row& r : rows)
    Query("INSERT INTO hostile VALUES ($1, $2)", {PgParam::Int(r.id), r.value});
  const std::string started = Query("SELECT pg_postmaster_start_time()");

  const auto scored = Rows(Query("SELECT id, fp_score(finger, $1), fp_match(finger, $1, 8)"
                                 " FROM hostile ORDER BY id",
                                 {CodeParam(probe)}));
  ASSERT_EQ(scored.size(), std::size(rows));
  for (std::size_t i = 0; i + 1 < std::size(rows); ++i) {
    EXPECT_EQ(scored[i][1], rows[i].score) << "row " << rows[i].id;
    EXPECT_NE(scored[i][2], "t") << "row " << rows[i].id;
  }
  EXPECT_EQ(scored.back()[2], "t");

  // The searches over such a table1: only the genuine record matches, and
  // the top ranking holds the 256-byte values only, the damaged ones with
  // FP_CodeMatch's result for them.
  Query("ALTER TABLE table1 RENAME TO table1_kept; ALTER TABLE hostile RENAME TO table1");
  const PgParam p = CodeParam(probe);
  const auto first = FoundRows(Query("SELECT * FROM fp_identify_first($1, $2)", {p, PgParam::Int(8)}));
  const auto best = FoundRows(Query("SELECT * FROM fp_identify_best($1, $2)", {p, PgParam::Int(8)}));
  const auto top = FoundRows(
      Query("SELECT * FROM fp_identify_top($1, $2, $3)", {p, PgParam::Int(20), PgParam::Int(8)}));
  Query("ALTER TABLE table1 RENAME TO hostile; ALTER TABLE table1_kept RENAME TO table1;"
        "DROP TABLE hostile");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].id, 10);
  EXPECT_EQ(best, first);
  std::vector<Code> coded = {zeros, noise, damaged, samples_->primary[40], genuine};
  EXPECT_EQ(top, EngineAnswer({6, 7, 8, 9, 10}, coded, probe, 8, FP_IDENTIFY_TOP, 20));

  EXPECT_EQ(Query("SELECT pg_postmaster_start_time()"), started);
  EXPECT_EQ(server_->Log().find("terminated by signal"), std::string::npos) << server_->Log();
}

TEST_F(ExtensionTest, ProbesAndLevelsOutsideWhatTheyMayBeAreRefusedWithAReason) {
  const PgParam code = CodeParam(samples_->enrolled[0]);
  const PgParam probe = CodeParam(samples_->primary[1]);
  struct Case {
    std::string sql;
    std::vector<PgParam> params;
    std::string reason;
  };
  const Case cases[] = {
      {"SELECT fp_score($1, $2)", {code, CodeParam(Code{1, 2})},
       "the probe is 2 bytes long; a primary code is 256 bytes"},
      {"SELECT fp_match($1, $2, $3)", {code, code, PgParam::Int(1)},
       "the probe is no primary code (damaged, or an enrolled code)"},
      {"SELECT fp_match($1, $2, $3)", {code, probe, PgParam::Int(9)},
       "match level 9 is not one of 0 to 8, 30 or 40"},
      {"SELECT fp_score($1, $2, $3)", {code, probe, PgParam::Int(65537)},
       "match level 65537 is not one of 0 to 8, 30 or 40"},
      {"SELECT * FROM fp_identify_top($1, $2)", {probe, PgParam::Int(0)},
       "top wants at least one record, not 0"},
      {"SELECT fp_template_score($1, $2)", {code, CodeParam(Code())},
       "the template probe is 0 bytes long; it takes 1 to 4096"},
      {"SELECT fp_template_score($1, $2)", {code, code},
       "the template probe is no finger minutiae record (or a damaged one)"},
      {"SELECT fp_template_match($1, $2, $3)", {code, code, PgParam::Int(0)},
       "template match level 0 is not one of 1 to 8"},
  };
  for (const Case& c : cases)
    EXPECT_NE(Refusal(c.sql, c.params).find(c.reason), std::string::npos) << c.sql << " " << c.reason;
}

// The template searches over a templates table of the sample images'
// records: first is FP_IdentifyTemplateRecords' over the same records in ID
// order, best and top rank its scores by score, then ID.
TEST_F(ExtensionTest, TemplateSearchesRankTheEnginesScores) {
  const char* images[] = {"101_1.bmp", "101_2.bmp", "102_1.bmp", "103_1.bmp", "103_5.bmp",
                          "104_1.bmp", "104_3.bmp", "105_1.bmp", "106_1.bmp", "107_1.bmp",
                          "107_3.bmp", "108_1.bmp", "108_5.bmp", "109_1.bmp", "110_1.bmp"};
  std::vector<Code> records;
  for (const char* image : images) {
    records.push_back(SampleTemplateRecord(image));
    ASSERT_FALSE(records.back().empty()) << image;
  }
  // Record 10 + 2i holds image i.
  Query("TRUNCATE templates");
  for (std::size_t i = 0; i < records.size(); ++i)
    Query("INSERT INTO templates (ID, template) VALUES ($1, $2)",
          {PgParam::Int(static_cast<long long>(10 + 2 * i)), CodeParam(records[i])});
  std::vector<std::uint8_t> laid;
  std::vector<std::int32_t> lengths;
  for (const Code& r : records) {
    laid.insert(laid.end(), r.begin(), r.end());
    lengths.push_back(static_cast<std::int32_t>(r.size()));
  }
  for (const std::size_t p : {std::size_t{1}, std::size_t{4}, std::size_t{10}}) {
    std::int32_t prepared = 0;
    ASSERT_EQ(FP_PrepareTemplateRecord(records[p].data(), static_cast<std::int32_t>(records[p].size()),
                                       0, &prepared),
              FP_OK);
    const PgParam probe = CodeParam(records[p]);
    for (const int level : {1, 5, 8}) {
      float threshold = 0;
      ASSERT_EQ(FP_TemplateLevelThreshold(level, &threshold), FP_OK);
      // The engine's scores of every record, and its first.
      std::vector<FP_TemplateCandidate> all(records.size());
      std::int32_t count = 0;
      FP_IdentifyTemplateRecords(prepared, laid.data(), lengths.data(),
                                 static_cast<std::int32_t>(records.size()), threshold,
                                 FP_IDENTIFY_TOP, all.data(), static_cast<std::int32_t>(all.size()),
                                 &count);
      ASSERT_EQ(count, static_cast<std::int32_t>(records.size()));
      FP_TemplateCandidate first{};
      std::int32_t firstCount = 0;
      FP_IdentifyTemplateRecords(prepared, laid.data(), lengths.data(),
                                 static_cast<std::int32_t>(records.size()), threshold,
                                 FP_IDENTIFY_FIRST, &first, 1, &firstCount);
      // The server ranks by the score, then the ID (see the docs: the engine
      // orders equal scores by the similarity behind them).
      std::vector<std::pair<int, float>> ranked;
      for (const FP_TemplateCandidate& c : all) ranked.push_back({10 + 2 * static_cast<int>(c.key), c.score});
      std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.second > b.second || (a.second == b.second && a.first < b.first);
      });
      std::vector<std::pair<int, float>> best;
      for (const auto& r : ranked)
        if (r.second >= threshold && best.empty()) best.push_back(r);
      std::vector<std::pair<int, float>> expectedFirst;
      if (firstCount == 1) expectedFirst.push_back({10 + 2 * static_cast<int>(first.key), first.score});
      const std::vector<std::pair<int, float>> top(ranked.begin(), ranked.begin() + 4);
      const auto rows = [](const std::string& sql, const std::vector<PgParam>& params) {
        std::vector<std::pair<int, float>> found;
        for (const auto& row : Rows(Query("SELECT id, score FROM " + sql, params)))
          found.push_back({std::stoi(row[0]), std::stof(row[1])});
        return found;
      };
      SCOPED_TRACE(images[p] + std::string(", level ") + std::to_string(level));
      const PgParam l = PgParam::Int(level);
      EXPECT_EQ(rows("fp_identify_template_first($1, $2)", {probe, l}), expectedFirst);
      EXPECT_EQ(rows("fp_identify_template_best($1, $2)", {probe, l}), best);
      EXPECT_EQ(rows("fp_identify_template_top($1, $2)", {probe, PgParam::Int(4)}), top);
    }
    FP_ReleaseTemplate(prepared);
  }
}

// `ridgekit identify --db postgresql://...` lets a server with the extension
// search, and answers as its own search of the records does on a server
// without it, which it names in a note.
TEST_F(ExtensionTest, ToolIdentifySearchesOnTheServerWithTheSameAnswers) {
  server_->SetClientEnvironment();
  ScopedWorkingDir scratch;
  const std::string db = " --db '" + server_->Url() + "'";
  for (const std::size_t p : {std::size_t{2}, std::size_t{43}, std::size_t{77}}) {
    WriteBytes("probe.code", samples_->primary[p]);
    for (const char* flags : {"", " --best", " --top 5", " --top 3 --level 5", " --level 8"}) {
      SCOPED_TRACE(std::string(flags) + ", probe " + samples_->names[p]);
      const std::string onServer = RunTool("identify probe.code" + db + flags);
      Query("DROP EXTENSION ridgekit");
      const std::string here = RunTool("identify probe.code" + db + flags);
      Query("CREATE EXTENSION ridgekit");
      const std::string note =
          "ridgekit identify: note: the server has no extension ridgekit; the records are searched here\n";
      ASSERT_NE(here.find(note), std::string::npos) << here;
      EXPECT_EQ(onServer + note, here);
      EXPECT_NE(onServer.find("ID "), std::string::npos) << onServer;
    }
  }
}

// A table big enough that a search lasts well past the timeout: copies of
// the sample codes under IDs 1000001 on, dropped at the end.
class LongSearchTest : public ExtensionTest {
 protected:
  void SetUp() override {
    ExtensionTest::SetUp();
    if (HasFatalFailure()) return;
    Query("CREATE TABLE long_table AS SELECT 1000000 + g AS id,"
          " (SELECT finger FROM table1 WHERE id = 1 + g % 80) AS finger"
          " FROM generate_series(1, 400000) AS g");
  }
  void TearDown() override { Query("DROP TABLE IF EXISTS long_table"); }
  // The search in a transaction of its own with these settings (SET LOCAL
  // statements, or none); false with the server's message in *error.
  static bool Search(const std::string& settings, std::string* output, std::string* error) {
    BoundSession session;
    std::string ignored;
    return session.Connect(server_->SuperuserUrl(), error) &&
           session.Query("BEGIN", {}, &ignored, error) &&
           session.Query("SET LOCAL max_parallel_workers_per_gather = 0", {}, &ignored, error) &&
           (settings.empty() || session.Query(settings, {}, &ignored, error)) &&
           session.Query("SELECT count(*) FROM long_table WHERE fp_match(finger, $1, $2)",
                         {CodeParam(samples_->primary[2]), PgParam::Int(1)}, output, error) &&
           session.Query("COMMIT", {}, &ignored, error);
  }
  static std::string Search(const std::string& settings) {
    std::string output, error;
    EXPECT_TRUE(Search(settings, &output, &error)) << error;
    return output;
  }
};

TEST_F(LongSearchTest, StatementTimeoutCancelsItWithinTheTimeout) {
  const auto start = std::chrono::steady_clock::now();
  std::string output, error;
  EXPECT_FALSE(Search("SET LOCAL statement_timeout = '150ms'", &output, &error)) << output;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_NE(error.find("canceling statement due to statement timeout"), std::string::npos) << error;
  EXPECT_LT(seconds, 1.0);
  // Without a timeout the same search runs to its end: 101_3 matches three
  // of every 80 records.
  EXPECT_EQ(Search(""), "15000\n");
}

TEST_F(LongSearchTest, ARestartInTheMiddleFailsThatSearchAndTheNextOneWorks) {
  auto search = std::async(std::launch::async, [] {
    std::string output, error;
    const bool done = Search("", &output, &error);
    return done ? "finished: " + output : error;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string error;
  ASSERT_TRUE(server_->Stop(&error)) << error;
  ASSERT_TRUE(server_->Start(&error)) << error;
  const std::string cut = search.get();
  EXPECT_NE(cut.find("terminating connection due to administrator command"), std::string::npos)
      << cut;
  EXPECT_EQ(Search(""), "15000\n");
}

}  // namespace
}  // namespace ridgekit::testing
