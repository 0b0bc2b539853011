/*
 * Runs each probe's search as a query on the server and turns the returned rows into hits.
 * SearchOnServer connects, checks for the extension, opens a read-only transaction, counts the
 * records, then sends one statement a probe over the same connection. A failed step before the
 * commit ends the run with the error text set.
 */
#include "store/server_search.h"

#include "postgres_client.h"
#include "ridgekit.h"

namespace ridgekit::tool {

namespace {

using recordstore::PgConnection;
using recordstore::PgParam;
using recordstore::PgResult;

// The probe is $1 and the level $2 in each statement; the top count is $3, though it stands second
// in the call.
const char* SearchSql(IdentifyMode mode) {
  switch (mode) {
    case IdentifyMode::kFirst:
      return "SELECT id, score, result FROM fp_identify_first($1::bytea, $2::integer)";
    case IdentifyMode::kBest:
      return "SELECT id, score, result FROM fp_identify_best($1::bytea, $2::integer)";
    case IdentifyMode::kTop:
      break;
  }
  return "SELECT id, score, result FROM fp_identify_top($1::bytea, $3::integer, $2::integer)";
}

// What FP_CodeMatch writes to its score for a finding of the server's,
// which gives the score before the match transform.
std::int32_t Reported(std::int32_t score, std::int32_t result) {
  // With FP_OK a score of 50 becomes (50 + 100) * 10 = 1500; with another result it passes
  // unchanged.
  return result == FP_OK ? (score + 100) * 10 : score;
}

bool HasExtension(PgConnection& connection, bool& has, std::string& error) {
  // count(*) gives one row even when nothing matches, so a missing extension reads as 0 and false
  // means that the query failed.
  const PgResult found =
      connection.Exec("SELECT count(*)::integer FROM pg_extension WHERE extname = 'ridgekit'", {},
                      error);
  if (!found.ok()) return false;
  has = found.Int32(0, 0) > 0;
  return true;
}

bool CountRecords(PgConnection& connection, RecordSearchOutcome& outcome, std::string& error) {
  const PgResult counted = connection.Exec(
      "SELECT records::integer, codes::integer FROM fp_count_records()",
      {}, error);
  if (!counted.ok()) return false;
  outcome.rowsRead = static_cast<std::size_t>(counted.Int32(0, 0));
  outcome.codedRows = static_cast<std::size_t>(counted.Int32(0, 1));
  return true;
}

}  // namespace

ServerSearchRun SearchOnServer(const std::string& url,
                               const std::vector<const std::uint8_t*>& probes,
                               const RecordSearch& search, RecordSearchOutcome& outcome,
                               std::string& error) {
  PgConnection connection;
  if (!connection.Connect(url, error)) return ServerSearchRun::kFailed;
  bool has = false;
  if (!HasExtension(connection, has, error)) return ServerSearchRun::kFailed;
  if (!has) return ServerSearchRun::kNoExtension;
  // Repeatable read keeps the snapshot of the first query, so the counts and every probe's answer
  // describe the same records.
  if (!connection.Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", error) ||
      !CountRecords(connection, outcome, error))
    return ServerSearchRun::kFailed;
  const std::string level = std::to_string(search.level);
  const std::string top = std::to_string(search.top);
  for (const std::uint8_t* probe : probes) {
    std::vector<PgParam> params = {PgParam::Bytes(probe, FP_CODE_SIZE), PgParam::Text(level)};
    // Bound only for kTop, since the other statements have no $3.
    if (search.mode == IdentifyMode::kTop) params.push_back(PgParam::Text(top));
    const PgResult found = connection.Exec(SearchSql(search.mode), params, error);
    if (!found.ok()) return ServerSearchRun::kFailed;
    std::vector<RecordHit> hits;
    for (int row = 0; row < found.rows(); ++row) {
      RecordHit hit;
      hit.key = found.Int32(row, 0);
      hit.ordinal = static_cast<std::uint64_t>(row);
      hit.result = found.Int32(row, 2);
      hit.reported = Reported(found.Int32(row, 1), hit.result);
      hits.push_back(hit);
    }
    // Added even when empty, so that hits and scanned stay in step with probes.
    outcome.hits.push_back(std::move(hits));
    outcome.scanned.push_back(outcome.rowsRead);
  }
  // The answers are already read and nothing was written, so a failed COMMIT does not spoil the
  // run; its message is cleared.
  connection.Run("COMMIT", error);
  error.clear();
  return ServerSearchRun::kRan;
}

}  // namespace ridgekit::tool
