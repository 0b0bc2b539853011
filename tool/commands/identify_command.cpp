// ridgekit identify: probes against the records of a desk database, on the
// identification engine's threads.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/command.h"
#include "file_access.h"
#include "library/enrollment.h"
#include "library/extraction.h"
#include "library/score_scale.h"
#include "postgres_client.h"
#include "ridgekit.h"
#include "library/template_comparison.h"
#include "library/template_files.h"
#include "store/record_search.h"
#include "store/server_search.h"
#include "store/template_search.h"

namespace ridgekit::tool {

namespace {

// Shown as the subcommand's footer. The thresholds for levels 1 to 8 and the exit statuses are
// written out as text here, not taken from the code, so a change to either must be made here as
// well.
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
    "the URL works too, but shows in process lists and shell histories).\n"
    "\n"
    "--matcher templates searches the records' whole-finger templates (the table\n"
    "templates beside table1) on one template gallery of the library instead. A probe is\n"
    "an image (its template and its code extracted on the fly) or a template file (a\n"
    "finger minutiae record, ISO or ANSI, of any extractor); a 256-byte code holds no\n"
    "template and is refused. The level's threshold is FP_TemplateLevelThreshold's: level\n"
    "1 50, 2 45, 3 40, 4 35, 5 30, 6 27, 7 24, 8 20 (a score S means about one false match\n"
    "in 10^(S/10); levels 0, 30 and 40 have none). A record without a template (enrolled\n"
    "before templates, a store without the table, or a damaged template, which is named on\n"
    "standard error) is compared by its code at the same level, when the probe is an image;\n"
    "a template file has no code, and such records are then counted as not compared. The\n"
    "two are combined: the first record in the table's order that its own matcher accepts;\n"
    "--best the accepted template record with the highest template score, and only when\n"
    "no template record is accepted the accepted record with the highest code score;\n"
    "--top K the K records ranking first, accepted before not accepted, template records\n"
    "before code records, then each matcher's own ranking (the template gallery's by the\n"
    "similarity behind the score, the codes' by score). Each record found says\n"
    "which matcher compared it: 'by template' with a score to a tenth, or 'by code' with\n"
    "the code's score. A finger of several views (enroll --template) ranks by its best\n"
    "view. --stats prints, on standard error, the gallery's entries and memory, the time\n"
    "to read the records and fill it, and the time of the searches.";

// Filled by the command line parser through references handed out in AddIdentifyCommand, then read
// unchanged by Identify or IdentifyTemplates.
struct IdentifyOptions {
  std::vector<std::string> probes;
  std::string dbPath, name;
  // Tells a name that was given from none at all, which the string cannot: with --name "" the
  // count is 1 and the filter is an empty name, without the option the count is 0 and the whole
  // table is read. It is dereferenced without a null check, so it must be set when the option is
  // registered.
  CLI::Option* nameGiven = nullptr;
  int level = 1;
  int threads = 0;
  bool best = false;
  // Stays 0 without --top. Whether --top was given is asked of topGiven, not of this value.
  int top = 0;
  CLI::Option* topGiven = nullptr;
  imaging::ImageOptions image;
  bool json = false;
  Matcher matcher = Matcher::kCodes;
  // Read by IdentifyTemplates only; the search by codes prints no statistics.
  bool stats = false;
};

// A probe as given, and its prepared code once it has been read.
struct Probe {
  // An empty error after loading means that the code was read and may be prepared, so every failed
  // read has to leave a text here.
  std::string path, warning, error;
  std::uint8_t code[256] = {};
  // Zero means nothing was prepared, so there is nothing to search with and nothing to release.
  std::int32_t handle = 0;
  bool noCode = false;   // an image that gave no code: it matches nothing
  bool damaged = false;  // read, but not a primary code
};

// Releases the prepared probes on every way out.
struct PreparedProbes {
  // Owns the engine handles of its probes. Probe itself releases nothing, so resizing the vector
  // is harmless, but a copy of the whole struct would release each handle twice.
  std::vector<Probe> probes;
  ~PreparedProbes() {
    for (const Probe& p : probes)
      if (p.handle) FP_ReleaseProbe(p.handle);
  }
};

// Returns true only when the code bytes were filled in. False covers two cases that the caller
// must keep apart by noCode: an image that gave no code, which counts as no match, and a probe
// that could not be read, which is an error.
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
  // Expects the code filled by LoadProbe. Damage gets a flag besides its error text because
  // Identify decides only after the search, from the number of records with a code, whether it is
  // an error or simply an answer of no record.
  const int prepared = FP_PrepareProbe(probe.code, &probe.handle);
  probe.damaged = prepared == FP_ERR_PRIMARY_CODE;
  if (probe.damaged) probe.error = probe.path + ": damaged primary code";
  else if (prepared != 0) probe.error = probe.path + ": " + Reason(prepared, Operation::kMatch);
}

// A record's details with the score its code needs at the level.
struct ShownRecord : RecordDetails {
  // Differs from record to record because it is worked out from the record's own code; -1 stands
  // for a record whose stored code is not 256 bytes long.
  int threshold = -1;
};

// Also the base of TemplateHitJson, which overwrites score and threshold with the values of the
// matcher that compared the record.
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
  // Goes through the hits in the order the search ranked them. The first accepted one becomes
  // "matched", and with --top each hit also becomes a candidate. False is returned only when a
  // record's details cannot be fetched; a search without a match returns true and leaves "matched"
  // null, which is what the caller tests.
  const bool top = o.topGiven->count() > 0;
  search["scanned"] = scanned;
  search["matched"] = nullptr;
  if (top) search["candidates"] = Json::array();
  bool matched = false;
  for (std::size_t rank = 0; rank < hits.size(); ++rank) {
    const RecordHit& hit = hits[rank];
    ShownRecord d;
    if (!source.Details(hit.key, d, error)) return false;
    // LevelThreshold is handed a bare pointer to the code, so the length is checked first: a
    // record with a missing or short code shows -1 instead of having bytes read past its end.
    d.threshold = d.finger.size() == 256 ? LevelThreshold(o.level, d.finger.data()) : -1;
    const int score = RawScore(hit.result, hit.reported);
    // A --top list may hold several accepted records, and the flag keeps "matched" at the highest
    // ranking one. If ranks 1 and 2 are both accepted, rank 2 appears only among the candidates.
    if (hit.result == 0 && !matched) {
      matched = true;
      search["matched"] = MatchedJson(d, score);
      // With --top the record gets its line in the list below, so the full block would show it
      // twice.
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
  // A --top list has already shown its records, accepted or not, so the closing line is needed
  // only when the list is empty; in the other modes it appears when nothing was accepted. Both
  // formats take the same count, for example "no record to scan (0)" for an empty table.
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
  // A search limited to a name is not handed to the server; kNotTried makes Identify compare the
  // records itself.
  if (!recordstore::IsPostgresUrl(db) || byName) return ServerSearchRun::kNotTried;
  // Collects the codes in probe order, skipping those without a handle, exactly as Identify
  // collects its handles. The outcome's entries therefore line up with the probes whichever side
  // searched. The pointers lead into the probes, which must stay in place until the search
  // returns.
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

// A single probe's answer also stands at the top of the document.
void TakeSingleAnswer(const Json& one, IdentifyMode mode, RunReport& report) {
  // Repeats the answer that also stands as the only element of "searches", so a reader with one
  // probe need not go into the array. It needs "scanned" and "matched" set, which the report
  // functions do before they look at any hit.
  report["scanned"] = one["scanned"];
  report["matched"] = one["matched"];
  if (mode == IdentifyMode::kTop) report["candidates"] = one["candidates"];
}

// A password in the URL works, but it shows in process lists: say where it
// belongs instead.
void NotePasswordInUrl(const IdentifyOptions& o) {
  // Goes to standard error, apart from the results. The report itself carries the address only as
  // RedactedUrl returns it.
  if (recordstore::IsPostgresUrl(o.dbPath) && recordstore::UrlCarriesPassword(o.dbPath) && !o.json)
    std::fprintf(stderr,
                 "ridgekit identify: note: the URL carries a password; ~/.pgpass or PGPASSFILE "
                 "keeps it out of command lines\n");
}

// Searches by codes: checks the options, reads the probes, opens the records, prepares the codes,
// searches them all in one pass and then reports probe by probe. Every way out goes through
// report.Finish, which turns the exit status and message into the function's result.
int Identify(const IdentifyOptions& o) {
  RunReport report("identify", o.json);
  // One probe that fails ends the run with its own status, while among several the failure is
  // noted in that probe's entry and the rest are still searched.
  const bool single = o.probes.size() == 1;
  if (single) report["probe"] = o.probes[0];
  report["db"] = recordstore::RedactedUrl(o.dbPath);
  report["level"] = o.level;
  const IdentifyMode mode = ModeOf(o);
  report["mode"] = ModeName(mode);
  if (o.probes.empty() || o.dbPath.empty()) return report.Finish(kExitError, "want PROBE and --db FILE or URL");
  if (o.best && mode == IdentifyMode::kTop)
    return report.Finish(kExitError, "--best and --top exclude each other");

  // Must live until the search is over, since the handles passed to the engine are released when
  // it goes out of scope.
  PreparedProbes loaded;
  // Sized once, before anything refers to an element, so the code pointers taken later for the
  // server search stay valid.
  loaded.probes.resize(o.probes.size());
  for (std::size_t p = 0; p < o.probes.size(); ++p) {
    Probe& probe = loaded.probes[p];
    // Only an unreadable single probe stops here. One that gave no code goes on until the records
    // have been opened, because a database that cannot be read has to win over the status for no
    // match.
    if (!LoadProbe(o.probes[p], o.image, probe) && single && !probe.noCode)
      return report.Finish(kExitError, probe.error);
    // The centre warning of the probe's extraction, as extract gives it.
    if (!probe.warning.empty() && !o.json) Warn("identify", probe.path, probe.warning);
  }
  if (single && !loaded.probes[0].warning.empty()) report["warning"] = loaded.probes[0].warning;

  NotePasswordInUrl(o);
  std::string error;
  const std::unique_ptr<RecordSource> source =
      OpenRecordSource(o.dbPath, o.nameGiven->count() ? std::optional(o.name) : std::nullopt, error);
  if (!source) return report.Finish(kExitError, error);
  // A single probe without a code matches nothing, once the database is
  // known to be readable: an error outweighs a missing result.
  if (single && loaded.probes[0].noCode)
    return report.Finish(kExitNoMatch, loaded.probes[0].error);

  // Holds the searchable probes only, so its positions differ from those in loaded.probes as soon
  // as one probe is left out.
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
  // A server search that failed ends the run; it is not repeated here. Only a server without the
  // extension, or a search not offered to it, falls through to SearchRecords below.
  if (onServer == ServerSearchRun::kFailed) return report.Finish(kExitError, error);
  if (onServer == ServerSearchRun::kNoExtension && !o.json)
    std::fprintf(stderr, "ridgekit identify: note: the server has no extension ridgekit; "
                         "the records are searched here\n");
  if (onServer != ServerSearchRun::kRan) outcome = SearchRecords(*source, handles, search);
  if (!outcome.readError.empty()) return report.Finish(kExitError, outcome.readError);
  // Engine errors count only when rows were read. With an empty table nothing was compared, so
  // even a level that does not exist leads to the ordinary answer of no record and not to an
  // error.
  if (outcome.engineResult == FP_ERR_MATCH_LEVEL && outcome.rowsRead > 0)
    return report.Finish(kExitError, "match level " + std::to_string(o.level) + " is not in the table");
  if (outcome.engineResult != 0 && outcome.rowsRead > 0)
    return report.Finish(kExitError, Reason(outcome.engineResult, Operation::kMatch));

  // Set to kExitOk by the first probe that matches and never set back. Errors are kept apart in
  // failed, which outweighs it at the end: one probe matched and another unreadable gives
  // kExitError.
  int status = kExitNoMatch;
  bool failed = false;
  Json searches = Json::array();
  // p counts all probes, s only those that were searched. With probes A, B and C where B is
  // unreadable, the outcome has two entries, and C at p = 2 reads entry s = 1. So s may advance
  // only in the branch that uses an entry.
  for (std::size_t p = 0, s = 0; p < loaded.probes.size(); ++p) {
    const Probe& probe = loaded.probes[p];
    Json one{{"probe", probe.path}};
    if (!probe.warning.empty()) one["warning"] = probe.warning;
    if (!single && !o.json) std::fprintf(ReportStream(), "%s:\n", probe.path.c_str());
    // When there were records with a code, a damaged probe is not caught here; having no handle,
    // it falls to the next branch and is reported as an error.
    if (probe.damaged && outcome.codedRows == 0) {
      // Nothing to compare it with: answered as the scan answers.
      if (!ReportSearch(o, *source, {}, outcome.rowsRead, one, error))
        return report.Finish(kExitError, error);
    } else if (!probe.handle) {
      if (single) return report.Finish(StatusWithout(probe), probe.error);
      one["error"] = probe.error;
      if (!o.json) Fail("identify", probe.error);
      // A probe that gave no code is listed with its message but does not make the run fail; if no
      // other probe matches either, the status remains kExitNoMatch.
      failed = failed || StatusWithout(probe) == kExitError;
    } else {
      if (!ReportSearch(o, *source, outcome.hits[s], outcome.scanned[s], one, error))
        return report.Finish(kExitError, error);
      if (!one["matched"].is_null()) status = kExitOk;
      ++s;
    }
    if (single) TakeSingleAnswer(one, mode, report);
    searches.push_back(one);
  }
  report["searches"] = searches;
  return report.Finish(failed ? kExitError : status);
}


// A probe of the template search: its template, and its code when it is an image.
struct TemplateProbeFile {
  // error tells why there is no usable template and is empty when there is one. codeError tells
  // why an image gave no code, which does not keep its template from being searched.
  std::string path, warning, error, codeError;
  PreparedFinger finger;
  // Zero when there is no prepared code; records without a template are then counted as not
  // compared for this probe.
  std::int32_t code = 0;
  bool noTemplate = false;
  // Releases the code handle. As a destructor is declared and no move, moving an element would
  // copy it and release the handle twice, so objects of this type must stay where they were
  // created.
  ~TemplateProbeFile() {
    if (code) FP_ReleaseProbe(code);
  }
};

// Takes template and code from a single extraction when the probe is an image. A template file
// leaves the code handle at 0.
void LoadTemplateProbe(const IdentifyOptions& o, const std::string& path, TemplateProbeFile& probe) {
  probe.path = path;
  FingerRecord finger;
  Extraction extraction;
  bool fromImage = false;
  const TemplateRead read =
      ReadFingerTemplate(path, o.image, finger, probe.error, &extraction, &fromImage);
  if (fromImage) {
    probe.warning = extraction.warning;
    std::uint8_t code[256];
    // A code that cannot be obtained or prepared is not an error of the probe: the handle is set
    // to 0 and the template is still searched.
    if (CodeOfExtraction(path, extraction, code, probe.codeError) == ProbeRead::kCode &&
        FP_PrepareProbe(code, &probe.code) != 0)
      probe.code = 0;
  }
  probe.noTemplate = read == TemplateRead::kNoTemplate;
  // Leaves the reader's message in error, both for a file that cannot be read and for an image
  // without a template; noTemplate tells the two apart.
  if (read != TemplateRead::kTemplate) return;
  // Success clears error, because IdentifyTemplates takes any text left there as a failed probe
  // and would end a run with a single probe.
  if (const int result = probe.finger.Prepare(finger); result != FP_OK)
    probe.error = imaging::DisplayName(path) + ": " + Reason(result, Operation::kMatch);
  else
    probe.error.clear();
}

// The unit of both numbers depends on the matcher. A template threshold of 50 is held as 500
// tenths, while code scores are whole numbers, so the values of two hits may be compared only if
// the same matcher produced them.
struct ShownTemplateHit {
  ShownRecord details;
  int score = 0;      // template: tenths; code: RawScore
  int threshold = 0;  // template: tenths; code: the level's for the record's code
};

// The 0 given to MatchedJson is only a filler: score and threshold are both replaced below, as
// tenths converted back for templates or as plain integers for codes.
Json TemplateHitJson(const TemplateHit& hit, const ShownTemplateHit& shown) {
  Json one = MatchedJson(shown.details, 0);
  one["matcher"] = hit.byTemplate ? "templates" : "codes";
  if (hit.byTemplate) {
    one["score"] = TenthsValue(shown.score);
    one["threshold"] = TenthsValue(shown.threshold);
  } else {
    one["score"] = shown.score;
    one["threshold"] = shown.threshold;
  }
  return one;
}

// Formats scores and thresholds alike, so both numbers on a line are in the same unit.
std::string ScoreText(const TemplateHit& hit, int value) {
  return hit.byTemplate ? TenthsText(value) : std::to_string(value);
}

// The counterpart of ReportSearch for hits of two matchers, with the same contract: "matched"
// stays null when nothing was accepted, and false means that a record's details could not be
// fetched.
bool ReportTemplateSearch(const IdentifyOptions& o, RecordSource& source,
                          const std::vector<TemplateHit>& hits, std::size_t scanned, Json& search,
                          std::string& error) {
  const bool top = o.topGiven->count() > 0;
  search["scanned"] = scanned;
  search["matched"] = nullptr;
  if (top) search["candidates"] = Json::array();
  // Worked out once, since a template threshold depends on the level alone; a code's threshold has
  // to be found for each record below.
  const int needed = TemplateTenths(TemplateLevelThreshold(o.level));
  bool matched = false;
  for (std::size_t rank = 0; rank < hits.size(); ++rank) {
    const TemplateHit& hit = hits[rank];
    ShownTemplateHit shown;
    if (!source.Details(hit.key, shown.details, error)) return false;
    if (hit.byTemplate) {
      shown.score = TemplateTenths(hit.score);
      shown.threshold = needed;
    } else {
      shown.score = RawScore(hit.code.result, hit.code.reported);
      shown.threshold = shown.details.finger.size() == 256
                            ? LevelThreshold(o.level, shown.details.finger.data())
                            : -1;
    }
    const char* by = hit.byTemplate ? "by template" : "by code";
    // Acceptance is taken from the search as it stands, not derived again from the displayed
    // tenths, where rounding could turn a score just below the threshold into one equal to it.
    if (hit.accepted && !matched) {
      matched = true;
      search["matched"] = TemplateHitJson(hit, shown);
      if (!o.json && !top) {
        const RecordDetails& d = shown.details;
        std::fprintf(ReportStream(),
                     "ID %lld matched %s (score %s, level %d needs %s)\nname: %s\ntelephone: %s\n"
                     "post code: %s\naddress: %s\n",
                     d.id, by, ScoreText(hit, shown.score).c_str(), o.level,
                     ScoreText(hit, shown.threshold).c_str(), d.name.c_str(), d.telephone.c_str(),
                     d.postCode.c_str(), d.address.c_str());
      }
    }
    if (!top) continue;
    Json candidate = TemplateHitJson(hit, shown);
    candidate["rank"] = rank + 1;
    candidate["accepted"] = hit.accepted;
    search["candidates"].push_back(candidate);
    if (!o.json)
      std::fprintf(ReportStream(), "%zu. ID %lld %s: score %s (level %d needs %s), %s; name: %s\n",
                   rank + 1, shown.details.id, by, ScoreText(hit, shown.score).c_str(), o.level,
                   ScoreText(hit, shown.threshold).c_str(),
                   hit.accepted ? "accepted" : "not accepted", shown.details.name.c_str());
  }
  if (!o.json && (top ? hits.empty() : !matched))
    std::fprintf(ReportStream(), scanned ? "no record matched (%zu scanned)\n"
                                         : "no record to scan (%zu)\n",
                 scanned);
  return true;
}

// An empty gallery gives 0.0 bytes an entry instead of a division by zero, and the cast keeps the
// fraction: 1000 bytes in 3 entries are 333.3, not 333.
Json GalleryJson(const TemplateSearchOutcome& outcome) {
  return {{"rows", outcome.rowsRead},
          {"template_records", outcome.templateRows},
          {"code_records", outcome.codeRows},
          {"entries", outcome.views},
          {"bytes", outcome.galleryBytes},
          {"bytes_per_entry",
           outcome.views ? static_cast<double>(outcome.galleryBytes) / outcome.views : 0.0},
          {"load_seconds", outcome.loadSeconds},
          {"search_seconds", outcome.searchSeconds}};
}

// Written to standard error so that it does not mix with the report, JSON included. The JSON
// report carries the same figures under "gallery" even without --stats.
void PrintStats(const TemplateSearchOutcome& outcome) {
  std::fprintf(stderr,
               "ridgekit identify: %zu records read (%zu by template, %zu by code); gallery of "
               "%zu entries, %lld bytes (%.0f an entry); loaded in %.3f s, searched in %.3f s\n",
               outcome.rowsRead, outcome.templateRows, outcome.codeRows, outcome.views,
               static_cast<long long>(outcome.galleryBytes),
               outcome.views ? static_cast<double>(outcome.galleryBytes) / outcome.views : 0.0,
               outcome.loadSeconds, outcome.searchSeconds);
}

// Runs in the same order as Identify, with two differences: the level is checked before any probe
// is read, and a probe finger may consist of several views, each searched separately and then
// merged into one answer.
int IdentifyTemplates(const IdentifyOptions& o) {
  RunReport report("identify", o.json);
  const bool single = o.probes.size() == 1;
  if (single) report["probe"] = o.probes[0];
  report["db"] = recordstore::RedactedUrl(o.dbPath);
  report["matcher"] = MatcherName(o.matcher);
  report["level"] = o.level;
  const IdentifyMode mode = ModeOf(o);
  report["mode"] = ModeName(mode);
  if (o.probes.empty() || o.dbPath.empty())
    return report.Finish(kExitError, "want PROBE and --db FILE or URL");
  if (o.best && mode == IdentifyMode::kTop)
    return report.Finish(kExitError, "--best and --top exclude each other");
  // A negative threshold marks a level the template matcher does not have. Checking first avoids
  // extracting probes for a search that cannot take place, and the lines below can rely on a real
  // threshold.
  if (TemplateLevelThreshold(o.level) < 0)
    return report.Finish(kExitError, "match level " + std::to_string(o.level) +
                                         " has no template threshold: the template matcher "
                                         "takes levels 1 to 8");
  report["threshold"] = TenthsValue(TemplateTenths(TemplateLevelThreshold(o.level)));

  // Created at full length and not grown afterwards, because its elements own code handles and
  // must not be copied.
  std::vector<TemplateProbeFile> loaded(o.probes.size());
  for (std::size_t p = 0; p < o.probes.size(); ++p) {
    TemplateProbeFile& probe = loaded[p];
    LoadTemplateProbe(o, o.probes[p], probe);
    if (!probe.error.empty() && single && !probe.noTemplate)
      return report.Finish(kExitError, probe.error);
    if (!probe.warning.empty() && !o.json) Warn("identify", probe.path, probe.warning);
  }
  if (single && !loaded[0].warning.empty()) report["warning"] = loaded[0].warning;

  NotePasswordInUrl(o);
  std::string error;
  const std::unique_ptr<RecordSource> source = OpenRecordSource(
      o.dbPath, o.nameGiven->count() ? std::optional(o.name) : std::nullopt, error, true);
  if (!source) return report.Finish(kExitError, error);
  // Comes after the database was opened, so that a database error takes precedence over an image
  // without a template.
  if (single && loaded[0].noTemplate) return report.Finish(kExitNoMatch, loaded[0].error);

  // A probe without a template is not searched at all: its code alone
  // would leave the template records unsearched.
  TemplateSearch search;
  search.mode = mode;
  search.level = o.level;
  search.top = o.top;
  search.threads = o.threads;
  // The views after a probe's first are searched as probes of their own.
  std::vector<std::size_t> owner;  // probe file of each search
  // Runs parallel to owner, and the outcome's hits and scanned use the same positions. A first
  // probe file with two views and a second with one give owner = 0, 0, 1.
  std::vector<TemplateProbe> all;
  for (std::size_t p = 0; p < loaded.size(); ++p) {
    if (loaded[p].finger.empty()) continue;
    const auto& views = loaded[p].finger.views();
    for (std::size_t v = 0; v < views.size(); ++v) {
      // The code goes with the first view only. Records without a template are thus compared once
      // for a probe, however many views it has, and their hits all come from one search in one
      // order.
      all.push_back({views[v], v == 0 ? loaded[p].code : 0});
      owner.push_back(p);
    }
  }
  TemplateSearchOutcome outcome = SearchTemplateRecords(*source, all, search);
  // Stands before the error checks, so the figures are printed for a search that failed as well.
  if (o.stats) PrintStats(outcome);
  report["gallery"] = GalleryJson(outcome);
  if (!outcome.readError.empty()) return report.Finish(kExitError, outcome.readError);
  if (outcome.engineResult != 0)
    return report.Finish(kExitError, Reason(outcome.engineResult, Operation::kMatch));

  int status = kExitNoMatch;
  bool failed = false;
  Json searches = Json::array();
  for (std::size_t p = 0; p < loaded.size(); ++p) {
    const TemplateProbeFile& probe = loaded[p];
    Json one{{"probe", probe.path}};
    if (!probe.warning.empty()) one["warning"] = probe.warning;
    if (!single && !o.json) std::fprintf(ReportStream(), "%s:\n", probe.path.c_str());
    // Such a probe added nothing to the searches, so there is no entry to look up for it. Only a
    // probe that truly failed sets failed; an image without a template counts as no match.
    if (probe.finger.empty()) {
      if (single) return report.Finish(probe.noTemplate ? kExitNoMatch : kExitError, probe.error);
      one["error"] = probe.error;
      if (!o.json) Fail("identify", probe.error);
      failed = failed || !probe.noTemplate;
      searches.push_back(one);
      continue;
    }
    // The searches of each view, combined as one: first the earliest row,
    // otherwise the ranking of their records, each by its best view (a
    // probe of one view: its search's answer as it is).
    std::vector<TemplateHit> hits;
    std::size_t scanned = 0;
    std::size_t views = 0;
    // Collects the hits of all views that belong to this probe file and keeps each record once.
    for (std::size_t s = 0; s < all.size(); ++s) {
      if (owner[s] != p) continue;
      ++views;
      for (const TemplateHit& h : outcome.hits[s]) {
        auto same = std::find_if(hits.begin(), hits.end(),
                                 [&](const TemplateHit& k) { return k.ordinal == h.ordinal; });
        // A record found through several views keeps its best template score: 31.2 from the first
        // view and 44.0 from the second leave one hit with 44.0. Without this the record would
        // take up several places in a --top list.
        if (same == hits.end()) hits.push_back(h);
        else if (h.byTemplate && h.score > same->score) *same = h;
      }
      // The views are compared with the same records, so their counts are not added up: two views
      // over 900 records are 900 scanned, not 1800.
      scanned = std::max(scanned, outcome.scanned[s]);
    }
    if (mode == IdentifyMode::kFirst) {
      std::sort(hits.begin(), hits.end(),
                [](const TemplateHit& a, const TemplateHit& b) { return a.ordinal < b.ordinal; });
      // Ordinals count from 0. If one view stops at ordinal 12 and another at 4, the answer is the
      // record at 4 and 5 records count as scanned, as in a scan that tries all views on each
      // record.
      if (!hits.empty()) scanned = hits[0].ordinal + 1;
    } else if (views > 1) {
      // Accepted comes before not accepted, then template before code, then the higher template
      // score. Two code hits compare as equal, and the stable sort leaves them in the order their
      // search ranked them; an ordinary sort could mix them up.
      std::stable_sort(hits.begin(), hits.end(), [](const TemplateHit& a, const TemplateHit& b) {
        if (a.accepted != b.accepted) return a.accepted;
        if (a.byTemplate != b.byTemplate) return a.byTemplate;
        return a.byTemplate && a.score > b.score;
      });
    }
    // Merging can leave more records than were asked for: with --top 5, two views may bring up to
    // ten different ones. The cut must come after the sorting, or better records could be dropped.
    const std::size_t keep = mode == IdentifyMode::kTop ? static_cast<std::size_t>(o.top) : 1;
    if (hits.size() > keep) hits.resize(keep);
    // With a code the probe was compared with the records that lack a template as well, so nothing
    // was left out. Without one, all of those records are reported, so that an answer of no match
    // is not mistaken for a search of the whole table.
    const std::size_t uncompared = probe.code ? 0 : outcome.codeRows;
    if (uncompared > 0) {
      one["not_compared"] = uncompared;
      if (!o.json)
        std::fprintf(stderr,
                     "ridgekit identify: %s: %zu records without a template not compared: %s\n",
                     probe.path.c_str(), uncompared,
                     probe.codeError.empty() ? "a template file has no code"
                                             : probe.codeError.c_str());
    }
    if (!ReportTemplateSearch(o, *source, hits, scanned, one, error))
      return report.Finish(kExitError, error);
    if (!one["matched"].is_null()) status = kExitOk;
    if (single) TakeSingleAnswer(one, mode, report);
    searches.push_back(one);
  }
  report["searches"] = searches;
  return report.Finish(failed ? kExitError : status);
}

}  // namespace

// The parser keeps references to the fields of the options, and these are filled only when the
// command line is parsed. The shared pointer captured by the returned action keeps them alive
// until then and through the run, so the action must be kept at least that long.
Command AddIdentifyCommand(CLI::App& parent) {
  auto o = std::make_shared<IdentifyOptions>();
  CLI::App* app = parent.add_subcommand("identify", "records of a desk database that match probes");
  app->footer(kHelp);
  // Neither the probes nor --db are marked as required; the two search functions check them, so a
  // missing one is reported through the run's report, with --json too.
  app->add_option("PROBE", o->probes, "images or 256-byte primary code files");
  app->add_option("--db", o->dbPath, "the database file, or a PostgreSQL URL (postgresql://...)")
      ->type_name("FILE|URL");
  o->nameGiven = app->add_option("--name", o->name, "search only this person's records");
  // Has no range check here because the matchers accept different levels: Identify learns of an
  // unknown one from the engine, IdentifyTemplates from the threshold.
  app->add_option("--level", o->level, "match level (default 1)")->type_name("N");
  app->add_flag("--best", o->best, "the matching record with the highest score, not the first");
  // The lower bound of 1 keeps the value positive, which the conversion to an unsigned count in
  // IdentifyTemplates needs.
  o->topGiven = app->add_option("--top", o->top, "the K records with the highest scores")
                    ->check(NumberIn(1, 1000, "a number of records"))
                    ->type_name("K");
  app->add_option("--threads", o->threads, "threads comparing (default 0: one per core)")
      ->check(NumberIn(0, 1024, "a number of threads"))
      ->type_name("N");
  AddMatcherOption(app, o->matcher,
                   "compare the 256-byte codes (default) or the records' whole-finger templates "
                   "(records without one by their codes)");
  app->add_flag("--stats", o->stats,
                "with templates: the gallery's entries, memory and load and search times on "
                "standard error");
  AddImageOptions(app, o->image);
  app->add_flag("--json", o->json, "report as one JSON document");
  // The matcher is looked at when the action runs, not here, where the options still hold their
  // defaults.
  return {app, [o] {
            return o->matcher == Matcher::kTemplates ? IdentifyTemplates(*o) : Identify(*o);
          }};
}

}  // namespace ridgekit::tool
