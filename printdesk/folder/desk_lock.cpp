#include "folder/desk_lock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "folder/desk_files.h"

namespace printdesk {
namespace {

// A desk writes its lock's content the moment it has created the file; a lock
// still naming no process after this long was left half-made (a power cut, a
// desk killed between the two steps) and names no live desk.
constexpr qint64 kLockWritingMs = 1000;

constexpr QFile::Permissions kSharedLockPermissions =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup;

}  // namespace

DeskLock::DeskLock(const QString& folder)
    : folder_(folder), lock_(QDir(folder).filePath(QStringLiteral("printdesk.lock"))) {
  // Without this a lock older than 30 s would count as stale although its
  // desk still runs; a lock is stale only when its process has ended.
  lock_.setStaleLockTime(0);
}

bool DeskLock::TryLock() {
  if (!lock_.tryLock(0)) return false;
  ShareWithTheFolder();
  return true;
}

// Another operator of a shared folder takes over a lock this desk leaves
// behind only if the group may open it.
void DeskLock::ShareWithTheFolder() {
  if (IsSharedFolder(folder_)) QFile::setPermissions(lock_.fileName(), kSharedLockPermissions);
}

bool DeskLock::TakeOverLockNamingNoProcess() {
  qint64 pid = 0;
  QString host;
  QString application;
  if (lock_.getLockInfo(&pid, &host, &application) && pid > 0) return false;
  const qint64 age =
      QFileInfo(lock_.fileName()).lastModified().msecsTo(QDateTime::currentDateTime());
  if (age >= 0 && age < kLockWritingMs) {
    // Perhaps a desk starting this moment: it has written its content once this has passed.
    QThread::msleep(static_cast<unsigned long>(kLockWritingMs - age));
    if (lock_.tryLock(0)) return true;
    if (lock_.error() != QLockFile::LockFailedError) return false;
    if (lock_.getLockInfo(&pid, &host, &application) && pid > 0) return false;
  }
  // Removal fails while a desk holds the file locked (QLockFile locks it too).
  return lock_.removeStaleLockFile() && lock_.tryLock(0);
}

bool DeskLock::Acquire(QString* error) {
  if (TryLock()) return true;
  if (lock_.error() == QLockFile::LockFailedError && TakeOverLockNamingNoProcess()) {
    ShareWithTheFolder();
    return true;
  }
  switch (lock_.error()) {
    case QLockFile::LockFailedError: {
      qint64 pid = 0;
      QString host;
      QString application;
      lock_.getLockInfo(&pid, &host, &application);
      *error = QStringLiteral(
                   "Another desk is already working in the folder %1 (process %2 on %3).\n"
                   "Two desks in one folder would share the reader input.bmp and the picture"
                   " tmp.bmp. Start this desk in a folder of its own: printdesk --dir FOLDER.")
                   .arg(QDir::toNativeSeparators(folder_))
                   .arg(pid)
                   .arg(host.isEmpty() ? QStringLiteral("this machine") : host);
      return false;
    }
    case QLockFile::PermissionError:
      *error = QStringLiteral("Cannot work in the folder %1: the lock file %2 cannot be created"
                              " there (no permission)")
                   .arg(QDir::toNativeSeparators(folder_), lock_.fileName());
      return false;
    case QLockFile::NoError:
    case QLockFile::UnknownError:
      break;
  }
  *error = QStringLiteral("Cannot work in the folder %1: the lock file %2 cannot be created")
               .arg(QDir::toNativeSeparators(folder_), lock_.fileName());
  return false;
}

}  // namespace printdesk
