/*
 * Reads the records of table1 for matching, either in bulk into vectors or one at a time through
 * RecordScan. The bulk readers and the scan use the same row order and the same test of the ID, so
 * both see the same rows in the same sequence. The free functions open a connection for one call,
 * while RecordScan keeps its connection and query open between calls. A scan begins with Start,
 * which already stands on the first accepted row, and goes on with Next until that returns false;
 * result() then tells the end of the records from a failed read.
 */
#include "store/record_scan.h"

#include <QDebug>
#include <QSqlError>

#include "name_collation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace printdesk {
namespace {

// The table's own order: the order in which the records were stored. The
// engine's gallery is built in the same order, so both find the same record.
#define SCAN_ORDER " ORDER BY rowid"
// A PostgreSQL table has no order of its own: the server's scans go by
// record number, the gallery's as well.
#define SERVER_SCAN_ORDER " ORDER BY ID"
// The order of these columns is fixed: ReadDetails, kNameColumn and SkippedForItsId read them by
// position, so a column moved here must be moved there too.
#define RECORD_COLUMNS "SELECT ID, finger, name, telephone, stamp_code, address FROM table1"

constexpr const char* kAllRecords = RECORD_COLUMNS SCAN_ORDER;
// UNICODE_NOCASE is not built into SQLite, so the connection must have it registered or the
// prepare fails.
constexpr const char* kRecordsOfName =
    RECORD_COLUMNS " WHERE name = ? COLLATE UNICODE_NOCASE" SCAN_ORDER;
constexpr const char* kRecordOfNumber = RECORD_COLUMNS " WHERE ID = ?";
constexpr const char* kAllCodes = "SELECT ID, finger FROM table1" SCAN_ORDER;
constexpr const char* kServerAllRecords = RECORD_COLUMNS SERVER_SCAN_ORDER;
constexpr const char* kServerAllCodes = "SELECT ID, finger FROM table1" SERVER_SCAN_ORDER;
// The records' templates beside their codes, in the scan's order.
#define WITH_TEMPLATES \
  "SELECT t.ID, t.finger, m.template FROM table1 t LEFT JOIN templates m ON m.ID = t.ID"
// The LEFT JOIN keeps a record that has no template; its third column is then NULL. An inner join
// would drop the record from the list.
constexpr const char* kAllTemplates = WITH_TEMPLATES " ORDER BY t.rowid";
constexpr const char* kServerAllTemplates = WITH_TEMPLATES " ORDER BY t.ID";
#undef WITH_TEMPLATES
// The constant NULL keeps three columns, so that one reading loop serves stores with and without
// the templates table.
constexpr const char* kAllWithoutTemplates = "SELECT ID, finger, NULL FROM table1" SCAN_ORDER;
constexpr const char* kServerAllWithoutTemplates =
    "SELECT ID, finger, NULL FROM table1" SERVER_SCAN_ORDER;
constexpr const char* kTemplateOfNumber = "SELECT template FROM templates WHERE ID = ?";

#undef RECORD_COLUMNS
#undef SCAN_ORDER
#undef SERVER_SCAN_ORDER

constexpr int kNameColumn = 2;

// The name rule of db1.mdb (full Unicode case folding) on the desk: the
// server's own comparisons fold case differently ("ß" and "SS").
bool SameName(const QString& stored, const QString& wanted) {
  return ridgekit::casefold::CompareFolded(stored.toStdString(), wanted.toStdString()) == 0;
}

// Why a stored ID is no record number (a 32-bit integer), or an empty text.
// An old desk's table has no checks on ID, and read as a number NULL would
// pass for record 0 and 2.5 for record 2.
QString RecordNumberProblem(const QVariant& id) {
  if (id.isNull()) return QStringLiteral("no ID (NULL)");
  // The type the driver reports decides, not the converted value: toInt() would turn the text
  // "seven" into 0 without complaint.
  switch (id.typeId()) {
    case QMetaType::Int:
      return {};
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
      bool whole = false;
      const qlonglong number = id.toLongLong(&whole);
      // 5000000000 converts to a qlonglong but exceeds INT32_MAX (2147483647), so it is refused.
      // An unsigned 64-bit value is refused whatever its size.
      return whole && id.typeId() != QMetaType::ULongLong && number >= INT32_MIN &&
                     number <= INT32_MAX
                 ? QString()
                 : QStringLiteral("the ID lies outside 32 bits");
    }
    case QMetaType::Double:
    case QMetaType::Float:
      return QStringLiteral("the ID is not a whole number");
    case QMetaType::QString:
      return QStringLiteral("the ID is text, not a number");
    default:
      return QStringLiteral("the ID is not a number");
  }
}

// Such a row is never compared, as a damaged code never matches; the reason
// goes to the desk's log.
bool SkippedForItsId(const QSqlQuery& query) {
  // Column 0 must be the ID in every statement whose rows pass through here.
  const QVariant id = query.value(0);
  const QString problem = RecordNumberProblem(id);
  if (problem.isEmpty()) return false;
  qWarning().noquote() << QStringLiteral("printdesk: a stored record skipped (ID %1): %2")
                              .arg(id.isNull() ? QStringLiteral("NULL") : id.toString(), problem);
  return true;
}

// Expects a query standing on a row of RECORD_COLUMNS. The toInt() does no check of its own, so
// the scan lets only rows accepted by SkippedForItsId get this far.
void ReadDetails(const QSqlQuery& query, ScannedRecord* record) {
  record->id = query.value(0).toInt();
  record->finger = query.value(1).toByteArray();
  record->name = query.value(2).toString();
  record->telephone = query.value(3).toString();
  record->stamp_code = query.value(4).toString();
  record->address = query.value(5).toString();
}

StoreResult ReadFailure(const QSqlQuery& query) {
  return StoreResult::Failure(QStringLiteral("Cannot read table1"), query.lastError());
}

}  // namespace

void CopyStoredCode(const QByteArray& finger, FeatureCode* code) {
  const auto length = std::min<qsizetype>(finger.size(), kCodeSize);
  // The zeros go in before the copy, so a value of 100 bytes leaves 156 zeros behind it, and
  // nothing of the buffer's earlier code survives. Of a value of 300 bytes only the first 256 are
  // copied.
  code->fill(0);
  std::memcpy(code->data(), finger.constData(), static_cast<std::size_t>(length));
}

// Moves two bounds inward: for "  Ann Lee " first stops at 2 and end at 9, giving the 7 characters
// "Ann Lee". With blanks alone first reaches end and the result is empty.
QString TrimBlanks(const QString& text) {
  qsizetype first = 0;
  qsizetype end = text.size();
  while (first < end && text[first] == u' ') ++first;
  while (end > first && text[end - 1] == u' ') --end;
  return text.mid(first, end - first);
}

StoreResult ReadStoredCodes(const QString& databasePath, std::vector<StoredCode>* codes) {
  codes->clear();
  StoreConnection connection(databasePath);
  StoreResult result = connection.Open();
  if (!result.ok()) return result;
  QSqlQuery query(connection.database());
  query.setForwardOnly(true);
  const char* const statement = connection.onServer() ? kServerAllCodes : kAllCodes;
  if (!query.prepare(QString::fromLatin1(statement)) || !query.exec()) return ReadFailure(query);
  while (query.next()) {
    if (SkippedForItsId(query)) continue;
    StoredCode& stored = codes->emplace_back();
    stored.id = query.value(0).toInt();
    CopyStoredCode(query.value(1).toByteArray(), &stored.code);
  }
  // next() returns false both after the last row and on an error, so the error has to be asked
  // for. The list is emptied because a partial one would pass for the whole table.
  if (query.lastError().isValid()) {
    codes->clear();
    return ReadFailure(query);
  }
  return result;
}

StoreResult ReadStoredTemplates(const QString& databasePath, std::vector<StoredTemplate>* stored) {
  stored->clear();
  StoreConnection connection(databasePath);
  StoreResult result = connection.Open();
  if (!result.ok()) return result;
  bool templates = false;
  // Asked before the statement is chosen, since a statement that names a missing table already
  // fails to prepare.
  result = FindTemplatesTable(connection.database(), connection.onServer(), &templates);
  if (!result.ok()) return result;
  QSqlQuery query(connection.database());
  query.setForwardOnly(true);
  const char* const statement =
      connection.onServer() ? (templates ? kServerAllTemplates : kServerAllWithoutTemplates)
                            : (templates ? kAllTemplates : kAllWithoutTemplates);
  if (!query.prepare(QString::fromLatin1(statement)) || !query.exec()) return ReadFailure(query);
  while (query.next()) {
    if (SkippedForItsId(query)) continue;
    StoredTemplate& entry = stored->emplace_back();
    entry.id = query.value(0).toInt();
    CopyStoredCode(query.value(1).toByteArray(), &entry.code);
    // A NULL template becomes an empty array here.
    entry.record = query.value(2).toByteArray();
  }
  if (query.lastError().isValid()) {
    stored->clear();
    return ReadFailure(query);
  }
  return result;
}

StoreResult ReadTemplatesOf(const QString& databasePath, const std::vector<std::int32_t>& ids,
                            std::vector<QByteArray>* records) {
  // Sized before anything can fail, so that (*records)[i] belongs to ids[i] throughout. After a
  // failure part way, the entries already read stay filled and the rest are empty.
  records->assign(ids.size(), QByteArray());
  if (ids.empty()) return StoreResult::Success();
  StoreConnection connection(databasePath);
  StoreResult result = connection.Open();
  if (!result.ok()) return result;
  bool templates = false;
  result = FindTemplatesTable(connection.database(), connection.onServer(), &templates);
  if (!result.ok() || !templates) return result;
  QSqlQuery query(connection.database());
  query.setForwardOnly(true);
  if (!query.prepare(QString::fromLatin1(kTemplateOfNumber))) return ReadFailure(query);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    query.bindValue(0, ids[i]);
    if (!query.exec()) return ReadFailure(query);
    if (query.next()) (*records)[i] = query.value(0).toByteArray();
    if (query.lastError().isValid()) return ReadFailure(query);
    // Ends this result but keeps the statement prepared, ready for the next number to be bound.
    query.finish();
  }
  return result;
}

StoreResult ReadRecord(const QString& databasePath, std::int32_t id, ScannedRecord* record,
                       bool* found) {
  *found = false;
  StoreConnection connection(databasePath);
  StoreResult result = connection.Open();
  if (!result.ok()) return result;
  QSqlQuery query(connection.database());
  query.setForwardOnly(true);
  if (!query.prepare(QString::fromLatin1(kRecordOfNumber))) return ReadFailure(query);
  query.addBindValue(id);
  if (!query.exec()) return ReadFailure(query);
  *found = query.next();
  // *record is written only when a row was found; otherwise it keeps what the caller had in it.
  if (*found) ReadDetails(query, record);
  if (query.lastError().isValid()) return ReadFailure(query);
  return result;
}

RecordScan::RecordScan(const QString& databasePath) : connection_(databasePath) {}

// The query has to end before its connection does. connection_ is declared ahead of query_, so the
// members' own destruction keeps this order as well.
RecordScan::~RecordScan() { query_.reset(); }

StoreResult RecordScan::Start(const QString& selText) {
  result_ = connection_.Open();
  if (!result_.ok()) return result_;
  query_ = std::make_unique<QSqlQuery>(connection_.database());
  query_->setForwardOnly(true);
  // Trimming only decides whether a name was given. The comparison uses selText untrimmed, so "
  // Ann" does not find "Ann".
  const bool byName = !TrimBlanks(selText).isEmpty();
  const bool onServer = connection_.onServer();
  // On a server the desk picks the person's records itself, by the same
  // rule as the collation of db1.mdb.
  nameFilter_ = onServer && byName ? std::optional<QString>(selText) : std::nullopt;
  const char* const statement =
      onServer ? kServerAllRecords : (byName ? kRecordsOfName : kAllRecords);
  // A damaged or locked database already fails the prepare.
  if (!query_->prepare(QString::fromLatin1(statement))) {
    result_ = ReadFailure(*query_);
    return result_;
  }
  // Only kRecordsOfName has a placeholder; the other two statements take no value.
  if (byName && !onServer) query_->addBindValue(selText);
  if (!query_->exec()) {
    result_ = ReadFailure(*query_);
    return result_;
  }
  // Moves to the first accepted row, so that HasRecords() can answer before any call of Next. A
  // read error met here is already in the result_ returned below.
  Advance();
  return result_;
}

// Copies the current row before moving on, because the forward-only query cannot go back to it. If
// the move then fails, this call still returns true with a valid record, and the failure shows in
// the next call's false and in result().
bool RecordScan::Next(ScannedRecord* record) {
  if (!hasCurrent_) return false;
  ReadDetails(*query_, record);
  Advance();
  return true;
}

// Stops at the next row that passes both tests: over the IDs NULL, 2.5 and 12 it logs two skips
// and stays on 12. The name is compared first, so a bad ID under another person's name is not
// logged when the desk filters by name.
void RecordScan::Advance() {
  hasCurrent_ = query_->next();
  while (hasCurrent_ &&
         ((nameFilter_ && !SameName(query_->value(kNameColumn).toString(), *nameFilter_)) ||
          SkippedForItsId(*query_))) {
    hasCurrent_ = query_->next();
  }
  // Reaching the end leaves result_ as it was; only a read error replaces it.
  if (!hasCurrent_ && query_->lastError().isValid()) result_ = ReadFailure(*query_);
}

}  // namespace printdesk
