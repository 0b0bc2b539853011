// store copy's side of a PostgreSQL record store: table1 and its pictures.
#include <string>

#include "postgres_client.h"
#include "postgres_schema.h"
#include "store/store_copy.h"
#include "store/store_copy_stores.h"

namespace ridgekit::tool {

namespace {

using recordstore::PgConnection;
using recordstore::PgParam;
using recordstore::PgResult;

// Rows fetched at a time when every code is read.
constexpr int kFetchRows = 4096;

// The columns every query of a record reads; a store without the table of
// templates gives none.
std::string Columns(bool templates) {
  return std::string(
             "t.ID, t.finger, t.name, t.telephone, t.stamp_code, t.address, t.relation, t.extern,"
             " p.picture, ") +
         (templates ? "f.template" : "NULL::bytea") +
         " FROM table1 t LEFT JOIN pictures p ON p.ID = t.ID" +
         (templates ? " LEFT JOIN templates f ON f.ID = t.ID" : "");
}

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
  record.fingerTemplate = BytesAt(result, row, 9);
  return record;
}

PgParam TextParam(const std::optional<std::string>& text) {
  return text ? PgParam::Text(*text) : PgParam::Null();
}

// Whether text is UTF-8 as the server checks it: no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead < 0x80)
      length = 1;
    else if (lead >= 0xC2 && lead <= 0xDF)
      length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (at + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned lowest = k == 1 ? low : 0x80, highest = k == 1 ? high : 0xBF;
      if (byte(k) < lowest || byte(k) > highest) return false;
    }
    at += length;
  }
  return true;
}

class PostgresSide : public StoreSide {
 public:
  explicit PostgresSide(const std::string& url)
      : url_(url), shown_(recordstore::RedactedUrl(url)) {}

  std::string Name() const override { return shown_; }

  bool OpenSource(std::string& error) override {
    bool exists = false;
    if (!Connect(error) || !Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", error) ||
        !Check(connection_.HasRecordTable(exists, error), error))
      return false;
    if (!exists) {
      error = shown_ + ": no record store there: table1 is missing";
      return false;
    }
    if (!HasTemplates(error)) return false;
    return Run(std::string("DECLARE records NO SCROLL CURSOR FOR SELECT ") + Columns(templates_) +
                   " ORDER BY t.ID",
               error);
  }

  bool OpenDestination(std::string& error) override {
    templates_ = true;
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

  // A text value goes to the server as a C string, and the server takes
  // only UTF-8: a NUL would cut the value short, other bytes would fail the
  // whole batch. Such a record is refused before anything is written.
  std::string Refuses(const Record& record) const override {
    for (std::size_t t = 0; t < kTexts; ++t) {
      if (!record.texts[t]) continue;
      const std::string& text = *record.texts[t];
      if (text.find('\0') != std::string::npos)
        return std::string("the ") + kTextColumns[t] +
               " holds a NUL character, which a server store cannot hold";
      if (!IsUtf8(text))
        return std::string("the ") + kTextColumns[t] +
               " is not UTF-8 text, which a server store cannot hold";
    }
    return "";
  }

  bool ReadCodes(const std::function<void(std::int32_t, std::string_view)>& each,
                 std::string& error) override {
    if (!Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", error) ||
        !Run("DECLARE codes NO SCROLL CURSOR FOR SELECT ID, finger FROM table1", error))
      return false;
    for (;;) {
      std::string failure;
      const PgResult rows = connection_.Exec(
          "FETCH FORWARD " + std::to_string(kFetchRows) + " FROM codes", {}, failure);
      if (!rows.ok()) return Check(false, error = failure);
      for (int r = 0; r < rows.rows(); ++r) each(rows.Int32(r, 0), rows.Bytes(r, 1));
      if (rows.rows() < kFetchRows) break;
    }
    return Run("COMMIT", error);
  }

  // Saves of desks choose their numbers under the save lock: the batch takes
  // it too, so that a desk saving meanwhile never picks a number the batch
  // is about to fill, and the batch sees the numbers desks took before.
  bool Begin(std::string& error) override {
    return Run("BEGIN", error) && Run(recordstore::kSaveLock, error);
  }

  bool Lookup(const std::vector<std::int32_t>& ids, std::map<std::int64_t, Record>& found,
              std::string& error) override {
    if (ids.empty()) return true;
    std::string list = "{";
    for (const std::int32_t id : ids) list += (list.size() > 1 ? "," : "") + std::to_string(id);
    list += "}";
    std::string failure;
    const PgResult rows =
        connection_.Exec("SELECT " + Columns(templates_) + " WHERE t.ID = ANY($1::integer[])",
                         {PgParam::Text(list)}, failure);
    if (!rows.ok()) return Check(false, error = failure);
    for (int r = 0; r < rows.rows(); ++r) {
      Record record = FromResult(rows, r);
      found[record.id] = std::move(record);
    }
    return true;
  }

  bool CountIds(std::int64_t low, std::int64_t high, std::int64_t& count,
                std::string& error) override {
    std::string failure;
    const PgResult result = connection_.Exec(
        "SELECT count(*)::integer FROM table1 WHERE ID BETWEEN $1::bigint AND $2::bigint",
        {PgParam::Int(low), PgParam::Int(high)}, failure);
    if (!result.ok() || result.rows() != 1) return Check(false, error = failure);
    count = result.Int32(0, 0);
    return true;
  }

  bool NextId(std::int64_t after, std::optional<std::int64_t>& next, std::string& error) override {
    std::string failure;
    const PgResult result = connection_.Exec("SELECT min(ID) FROM table1 WHERE ID > $1::bigint",
                                             {PgParam::Int(after)}, failure);
    if (!result.ok() || result.rows() != 1) return Check(false, error = failure);
    next.reset();
    if (!result.IsNull(0, 0)) next = result.Int32(0, 0);
    return true;
  }

  // The batch's writes go in one pipeline: one round trip for all of them
  // instead of one each.
  bool StartWrites(std::string& error) override {
    return Check(connection_.BeginPipeline(error), error);
  }

  bool Write(const Record& record, std::int32_t id, bool replace, std::string& error) override {
    std::vector<PgParam> params = {PgParam::Int(id),
                                   PgParam::Bytes(record.finger->data(), record.finger->size())};
    for (const auto& text : record.texts) params.push_back(TextParam(text));
    const char* sql =
        replace ? "UPDATE table1 SET finger = $2, name = $3, telephone = $4, stamp_code = $5,"
                  " address = $6, relation = $7, extern = $8 WHERE ID = $1::integer"
                : "INSERT INTO table1 (ID, finger, name, telephone, stamp_code, address, relation,"
                  " extern) VALUES ($1::integer, $2, $3, $4, $5, $6, $7, $8)";
    if (!Check(connection_.Send(sql, params, error), error)) return false;
    return PutTemplate(id, record.fingerTemplate, error) &&
           (!record.picture || PutPicture(id, *record.picture, error));
  }

  // Templates and pictures are replaced by a delete and an insert rather
  // than one upsert: a coordinating server whose rows live on shards
  // refuses ON CONFLICT on them.
  bool PutTemplate(std::int32_t id, const std::optional<Bytes>& fingerTemplate,
                   std::string& error) override {
    if (!Check(connection_.Send("DELETE FROM templates WHERE ID = $1::integer",
                                {PgParam::Int(id)}, error),
               error))
      return false;
    if (!fingerTemplate) return true;
    return Check(
        connection_.Send("INSERT INTO templates (ID, template) VALUES ($1::integer, $2)",
                         {PgParam::Int(id),
                          PgParam::Bytes(fingerTemplate->data(), fingerTemplate->size())},
                         error),
        error);
  }

  bool PutPicture(std::int32_t id, const Bytes& picture, std::string& error) override {
    return Check(connection_.Send("DELETE FROM pictures WHERE ID = $1::integer",
                                  {PgParam::Int(id)}, error),
                 error) &&
           Check(connection_.Send("INSERT INTO pictures (ID, picture) VALUES ($1::integer, $2)",
                                  {PgParam::Int(id), PgParam::Bytes(picture.data(), picture.size())},
                                  error),
                 error);
  }

  // The answers of the batch's writes come here; a failed write leaves the
  // transaction aborted, and the copy rolls it back.
  bool FinishWrites(std::string& error) override {
    return Check(connection_.EndPipeline(error), error);
  }

  bool Commit(std::string& error) override {
    if (Run("COMMIT", error)) return true;
    // The server may have committed before the connection broke.
    commitUncertain_ = error.find("the connection to the server was lost") != std::string::npos;
    return false;
  }
  bool CommitUncertain() const override { return commitUncertain_; }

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
  // Whether the source store has the table of templates (an older one has none).
  bool HasTemplates(std::string& error) {
    std::string failure;
    const PgResult found =
        connection_.Exec("SELECT to_regclass('templates') IS NOT NULL", {}, failure);
    if (!found.ok() || found.rows() != 1) return Check(false, error = failure);
    const std::string_view value = found.Bytes(0, 0);
    templates_ = value.size() == 1 && value[0] == 1;
    return true;
  }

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
  bool commitUncertain_ = false;
  bool templates_ = false;
};

}  // namespace

std::unique_ptr<StoreSide> MakePostgresSide(const std::string& url) {
  return std::make_unique<PostgresSide>(url);
}

}  // namespace ridgekit::tool
