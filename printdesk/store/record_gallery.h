// The stored records prepared for the library's identification engine: every
// record the match scan walks (record_scan.h), in its order, under its record number,
// so that a search for the first accepted entry finds exactly the record the
// scan would stop on, with the work spread over every core.
//
// The gallery is built when the first match needs it and then follows the
// desk's own changes (NoteAdded, NoteRemoved). Whatever changed the database
// since the gallery last read it (another program, the browser's edits of a
// record number) is found by a signature of the database files: when it
// moved, the records are read again, compared with what the gallery holds,
// and only the entries from the first difference on are prepared again.
// Whole runs of records are added in one call when the library has
// FP_GalleryAddMany (their codes prepared on every core), one by one when not.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "library/feature_code.h"
#include "store/record_scan.h"
#include "store/store_connection.h"

namespace printdesk {

// What the database files looked like when the gallery read them. Any commit
// changes one of these: the modification time or size of the database or its
// write-ahead log, or the change counter in the database header. On a
// PostgreSQL store: the store's change counter.
struct StoreSignature {
  bool valid = false;
  std::int64_t databaseSize = 0;
  std::int64_t databaseModified = 0;  // nanoseconds
  std::uint32_t changeCounter = 0;
  std::int64_t logSize = -1;  // -1: no write-ahead log
  std::int64_t logModified = 0;
  std::int64_t storeVersion = -1;  // a server's change counter; -1 for db1.mdb

  friend bool operator==(const StoreSignature&, const StoreSignature&) = default;
};

StoreSignature ReadStoreSignature(const QString& databasePath);

// A record number as the library's galleries key its entry, and back.
std::uint64_t GalleryKeyOf(std::int32_t id);
std::int32_t RecordNumberOf(std::uint64_t key);

// What a gallery has read of the store and not yet taken in. ReadIfMoved
// reads the rows again (with `read`) unless the gallery is built and
// reflects the store as it is now (`reflected`, the signature it read).
template <class Row>
struct PendingRead {
  bool pending = false;
  std::vector<Row> rows;
  StoreSignature signature;

  StoreResult ReadIfMoved(const QString& databasePath, bool built, const StoreSignature& reflected,
                          StoreResult (*read)(const QString&, std::vector<Row>*)) {
    pending = false;
    rows.clear();
    const StoreSignature now = ReadStoreSignature(databasePath);
    if (built && now.valid && now == reflected) return StoreResult::Success();
    // Taken before the records are read: a commit made meanwhile moves the
    // signature again, and the next search reads once more.
    StoreResult result = read(databasePath, &rows);
    if (!result.ok()) return result;
    pending = true;
    signature = now;
    return result;
  }
};

class RecordGallery {
 public:
  enum class Outcome { kNoRecords, kNoMatch, kMatch, kUnavailable };

  struct Found {
    std::int32_t id = 0;        // the record that matched
    std::int32_t position = 0;  // its place in the scan, 0 first
  };

  RecordGallery() = default;
  ~RecordGallery();
  RecordGallery(const RecordGallery&) = delete;
  RecordGallery& operator=(const RecordGallery&) = delete;

  // On the thread that owns the program's database connections: reads the
  // records again when the gallery has not seen the database as it is now.
  StoreResult ReadChanges(const QString& databasePath);

  // On any one thread, while nothing else uses this object: brings the
  // engine's gallery in step with what ReadChanges read and searches it for
  // the first entry the library accepts at `level`. kUnavailable: the library
  // has no engine, or it failed (out of memory); the caller scans instead.
  Outcome Search(const FeatureCode& primaryCode, std::int32_t level, Found* found);

  // The desk's own changes, applied to a built gallery; the next ReadChanges
  // still checks them against the database.
  void NoteAdded(std::int32_t id, const FeatureCode& code);
  void NoteRemoved(std::int32_t id);

  // The number of entries the engine's gallery holds, or -1 when none is built.
  std::int32_t Count() const;
  // The code of the gallery's last record (after a search that found records).
  const FeatureCode& LastCode() const { return entries_.back().code; }

 private:
  bool Built() const;
  void Drop();
  bool BringInStep();
  bool AddRead(std::size_t first);

  std::int32_t gallery_ = 0;
  std::uint64_t generation_ = 0;  // of the library binding the gallery belongs to
  QString databasePath_;
  std::vector<StoredCode> entries_;  // what the engine's gallery holds, in its order
  StoreSignature signature_;         // of the database as entries_ reflects it

  PendingRead<StoredCode> read_;  // what ReadChanges read and Search has not taken in
};

}  // namespace printdesk
