#include "folder/working_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace printdesk {

namespace {

// The data an installed program ships: the header of "center.bmp" and an
// empty reader.
QString InstalledDataFile(const QString& programDir, const char* name) {
  return QDir(programDir).filePath(QStringLiteral("../share/ridgekit/") + QString::fromLatin1(name));
}

// Copies the installed `name` into `folder` as `as` when it is missing there.
bool CopyWhenMissing(const QString& programDir, const char* name, const QString& folder,
                     const char* as, QString* error) {
  const QString shipped = InstalledDataFile(programDir, name);
  const QString target = QDir(folder).filePath(QString::fromLatin1(as));
  if (QFile::exists(target) || !QFile::exists(shipped)) return true;
  if (QFile::copy(shipped, target)) return true;
  *error = QStringLiteral("cannot copy %1 into %2").arg(shipped, folder);
  return false;
}

}  // namespace

QString PrepareWorkingFolder(const QString& programDir, const QString& chosen, QString* error) {
  const bool installed = QFile::exists(InstalledDataFile(programDir, "200.bmp"));
  if (chosen.isEmpty() && !installed) return QDir(programDir).absolutePath();

  const QString folder =
      chosen.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                       : QDir(chosen).absolutePath();
  if (folder.isEmpty() || !QDir().mkpath(folder)) {
    *error = QStringLiteral("cannot create the working folder %1").arg(folder);
    return {};
  }
  if (!CopyWhenMissing(programDir, "200.bmp", folder, "200.bmp", error) ||
      !CopyWhenMissing(programDir, "blank.bmp", folder, "input.bmp", error)) {
    return {};
  }
  return folder;
}

}  // namespace printdesk
