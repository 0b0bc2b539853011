#include "store/record_source.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>

#include "name_collation.h"
#include "postgres_client.h"
#include "sqlite_schema.h"
#include "library/template_files.h"
#include "store/desk_database.h"

namespace ridgekit::tool {

namespace {

using recordstore::PgConnection;
using recordstore::PgParam;
using recordstore::PgResult;


// A row's template as the scan hands it on: every view checked, or none
// with a line on standard error that names the record and why.
void TakeTemplate(const std::string& store, const std::string& record, const std::uint8_t* bytes,
                  std::size_t size, ScanRow& row) {
  row.finger = nullptr;
  row.fingerSize = 0;
  row.fingerViews = 0;
  if (!bytes) return;
  std::string reason;
  int views = 0;
  if (!CheckRecord(bytes, size, views, reason)) {
    std::fprintf(stderr,
                 "ridgekit identify: %s: the template of record %s skipped (%s): compared by its "
                 "code\n",
                 store.c_str(), record.c_str(), reason.c_str());
    return;
  }
  row.finger = bytes;
  row.fingerSize = size;
  row.fingerViews = views;
}

std::string Text(sqlite3_stmt* row, int column) {
  const unsigned char* text = sqlite3_column_text(row, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// db1.mdb, read-only. The connection waits for another program's lock (a
// desk committing) instead of failing "database is locked"; in WAL mode,
// which the desk sets, readers and writers do not wait for each other at
// all. A read-only connection cannot change the journal mode itself.
class SqliteSource : public RecordSource {
 public:
  explicit SqliteSource(std::string path) : path_(std::move(path)) {}

  bool Open(const std::optional<std::string>& name, bool withTemplates, std::string& error) {
    // SQLite would wait on a FIFO and cannot read a directory.
    std::error_code failure;
    const auto type = std::filesystem::status(path_, failure).type();
    if (type != std::filesystem::file_type::regular &&
        type != std::filesystem::file_type::not_found) {
      error = path_ + ": not a database file (a directory, FIFO, socket or device)";
      return false;
    }
    if (!OpenDeskDatabase(path_, SQLITE_OPEN_READONLY, db_, error)) return false;
    // Names compare as the desk compares them: Unicode case folding.
    if (casefold::RegisterNameCollation(db_.get()) != SQLITE_OK) {
      error = path_ + ": cannot register the name collation";
      return false;
    }
    // The scan's query, in the desk's order: the table's own, or the order in
    // which the name's records come. Reading the code makes it a walk of the
    // table itself, as the desk's query of every column is.
    // With templates, each record's comes along by its ID (table1 stays
    // the outer table of the join, so the order is the same).
    // The read transaction starts at the first step; BEGIN itself takes no lock.
    if (sqlite3_exec(db_.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        (withTemplates && !FindTemplateTable()) ||
        !Prepare(ScanQuery(name.has_value()).c_str(), rows_) ||
        !Prepare("SELECT ID, finger, name, telephone, stamp_code, address FROM table1 WHERE rowid = ?1",
                 byRowid_)) {
      error = path_ + ": " + sqlite3_errmsg(db_.get());
      return false;
    }
    if (name) sqlite3_bind_text(rows_.get(), 1, name->c_str(), -1, SQLITE_TRANSIENT);
    return true;
  }

  bool Next(ScanRow& row) override {
    const int step = sqlite3_step(rows_.get());
    if (step != SQLITE_ROW) {
      if (step != SQLITE_DONE) error_ = path_ + ": " + sqlite3_errmsg(db_.get());
      return false;
    }
    row.key = sqlite3_column_int64(rows_.get(), 0);
    if (SkippedForItsId(row.key)) {
      row.code = nullptr;
      row.codeSize = 0;
      return true;
    }
    row.code = static_cast<const std::uint8_t*>(sqlite3_column_blob(rows_.get(), 1));
    row.codeSize = static_cast<std::size_t>(sqlite3_column_bytes(rows_.get(), 1));
    if (templates_)
      TakeTemplate(path_, ShownValue(rows_.get(), 2),
                   sqlite3_column_type(rows_.get(), 3) == SQLITE_BLOB
                       ? static_cast<const std::uint8_t*>(sqlite3_column_blob(rows_.get(), 3))
                       : nullptr,
                   static_cast<std::size_t>(sqlite3_column_bytes(rows_.get(), 3)), row);
    return true;
  }

  const std::string& error() const override { return error_; }
  bool HasTemplateTable() const override { return templates_; }

  bool Details(std::int64_t key, RecordDetails& d, std::string& error) override {
    sqlite3_stmt* byRowid = byRowid_.get();
    sqlite3_reset(byRowid);
    sqlite3_bind_int64(byRowid, 1, key);
    if (sqlite3_step(byRowid) != SQLITE_ROW) {
      error = path_ + ": the record found cannot be read again";
      return false;
    }
    if (const std::string problem = RecordNumberProblem(byRowid, 0); !problem.empty()) {
      error = path_ + ": row " + std::to_string(key) + " has no record number: " + problem;
      return false;
    }
    d.id = sqlite3_column_int64(byRowid, 0);
    const auto* finger = static_cast<const std::uint8_t*>(sqlite3_column_blob(byRowid, 1));
    d.finger.assign(finger, finger + sqlite3_column_bytes(byRowid, 1));
    d.name = Text(byRowid, 2);
    d.telephone = Text(byRowid, 3);
    d.postCode = Text(byRowid, 4);
    d.address = Text(byRowid, 5);
    return true;
  }

 private:
  // A row whose ID is no record number would be shown under another one (a
  // NULL as 0, 2.5 as 2): it keeps its place in the scan, as a row with a
  // damaged code does, but is never compared, and the reason is told.
  bool SkippedForItsId(std::int64_t rowid) const {
    const std::string problem = RecordNumberProblem(rows_.get(), 2);
    if (problem.empty()) return false;
    std::fprintf(stderr, "ridgekit identify: %s: row %lld (ID %s) skipped: %s\n", path_.c_str(),
                 static_cast<long long>(rowid), ShownValue(rows_.get(), 2).c_str(),
                 problem.c_str());
    return true;
  }

  // Whether the file has the table of templates (a store of an older desk
  // has none: every record is then compared by its code).
  bool FindTemplateTable() {
    Statement found{nullptr, sqlite3_finalize};
    if (!Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'templates'", found))
      return false;
    const int step = sqlite3_step(found.get());
    templates_ = step == SQLITE_ROW;
    return step == SQLITE_ROW || step == SQLITE_DONE;
  }

  std::string ScanQuery(bool byName) const {
    std::string sql = templates_ ? "SELECT t.rowid, t.finger, t.ID, p.template FROM table1 AS t"
                                   " LEFT JOIN templates AS p ON p.ID = t.ID"
                                 : "SELECT t.rowid, t.finger, t.ID FROM table1 AS t";
    if (byName) sql += " WHERE t.name = ?1 COLLATE UNICODE_NOCASE";
    return sql;
  }

  bool Prepare(const char* sql, Statement& statement) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK) return false;
    statement.reset(raw);
    return true;
  }

  std::string path_, error_;
  bool templates_ = false;
  // Members go in reverse: the statements before the database.
  Database db_{nullptr, sqlite3_close};
  Statement rows_{nullptr, sqlite3_finalize}, byRowid_{nullptr, sqlite3_finalize};
};

// Rows fetched from the server at a time: a few MB, and few round trips.
constexpr int kFetchRows = 4096;

// The record store on a server: one read-only transaction with one
// snapshot (repeatable read), a cursor over the records in ascending ID,
// fetched in binary. With a name, the names come along and are compared on
// this side with the same folding as in db1.mdb, so that both stores select
// exactly the same records.
class PostgresSource : public RecordSource {
 public:
  explicit PostgresSource(const std::string& url)
      : url_(url), shown_(recordstore::RedactedUrl(url)) {}

  bool Open(const std::optional<std::string>& name, bool withTemplates, std::string& error) {
    name_ = name;
    std::string failure;
    bool exists = false;
    if (!connection_.Connect(url_, failure) ||
        !connection_.Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", failure) ||
        !connection_.HasRecordTable(exists, failure)) {
      error = shown_ + ": " + failure;
      return false;
    }
    if (!exists) {
      error = shown_ + ": no record store there: table1 is missing";
      return false;
    }
    if (withTemplates && !FindTemplateTable(failure)) {
      error = shown_ + ": " + failure;
      return false;
    }
    // Columns: ID, finger, the template (NULL without one), the name.
    const std::string sql =
        std::string("DECLARE scan NO SCROLL CURSOR FOR SELECT t.ID, t.finger, ") +
        (templates_ ? "p.template" : "NULL::bytea") + (name ? ", t.name" : "") +
        " FROM table1 AS t" + (templates_ ? " LEFT JOIN templates AS p ON p.ID = t.ID" : "") +
        " ORDER BY t.ID";
    if (!connection_.Run(sql, failure)) {
      error = shown_ + ": " + failure;
      return false;
    }
    return true;
  }

  bool Next(ScanRow& row) override {
    for (;;) {
      if (at_ >= batch_.rows()) {
        if (done_ || !Fetch()) return false;
        continue;
      }
      const int r = at_++;
      if (name_) {
        if (batch_.IsNull(r, 3) || casefold::CompareFolded(batch_.Bytes(r, 3), *name_) != 0)
          continue;
      }
      row.key = batch_.Int32(r, 0);
      const std::string_view code = batch_.IsNull(r, 1) ? std::string_view() : batch_.Bytes(r, 1);
      row.code = reinterpret_cast<const std::uint8_t*>(code.data());
      row.codeSize = code.size();
      if (templates_) {
        const std::string_view finger =
            batch_.IsNull(r, 2) ? std::string_view() : batch_.Bytes(r, 2);
        TakeTemplate(shown_, std::to_string(row.key),
                     batch_.IsNull(r, 2) ? nullptr
                                         : reinterpret_cast<const std::uint8_t*>(finger.data()),
                     finger.size(), row);
      }
      return true;
    }
  }

  const std::string& error() const override { return error_; }
  bool HasTemplateTable() const override { return templates_; }

  bool Details(std::int64_t key, RecordDetails& d, std::string& error) override {
    std::string failure;
    const PgResult found = connection_.Exec(
        "SELECT ID, finger, name, telephone, stamp_code, address FROM table1 WHERE ID = $1::integer",
        {PgParam::Int(key)}, failure);
    if (!found.ok() || found.rows() != 1) {
      error = shown_ + ": the record found cannot be read again" +
              (failure.empty() ? "" : " (" + failure + ")");
      return false;
    }
    d.id = found.Int32(0, 0);
    const std::string_view finger = found.Bytes(0, 1);
    d.finger.assign(finger.begin(), finger.end());
    std::string* texts[] = {&d.name, &d.telephone, &d.postCode, &d.address};
    for (int c = 0; c < 4; ++c) *texts[c] = std::string(found.Bytes(0, c + 2));
    return true;
  }

 private:
  bool FindTemplateTable(std::string& failure) {
    const PgResult found = connection_.Exec("SELECT to_regclass('templates') IS NOT NULL", {}, failure);
    if (!found.ok() || found.rows() != 1) return false;
    const std::string_view value = found.Bytes(0, 0);
    templates_ = value.size() == 1 && value[0] == 1;
    return true;
  }

  bool Fetch() {
    std::string failure;
    batch_ = connection_.Exec("FETCH FORWARD " + std::to_string(kFetchRows) + " FROM scan", {},
                              failure);
    at_ = 0;
    if (!batch_.ok()) {
      error_ = shown_ + ": " + failure;
      batch_ = PgResult();
      done_ = true;
      return false;
    }
    done_ = batch_.rows() < kFetchRows;
    return batch_.rows() > 0;
  }

  std::string url_, shown_, error_;
  std::optional<std::string> name_;
  PgConnection connection_;
  PgResult batch_;
  int at_ = 0;
  bool done_ = false, templates_ = false;
};

}  // namespace

std::unique_ptr<RecordSource> OpenRecordSource(const std::string& db,
                                               const std::optional<std::string>& name,
                                               std::string& error, bool withTemplates) {
  if (recordstore::IsPostgresUrl(db)) {
    auto source = std::make_unique<PostgresSource>(db);
    if (!source->Open(name, withTemplates, error)) return nullptr;
    return source;
  }
  auto source = std::make_unique<SqliteSource>(db);
  if (!source->Open(name, withTemplates, error)) return nullptr;
  return source;
}

}  // namespace ridgekit::tool
