#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli.h"
#include "name_collation.h"
#include "ridgekit.h"

namespace ridgekit::tool {

namespace {

constexpr const char* kHelp =
    "usage: ridgekit identify PROBE --db FILE [--name NAME] [--level N]\n"
    "\n"
    "Scans the records of a desk program database (db1.mdb) as the desk program does:\n"
    "every record in the table's order, or only those whose name equals NAME (not\n"
    "case-sensitive), and prints the first record whose enrolled code matches the probe\n"
    "(an image or a 256-byte primary code file). Exit status 0 when a record matched,\n"
    "1 when none did, 2 on an error.\n"
    "\n"
    "  --db FILE    the database\n"
    "  --name NAME  scan only this person's records\n"
    "  --level N    match level (default 1)\n";

std::string Text(sqlite3_stmt* row, int column) {
  const unsigned char* text = sqlite3_column_text(row, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

int RunIdentify(Arguments& args) {
  if (PrintedHelp(args, kHelp)) return kExitOk;
  std::string dbPath, name, levelText, error;
  args.Value("--db", dbPath);
  const bool byName = args.Value("--name", name);
  long level = 1;
  if (args.Value("--level", levelText) && !ParseInt(levelText, level))
    return Fail("identify", "--level wants a whole number");
  std::vector<std::string> operands;
  if (!args.Operands(operands, error)) return Fail("identify", error);
  if (operands.size() != 1 || dbPath.empty()) return Fail("identify", "want PROBE and --db FILE");

  std::uint8_t probe[256];
  if (!LoadProbeCode(operands[0], probe, error)) return Fail("identify", error);

  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(dbPath.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
  if (opened != SQLITE_OK) return Fail("identify", dbPath + ": cannot open the database");
  // Names compare as the desk compares them: Unicode case folding.
  if (casefold::RegisterNameCollation(db.get()) != SQLITE_OK)
    return Fail("identify", dbPath + ": cannot register the name collation");

  const char* sql = byName ? "SELECT ID, finger, name, telephone, stamp_code, address FROM table1 "
                             "WHERE name = ?1 COLLATE UNICODE_NOCASE"
                           : "SELECT ID, finger, name, telephone, stamp_code, address FROM table1";
  sqlite3_stmt* rawStatement = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql, -1, &rawStatement, nullptr) != SQLITE_OK)
    return Fail("identify", dbPath + ": " + sqlite3_errmsg(db.get()));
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
    std::int32_t score = 0;
    const int result = FP_CodeMatch(probe, enrolled, static_cast<std::int32_t>(level), &score);
    if (result == FP_ERR_MATCH_LEVEL)
      return Fail("identify", "match level " + levelText + " is not in the table");
    if (result == FP_ERR_PRIMARY_CODE) return Fail("identify", operands[0] + ": damaged primary code");
    if (result != 0) continue;
    std::printf("ID %lld matched (score %d)\nname: %s\ntelephone: %s\npost code: %s\naddress: %s\n",
                static_cast<long long>(sqlite3_column_int64(statement.get(), 0)), score,
                Text(statement.get(), 2).c_str(), Text(statement.get(), 3).c_str(),
                Text(statement.get(), 4).c_str(), Text(statement.get(), 5).c_str());
    return kExitOk;
  }
  if (step != SQLITE_DONE) return Fail("identify", dbPath + ": " + sqlite3_errmsg(db.get()));
  std::printf(scanned ? "no record matched (%d scanned)\n" : "no record to scan (%d)\n", scanned);
  return kExitNoMatch;
}

}  // namespace ridgekit::tool
