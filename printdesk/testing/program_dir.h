// Test support: a temporary program directory with the files of the store.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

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
bool WriteFileBytes(const QString& path, const QByteArray& bytes);

}  // namespace printdesk::testing
