/*
 * Chooses between the program's own directory and a per-user data folder, which it creates and
 * fills when needed.
 */
#include "working_folder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace printdesk {

namespace {

// The bitmap header the library copies into "center.bmp", shipped with an
// installed program.
QString InstalledHeaderFile(const QString& programDir) {
  return QDir(programDir).filePath(QStringLiteral("../share/ridgekit/200.bmp"));
}

}  // namespace

QString PrepareWorkingFolder(const QString& programDir, QString* error) {
  const QString shippedHeader = InstalledHeaderFile(programDir);
  // The shipped header alone decides whether the program counts as installed; without it nothing
  // is created.
  if (!QFile::exists(shippedHeader)) return programDir;

  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (folder.isEmpty() || !QDir().mkpath(folder)) {
    *error = QStringLiteral("cannot create the working folder %1").arg(folder);
    return {};
  }
  const QString header = QDir(folder).filePath(QStringLiteral("200.bmp"));
  // QFile::copy refuses to overwrite, so without the exists check every start after the first
  // would fail here.
  if (!QFile::exists(header) && !QFile::copy(shippedHeader, header)) {
    *error = QStringLiteral("cannot copy 200.bmp into %1").arg(folder);
    return {};
  }
  return folder;
}

}  // namespace printdesk
