// ridgekit identify: probes against the records of a desk database, on the
// identification engine's threads.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/command.h"
#include "library/enrollment.h"
#include "library/extraction.h"
#include "library/score_scale.h"
#include "postgres_client.h"
#include "ridgekit.h"
#include "store/record_search.h"
#include "store/server_search.h"

namespace ridgekit::tool {

namespace {

constexpr const char* kHelp =
    "Searches the records of a desk program database (db1.mdb) or of a PostgreSQL record\n"
    "store (--db postgresql://HOST:PORT/DATABASE?user=USER) as the desk program does:\n"
    "every record in the table's order (on a server: ascending ID), or only those whose\n"
    "name equals NAME (not case-sensitive), and prints the first record whose enrolled\n"
    "code matches each probe (an image or a 256-byte primary code file), with its score\n"
    "on the scale of "
    "'ridgekit match': the record the desk's sequential scan stops at.\n"
    "  --best    the matching record with the highest score instead (the earlier record\n"
    "            on equal scores);\n"
    "  --top K   the K records with the highest scores, matching or not, each with its\n"
    "            score and whether the level accepts it.\n"
    "The database is read once for all probes; the comparisons run on --threads threads\n"
    "(default: one per core) and give exactly the results of one scan after another.\n"
    "An unreadable probe is reported and the others are still searched.\n"
    "Exit status 0 when a record matched (for at least one probe); 1 when none did, also\n"
    "for a probe image that gives no code; 2 on an error (a probe or the database that\n"
    "cannot be read, a damaged code), also when another probe matched.\n"
    "A server's password comes from ~/.pgpass or the file PGPASSFILE names (a password in\n"
    "the URL works too, but shows in process lists and shell histories).";

struct IdentifyOptions {
  std::vector<std::string> probes;
  std::string dbPath, name;
  CLI::Option* nameGiven = nullptr;
  int level = 1;
  int threads = 0;
  bool best = false;
  int top = 0;
  CLI::Option* topGiven = nullptr;
  imaging::ImageOptions image;
  bool json = false;
};

// A probe as given, and its prepared code once it has been read.
struct Probe {
  std::string path, warning, error;
  std::uint8_t code[256] = {};
  std::int32_t handle = 0;
  bool noCode = false;   // an image that gave no code: it matches nothing
  bool damaged = false;  // read, but not a primary code
};

// Releases the prepared probes on every way out.
struct PreparedProbes {
  std::vector<Probe> probes;
  ~PreparedProbes() {
    for (const Probe& p : probes)
      if (p.handle) FP_ReleaseProbe(p.handle);
  }
};

bool LoadProbe(const std::string& path, const imaging::ImageOptions& options, Probe& probe) {
  probe.path = path;
  const ProbeRead read = ReadProbeCode(path, options, probe.code, probe.error, &probe.warning);
  probe.noCode = read == ProbeRead::kNoCode;
  return read == ProbeRead::kCode;
}

// A probe that was not searched: no match when it gave no code, otherwise an error.
int StatusWithout(const Probe& probe) { return probe.noCode ? kExitNoMatch : kExitError; }

// A damaged code is found out by the first comparison, as the desk's scan
// finds it: a selection without a stored code answers "no record" instead.
void PrepareProbe(Probe& probe) {
  const int prepared = FP_PrepareProbe(probe.code, &probe.handle);
  probe.damaged = prepared == FP_ERR_PRIMARY_CODE;
  if (probe.damaged) probe.error = probe.path + ": damaged primary code";
  else if (prepared != 0) probe.error = probe.path + ": " + Reason(prepared, Operation::kMatch);
}

// A record's details with the score its code needs at the level.
struct ShownRecord : RecordDetails {
  int threshold = -1;
};

Json MatchedJson(const ShownRecord& d, int score) {
  return {{"id", d.id},          {"score", score},           {"threshold", d.threshold},
          {"name", d.name},      {"telephone", d.telephone}, {"post_code", d.postCode},
          {"address", d.address}};
}

void PrintMatched(const ShownRecord& d, int score, int level) {
  std::fprintf(ReportStream(),
               "ID %lld matched (score %d, level %d needs %d)\nname: %s\ntelephone: %s\n"
               "post code: %s\naddress: %s\n",
               d.id, score, level, d.threshold, d.name.c_str(), d.telephone.c_str(),
               d.postCode.c_str(), d.address.c_str());
}

// "accepted", "not accepted" or why the comparison failed.
std::string Decision(const RecordHit& hit) {
  if (hit.result == 0) return "accepted";
  if (hit.result == FP_NO_MATCH) return "not accepted";
  return Reason(hit.result, Operation::kMatch) + " (result " + std::to_string(hit.result) + ")";
}

// One probe's answer, on the terminal (unless --json) and as JSON.
bool ReportSearch(const IdentifyOptions& o, RecordSource& source, const std::vector<RecordHit>& hits,
                  std::size_t scanned, Json& search, std::string& error) {
  const bool top = o.topGiven->count() > 0;
  search["scanned"] = scanned;
  search["matched"] = nullptr;
  if (top) search["candidates"] = Json::array();
  bool matched = false;
  for (std::size_t rank = 0; rank < hits.size(); ++rank) {
    const RecordHit& hit = hits[rank];
    ShownRecord d;
    if (!source.Details(hit.key, d, error)) return false;
    d.threshold = d.finger.size() == 256 ? LevelThreshold(o.level, d.finger.data()) : -1;
    const int score = RawScore(hit.result, hit.reported);
    if (hit.result == 0 && !matched) {
      matched = true;
      search["matched"] = MatchedJson(d, score);
      if (!o.json && !top) PrintMatched(d, score, o.level);
    }
    if (!top) continue;
    Json candidate = MatchedJson(d, score);
    candidate["rank"] = rank + 1;
    candidate["accepted"] = hit.result == 0;
    candidate["result"] = hit.result;
    search["candidates"].push_back(candidate);
    if (!o.json)
      std::fprintf(ReportStream(), "%zu. ID %lld: score %d (level %d needs %d), %s; name: %s\n",
                   rank + 1, d.id, score, o.level, d.threshold, Decision(hit).c_str(),
                   d.name.c_str());
  }
  if (!o.json && (top ? hits.empty() : !matched))
    std::fprintf(ReportStream(), scanned ? "no record matched (%zu scanned)\n"
                                         : "no record to scan (%zu)\n",
                 scanned);
  return true;
}

// The server's own search, for a server store searched whole; the probes
// prepared here (a probe refused here is not sent).
ServerSearchRun ServerSearchFor(const std::string& db, bool byName, const std::vector<Probe>& probes,
                                const RecordSearch& search, RecordSearchOutcome& outcome,
                                std::string& error) {
  if (!recordstore::IsPostgresUrl(db) || byName) return ServerSearchRun::kNotTried;
  std::vector<const std::uint8_t*> codes;
  for (const Probe& probe : probes)
    if (probe.handle) codes.push_back(probe.code);
  return SearchOnServer(db, codes, search, outcome, error);
}

IdentifyMode ModeOf(const IdentifyOptions& o) {
  if (o.topGiven->count()) return IdentifyMode::kTop;
  return o.best ? IdentifyMode::kBest : IdentifyMode::kFirst;
}

const char* ModeName(IdentifyMode mode) {
  return mode == IdentifyMode::kFirst ? "first" : mode == IdentifyMode::kBest ? "best" : "top";
}

int Identify(const IdentifyOptions& o) {
  RunReport report("identify", o.json);
  const bool single = o.probes.size() == 1;
  if (single) report["probe"] = o.probes[0];
  report["db"] = recordstore::RedactedUrl(o.dbPath);
  report["level"] = o.level;
  const IdentifyMode mode = ModeOf(o);
  report["mode"] = ModeName(mode);
  if (o.probes.empty() || o.dbPath.empty()) return report.Finish(kExitError, "want PROBE and --db FILE or URL");
  if (o.best && mode == IdentifyMode::kTop)
    return report.Finish(kExitError, "--best and --top exclude each other");

  PreparedProbes loaded;
  loaded.probes.resize(o.probes.size());
  for (std::size_t p = 0; p < o.probes.size(); ++p) {
    Probe& probe = loaded.probes[p];
    if (!LoadProbe(o.probes[p], o.image, probe) && single && !probe.noCode)
      return report.Finish(kExitError, probe.error);
    // The centre warning of the probe's extraction, as extract gives it.
    if (!probe.warning.empty() && !o.json) Warn("identify", probe.path, probe.warning);
  }
  if (single && !loaded.probes[0].warning.empty()) report["warning"] = loaded.probes[0].warning;

  // A password in the URL works, but it shows in process lists: say where
  // it belongs instead.
  if (recordstore::IsPostgresUrl(o.dbPath) && recordstore::UrlCarriesPassword(o.dbPath) && !o.json)
    std::fprintf(stderr,
                 "ridgekit identify: note: the URL carries a password; ~/.pgpass or PGPASSFILE "
                 "keeps it out of command lines\n");
  std::string error;
  const std::unique_ptr<RecordSource> source =
      OpenRecordSource(o.dbPath, o.nameGiven->count() ? std::optional(o.name) : std::nullopt, error);
  if (!source) return report.Finish(kExitError, error);
  // A single probe without a code matches nothing, once the database is
  // known to be readable: an error outweighs a missing result.
  if (single && loaded.probes[0].noCode)
    return report.Finish(kExitNoMatch, loaded.probes[0].error);

  std::vector<std::int32_t> handles;
  for (Probe& probe : loaded.probes) {
    if (probe.error.empty()) PrepareProbe(probe);
    if (probe.handle) handles.push_back(probe.handle);
  }
  RecordSearch search;
  search.mode = mode;
  search.level = o.level;
  search.top = o.top;
  search.threads = o.threads;
  // On a server with the extension the server searches; otherwise here.
  RecordSearchOutcome outcome;
  const ServerSearchRun onServer =
      ServerSearchFor(o.dbPath, o.nameGiven->count() > 0, loaded.probes, search, outcome, error);
  if (onServer == ServerSearchRun::kFailed) return report.Finish(kExitError, error);
  if (onServer == ServerSearchRun::kNoExtension && !o.json)
    std::fprintf(stderr, "ridgekit identify: note: the server has no extension ridgekit; "
                         "the records are searched here\n");
  if (onServer != ServerSearchRun::kRan) outcome = SearchRecords(*source, handles, search);
  if (!outcome.readError.empty()) return report.Finish(kExitError, outcome.readError);
  if (outcome.engineResult == FP_ERR_MATCH_LEVEL && outcome.rowsRead > 0)
    return report.Finish(kExitError, "match level " + std::to_string(o.level) + " is not in the table");
  if (outcome.engineResult != 0 && outcome.rowsRead > 0)
    return report.Finish(kExitError, Reason(outcome.engineResult, Operation::kMatch));

  int status = kExitNoMatch;
  bool failed = false;
  Json searches = Json::array();
  for (std::size_t p = 0, s = 0; p < loaded.probes.size(); ++p) {
    const Probe& probe = loaded.probes[p];
    Json one{{"probe", probe.path}};
    if (!probe.warning.empty()) one["warning"] = probe.warning;
    if (!single && !o.json) std::fprintf(ReportStream(), "%s:\n", probe.path.c_str());
    if (probe.damaged && outcome.codedRows == 0) {
      // Nothing to compare it with: answered as the scan answers.
      if (!ReportSearch(o, *source, {}, outcome.rowsRead, one, error))
        return report.Finish(kExitError, error);
    } else if (!probe.handle) {
      if (single) return report.Finish(StatusWithout(probe), probe.error);
      one["error"] = probe.error;
      if (!o.json) Fail("identify", probe.error);
      failed = failed || StatusWithout(probe) == kExitError;
    } else {
      if (!ReportSearch(o, *source, outcome.hits[s], outcome.scanned[s], one, error))
        return report.Finish(kExitError, error);
      if (!one["matched"].is_null()) status = kExitOk;
      ++s;
    }
    if (single) {
      report["scanned"] = one["scanned"];
      report["matched"] = one["matched"];
      if (mode == IdentifyMode::kTop) report["candidates"] = one["candidates"];
    }
    searches.push_back(one);
  }
  report["searches"] = searches;
  return report.Finish(failed ? kExitError : status);
}

}  // namespace

Command AddIdentifyCommand(CLI::App& parent) {
  auto o = std::make_shared<IdentifyOptions>();
  CLI::App* app = parent.add_subcommand("identify", "records of a desk database that match probes");
  app->footer(kHelp);
  app->add_option("PROBE", o->probes, "images or 256-byte primary code files");
  app->add_option("--db", o->dbPath, "the database file, or a PostgreSQL URL (postgresql://...)")
      ->type_name("FILE|URL");
  o->nameGiven = app->add_option("--name", o->name, "search only this person's records");
  app->add_option("--level", o->level, "match level (default 1)")->type_name("N");
  app->add_flag("--best", o->best, "the matching record with the highest score, not the first");
  o->topGiven = app->add_option("--top", o->top, "the K records with the highest scores")
                    ->check(NumberIn(1, 1000, "a number of records"))
                    ->type_name("K");
  app->add_option("--threads", o->threads, "threads comparing (default 0: one per core)")
      ->check(NumberIn(0, 1024, "a number of threads"))
      ->type_name("N");
  AddImageOptions(app, o->image);
  app->add_flag("--json", o->json, "report as one JSON document");
  return {app, [o] { return Identify(*o); }};
}

}  // namespace ridgekit::tool
