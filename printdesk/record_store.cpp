#include "record_store.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlQuery>
#include <QVariant>

namespace printdesk {
namespace {

bool ReadWhole(const QString& path, QByteArray* bytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  *bytes = file.readAll();
  return bytes->size() == file.size();
}

// Qt binds a null QString as SQL NULL, but an empty box stores an empty text.
QVariant StoredText(const QString& text) {
  return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

// Probes the index "ID" once per candidate number, lowest first, so that the
// numbers of deleted records are reused.
StoreResult FindNewRecordNumber(QSqlDatabase& database, std::int32_t* number) {
  QSqlQuery probe(database);
  if (!probe.prepare(QStringLiteral("SELECT 1 FROM table1 WHERE ID = ?"))) {
    return StoreResult::Failure(QStringLiteral("Cannot read table1"), probe.lastError());
  }
  for (std::int32_t n = 1; n <= kHighestSearchedNumber; ++n) {
    probe.bindValue(0, n);
    if (!probe.exec()) {
      return StoreResult::Failure(QStringLiteral("Cannot read table1"), probe.lastError());
    }
    const bool taken = probe.next();
    probe.finish();
    if (!taken) {
      *number = n;
      return StoreResult::Success();
    }
  }
  *number = kHighestSearchedNumber + 1;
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
StoreResult CopyPicture(const QString& source, const QString& target, PictureBefore* before) {
  QFile input(source);
  if (!input.open(QIODevice::ReadOnly)) {
    return StoreResult::Failure(QStringLiteral("Cannot read the picture %1").arg(source),
                                input.errorString());
  }
  const QByteArray bytes = input.readAll();
  if (!IsWholeBitmap(bytes)) {
    return StoreResult::Failure(
        QStringLiteral("The captured picture %1 is incomplete (%2 bytes): \"input.bmp\" was being"
                       " replaced when it was copied; enroll the finger again")
            .arg(source)
            .arg(bytes.size()),
        QString());
  }
  const QFileInfo folder(QFileInfo(target).absolutePath());
  if (!folder.isDir()) {
    return StoreResult::Failure(
        QStringLiteral("The folder %1 for the pictures is missing or is not a folder")
            .arg(folder.filePath()),
        QString());
  }
  // A picture that could not be put back is not replaced at all.
  before->existed = QFileInfo(target).isFile();
  if (before->existed && !ReadWhole(target, &before->bytes)) {
    return StoreResult::Failure(
        QStringLiteral("Cannot replace the picture %1: it cannot be read").arg(target), QString());
  }
  QSaveFile output(target);
  if (!output.open(QIODevice::WriteOnly) || output.write(bytes) != bytes.size() ||
      !output.commit()) {
    return StoreResult::Failure(QStringLiteral("Cannot write the picture %1").arg(target),
                                output.errorString());
  }
  return StoreResult::Success();
}

void RestorePicture(const QString& target, const PictureBefore& before) {
  if (!before.existed) {
    QFile::remove(target);
    return;
  }
  QSaveFile output(target);
  if (output.open(QIODevice::WriteOnly) && output.write(before.bytes) == before.bytes.size()) {
    output.commit();
  }
}

}  // namespace

RecordStore::RecordStore(const QString& databasePath)
    : databasePath_(databasePath), folder_(QFileInfo(databasePath).absolutePath()) {}

QString RecordStore::PicturePath(std::int32_t id) const {
  return QDir(folder_).filePath(QStringLiteral("res/%1.bmp").arg(id));
}

QString RecordStore::WorkingCopyPath() const {
  return QDir(folder_).filePath(QStringLiteral("tmp.bmp"));
}

StoreResult RecordStore::SaveRecord(const FeatureCode& code, const PersonDetails& details,
                                    std::int32_t* newId) const {
  StoreConnection connection(databasePath_);
  StoreResult result = connection.Open();
  if (!result.ok()) return result;
  QSqlDatabase& database = connection.database();
  if (!database.transaction()) {
    return StoreResult::Failure(QStringLiteral("Cannot write to the database"),
                                database.lastError());
  }
  // The picture is copied before the record is committed, so that a record
  // never exists without its picture; a failed commit puts back what the
  // picture file held (the picture a deleted record left under that number).
  std::int32_t id = 0;
  result = FindNewRecordNumber(database, &id);
  if (result.ok()) result = AddRecord(database, id, code, details);
  PictureBefore pictureBefore;
  if (result.ok()) result = CopyPicture(WorkingCopyPath(), PicturePath(id), &pictureBefore);
  // COMMIT as a statement of its own: its error keeps the engine's code
  // (another program reading holds the commit back).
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

StoreResult RecordStore::DeleteRecord(std::int32_t id, bool* found) const {
  StoreConnection connection(databasePath_);
  StoreResult result = connection.Open();
  if (!result.ok()) return result;
  QSqlQuery remove(connection.database());
  const bool prepared = remove.prepare(QStringLiteral("DELETE FROM table1 WHERE ID = ?"));
  if (prepared) remove.addBindValue(id);
  if (!prepared || !remove.exec()) {
    return StoreResult::Failure(QStringLiteral("Cannot delete record %1").arg(id),
                                remove.lastError());
  }
  *found = remove.numRowsAffected() > 0;
  return result;
}

}  // namespace printdesk
