/*
 * Reads table1 in rowid order, either whole or just the records of one name. Start opens the
 * connection, runs the query and already steps onto the first row; Next copies out the row the
 * query stands on, then steps ahead. A read error met while stepping ends the rows like a normal
 * end and is kept in result_.
 */
#include "record_scan.h"

#include <QSqlError>

#include <algorithm>
#include <cstring>

namespace printdesk {
namespace {

constexpr const char* kAllRecords =
    "SELECT ID, finger, name, telephone, stamp_code, address FROM table1 ORDER BY rowid";
constexpr const char* kRecordsOfName =
    "SELECT ID, finger, name, telephone, stamp_code, address FROM table1"
    " WHERE name = ? COLLATE UNICODE_NOCASE ORDER BY rowid";

}  // namespace

// A blob shorter than kCodeSize is padded with zeros, a longer one is cut.
void CopyStoredCode(const QByteArray& finger, FeatureCode* code) {
  const auto length = std::min<qsizetype>(finger.size(), kCodeSize);
  code->fill(0);
  std::memcpy(code->data(), finger.constData(), static_cast<std::size_t>(length));
}

QString TrimBlanks(const QString& text) {
  qsizetype first = 0;
  qsizetype end = text.size();
  while (first < end && text[first] == u' ') ++first;
  while (end > first && text[end - 1] == u' ') --end;
  return text.mid(first, end - first);
}

RecordScan::RecordScan(const QString& databasePath) : connection_(databasePath) {}

// The query goes before the connection it runs on, whatever the order of the members.
RecordScan::~RecordScan() { query_.reset(); }

StoreResult RecordScan::Start(const QString& selText) {
  result_ = connection_.Open();
  if (!result_.ok()) return result_;
  query_ = std::make_unique<QSqlQuery>(connection_.database());
  query_->setForwardOnly(true);
  // Trimming serves this test alone: "  " reads all records, while " Ann" is bound with its blank.
  const bool byName = !TrimBlanks(selText).isEmpty();
  // A damaged or locked database already fails the prepare.
  if (!query_->prepare(QString::fromLatin1(byName ? kRecordsOfName : kAllRecords))) {
    result_ = StoreResult::Failure(QStringLiteral("Cannot read table1"), query_->lastError());
    return result_;
  }
  if (byName) query_->addBindValue(selText);
  if (!query_->exec()) {
    result_ = StoreResult::Failure(QStringLiteral("Cannot read table1"), query_->lastError());
    return result_;
  }
  Advance();
  return result_;
}

bool RecordScan::Next(ScannedRecord* record) {
  if (!hasCurrent_) return false;
  record->id = query_->value(0).toInt();
  record->finger = query_->value(1).toByteArray();
  record->name = query_->value(2).toString();
  record->telephone = query_->value(3).toString();
  record->stamp_code = query_->value(4).toString();
  record->address = query_->value(5).toString();
  Advance();
  return true;
}

void RecordScan::Advance() {
  hasCurrent_ = query_->next();
  // next() returns false both at the end and on failure; lastError() tells them apart.
  if (!hasCurrent_ && query_->lastError().isValid()) {
    result_ = StoreResult::Failure(QStringLiteral("Cannot read table1"), query_->lastError());
  }
}

}  // namespace printdesk
