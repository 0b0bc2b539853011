#include "store/record_gallery.h"

#include <QFile>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "library/library_binding.h"
#include "postgres_schema.h"
#include "store/store_location.h"

namespace printdesk {
namespace {

// The SQLite header's file change counter: 4 bytes, big-endian, at byte 24.
// Every write transaction of a database in rollback-journal mode raises it,
// also when two commits fall into one tick of the file system's clock.
constexpr qint64 kChangeCounterOffset = 24;

bool FileState(const std::filesystem::path& path, std::int64_t* size, std::int64_t* modified) {
  std::error_code error;
  const auto bytes = std::filesystem::file_size(path, error);
  if (error) return false;
  const auto time = std::filesystem::last_write_time(path, error);
  if (error) return false;
  *size = static_cast<std::int64_t>(bytes);
  *modified = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  return true;
}

bool ReadChangeCounter(const QString& databasePath, std::uint32_t* counter) {
  QFile file(databasePath);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(kChangeCounterOffset)) return false;
  const QByteArray bytes = file.read(4);
  if (bytes.size() != 4) return false;
  *counter = 0;
  for (char byte : bytes) *counter = *counter << 8 | static_cast<std::uint8_t>(byte);
  return true;
}

bool SameRecord(const StoredCode& a, const StoredCode& b) {
  return a.id == b.id && a.code == b.code;
}

// An entry is stored even when its code is damaged (-22), so that the
// positions agree with the scan; anything else leaves the gallery unusable.
bool Added(std::int32_t result) { return result == FP_OK || result == FP_ERR_ENROLLED_CODE; }

}  // namespace

// On a server every change of table1 raises the store's change counter (a
// trigger), whichever desk or tool made it.
StoreSignature ReadServerSignature(const QString& url) {
  StoreConnection connection(url);
  if (!connection.Open().ok()) return {};
  QSqlQuery query(connection.database());
  if (!query.exec(QString::fromLatin1(ridgekit::recordstore::kStoreVersion)) || !query.next()) {
    return {};
  }
  StoreSignature signature;
  signature.storeVersion = query.value(0).toLongLong();
  signature.valid = true;
  return signature;
}

StoreSignature ReadStoreSignature(const QString& databasePath) {
  if (IsServerStore(databasePath)) return ReadServerSignature(databasePath);
  StoreSignature signature;
  const std::filesystem::path database = databasePath.toStdString();
  if (!FileState(database, &signature.databaseSize, &signature.databaseModified) ||
      !ReadChangeCounter(databasePath, &signature.changeCounter)) {
    return {};  // never equal to a valid one
  }
  std::filesystem::path log = database;
  log += "-wal";
  if (!FileState(log, &signature.logSize, &signature.logModified)) signature.logSize = -1;
  signature.valid = true;
  return signature;
}

std::uint64_t GalleryKeyOf(std::int32_t id) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(id));
}

std::int32_t RecordNumberOf(std::uint64_t key) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(key));
}

RecordGallery::~RecordGallery() { Drop(); }

bool RecordGallery::Built() const {
  return gallery_ != 0 && generation_ == fpdll::BindingGeneration();
}

void RecordGallery::Drop() {
  // A gallery of a library that has been let go went with it.
  if (Built()) fpdll::FP_DestroyGallery(gallery_);
  gallery_ = 0;
  entries_.clear();
  signature_ = {};
}

StoreResult RecordGallery::ReadChanges(const QString& databasePath) {
  if (databasePath != databasePath_) {
    Drop();
    databasePath_ = databasePath;
  }
  return read_.ReadIfMoved(databasePath, Built(), signature_, &ReadStoredCodes);
}

// The records read from `first` on, added in their order: in one call, their
// codes prepared on all of the engine's threads, when the library has
// FP_GalleryAddMany; else one by one, as an older library takes them.
bool RecordGallery::AddRead(std::size_t first) {
  const std::size_t count = read_.rows.size() - first;
  if (count == 0) return true;
  if (fpdll::HasGalleryAddMany() && count <= std::size_t{INT32_MAX}) {
    std::vector<std::uint64_t> keys(count);
    std::vector<std::uint8_t> codes(count * kCodeSize);
    for (std::size_t i = 0; i < count; ++i) {
      keys[i] = GalleryKeyOf(read_.rows[first + i].id);
      std::memcpy(codes.data() + i * kCodeSize, read_.rows[first + i].code.data(),
                  kCodeSize);
    }
    return Added(fpdll::FP_GalleryAddMany(gallery_, static_cast<std::int32_t>(count), keys.data(),
                                          codes.data(), nullptr));
  }
  for (std::size_t i = first; i < read_.rows.size(); ++i) {
    const StoredCode& stored = read_.rows[i];
    if (!Added(fpdll::FP_GalleryAdd(gallery_, GalleryKeyOf(stored.id), stored.code.data()))) {
      return false;
    }
  }
  return true;
}

// Keeps the entries up to the first that differs from what was read; the
// rest are removed from the end backwards (cheap for the engine) and added
// again in the scan's order.
bool RecordGallery::BringInStep() {
  if (!Built()) {
    gallery_ = 0;
    entries_.clear();
    signature_ = {};
    if (!read_.pending) return false;
    gallery_ = fpdll::FP_CreateGallery(0);
    if (gallery_ == 0) return false;
    generation_ = fpdll::BindingGeneration();
  }
  if (!read_.pending) return true;
  read_.pending = false;
  const auto firstDifference =
      std::mismatch(entries_.begin(), entries_.end(), read_.rows.begin(), read_.rows.end(),
                    SameRecord);
  const std::size_t kept = static_cast<std::size_t>(firstDifference.first - entries_.begin());
  while (entries_.size() > kept) {
    if (fpdll::FP_GalleryRemove(gallery_, GalleryKeyOf(entries_.back().id)) != FP_OK) {
      Drop();
      return false;
    }
    entries_.pop_back();
  }
  if (!AddRead(kept)) {
    Drop();
    return false;
  }
  entries_ = std::move(read_.rows);
  read_.rows.clear();
  signature_ = read_.signature;
  return true;
}

RecordGallery::Outcome RecordGallery::Search(const FeatureCode& primaryCode, std::int32_t level,
                                             Found* found) {
  if (!fpdll::HasEngine() || !BringInStep()) return Outcome::kUnavailable;
  if (entries_.empty()) return Outcome::kNoRecords;
  std::int32_t probe = 0;
  const std::int32_t prepared = fpdll::FP_PrepareProbe(primaryCode.data(), &probe);
  // A damaged primary code matches no record, as in the scan.
  if (prepared == FP_ERR_PRIMARY_CODE) return Outcome::kNoMatch;
  if (prepared != FP_OK) return Outcome::kUnavailable;
  FP_Candidate candidate{};
  std::int32_t count = 0;
  const std::int32_t result =
      fpdll::FP_Identify(gallery_, probe, level, FP_IDENTIFY_FIRST, &candidate, 1, &count);
  fpdll::FP_ReleaseProbe(probe);
  if (result == FP_NO_MATCH) return Outcome::kNoMatch;
  if (result != FP_OK || count != 1) return Outcome::kUnavailable;
  found->id = RecordNumberOf(candidate.key);
  found->position = candidate.position;
  return Outcome::kMatch;
}

void RecordGallery::NoteAdded(std::int32_t id, const FeatureCode& code) {
  if (!Built()) return;
  if (!Added(fpdll::FP_GalleryAdd(gallery_, GalleryKeyOf(id), code.data()))) {
    Drop();
    return;
  }
  const auto same = std::find_if(entries_.begin(), entries_.end(),
                                 [id](const StoredCode& entry) { return entry.id == id; });
  // The engine replaces the code of a number it holds in its place.
  if (same != entries_.end()) {
    same->code = code;
  } else {
    entries_.push_back({id, code});
  }
}

void RecordGallery::NoteRemoved(std::int32_t id) {
  if (!Built()) return;
  const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                  [id](const StoredCode& stored) { return stored.id == id; });
  if (entry == entries_.end()) return;
  if (fpdll::FP_GalleryRemove(gallery_, GalleryKeyOf(id)) != FP_OK) {
    Drop();
    return;
  }
  entries_.erase(entry);
}

std::int32_t RecordGallery::Count() const {
  return Built() ? fpdll::FP_GalleryCount(gallery_) : -1;
}

}  // namespace printdesk
