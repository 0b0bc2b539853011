// ridgekit identify: a probe against the records of a desk database.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "cli.h"
#include "eval_protocol.h"
#include "name_collation.h"
#include "ridgekit.h"

namespace ridgekit::tool {

namespace {

constexpr const char* kHelp =
    "Scans the records of a desk program database (db1.mdb) as the desk program does:\n"
    "every record in the table's order, or only those whose name equals NAME (not\n"
    "case-sensitive), and prints the first record whose enrolled code matches the probe\n"
    "(an image or a 256-byte primary code file), with its score on the scale of\n"
    "'ridgekit match'. Exit status 0 when a record matched, 1 when none did, 2 on an\n"
    "error.";

std::string Text(sqlite3_stmt* row, int column) {
  const unsigned char* text = sqlite3_column_text(row, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

struct IdentifyOptions {
  std::string probe, dbPath, name;
  CLI::Option* nameGiven = nullptr;
  int level = 1;
  ImageOptions image;
  bool json = false;
};

int Identify(const IdentifyOptions& o) {
  RunReport report("identify", o.json);
  report["probe"] = o.probe;
  report["db"] = o.dbPath;
  report["level"] = o.level;
  const bool byName = o.nameGiven->count() > 0;
  const std::string& name = o.name;
  const std::string& dbPath = o.dbPath;
  const std::string levelText = std::to_string(o.level);
  if (o.probe.empty() || dbPath.empty()) return report.Finish(kExitError, "want PROBE and --db FILE");

  std::uint8_t probe[256];
  std::string error, warning;
  if (!LoadProbeCode(o.probe, o.image, probe, error, &warning)) return report.Finish(kExitError, error);
  // The centre warning of the probe's extraction, as extract prints it.
  if (!warning.empty()) {
    report["warning"] = warning;
    if (!o.json) std::fprintf(ReportStream(), "%s: warning: %s\n", o.probe.c_str(), warning.c_str());
  }

  // SQLite would wait on a FIFO and cannot read a directory.
  std::error_code failure;
  const auto type = std::filesystem::status(dbPath, failure).type();
  if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found)
    return report.Finish(kExitError,
                         dbPath + ": not a database file (a directory, FIFO, socket or device)");

  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(dbPath.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
  if (opened != SQLITE_OK) return report.Finish(kExitError, dbPath + ": cannot open the database");
  // Names compare as the desk compares them: Unicode case folding.
  if (casefold::RegisterNameCollation(db.get()) != SQLITE_OK)
    return report.Finish(kExitError, dbPath + ": cannot register the name collation");

  const char* sql = byName ? "SELECT ID, finger, name, telephone, stamp_code, address FROM table1 "
                             "WHERE name = ?1 COLLATE UNICODE_NOCASE"
                           : "SELECT ID, finger, name, telephone, stamp_code, address FROM table1";
  sqlite3_stmt* rawStatement = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql, -1, &rawStatement, nullptr) != SQLITE_OK)
    return report.Finish(kExitError, dbPath + ": " + sqlite3_errmsg(db.get()));
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(rawStatement, sqlite3_finalize);
  if (byName) sqlite3_bind_text(statement.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);

  int step;
  int scanned = 0;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
    ++scanned;
    // A stored code of another length is not a code: it is skipped.
    if (sqlite3_column_bytes(statement.get(), 1) != 256) continue;
    std::uint8_t enrolled[256];
    std::memcpy(enrolled, sqlite3_column_blob(statement.get(), 1), 256);
    std::int32_t reported = 0;
    const int result = FP_CodeMatch(probe, enrolled, o.level, &reported);
    if (result == FP_ERR_MATCH_LEVEL)
      return report.Finish(kExitError, "match level " + levelText + " is not in the table");
    if (result == FP_ERR_PRIMARY_CODE) return report.Finish(kExitError, o.probe + ": damaged primary code");
    if (result != 0) continue;
    const int score = RawScore(result, reported);
    const int threshold = LevelThreshold(o.level, enrolled);
    const long long id = sqlite3_column_int64(statement.get(), 0);
    report["scanned"] = scanned;
    report["matched"] = {{"id", id},
                         {"score", score},
                         {"threshold", threshold},
                         {"name", Text(statement.get(), 2)},
                         {"telephone", Text(statement.get(), 3)},
                         {"post_code", Text(statement.get(), 4)},
                         {"address", Text(statement.get(), 5)}};
    if (!o.json)
      std::fprintf(ReportStream(),
                   "ID %lld matched (score %d, level %d needs %d)\nname: %s\ntelephone: %s\n"
                   "post code: %s\naddress: %s\n",
                   id, score, o.level, threshold, Text(statement.get(), 2).c_str(),
                   Text(statement.get(), 3).c_str(), Text(statement.get(), 4).c_str(),
                   Text(statement.get(), 5).c_str());
    return report.Finish(kExitOk);
  }
  if (step != SQLITE_DONE) return report.Finish(kExitError, dbPath + ": " + sqlite3_errmsg(db.get()));
  report["scanned"] = scanned;
  report["matched"] = nullptr;
  if (!o.json)
    std::fprintf(ReportStream(), scanned ? "no record matched (%d scanned)\n" : "no record to scan (%d)\n",
                 scanned);
  return report.Finish(kExitNoMatch);
}

}  // namespace

Command AddIdentifyCommand(CLI::App& parent) {
  auto o = std::make_shared<IdentifyOptions>();
  CLI::App* app = parent.add_subcommand("identify", "first record of a desk database that matches");
  app->footer(kHelp);
  app->add_option("PROBE", o->probe, "an image or a 256-byte primary code file");
  app->add_option("--db", o->dbPath, "the database")->type_name("FILE");
  o->nameGiven = app->add_option("--name", o->name, "scan only this person's records");
  app->add_option("--level", o->level, "match level (default 1)")->type_name("N");
  AddImageOptions(app, o->image);
  app->add_flag("--json", o->json, "report as one JSON document");
  return {app, [o] { return Identify(*o); }};
}

}  // namespace ridgekit::tool
