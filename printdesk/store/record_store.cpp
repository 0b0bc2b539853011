#include "store/record_store.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

#include <chrono>

#include "folder/desk_files.h"
#include "postgres_schema.h"
#include "server_limits.h"
#include "store/save_token.h"
#include "store/server_connection.h"
#include "store/store_location.h"

namespace printdesk {
namespace {

// A picture is a 161,078-byte bitmap; anything far larger is no picture of the desk's.
constexpr qint64 kPictureReadLimit = 16 << 20;

// The whole file, never read through a link (that would show or store
// another file as a finger's picture).
bool ReadWhole(const QString& path, QByteArray* bytes, QString* error) {
  qint64 size = 0;
  return ReadDeskFile(path, kPictureReadLimit, bytes, &size, error) && bytes->size() == size;
}

// Qt binds a null QString as SQL NULL, but an empty box stores an empty text.
QVariant StoredText(const QString& text) {
  return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

// The smallest free number from 1, found by one query: a binary search over
// the index "ID" on the server (or in SQLite) that counts the stored numbers
// of a range instead of probing each number. All numbers below `lo` are
// taken and the answer lies in [lo, hi]; the range [lo, mid] is full when it
// holds mid - lo + 1 numbers (they are unique), and then the answer lies
// above it. It starts with hi just past the largest stored number, which is
// free. Numbers of deleted records are therefore reused, lowest first; a
// table the search up to 100000 could fill gets the numbers it always got
// (100001 once 1..100000 are taken), and past that the search goes on
// upwards instead of colliding with a number already stored. The answer is
// past the largest 32-bit number only when every number up to it is taken.
#define NEXT_LO "CASE WHEN c = (lo + hi) / 2 - lo + 1 THEN (lo + hi) / 2 + 1 ELSE lo END"
#define NEXT_HI "CASE WHEN c = (lo + hi) / 2 - lo + 1 THEN hi ELSE (lo + hi) / 2 END"
constexpr const char* kFirstFreeNumber =
    "WITH RECURSIVE search(lo, hi, c) AS ("
    " SELECT CAST(1 AS bigint), top + 1,"
    "  (SELECT count(*) FROM table1 WHERE ID BETWEEN 1 AND (top + 2) / 2)"
    "  FROM (SELECT CAST(coalesce(max(ID), 0) AS bigint) AS top FROM table1 WHERE ID >= 1) AS m"
    " UNION ALL"
    " SELECT " NEXT_LO ", " NEXT_HI ","
    "  (SELECT count(*) FROM table1 WHERE ID BETWEEN " NEXT_LO " AND (" NEXT_LO " + " NEXT_HI
    ") / 2)"
    " FROM search WHERE lo < hi)"
    " SELECT lo FROM search WHERE lo = hi";
#undef NEXT_LO
#undef NEXT_HI

StoreResult FindNewRecordNumber(QSqlDatabase& database, std::int32_t* number) {
  QSqlQuery query(database);
  query.setForwardOnly(true);
  if (!query.prepare(QString::fromLatin1(kFirstFreeNumber)) || !query.exec()) {
    return StoreResult::Failure(QStringLiteral("Cannot read table1"), query.lastError());
  }
  if (!query.next()) {
    return StoreResult::Failure(QStringLiteral("Cannot read table1"), query.lastError());
  }
  const qint64 first = query.value(0).toLongLong();
  if (first > kHighestRecordNumber) {
    return StoreResult::Failure(
        QStringLiteral("No record number is free: every number from 1 to %1 is taken; delete"
                       " records to free numbers")
            .arg(kHighestRecordNumber),
        QString());
  }
  *number = static_cast<std::int32_t>(first);
  return StoreResult::Success();
}

StoreResult AddRecord(QSqlDatabase& database, std::int32_t id, const FeatureCode& code,
                      const PersonDetails& details) {
  QSqlQuery insert(database);
  if (!insert.prepare(QStringLiteral(
          "INSERT INTO table1 (ID, finger, name, telephone, stamp_code, address)"
          " VALUES (?, ?, ?, ?, ?, ?)"))) {
    return StoreResult::Failure(QStringLiteral("Cannot add record %1 to table1").arg(id),
                                insert.lastError());
  }
  insert.addBindValue(id);
  insert.addBindValue(QByteArray(reinterpret_cast<const char*>(code.data()), kCodeSize));
  insert.addBindValue(StoredText(details.name));
  insert.addBindValue(StoredText(details.telephone));
  insert.addBindValue(StoredText(details.stamp_code));
  insert.addBindValue(StoredText(details.address));
  if (!insert.exec()) {
    return StoreResult::Failure(QStringLiteral("Cannot add record %1 to table1").arg(id),
                                insert.lastError());
  }
  return StoreResult::Success();
}

// Replaces the row of a table keyed by a record's number (the pictures, the
// templates) with one holding *bytes, or with none when bytes is null: the
// old row goes and the new one is inserted, rather than one upsert, because
// a coordinating server whose rows live on shards refuses ON CONFLICT on
// them. table and column are this file's own names.
StoreResult ReplaceNumberedRow(QSqlDatabase& database, const char* table, const char* column,
                               std::int32_t id, const QByteArray* bytes, const QString& failure) {
  QSqlQuery remove(database);
  if (!remove.prepare(QStringLiteral("DELETE FROM %1 WHERE ID = ?").arg(QLatin1String(table)))) {
    return StoreResult::Failure(failure, remove.lastError());
  }
  remove.addBindValue(id);
  if (!remove.exec()) return StoreResult::Failure(failure, remove.lastError());
  if (!bytes) return StoreResult::Success();
  QSqlQuery insert(database);
  if (!insert.prepare(QStringLiteral("INSERT INTO %1 (ID, %2) VALUES (?, ?)")
                          .arg(QLatin1String(table), QLatin1String(column)))) {
    return StoreResult::Failure(failure, insert.lastError());
  }
  insert.addBindValue(id);
  insert.addBindValue(*bytes);
  if (!insert.exec()) return StoreResult::Failure(failure, insert.lastError());
  return StoreResult::Success();
}

// The record's template beside it; a number reused after a delete (or a
// store another program left a template in under that number) gets this
// enrollment's template or none, never the one left behind.
StoreResult WriteTemplateRow(QSqlDatabase& database, bool onServer, std::int32_t id,
                             const QByteArray& templateRecord) {
  bool exists = false;
  StoreResult result = FindTemplatesTable(database, onServer, &exists);
  if (!result.ok() || !exists) return result;
  return ReplaceNumberedRow(database, "templates", "template", id,
                            templateRecord.isEmpty() ? nullptr : &templateRecord,
                            QStringLiteral("Cannot store the template of record %1").arg(id));
}

// What a picture file held before a store replaced it, so that a store that
// fails after writing the picture can leave the folder as it found it.
struct PictureBefore {
  bool existed = false;
  QByteArray bytes;
};

// The copy of "input.bmp" is taken after the library has read the file, so a
// file being replaced just then leaves a short copy; its header still tells
// the whole size (bytes 2 to 5, little-endian).
bool IsWholeBitmap(const QByteArray& bytes) {
  constexpr qsizetype kSizeFieldEnd = 6;
  if (bytes.size() < kSizeFieldEnd || !bytes.startsWith("BM")) return false;
  const auto byte = [&bytes](int i) { return quint32(quint8(bytes[i])); };
  const quint32 declared = byte(2) | byte(3) << 8 | byte(4) << 16 | byte(5) << 24;
  return declared >= kSizeFieldEnd && declared <= quint64(bytes.size());
}

// Replaces `target` with a copy of `source` in one step: a failed copy leaves
// the previous file as it was. The folder is not created: one that vanished
// while the program ran is reported, not quietly replaced by an empty one.
StoreResult ReadWorkingPicture(const QString& source, QByteArray* bytes) {
  QString error;
  if (!ReadWhole(source, bytes, &error) && !error.isEmpty()) {
    return StoreResult::Failure(QStringLiteral("Cannot read the picture %1").arg(source), error);
  }
  if (!IsWholeBitmap(*bytes)) {
    return StoreResult::Failure(
        QStringLiteral("The captured picture %1 is incomplete (%2 bytes): \"input.bmp\" was being"
                       " replaced when it was copied; enroll the finger again")
            .arg(source)
            .arg(bytes->size()),
        QString());
  }
  return StoreResult::Success();
}

StoreResult CopyPicture(const QString& source, const QString& target, PictureBefore* before) {
  QByteArray bytes;
  const StoreResult read = ReadWorkingPicture(source, &bytes);
  if (!read.ok()) return read;
  const QFileInfo folder(QFileInfo(target).absolutePath());
  if (!folder.isDir()) {
    return StoreResult::Failure(
        QStringLiteral("The folder %1 for the pictures is missing or is not a folder")
            .arg(folder.filePath()),
        QString());
  }
  const QString fault = FileFault(target);
  if (!fault.isEmpty()) {
    return StoreResult::Failure(QStringLiteral("Cannot write the picture %1").arg(target), fault);
  }
  // A picture that could not be put back is not replaced at all.
  before->existed = QFileInfo(target).isFile();
  QString error;
  if (before->existed && !ReadWhole(target, &before->bytes, &error)) {
    return StoreResult::Failure(
        QStringLiteral("Cannot replace the picture %1: it cannot be read").arg(target), error);
  }
  if (!ReplaceDeskFile(target, bytes, &error)) {
    return StoreResult::Failure(QStringLiteral("Cannot write the picture %1").arg(target), error);
  }
  return StoreResult::Success();
}

// On a server the picture is a row of `pictures`, written in the record's
// own transaction: the record and its picture are stored together or not at
// all. A number reused after a delete replaces the picture left under it.
StoreResult StorePictureRow(QSqlDatabase& database, std::int32_t id, const QByteArray& bytes) {
  return ReplaceNumberedRow(database, "pictures", "picture", id, &bytes,
                            QStringLiteral("Cannot store the picture of record %1").arg(id));
}

// A save that finds its own token stored with a record of the same code is
// the repetition of a save whose commit did go through: *stored is set and
// *id is that record's number. A token stored with another code is not this
// save's record (an older desk reused the number, and older desks keep no
// tokens).
StoreResult FindSavedRecord(QSqlDatabase& database, const QString& token, const FeatureCode& code,
                            std::int32_t* id, bool* stored) {
  QSqlQuery find(database);
  find.setForwardOnly(true);
  if (!find.prepare(QStringLiteral("SELECT s.ID FROM save_tokens s JOIN table1 t ON t.ID = s.ID"
                                   " WHERE s.token = CAST(? AS uuid) AND t.finger = ?"))) {
    return StoreResult::Failure(QStringLiteral("Cannot read the record store"), find.lastError());
  }
  find.addBindValue(token);
  find.addBindValue(QByteArray(reinterpret_cast<const char*>(code.data()), kCodeSize));
  if (!find.exec()) {
    return StoreResult::Failure(QStringLiteral("Cannot read the record store"), find.lastError());
  }
  *stored = find.next();
  if (*stored) *id = find.value(0).toInt();
  return StoreResult::Success();
}

// The details as the operator typed them for the repeated save; the
// statement changes nothing (and raises no change counter) when they are
// the ones stored.
StoreResult UpdateSavedDetails(QSqlDatabase& database, std::int32_t id,
                               const PersonDetails& details) {
  QSqlQuery update(database);
  if (!update.prepare(QStringLiteral(
          "UPDATE table1 SET name = ?, telephone = ?, stamp_code = ?, address = ? WHERE ID = ?"
          " AND (name, telephone, stamp_code, address) IS DISTINCT FROM (?, ?, ?, ?)"))) {
    return StoreResult::Failure(QStringLiteral("Cannot update record %1").arg(id),
                                update.lastError());
  }
  const QVariant texts[] = {StoredText(details.name), StoredText(details.telephone),
                            StoredText(details.stamp_code), StoredText(details.address)};
  for (const QVariant& text : texts) update.addBindValue(text);
  update.addBindValue(id);
  for (const QVariant& text : texts) update.addBindValue(text);
  if (!update.exec()) {
    return StoreResult::Failure(QStringLiteral("Cannot update record %1").arg(id),
                                update.lastError());
  }
  return StoreResult::Success();
}

// The token goes with the record's number; a number reused replaces the
// token of the record that had it, and a stale row of this token (its
// record deleted since) goes.
StoreResult KeepSaveToken(QSqlDatabase& database, std::int32_t id, const QString& token) {
  QSqlQuery stale(database);
  QSqlQuery keep(database);
  if (!stale.prepare(QStringLiteral("DELETE FROM save_tokens WHERE token = CAST(? AS uuid)")) ||
      !keep.prepare(QStringLiteral("INSERT INTO save_tokens (ID, token) VALUES (?, CAST(? AS uuid))"
                                   " ON CONFLICT (ID) DO UPDATE SET token = EXCLUDED.token"))) {
    return StoreResult::Failure(QStringLiteral("Cannot store record %1").arg(id),
                                stale.lastError().isValid() ? stale.lastError() : keep.lastError());
  }
  stale.addBindValue(token);
  keep.addBindValue(id);
  keep.addBindValue(token);
  if (!stale.exec()) {
    return StoreResult::Failure(QStringLiteral("Cannot store record %1").arg(id),
                                stale.lastError());
  }
  if (!keep.exec()) {
    return StoreResult::Failure(QStringLiteral("Cannot store record %1").arg(id), keep.lastError());
  }
  return StoreResult::Success();
}

// Everything of a save on a server but its COMMIT. Desks saving at once
// choose their numbers one after the other under the save lock, which ends
// with the transaction; scans take no lock and never wait. The record, its
// picture and its token are stored together or not at all.
StoreResult WriteRecordOnServer(QSqlDatabase& database, const QString& token,
                                const FeatureCode& code, const QByteArray& templateRecord,
                                const PersonDetails& details, const QByteArray& picture,
                                std::int32_t* id) {
  if (!database.transaction()) {
    return StoreResult::Failure(QStringLiteral("Cannot write to the database"),
                                database.lastError());
  }
  QSqlQuery lock(database);
  if (!lock.exec(QString::fromLatin1(ridgekit::recordstore::kSaveLock))) {
    return StoreResult::Failure(QStringLiteral("Cannot write to the record store"),
                                lock.lastError());
  }
  bool stored = false;
  StoreResult result = FindSavedRecord(database, token, code, id, &stored);
  if (!result.ok()) return result;
  if (stored) return UpdateSavedDetails(database, *id, details);
  result = FindNewRecordNumber(database, id);
  if (result.ok()) result = AddRecord(database, *id, code, details);
  if (result.ok()) result = WriteTemplateRow(database, true, *id, templateRecord);
  if (result.ok()) result = StorePictureRow(database, *id, picture);
  if (result.ok()) result = KeepSaveToken(database, *id, token);
  return result;
}

QString SilentServerReason() {
  return QStringLiteral(
             "the record store server did not answer within %1 s (the network or the server is"
             " down); the desk gave the connection up")
      .arg(ridgekit::recordstore::kDeskSaveLimitMs / 1000);
}

StoreResult SilentServer() {
  return StoreResult::Failure(QStringLiteral("Cannot store the record"), SilentServerReason());
}

// The commit was sent, and its answer never came.
StoreResult UnconfirmedSave(std::int32_t id, const QSqlError& cause, bool silent) {
  const QString what =
      QStringLiteral("The record store did not confirm that record %1 was stored").arg(id);
  StoreResult result = silent ? StoreResult::Failure(what, SilentServerReason())
                              : StoreResult::Failure(what, cause);
  result.error += QStringLiteral(
      ".\nIt may be stored. Saving this enrollment again stores it once: the desk finds the"
      " record if it was stored, and stores it otherwise.");
  result.outcomeUnknown = true;
  return result;
}

void RestorePicture(const QString& target, const PictureBefore& before) {
  if (!before.existed) {
    QFile::remove(target);
    return;
  }
  QString error;
  ReplaceDeskFile(target, before.bytes, &error);
}

}  // namespace

// On a server the working files stay in the desk's working folder, which is
// the working directory.
RecordStore::RecordStore(const QString& databasePath)
    : databasePath_(databasePath),
      folder_(IsServerStore(databasePath) ? QDir::currentPath()
                                          : QFileInfo(databasePath).absolutePath()) {}

QString RecordStore::PicturePath(std::int32_t id) const {
  return QDir(folder_).filePath(QStringLiteral("res/%1.bmp").arg(id));
}

QString RecordStore::WorkingCopyPath() const {
  return QDir(folder_).filePath(QStringLiteral("tmp.bmp"));
}

StoreResult RecordStore::SaveRecord(const FeatureCode& code, const PersonDetails& details,
                                    std::int32_t* newId) const {
  return SaveRecord(code, QByteArray(), details, newId);
}

StoreResult RecordStore::SaveRecord(const FeatureCode& code, const QByteArray& templateRecord,
                                    const PersonDetails& details, std::int32_t* newId) const {
  StoreConnection connection(databasePath_);
  StoreResult result = connection.Open();
  if (!result.ok()) return result;
  if (connection.onServer()) {
    return SaveOnServer(connection.database(), code, templateRecord, details, newId);
  }
  QSqlDatabase& database = connection.database();
  // The transaction takes the write lock at once (waiting out another
  // writer): a transaction that read first could not be turned into a write
  // after another program's commit.
  QSqlQuery begin(database);
  if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
    return StoreResult::Failure(QStringLiteral("Cannot write to the database"), begin.lastError());
  }
  // The picture is copied before the record is committed, so that a record
  // never exists without its picture; a failed commit puts back what the
  // picture file held (the picture a deleted record left under that number).
  std::int32_t id = 0;
  result = FindNewRecordNumber(database, &id);
  if (result.ok()) result = AddRecord(database, id, code, details);
  if (result.ok()) result = WriteTemplateRow(database, false, id, templateRecord);
  PictureBefore pictureBefore;
  if (result.ok()) result = CopyPicture(WorkingCopyPath(), PicturePath(id), &pictureBefore);
  // COMMIT as a statement of its own: its error keeps the engine's code
  // (a full disk).
  QSqlQuery commit(database);
  if (result.ok() && !commit.exec(QStringLiteral("COMMIT"))) {
    result = StoreResult::Failure(QStringLiteral("Cannot store record %1").arg(id),
                                  commit.lastError());
    RestorePicture(PicturePath(id), pictureBefore);
  }
  if (!result.ok()) {
    database.rollback();
    return result;
  }
  *newId = id;
  return result;
}

// On a server the save carries a token (store/save_token.h) and has a
// deadline: a server that goes silent ends it within kDeskSaveLimitMs, and
// a commit whose answer never came is reported as such, not as a failure.
StoreResult RecordStore::SaveOnServer(QSqlDatabase& database, const FeatureCode& code,
                                      const QByteArray& templateRecord,
                                      const PersonDetails& details, std::int32_t* newId) const {
  QByteArray picture;
  StoreResult result = ReadWorkingPicture(WorkingCopyPath(), &picture);
  if (!result.ok()) return result;
  const QString token = SaveTokenFor(databasePath_, code);
  std::int32_t id = 0;
  bool outcomeUnknown = false;
  {
    const ServerDeadline deadline(
        database, std::chrono::milliseconds(ridgekit::recordstore::kDeskSaveLimitMs));
    result = WriteRecordOnServer(database, token, code, templateRecord, details, picture, &id);
    QSqlQuery commit(database);
    if (result.ok() && !commit.exec(QStringLiteral("COMMIT"))) {
      outcomeUnknown = deadline.passed() || ServerConnectionLost(database);
      result = outcomeUnknown
                   ? UnconfirmedSave(id, commit.lastError(), deadline.passed())
                   : StoreResult::Failure(QStringLiteral("Cannot store record %1").arg(id),
                                          commit.lastError());
    } else if (!result.ok() && deadline.passed()) {
      result = SilentServer();
    }
  }
  // A transaction whose connection is gone ended with it.
  if (!result.ok() && !ServerConnectionLost(database)) database.rollback();
  NoteSaveOutcome(databasePath_, code, token, outcomeUnknown);
  if (result.ok()) *newId = id;
  return result;
}

StoreResult RecordStore::ReadPicture(std::int32_t id, QByteArray* bytes) const {
  bytes->clear();
  if (!IsServerStore(databasePath_)) {
    QString error;
    if (!ReadWhole(PicturePath(id), bytes, &error)) bytes->clear();
    return StoreResult::Success();
  }
  StoreConnection connection(databasePath_);
  StoreResult result = connection.Open();
  if (!result.ok()) return result;
  QSqlQuery query(connection.database());
  query.setForwardOnly(true);
  if (!query.prepare(QStringLiteral("SELECT picture FROM pictures WHERE ID = ?"))) {
    return StoreResult::Failure(QStringLiteral("Cannot read the picture of record %1").arg(id),
                                query.lastError());
  }
  query.addBindValue(id);
  if (!query.exec()) {
    return StoreResult::Failure(QStringLiteral("Cannot read the picture of record %1").arg(id),
                                query.lastError());
  }
  if (query.next()) *bytes = query.value(0).toByteArray();
  return result;
}

StoreResult RecordStore::DeleteRecord(std::int32_t id, bool* found) const {
  *found = false;
  StoreConnection connection(databasePath_);
  StoreResult result = connection.Open();
  if (!result.ok()) return result;
  QSqlDatabase& database = connection.database();
  if (!database.transaction()) {
    return StoreResult::Failure(QStringLiteral("Cannot delete record %1").arg(id),
                                database.lastError());
  }
  QSqlQuery remove(database);
  const bool prepared = remove.prepare(QStringLiteral("DELETE FROM table1 WHERE ID = ?"));
  if (prepared) remove.addBindValue(id);
  if (!prepared || !remove.exec()) {
    result = StoreResult::Failure(QStringLiteral("Cannot delete record %1").arg(id),
                                  remove.lastError());
    database.rollback();
    return result;
  }
  const bool deleted = remove.numRowsAffected() > 0;
  if (deleted) result = WriteTemplateRow(database, connection.onServer(), id, {});
  if (!result.ok()) {
    database.rollback();
    return result;
  }
  if (!database.commit()) {
    result = StoreResult::Failure(QStringLiteral("Cannot delete record %1").arg(id),
                                  database.lastError());
    database.rollback();
    return result;
  }
  *found = deleted;
  return result;
}

}  // namespace printdesk
