// store copy's side of a desk database file: db1.mdb and its folder "res".
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>

#include "sqlite_schema.h"
#include "store/desk_database.h"
#include "store/store_copy.h"
#include "store/store_copy_pictures.h"
#include "store/store_copy_stores.h"

namespace ridgekit::tool {

namespace {

namespace fs = std::filesystem;

// The columns every query of a record reads, in this order.
#define RECORD_COLUMNS "finger, name, telephone, stamp_code, address, relation, extern FROM table1"
// Queries that select "ID, rowid, " before RECORD_COLUMNS put finger at column 2 and the kTexts
// texts at 3 to 8, in the order of Record::texts. A column added before or among them shifts what
// FromRow reads.
constexpr int kFingerColumn = 2;

// A value of another type, text included, counts as none, just as NULL does. The bytes are copied
// because SQLite's pointer is good only until the statement is stepped, reset or finalized.
std::optional<Bytes> BlobColumn(sqlite3_stmt* row, int column) {
  if (sqlite3_column_type(row, column) != SQLITE_BLOB) return std::nullopt;
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(row, column));
  // For an empty blob SQLite gives a null pointer and length 0, so the result is an empty Bytes,
  // distinct from nullopt.
  return Bytes(data, data + sqlite3_column_bytes(row, column));
}

// Only NULL gives nullopt; SQLite turns a number into its text. sqlite3_column_text comes before
// sqlite3_column_bytes, so that the length is that of the converted text. Taking that length also
// keeps text after an embedded zero byte.
std::optional<std::string> TextColumn(sqlite3_stmt* row, int column) {
  if (sqlite3_column_type(row, column) == SQLITE_NULL) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
}

// Columns: ID, rowid, then RECORD_COLUMNS.
Record FromRow(sqlite3_stmt* row) {
  Record record;
  record.idProblem = RecordNumberProblem(row, 0);
  // A faulty ID that is still an integer keeps its number: 5000000000 goes into id with idProblem
  // set. NULL, 2.5 or 'seven' go into shownId, and id stays 0.
  if (!record.idProblem.empty() && sqlite3_column_type(row, 0) != SQLITE_INTEGER)
    record.shownId = ShownValue(row, 0);
  else
    record.id = sqlite3_column_int64(row, 0);
  record.row = sqlite3_column_int64(row, 1);
  record.finger = BlobColumn(row, kFingerColumn);
  for (std::size_t t = 0; t < kTexts; ++t)
    record.texts[t] = TextColumn(row, kFingerColumn + 1 + static_cast<int>(t));
  return record;
}

// A journal file planted as a link would take the database's pages wherever
// it points.
std::string LinkedCompanion(const std::string& path) {
  // lstat looks at the link itself, so a link to nothing is caught too. A companion that does not
  // exist passes.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    struct stat kind {};
    const std::string companion = path + suffix;
    if (lstat(companion.c_str(), &kind) == 0 && S_ISLNK(kind.st_mode))
      return companion + ": a symbolic link, not the database's own file (not written through)";
  }
  return "";
}

// One connection serves in one of two roles. OpenSource prepares the ordered scan that ReadBatch
// steps through; OpenDestination prepares the statements for lookups and writes. A destination
// batch runs from Begin through lookups and Write to FinishWrites and Commit, or ends in Rollback.
// Records live in the database and pictures in a folder, so both must be kept or undone together.
// SQLite failures go through Failed, which puts the path before the message.
class SqliteSide : public StoreSide {
 public:
  // A bare "db1.mdb" has an empty parent path, so the path is made absolute first; OpenDestination
  // needs a real parent to create. path_ stays as given, for messages.
  explicit SqliteSide(const std::string& path)
      : path_(path), res_((fs::absolute(path).parent_path() / "res").string()) {}

  std::string Name() const override { return path_; }

  bool OpenSource(std::string& error) override {
    std::error_code failure;
    // fs::exists follows links, so a link to nothing is reported as a missing file. With the error
    // code argument a failed check gives false instead of throwing.
    if (!fs::exists(path_, failure)) {
      error = path_ + ": no database file there";
      return false;
    }
    // This comes before the open because opening a FIFO can wait for a writer.
    if (!fs::is_regular_file(path_, failure)) {
      error = path_ + ": no database file there (a directory, FIFO, socket or device)";
      return false;
    }
    if (!OpenDeskDatabase(path_, SQLITE_OPEN_READONLY, db_, error)) return false;
    bool exists = false;
    if (!HasTable("table1", exists, error)) return false;
    if (!exists) {
      error = path_ + ": no record store there: table1 is missing";
      return false;
    }
    // One read transaction: the records copied are one state of the file.
    if (!Exec("BEGIN", error) || !HasTable("templates", templates_, error)) return false;
    // BEGIN is deferred: SQLite fixes the state to read at the first query, here the probe for
    // templates. So templates_ and the scan agree even if a desk writes meanwhile. The lookup of
    // templates is prepared only when the table exists, since preparing against a missing table
    // fails.
    return Prepare("SELECT ID, rowid, " RECORD_COLUMNS " ORDER BY ID", scan_, error) &&
           (!templates_ ||
            Prepare("SELECT template FROM templates WHERE ID = ?1", templateById_, error)) &&
           pictures_.OpenForReading(res_, error);
  }

  bool OpenDestination(std::string& error) override {
    std::error_code failure;
    // symlink_status does not follow a link, so even a link to nothing is seen as one. A path with
    // nothing there passes, as the open below creates the file.
    const auto type = fs::symlink_status(path_, failure).type();
    if (type == fs::file_type::symlink) {
      error = path_ + ": a symbolic link, not a database file (not written through)";
      return false;
    }
    if (type != fs::file_type::regular && type != fs::file_type::not_found) {
      error = path_ + ": not a database file (a directory, FIFO, socket or device)";
      return false;
    }
    if (const std::string linked = LinkedCompanion(path_); !linked.empty()) {
      error = linked;
      return false;
    }
    // The parent of res_ is the database's own folder. A failure is not checked here: without the
    // folder the open below fails and gives the error.
    fs::create_directories(fs::path(res_).parent_path(), failure);
    if (!OpenDeskDatabase(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                          db_, error))
      return false;
    // The desk's mode: readers and writers do not wait for each other.
    if (!Exec("PRAGMA journal_mode=WAL", error)) return false;
    // These run on an existing database too, so each statement must succeed when its table is
    // already there. They come before the Prepare calls, which need the tables, and they give an
    // older desk's file the table templates.
    for (const char* statement : recordstore::kSqliteSchema)
      if (!Exec(statement, error)) return false;
    templates_ = true;
    return pictures_.OpenForWriting(res_, error) &&
           Prepare("SELECT template FROM templates WHERE ID = ?1", templateById_, error) &&
           Prepare("INSERT OR REPLACE INTO templates (ID, template) VALUES (?1, ?2)",
                   putTemplate_, error) &&
           Prepare("DELETE FROM templates WHERE ID = ?1", deleteTemplate_, error) &&
           Prepare("SELECT ID, rowid, " RECORD_COLUMNS " WHERE ID = ?1", byId_, error) &&
           Prepare(
               "INSERT INTO table1 (ID, finger, name, telephone, stamp_code, address,"
               " relation, extern) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
               insert_, error) &&
           Prepare(
               "UPDATE table1 SET finger = ?2, name = ?3, telephone = ?4, stamp_code = ?5,"
               " address = ?6, relation = ?7, extern = ?8 WHERE ID = ?1",
               update_, error) &&
           Prepare("SELECT count(*) FROM table1 WHERE ID BETWEEN ?1 AND ?2", countIds_, error) &&
           Prepare("SELECT min(ID) FROM table1 WHERE ID > ?1", nextId_, error);
  }

  bool ReadBatch(std::vector<Record>& batch, std::string& error) override {
    batch.clear();
    // A statement stepped again after its end would start over.
    if (scanDone_) return true;
    int step = SQLITE_ROW;
    // The size is tested before the step; the other way round, the row stepped to when the batch
    // is full would be lost.
    while (batch.size() < kCopyBatch && (step = sqlite3_step(scan_.get())) == SQLITE_ROW) {
      Record record = FromRow(scan_.get());
      // Pictures and templates are found by ID. A row with a NULL ID has id 0 and would otherwise
      // pick up res/0.bmp.
      if (record.idProblem.empty()) ReadPicture(record);
      if (record.idProblem.empty() && !ReadTemplate(record, error)) return false;
      // Only the source's reason gets this ending; Lookup leaves the reason bare.
      if (record.pictureBlocked) record.pictureProblem += " (not read)";
      batch.push_back(std::move(record));
    }
    // A full batch leaves step at SQLITE_ROW, so the scan goes on. With 600 records in batches of
    // 200, the fourth call meets SQLITE_DONE at once, returns an empty batch and sets scanDone_.
    scanDone_ = step != SQLITE_ROW;
    if (step != SQLITE_ROW && step != SQLITE_DONE) return Failed(error);
    return true;
  }

  // SQLite keeps every text byte for byte.
  std::string Refuses(const Record&) const override { return ""; }

  bool ReadCodes(const std::function<void(std::int32_t, std::string_view)>& each,
                 std::string& error) override {
    Statement codes{nullptr, sqlite3_finalize};
    if (!Prepare("SELECT ID, finger FROM table1", codes, error)) return false;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(codes.get())) == SQLITE_ROW) {
      // Skipping these rows also keeps the cast to 32 bits below from cutting an ID short.
      if (!RecordNumberProblem(codes.get(), 0).empty()) continue;
      // The view given to each points into SQLite's memory and ends with the next step, so the
      // callback must copy what it keeps. A NULL or empty code has a null pointer and is passed as
      // "".
      const auto* code = static_cast<const char*>(sqlite3_column_blob(codes.get(), 1));
      each(static_cast<std::int32_t>(sqlite3_column_int64(codes.get(), 0)),
           std::string_view(code ? code : "",
                            static_cast<std::size_t>(sqlite3_column_bytes(codes.get(), 1))));
    }
    return step == SQLITE_DONE || Failed(error);
  }

  // The desks' save takes the write lock at once too.
  bool Begin(std::string& error) override { return Exec("BEGIN IMMEDIATE", error); }

  // An ID the store lacks simply gets no entry in found; that is no failure. Entries already in
  // found are not cleared.
  bool Lookup(const std::vector<std::int32_t>& ids, std::map<std::int64_t, Record>& found,
              std::string& error) override {
    for (const std::int32_t id : ids) {
      // SQLite refuses to bind to a statement that has been stepped and not reset.
      sqlite3_reset(byId_.get());
      sqlite3_bind_int64(byId_.get(), 1, id);
      const int step = sqlite3_step(byId_.get());
      if (step == SQLITE_ROW) {
        Record record = FromRow(byId_.get());
        ReadPicture(record);
        if (!ReadTemplate(record, error)) return false;
        found[id] = std::move(record);
      } else if (step != SQLITE_DONE) {
        return Failed(error);
      }
    }
    // A SELECT left standing on its row would keep a read transaction open after COMMIT.
    sqlite3_reset(byId_.get());
    return true;
  }

  bool CountIds(std::int64_t low, std::int64_t high, std::int64_t& count,
                std::string& error) override {
    sqlite3_stmt* statement = countIds_.get();
    sqlite3_reset(statement);
    sqlite3_bind_int64(statement, 1, low);
    sqlite3_bind_int64(statement, 2, high);
    // count(*) gives one row even for an empty table, so anything but a row is a failure. Both
    // ends of the range are included.
    if (sqlite3_step(statement) != SQLITE_ROW) return Failed(error);
    count = sqlite3_column_int64(statement, 0);
    sqlite3_reset(statement);
    return true;
  }

  bool NextId(std::int64_t after, std::optional<std::int64_t>& next, std::string& error) override {
    sqlite3_stmt* statement = nextId_.get();
    sqlite3_reset(statement);
    sqlite3_bind_int64(statement, 1, after);
    if (sqlite3_step(statement) != SQLITE_ROW) return Failed(error);
    next.reset();
    // min() over no rows still gives one row, holding NULL, and next stays empty. With IDs 3 and
    // 7, after 3 gives 7 and after 7 gives none.
    if (sqlite3_column_type(statement, 0) == SQLITE_INTEGER)
      next = sqlite3_column_int64(statement, 0);
    sqlite3_reset(statement);
    return true;
  }

  // Nothing to prepare: each Write steps its statement at once inside the transaction Begin
  // opened.
  bool StartWrites(std::string&) override { return true; }

  // The insert and the update number their parameters alike, so one set of bindings serves both.
  // The record must have a finger, which is read without a check. An UPDATE that matches no row
  // also ends in SQLITE_DONE, so replace relies on the caller knowing that the ID is there.
  bool Write(const Record& record, std::int32_t id, bool replace, std::string& error) override {
    sqlite3_stmt* statement = replace ? update_.get() : insert_.get();
    sqlite3_reset(statement);
    sqlite3_bind_int64(statement, 1, id);
    sqlite3_bind_blob(statement, 2, record.finger->data(), static_cast<int>(record.finger->size()),
                      SQLITE_TRANSIENT);
    for (std::size_t t = 0; t < kTexts; ++t) {
      // Texts follow ID (1) and finger (2): name, t = 0, binds at 3, and extern, t = 5, at 8.
      const int at = static_cast<int>(t) + 3;
      // Bindings outlive sqlite3_reset. Without the explicit null, a missing text would be stored
      // as the previous record's.
      if (record.texts[t])
        sqlite3_bind_text(statement, at, record.texts[t]->data(),
                          static_cast<int>(record.texts[t]->size()), SQLITE_TRANSIENT);
      else
        sqlite3_bind_null(statement, at);
    }
    const int step = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (step != SQLITE_DONE) return Failed(error);
    // PutTemplate runs even when the record has no template: a template left under ID 4 must go
    // when a record 4 without one arrives. A missing picture, by contrast, leaves the folder as it
    // is.
    return PutTemplate(id, record.fingerTemplate, error) &&
           (!record.picture || PutPicture(id, *record.picture, error));
  }

  bool PutTemplate(std::int32_t id, const std::optional<Bytes>& fingerTemplate,
                   std::string& error) override {
    // The delete has only the parameter ?1, so the blob is bound for the insert alone. Deleting a
    // row that is not there also ends in SQLITE_DONE.
    sqlite3_stmt* statement = fingerTemplate ? putTemplate_.get() : deleteTemplate_.get();
    sqlite3_reset(statement);
    sqlite3_bind_int64(statement, 1, id);
    if (fingerTemplate)
      sqlite3_bind_blob(statement, 2, fingerTemplate->data(),
                        static_cast<int>(fingerTemplate->size()), SQLITE_TRANSIENT);
    const int step = sqlite3_step(statement);
    sqlite3_reset(statement);
    return step == SQLITE_DONE || Failed(error);
  }

  bool PutPicture(std::int32_t id, const Bytes& picture, std::string& error) override {
    if (pictures_.Put(id, picture, error)) return true;
    error = path_ + ": " + error;
    return false;
  }

  // The pictures reach the disk before the records that refer to them.
  bool FinishWrites(std::string& error) override {
    if (pictures_.Sync(error)) return true;
    error = path_ + ": " + error;
    return false;
  }

  bool Commit(std::string& error) override {
    // The pictures are kept only once the records are committed. After a failed COMMIT, as on a
    // full disk, Rollback can still take them back.
    if (!Exec("COMMIT", error)) return false;
    pictures_.Keep();
    return true;
  }

  void Rollback() override {
    std::string ignored;
    // SQLite may already have rolled back by itself, for instance on a full disk; autocommit is
    // then on and ROLLBACK would fail. The message is dropped so that the caller's first error
    // stands, and the pictures are undone either way.
    if (!sqlite3_get_autocommit(db_.get())) Exec("ROLLBACK", ignored);
    pictures_.Undo();
  }

  // Counts every row, those whose ID is no record number included.
  bool Count(std::size_t& records, std::string& error) override {
    Statement count{nullptr, sqlite3_finalize};
    if (!Prepare("SELECT count(*) FROM table1", count, error)) return false;
    if (sqlite3_step(count.get()) != SQLITE_ROW) return Failed(error);
    records = static_cast<std::size_t>(sqlite3_column_int64(count.get(), 0));
    return true;
  }

 private:
  bool HasTable(const char* name, bool& exists, std::string& error) {
    Statement probe{nullptr, sqlite3_finalize};
    if (!Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", probe, error))
      return false;
    sqlite3_bind_text(probe.get(), 1, name, -1, SQLITE_STATIC);
    const int step = sqlite3_step(probe.get());
    if (step != SQLITE_ROW && step != SQLITE_DONE) return Failed(error);
    exists = step == SQLITE_ROW;
    return true;
  }

  bool Exec(const char* sql, std::string& error) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    return Failed(error);
  }

  // The statement takes ownership of the new handle and finalizes any it held. On failure it is
  // left as it was.
  bool Prepare(const char* sql, Statement& statement, std::string& error) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK) return Failed(error);
    statement.reset(raw);
    return true;
  }

  // The result is false in every case, so callers can write "return Failed(error)" or "ok ||
  // Failed(error)". sqlite3_errmsg tells of the latest call on the connection, so call this before
  // starting other SQLite work; a reset of the failed statement keeps its error.
  bool Failed(std::string& error) const {
    error = path_ + ": " + sqlite3_errmsg(db_.get());
    return false;
  }

  // The record's template, when the file has the table and one for it.
  bool ReadTemplate(Record& record, std::string& error) const {
    // Without the table templateById_ was never prepared; the record just has no template.
    if (!templates_) return true;
    sqlite3_stmt* statement = templateById_.get();
    sqlite3_reset(statement);
    sqlite3_bind_int64(statement, 1, record.id);
    const int step = sqlite3_step(statement);
    // The blob is copied out before the reset below, which ends the row's memory.
    if (step == SQLITE_ROW) record.fingerTemplate = BlobColumn(statement, 0);
    sqlite3_reset(statement);
    return step == SQLITE_ROW || step == SQLITE_DONE || Failed(error);
  }

  // A missing or blocked picture does not fail the read: the record goes on without it, and the
  // reason stays in pictureProblem. record.id must be a valid record number by now.
  void ReadPicture(Record& record) const {
    Bytes bytes;
    switch (pictures_.Read(record.id, bytes, record.pictureProblem)) {
      case PictureFolder::Found::kPicture:
        record.picture = std::move(bytes);
        break;
      case PictureFolder::Found::kNone:
        break;
      case PictureFolder::Found::kNotAPicture:
        record.pictureBlocked = true;
        break;
    }
  }

  std::string path_, res_;
  // Set at the end of the scan and after a failed step, so later calls to ReadBatch return an
  // empty batch.
  bool scanDone_ = false;
  bool templates_ = false;  // the file has the table of templates
  // Members go in reverse: the statements before the database.
  Database db_{nullptr, sqlite3_close};
  // sqlite3_close refuses to close while statements are left, so these must stay declared after
  // db_. Those the chosen role does not use stay null.
  Statement scan_{nullptr, sqlite3_finalize}, byId_{nullptr, sqlite3_finalize},
      insert_{nullptr, sqlite3_finalize}, update_{nullptr, sqlite3_finalize},
      countIds_{nullptr, sqlite3_finalize}, nextId_{nullptr, sqlite3_finalize},
      templateById_{nullptr, sqlite3_finalize}, putTemplate_{nullptr, sqlite3_finalize},
      deleteTemplate_{nullptr, sqlite3_finalize};
  PictureFolder pictures_;
};

#undef RECORD_COLUMNS

}  // namespace

// Opens nothing yet: apart from Name, the methods need OpenSource or OpenDestination to have
// succeeded first.
std::unique_ptr<StoreSide> MakeSqliteSide(const std::string& path) {
  return std::make_unique<SqliteSide>(path);
}

}  // namespace ridgekit::tool
