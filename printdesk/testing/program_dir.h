// Test support: a temporary program directory with the files of the store.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

namespace printdesk::testing {

class ProgramDir {
 public:
  ProgramDir();
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return QDir(dir_.path()).filePath(name); }
  QString databasePath() const { return file(QStringLiteral("db1.mdb")); }

 private:
  QTemporaryDir dir_;
};

// testdata/<name> of the project.
QString TestDataPath(const QString& name);

QByteArray ReadFileBytes(const QString& path);

// The record numbers a match scan of the store walks, in its order: every
// record for an empty selText, else those of that name; {-1} when the scan
// cannot start.
QList<std::int32_t> ScanIds(const QString& databasePath, const QString& selText = QString());
bool WriteFileBytes(const QString& path, const QByteArray& bytes);

}  // namespace printdesk::testing
