#include "store/store_copy.h"

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>

#include "file_access.h"
#include "postgres_client.h"
#include "postgres_schema.h"
#include "sqlite_schema.h"
#include "store/desk_database.h"

namespace ridgekit::tool {

namespace {

namespace fs = std::filesystem;
using recordstore::PgConnection;
using recordstore::PgParam;
using recordstore::PgResult;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kTexts = 6;  // name, telephone, stamp_code, address, relation, extern

// One record as a store holds it; a null column stays null.
struct Record {
  std::int64_t id = 0;
  bool wholeId = true;  // db1.mdb: ID held as an integer
  std::optional<Bytes> finger;
  std::array<std::optional<std::string>, kTexts> texts;
  std::optional<Bytes> picture;
  std::string pictureProblem;  // why there is no picture, when there is none
};

bool SameRecord(const Record& a, const Record& b) {
  return a.id == b.id && a.finger == b.finger && a.texts == b.texts;
}

// A store as the copy sees it: read in batches of ascending ID as a source;
// looked up by ID and written in batch transactions as a destination.
class Store {
 public:
  virtual ~Store() = default;
  virtual bool OpenSource(std::string& error) = 0;
  virtual bool OpenDestination(std::string& error) = 0;
  // The next records in ascending ID; none at the end.
  virtual bool ReadBatch(std::vector<Record>& batch, std::string& error) = 0;
  // The records (with their pictures) of these IDs that the store holds.
  virtual bool Lookup(const std::vector<std::int32_t>& ids, std::map<std::int64_t, Record>& found,
                      std::string& error) = 0;
  virtual bool Begin(std::string& error) = 0;
  // Inserts the record, or puts it in place of the one with its ID; its
  // picture too when it has one.
  virtual bool Write(const Record& record, bool replace, std::string& error) = 0;
  virtual bool PutPicture(std::int64_t id, const Bytes& picture, std::string& error) = 0;
  virtual bool Commit(std::string& error) = 0;
  virtual void Rollback() = 0;
  virtual bool Count(std::size_t& records, std::string& error) = 0;
  virtual std::string Name() const = 0;
};

// ---- db1.mdb and its folder "res"


std::optional<Bytes> BlobColumn(sqlite3_stmt* row, int column) {
  if (sqlite3_column_type(row, column) == SQLITE_NULL) return std::nullopt;
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(row, column));
  return Bytes(data, data + sqlite3_column_bytes(row, column));
}

std::optional<std::string> TextColumn(sqlite3_stmt* row, int column) {
  if (sqlite3_column_type(row, column) == SQLITE_NULL) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
}

class SqliteStore : public Store {
 public:
  explicit SqliteStore(const std::string& path)
      : path_(path), res_(fs::absolute(path).parent_path() / "res") {}

  std::string Name() const override { return path_; }

  bool OpenSource(std::string& error) override {
    std::error_code failure;
    if (!fs::is_regular_file(path_, failure)) {
      error = path_ + ": no database file there";
      return false;
    }
    if (!Open(SQLITE_OPEN_READONLY, error)) return false;
    bool exists = false;
    if (!HasTable(exists, error)) return false;
    if (!exists) {
      error = path_ + ": no record store there: table1 is missing";
      return false;
    }
    // One read transaction: the records copied are one state of the file.
    return Exec("BEGIN", error) &&
           Prepare("SELECT ID, typeof(ID) = 'integer', finger, name, telephone, stamp_code, address,"
                   " relation, extern FROM table1 ORDER BY ID",
                   scan_, error);
  }

  bool OpenDestination(std::string& error) override {
    std::error_code failure;
    const auto type = fs::status(path_, failure).type();
    if (type != fs::file_type::regular && type != fs::file_type::not_found) {
      error = path_ + ": not a database file (a directory, FIFO, socket or device)";
      return false;
    }
    fs::create_directories(res_.parent_path(), failure);
    if (!Open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error)) return false;
    // The desk's mode: readers and writers do not wait for each other.
    if (!Exec("PRAGMA journal_mode=WAL", error)) return false;
    for (const char* statement : recordstore::kSqliteSchema)
      if (!Exec(statement, error)) return false;
    fs::create_directories(res_, failure);
    if (!fs::is_directory(res_, failure)) {
      error = res_.string() + ": cannot create the folder for the pictures";
      return false;
    }
    return Prepare("SELECT ID, 1, finger, name, telephone, stamp_code, address, relation, extern"
                   " FROM table1 WHERE ID = ?1",
                   byId_, error) &&
           Prepare("INSERT INTO table1 (ID, finger, name, telephone, stamp_code, address, relation,"
                   " extern) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                   insert_, error) &&
           Prepare("UPDATE table1 SET finger = ?2, name = ?3, telephone = ?4, stamp_code = ?5,"
                   " address = ?6, relation = ?7, extern = ?8 WHERE ID = ?1",
                   update_, error);
  }

  bool ReadBatch(std::vector<Record>& batch, std::string& error) override {
    batch.clear();
    // A statement stepped again after its end would start over.
    if (scanDone_) return true;
    int step = SQLITE_ROW;
    while (batch.size() < kCopyBatch && (step = sqlite3_step(scan_.get())) == SQLITE_ROW) {
      Record record = FromRow(scan_.get());
      if (record.wholeId) ReadPicture(record);
      batch.push_back(std::move(record));
    }
    scanDone_ = step != SQLITE_ROW;
    if (step != SQLITE_ROW && step != SQLITE_DONE) return Failed(error);
    return true;
  }

  bool Lookup(const std::vector<std::int32_t>& ids, std::map<std::int64_t, Record>& found,
              std::string& error) override {
    for (const std::int32_t id : ids) {
      sqlite3_reset(byId_.get());
      sqlite3_bind_int64(byId_.get(), 1, id);
      const int step = sqlite3_step(byId_.get());
      if (step == SQLITE_ROW) {
        Record record = FromRow(byId_.get());
        ReadPicture(record);
        found[id] = std::move(record);
      } else if (step != SQLITE_DONE) {
        return Failed(error);
      }
    }
    sqlite3_reset(byId_.get());
    return true;
  }

  bool Begin(std::string& error) override { return Exec("BEGIN IMMEDIATE", error); }

  bool Write(const Record& record, bool replace, std::string& error) override {
    sqlite3_stmt* statement = replace ? update_.get() : insert_.get();
    sqlite3_reset(statement);
    sqlite3_bind_int64(statement, 1, record.id);
    sqlite3_bind_blob(statement, 2, record.finger->data(), static_cast<int>(record.finger->size()),
                      SQLITE_TRANSIENT);
    for (std::size_t t = 0; t < kTexts; ++t) {
      const int at = static_cast<int>(t) + 3;
      if (record.texts[t])
        sqlite3_bind_text(statement, at, record.texts[t]->data(),
                          static_cast<int>(record.texts[t]->size()), SQLITE_TRANSIENT);
      else
        sqlite3_bind_null(statement, at);
    }
    if (sqlite3_step(statement) != SQLITE_DONE) return Failed(error);
    return !record.picture || PutPicture(record.id, *record.picture, error);
  }

  // The file is written beside its place and renamed onto it: it is whole or
  // not there, whenever the copy stops.
  bool PutPicture(std::int64_t id, const Bytes& picture, std::string& error) override {
    const fs::path target = PicturePath(id);
    const fs::path partial = res_ / (".copy-" + std::to_string(id) + ".bmp");
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(picture.data()),
                static_cast<std::streamsize>(picture.size()));
      out.flush();
      if (!out) {
        error = partial.string() + ": cannot write the picture";
        return false;
      }
    }
    std::error_code failure;
    fs::rename(partial, target, failure);
    if (failure) {
      error = target.string() + ": cannot write the picture (" + failure.message() + ")";
      return false;
    }
    return true;
  }

  bool Commit(std::string& error) override { return Exec("COMMIT", error); }
  void Rollback() override {
    std::string ignored;
    Exec("ROLLBACK", ignored);
  }

  bool Count(std::size_t& records, std::string& error) override {
    Statement count{nullptr, sqlite3_finalize};
    if (!Prepare("SELECT count(*) FROM table1", count, error)) return false;
    if (sqlite3_step(count.get()) != SQLITE_ROW) return Failed(error);
    records = static_cast<std::size_t>(sqlite3_column_int64(count.get(), 0));
    return true;
  }

 private:
  bool Open(int flags, std::string& error) { return OpenDeskDatabase(path_, flags, db_, error); }

  bool HasTable(bool& exists, std::string& error) {
    Statement probe{nullptr, sqlite3_finalize};
    if (!Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'table1'", probe, error))
      return false;
    const int step = sqlite3_step(probe.get());
    if (step != SQLITE_ROW && step != SQLITE_DONE) return Failed(error);
    exists = step == SQLITE_ROW;
    return true;
  }

  bool Exec(const char* sql, std::string& error) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    return Failed(error);
  }

  bool Prepare(const char* sql, Statement& statement, std::string& error) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK) return Failed(error);
    statement.reset(raw);
    return true;
  }

  bool Failed(std::string& error) const {
    error = path_ + ": " + sqlite3_errmsg(db_.get());
    return false;
  }

  static Record FromRow(sqlite3_stmt* row) {
    Record record;
    record.id = sqlite3_column_int64(row, 0);
    record.wholeId = sqlite3_column_int(row, 1) != 0;
    record.finger = BlobColumn(row, 2);
    if (record.finger && sqlite3_column_type(row, 2) != SQLITE_BLOB) record.finger.reset();
    for (std::size_t t = 0; t < kTexts; ++t) record.texts[t] = TextColumn(row, static_cast<int>(t) + 3);
    return record;
  }

  fs::path PicturePath(std::int64_t id) const { return res_ / (std::to_string(id) + ".bmp"); }

  void ReadPicture(Record& record) const {
    const fs::path path = PicturePath(record.id);
    std::error_code failure;
    if (!fs::exists(path, failure)) {
      record.pictureProblem = "res/" + path.filename().string() + " is missing";
      return;
    }
    Bytes bytes;
    std::string error;
    if (!imaging::ReadFile(path.string(), bytes, error)) {
      record.pictureProblem = error;
      return;
    }
    record.picture = std::move(bytes);
  }

  std::string path_;
  fs::path res_;
  bool scanDone_ = false;
  Database db_{nullptr, sqlite3_close};
  Statement scan_{nullptr, sqlite3_finalize}, byId_{nullptr, sqlite3_finalize},
      insert_{nullptr, sqlite3_finalize}, update_{nullptr, sqlite3_finalize};
};

// ---- a PostgreSQL record store

constexpr const char kColumns[] =
    "t.ID, t.finger, t.name, t.telephone, t.stamp_code, t.address, t.relation, t.extern, p.picture"
    " FROM table1 t LEFT JOIN pictures p ON p.ID = t.ID";

std::optional<Bytes> BytesAt(const PgResult& result, int row, int column) {
  if (result.IsNull(row, column)) return std::nullopt;
  const std::string_view bytes = result.Bytes(row, column);
  return Bytes(bytes.begin(), bytes.end());
}

Record FromResult(const PgResult& result, int row) {
  Record record;
  record.id = result.Int32(row, 0);
  record.finger = BytesAt(result, row, 1);
  for (std::size_t t = 0; t < kTexts; ++t) {
    const int column = static_cast<int>(t) + 2;
    if (!result.IsNull(row, column)) record.texts[t] = std::string(result.Bytes(row, column));
  }
  record.picture = BytesAt(result, row, 8);
  if (!record.picture) record.pictureProblem = "no picture in the store";
  return record;
}

PgParam TextParam(const std::optional<std::string>& text) {
  return text ? PgParam::Text(*text) : PgParam::Null();
}

class PostgresStore : public Store {
 public:
  explicit PostgresStore(const std::string& url)
      : url_(url), shown_(recordstore::RedactedUrl(url)) {}

  std::string Name() const override { return shown_; }

  bool OpenSource(std::string& error) override {
    bool exists = false;
    if (!Connect(error) ||
        !Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", error) ||
        !Check(connection_.HasRecordTable(exists, error), error))
      return false;
    if (!exists) {
      error = shown_ + ": no record store there: table1 is missing";
      return false;
    }
    return Run(std::string("DECLARE records NO SCROLL CURSOR FOR SELECT ") + kColumns +
                   " ORDER BY t.ID",
               error);
  }

  bool OpenDestination(std::string& error) override {
    return Connect(error) && Check(connection_.MayCarryPictures(error), error) &&
           Check(connection_.CreateSchema(error), error);
  }

  bool ReadBatch(std::vector<Record>& batch, std::string& error) override {
    batch.clear();
    std::string failure;
    const PgResult rows = connection_.Exec(
        "FETCH FORWARD " + std::to_string(kCopyBatch) + " FROM records", {}, failure);
    if (!rows.ok()) return Check(false, error = failure);
    for (int r = 0; r < rows.rows(); ++r) batch.push_back(FromResult(rows, r));
    return true;
  }

  bool Lookup(const std::vector<std::int32_t>& ids, std::map<std::int64_t, Record>& found,
              std::string& error) override {
    if (ids.empty()) return true;
    std::string list = "{";
    for (const std::int32_t id : ids) list += (list.size() > 1 ? "," : "") + std::to_string(id);
    list += "}";
    std::string failure;
    const PgResult rows = connection_.Exec(
        std::string("SELECT ") + kColumns + " WHERE t.ID = ANY($1::integer[])",
        {PgParam::Text(list)}, failure);
    if (!rows.ok()) return Check(false, error = failure);
    for (int r = 0; r < rows.rows(); ++r) {
      Record record = FromResult(rows, r);
      found[record.id] = std::move(record);
    }
    return true;
  }

  // Saves of desks choose their numbers under the save lock: the batch takes
  // it too, so that a desk saving meanwhile never picks a number the batch
  // is about to fill. The batch's writes go in one pipeline: one round trip
  // for all of them instead of one each.
  bool Begin(std::string& error) override {
    return Run("BEGIN", error) && Run(recordstore::kSaveLock, error) &&
           Check(connection_.BeginPipeline(error), error);
  }

  bool Write(const Record& record, bool replace, std::string& error) override {
    std::vector<PgParam> params = {PgParam::Int(record.id),
                                   PgParam::Bytes(record.finger->data(), record.finger->size())};
    for (const auto& text : record.texts) params.push_back(TextParam(text));
    const char* sql =
        replace ? "UPDATE table1 SET finger = $2, name = $3, telephone = $4, stamp_code = $5,"
                  " address = $6, relation = $7, extern = $8 WHERE ID = $1::integer"
                : "INSERT INTO table1 (ID, finger, name, telephone, stamp_code, address, relation,"
                  " extern) VALUES ($1::integer, $2, $3, $4, $5, $6, $7, $8)";
    if (!Check(connection_.Send(sql, params, error), error)) return false;
    return !record.picture || PutPicture(record.id, *record.picture, error);
  }

  bool PutPicture(std::int64_t id, const Bytes& picture, std::string& error) override {
    return Check(connection_.Send("INSERT INTO pictures (ID, picture) VALUES ($1::integer, $2)"
                                  " ON CONFLICT (ID) DO UPDATE SET picture = EXCLUDED.picture",
                                  {PgParam::Int(id), PgParam::Bytes(picture.data(), picture.size())},
                                  error),
                 error);
  }

  // The answers of the batch's writes come here; a failed write leaves the
  // transaction aborted, and the copy rolls it back.
  bool Commit(std::string& error) override {
    if (!Check(connection_.EndPipeline(error), error)) return false;
    return Run("COMMIT", error);
  }
  void Rollback() override {
    std::string ignored;
    if (connection_.InPipeline()) connection_.EndPipeline(ignored);
    connection_.Run("ROLLBACK", ignored);
  }

  bool Count(std::size_t& records, std::string& error) override {
    std::string failure;
    const PgResult count = connection_.Exec("SELECT count(*)::integer FROM table1", {}, failure);
    if (!count.ok() || count.rows() != 1) return Check(false, error = failure);
    records = static_cast<std::size_t>(count.Int32(0, 0));
    return true;
  }

 private:
  bool Connect(std::string& error) { return Check(connection_.Connect(url_, error), error); }
  bool Run(const std::string& sql, std::string& error) {
    return Check(connection_.Run(sql, error), error);
  }
  // Puts the store's name before a failure's message.
  bool Check(bool ok, std::string& error) const {
    if (!ok) error = shown_ + ": " + error;
    return ok;
  }

  std::string url_, shown_;
  PgConnection connection_;
};

std::unique_ptr<Store> MakeStore(const std::string& where) {
  if (recordstore::IsPostgresUrl(where)) return std::make_unique<PostgresStore>(where);
  return std::make_unique<SqliteStore>(where);
}

bool SameStore(const std::string& a, const std::string& b) {
  if (recordstore::IsPostgresUrl(a) || recordstore::IsPostgresUrl(b)) return a == b;
  std::error_code failure;
  return fs::equivalent(a, b, failure);
}

// Test support: RIDGEKIT_TEST_COPY_STOP_AFTER=N stops the copy for good once
// N records have been written, before their batch commits, so that a test
// can kill it there.
std::size_t StopAfter() {
  const char* value = std::getenv("RIDGEKIT_TEST_COPY_STOP_AFTER");
  return value ? static_cast<std::size_t>(std::strtoull(value, nullptr, 10)) : 0;
}

void StopForTest(std::size_t written) {
  std::fprintf(stderr, "ridgekit store copy: stopped after %zu records\n", written);
  std::fflush(stderr);
  for (;;) pause();
}

// Why a record cannot be a record of the destination, or "".
std::string Unfit(const Record& r) {
  if (!r.wholeId) return "the ID is not a whole number";
  if (r.id < INT32_MIN || r.id > INT32_MAX) return "the ID lies outside 32 bits";
  if (!r.finger) return "no code";
  if (r.finger->size() != 256)
    return "damaged code: " + std::to_string(r.finger->size()) + " bytes, not 256";
  return "";
}

}  // namespace

bool CopyStore(const CopyRequest& request, CopyOutcome& out, std::string& error) {
  if (SameStore(request.source, request.destination)) {
    error = "SOURCE and DEST are the same store";
    return false;
  }
  const std::unique_ptr<Store> source = MakeStore(request.source);
  const std::unique_ptr<Store> destination = MakeStore(request.destination);
  if (!source->OpenSource(error) || !destination->OpenDestination(error)) return false;
  const std::size_t stopAfter = StopAfter();
  std::unordered_set<std::int64_t> seen;  // IDs met in the source
  std::size_t present = 0;                // records of the source now in DEST
  std::size_t written = 0;
  std::vector<Record> batch;
  for (;;) {
    if (!source->ReadBatch(batch, error)) return false;
    if (batch.empty()) break;
    out.sourceRecords += batch.size();
    std::vector<const Record*> fit;
    std::vector<std::int32_t> ids;
    for (const Record& r : batch) {
      std::string why = Unfit(r);
      if (why.empty() && !seen.insert(r.id).second) why = "the source holds this ID more than once";
      if (!why.empty()) {
        ++out.skipped;
        out.notes.push_back({static_cast<long long>(r.id), "skipped", why});
        continue;
      }
      fit.push_back(&r);
      ids.push_back(static_cast<std::int32_t>(r.id));
    }
    std::map<std::int64_t, Record> there;
    if (!destination->Lookup(ids, there, error)) return false;

    // What this batch writes, to be read back after the commit.
    std::vector<std::int32_t> changed;
    std::map<std::int64_t, const Record*> expected;
    if (!destination->Begin(error)) return false;
    for (const Record* r : fit) {
      const auto existing = there.find(r->id);
      bool ok = true;
      if (existing == there.end() || (request.replace && !SameRecord(existing->second, *r))) {
        const bool replace = existing != there.end();
        ok = destination->Write(*r, replace, error);
        ++(replace ? out.replaced : out.copied);
        if (r->picture) ++out.picturesCopied;
        ++present;
        if (stopAfter && ++written == stopAfter) StopForTest(written);
      } else if (SameRecord(existing->second, *r)) {
        ++out.alreadyThere;
        ++present;
        const Record& theirs = existing->second;
        if (r->picture && theirs.picture != r->picture) {
          if (!theirs.picture || request.replace) {
            ok = destination->PutPicture(r->id, *r->picture, error);
            ++out.picturesCopied;
          } else {
            out.notes.push_back({static_cast<long long>(r->id), "conflict",
                                 "the destination holds another picture for this record (kept; "
                                 "--replace replaces it)"});
          }
        }
      } else {
        ++out.conflicts;
        out.notes.push_back({static_cast<long long>(r->id), "conflict",
                             "the destination holds another record with this ID (kept; "
                             "--replace replaces it)"});
        continue;
      }
      if (!ok) {
        destination->Rollback();
        return false;
      }
      if (!r->picture) {
        ++out.picturesMissing;
        out.notes.push_back({static_cast<long long>(r->id), "picture missing", r->pictureProblem});
      }
      changed.push_back(static_cast<std::int32_t>(r->id));
      expected[r->id] = r;
    }
    if (!destination->Commit(error)) {
      destination->Rollback();
      return false;
    }

    // Read back: every record of the batch that DEST now holds has the
    // source's columns, code and (when the source has one) picture.
    std::map<std::int64_t, Record> back;
    if (!destination->Lookup(changed, back, error)) return false;
    for (const auto& [id, r] : expected) {
      const auto found = back.find(id);
      if (found == back.end() || !SameRecord(found->second, *r)) {
        error = destination->Name() + ": record " + std::to_string(id) +
                " does not read back as it was copied";
        return false;
      }
      ++out.checkedRecords;
      if (!r->picture) continue;
      if (found->second.picture != r->picture) {
        error = destination->Name() + ": the picture of record " + std::to_string(id) +
                " does not read back as it was copied";
        return false;
      }
      ++out.checkedPictures;
    }
  }
  if (!destination->Count(out.destinationRecords, error)) return false;
  if (out.destinationRecords < present) {
    error = destination->Name() + ": holds " + std::to_string(out.destinationRecords) +
            " records, fewer than the " + std::to_string(present) + " copied or found there";
    return false;
  }
  return true;
}

}  // namespace ridgekit::tool
