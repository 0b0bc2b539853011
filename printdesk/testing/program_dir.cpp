#include "testing/program_dir.h"

#include <QFile>

namespace printdesk::testing {

ProgramDir::ProgramDir() { Q_ASSERT(dir_.isValid()); }

QString TestDataPath(const QString& name) {
  return QDir(QStringLiteral(PRINTDESK_TESTDATA_DIR)).filePath(name);
}

QByteArray ReadFileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(bytes) == bytes.size();
}

}  // namespace printdesk::testing
