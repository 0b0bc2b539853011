// The scan behind the match command: the stored records, one by one, from the
// first forward, with the code and the details of each. A row whose ID is no
// record number (NULL, 2.5, text, beyond 32 bits: an old desk's table has no
// checks) is left out of the scan and of the stored codes alike, with its
// reason in the log, so that it is never shown as the record of another
// number; `ridgekit identify` never compares such a row either.
#pragma once

#include <QByteArray>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "library/feature_code.h"
#include "store/store_connection.h"

namespace printdesk {

struct ScannedRecord {
  std::int32_t id = 0;
  QByteArray finger;  // the stored value as it is, whatever its length
  QString name;
  QString telephone;
  QString stamp_code;
  QString address;
};

// Copies a stored `finger` value into a code buffer: its first 256 bytes, and
// zeros after a shorter value, so that no value overruns the buffer.
void CopyStoredCode(const QByteArray& finger, FeatureCode* code);

// `selText` with the blanks at both ends removed (only blanks: a tab is text).
QString TrimBlanks(const QString& text);

// One record's number and code, as the identification engine's gallery holds
// them.
struct StoredCode {
  std::int32_t id = 0;
  FeatureCode code{};  // as CopyStoredCode leaves it
};

// Every record's number and code, in the order of a scan of all records.
StoreResult ReadStoredCodes(const QString& databasePath, std::vector<StoredCode>* codes);

// One record's number, code and whole-finger template, as the template
// gallery holds them.
struct StoredTemplate {
  std::int32_t id = 0;
  FeatureCode code{};  // as CopyStoredCode leaves it
  QByteArray record;   // the stored template as it is; empty when the record has none

  friend bool operator==(const StoredTemplate&, const StoredTemplate&) = default;
};

// Every record's number, code and template (a row of `templates` under its
// number), in the order of a scan of all records; a store without the
// `templates` table gives every record without one.
StoreResult ReadStoredTemplates(const QString& databasePath, std::vector<StoredTemplate>* stored);

// The templates of the records `ids` (*records in their order, empty for a
// record without one).
StoreResult ReadTemplatesOf(const QString& databasePath, const std::vector<std::int32_t>& ids,
                            std::vector<QByteArray>* records);

// The details of record `id`; *found tells whether there is one.
StoreResult ReadRecord(const QString& databasePath, std::int32_t id, ScannedRecord* record,
                       bool* found);

class RecordScan {
 public:
  explicit RecordScan(const QString& databasePath);
  ~RecordScan();
  RecordScan(const RecordScan&) = delete;
  RecordScan& operator=(const RecordScan&) = delete;

  // Selects every record in the order they were stored (on a server: by
  // record number) when `selText` holds nothing but blanks, otherwise the
  // records whose name equals `selText` as typed, compared without regard to
  // letter case.
  StoreResult Start(const QString& selText);

  bool HasRecords() const { return hasCurrent_; }

  // The current record, then moves to the next one. False past the last
  // record or when reading failed (see result()).
  bool Next(ScannedRecord* record);

  StoreResult result() const { return result_; }

 private:
  void Advance();

  StoreConnection connection_;
  std::unique_ptr<QSqlQuery> query_;
  std::optional<QString> nameFilter_;  // the name the desk compares itself
  bool hasCurrent_ = false;
  StoreResult result_;
};

}  // namespace printdesk
