/*
 * Gives tests whole-file reads and writes, paths to test data, and the record numbers a store scan
 * yields.
 */
#include "testing/program_dir.h"

#include <QFile>

#include "store/record_scan.h"

namespace printdesk::testing {

ProgramDir::ProgramDir() { Q_ASSERT(dir_.isValid()); }

QString TestDataPath(const QString& name) {
  return QDir(QStringLiteral(PRINTDESK_TESTDATA_DIR)).filePath(name);
}

QByteArray ReadFileBytes(const QString& path) {
  QFile file(path);
  // A file that cannot be opened gives the same empty array as an empty file.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QList<std::int32_t> ScanIds(const QString& databasePath, const QString& selText) {
  RecordScan scan(databasePath);
  if (!scan.Start(selText).ok()) return {-1};
  QList<std::int32_t> ids;
  ScannedRecord record;
  while (scan.Next(&record)) ids << record.id;
  return ids;
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // A failed open skips the write, and a write error gives -1, which no size equals.
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(bytes) == bytes.size();
}

}  // namespace printdesk::testing
