#include "folder/working_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "folder/desk_files.h"

// Outside any namespace, as Qt's resource initialisation needs to be; naming
// it also keeps the linker from leaving the data out of a program. Once: each
// initialisation registers the data again.
static void InitialiseCarriedFiles() {
  static const bool initialised = [] {
    Q_INIT_RESOURCE(desk_data);
    return true;
  }();
  (void)initialised;
}

namespace printdesk {

namespace {

constexpr char kSettingsFile[] = "printdesk.ini";

// An installed program has its data beside it in <prefix>/share/ridgekit.
bool IsInstalled(const QString& programDir) {
  return QFile::exists(QDir(programDir).filePath(QStringLiteral("../share/ridgekit/200.bmp")));
}

QByteArray CarriedFile(const char* name) {
  InitialiseCarriedFiles();
  QFile file(QStringLiteral(":/printdesk/") + QString::fromLatin1(name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct LaidFile {
  const char* name;
  const char* content;  // a file the program carries; nullptr: empty
};
// What every working folder holds before the desk starts work there.
constexpr LaidFile kLaidFiles[] = {
    {"200.bmp", "200.bmp"},
    {"blank.bmp", "blank.bmp"},
    {"input.bmp", "blank.bmp"},
    {"center.bmp", nullptr},
};

// A file already there, even a link, is left as it is: the commands refuse
// what they cannot use, and say so.
bool LayWhenMissing(const QString& folder, const LaidFile& laid, QString* error) {
  const QString target = QDir(folder).filePath(QString::fromLatin1(laid.name));
  if (QFileInfo::exists(target) || IsLink(target)) return true;
  QString reason;
  const QByteArray content = laid.content ? CarriedFile(laid.content) : QByteArray();
  bool laidThere = false;
  if (laid.content && content.isEmpty()) {
    reason = QStringLiteral("the program was built without it");
  } else {
    laidThere = laid.content ? ReplaceDeskFile(target, content, &reason)
                             : CreateDeskFile(target, &reason);
  }
  if (laidThere) return true;
  *error = QStringLiteral("cannot lay %1 in the working folder %2: %3")
               .arg(QString::fromLatin1(laid.name), folder, reason);
  return false;
}

bool MakeFolder(const QString& folder, QString* error) {
  QString reason;
  if (!QDir().mkpath(QFileInfo(folder).absolutePath()) || !CreateDeskFolder(folder, &reason)) {
    *error = QStringLiteral("cannot create the working folder %1%2")
                 .arg(folder, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
    return false;
  }
  return true;
}

// shared_group= of the folder's printdesk.ini: the folder and its "res" are
// given to that group before anything is made in them.
bool ShareAsSet(const QString& folder, QString* error) {
  const QSettings settings(QDir(folder).filePath(QString::fromLatin1(kSettingsFile)),
                           QSettings::IniFormat);
  const QString group = settings.value(QString::fromLatin1(kSharedGroupKey)).toString().trimmed();
  if (group.isEmpty()) return true;
  for (const QString& shared : {folder, QDir(folder).filePath(QStringLiteral("res"))}) {
    if (shared != folder && !QFileInfo(shared).isDir()) continue;
    QString reason;
    if (!ShareFolder(shared, group, &reason)) {
      *error = QStringLiteral("cannot share the folder %1 with the group %2 (shared_group= in %3):"
                              " %4")
                   .arg(shared, group, QString::fromLatin1(kSettingsFile), reason);
      return false;
    }
  }
  return true;
}

}  // namespace

QByteArray EmptyReaderFrame() { return CarriedFile("blank.bmp"); }

QString PrepareWorkingFolder(const QString& programDir, const QString& chosen, QString* error) {
  QString folder = QDir(programDir).absolutePath();
  if (!chosen.isEmpty()) {
    folder = QDir(chosen).absolutePath();
  } else if (IsInstalled(programDir)) {
    folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  }
  if (folder.isEmpty()) {
    *error = QStringLiteral("cannot find a working folder: the user's data directory is unknown");
    return {};
  }
  if (!QFileInfo(folder).isDir() && !MakeFolder(folder, error)) return {};
  if (!ShareAsSet(folder, error)) return {};
  for (const LaidFile& laid : kLaidFiles) {
    if (!LayWhenMissing(folder, laid, error)) return {};
  }
  return folder;
}

}  // namespace printdesk
