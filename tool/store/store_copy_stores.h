// The two kinds of record store as store copy sees them (store_copy.h): read
// in batches of ascending ID as a source; looked up, numbered and written in
// batch transactions as a destination. db1.mdb: store_copy_sqlite.cpp; a
// PostgreSQL record store: store_copy_postgres.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ridgekit::tool {

using Bytes = std::vector<std::uint8_t>;

// name, telephone, stamp_code, address, relation, extern
constexpr std::size_t kTexts = 6;
extern const std::array<const char*, kTexts> kTextColumns;

// One record as a store holds it; a null column stays null.
struct Record {
  std::int64_t id = 0;
  std::string idProblem;  // why the source's ID is no record number, "" when it is one
  std::string shownId;    // the ID as the source holds it, when it is no whole number
  std::int64_t row = 0;   // db1.mdb: the row's rowid, for a report of its ID
  std::optional<Bytes> finger;
  std::array<std::optional<std::string>, kTexts> texts;
  std::optional<Bytes> picture;
  bool pictureBlocked = false;  // what lies where the picture belongs is no picture
  std::string pictureProblem;   // why there is no picture, when there is none
  // The record's whole-finger template (the table templates), none when the
  // store has no table of templates or none for this record.
  std::optional<Bytes> fingerTemplate;
};

// The lengths the tables of templates hold (recordstore's schemas).
constexpr std::size_t kTemplateMinBytes = 24, kTemplateMaxBytes = 4096;

// The same columns and code (the picture aside).
inline bool SameDetails(const Record& a, const Record& b) {
  return a.finger == b.finger && a.texts == b.texts;
}

class StoreSide {
 public:
  virtual ~StoreSide() = default;
  virtual std::string Name() const = 0;

  virtual bool OpenSource(std::string& error) = 0;
  virtual bool OpenDestination(std::string& error) = 0;

  // As a source: the next records in ascending ID; none at the end.
  virtual bool ReadBatch(std::vector<Record>& batch, std::string& error) = 0;

  // As a destination. Why it cannot hold the record as the source holds it,
  // or "".
  virtual std::string Refuses(const Record& record) const = 0;
  // Every record's ID and code, outside a batch.
  virtual bool ReadCodes(const std::function<void(std::int32_t, std::string_view)>& each,
                         std::string& error) = 0;
  // A batch's transaction, holding the lock under which desks save.
  virtual bool Begin(std::string& error) = 0;
  // The records (with their pictures) of these IDs that the store holds.
  virtual bool Lookup(const std::vector<std::int32_t>& ids, std::map<std::int64_t, Record>& found,
                      std::string& error) = 0;
  // How many records have an ID from low to high; the smallest ID above
  // `after` (none when there is none).
  virtual bool CountIds(std::int64_t low, std::int64_t high, std::int64_t& count,
                        std::string& error) = 0;
  virtual bool NextId(std::int64_t after, std::optional<std::int64_t>& next,
                      std::string& error) = 0;
  // The writes of a batch go between these two.
  virtual bool StartWrites(std::string& error) = 0;
  // Inserts the record under id, or puts it in place of the one with that
  // ID; its picture too when it has one, and its template (none: the row of
  // templates under id, if any, is deleted, so that the record's template is
  // always its own).
  virtual bool Write(const Record& record, std::int32_t id, bool replace, std::string& error) = 0;
  virtual bool PutPicture(std::int32_t id, const Bytes& picture, std::string& error) = 0;
  // Stores the template of the record id, or deletes it (none).
  virtual bool PutTemplate(std::int32_t id, const std::optional<Bytes>& fingerTemplate,
                           std::string& error) = 0;
  virtual bool FinishWrites(std::string& error) = 0;
  virtual bool Commit(std::string& error) = 0;
  // Whether the last failed commit may still have stored the batch (the
  // connection broke while it committed).
  virtual bool CommitUncertain() const { return false; }
  // Takes back everything of the batch, its pictures included.
  virtual void Rollback() = 0;

  virtual bool Count(std::size_t& records, std::string& error) = 0;
};

std::unique_ptr<StoreSide> MakeSqliteSide(const std::string& path);
std::unique_ptr<StoreSide> MakePostgresSide(const std::string& url);

}  // namespace ridgekit::tool
