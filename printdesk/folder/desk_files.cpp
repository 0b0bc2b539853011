#include "folder/desk_files.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace printdesk {
namespace {

constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kSharedFile = 0660;
constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kSharedFolder = 02770;
// New names for the file beside the one being replaced, tried until one is free.
constexpr int kTemporaryNameAttempts = 64;

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes it now; false when the close reports an error (a delayed write failed).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString NotAFile() { return QStringLiteral("it is not a regular file"); }

bool IsShared(const struct stat& folder) {
  return (folder.st_mode & S_ISGID) && (folder.st_mode & S_IRWXG) == S_IRWXG;
}

QByteArray Encoded(const QString& path) { return QFile::encodeName(path); }

QString FolderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

bool WriteAll(int fd, const QByteArray& bytes) {
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += n;
  }
  return true;
}

// A new file in the folder `dir` beside `name`, with `mode`: its descriptor
// and its name, or -1 with errno set.
int CreateBeside(int dir, const QByteArray& name, mode_t mode, QByteArray* temporary) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    *temporary = '.' + name + '.' +
                 QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    const int fd = ::openat(dir, temporary->constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

QString LinkRefusal() {
  return QStringLiteral("it is a symbolic link, which the desk never follows; remove the link");
}

bool IsLink(const QString& path) {
  struct stat info {};
  return ::lstat(Encoded(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool IsSharedFolder(const QString& folder) {
  struct stat info {};
  return ::stat(Encoded(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
         IsShared(info);
}

mode_t DeskFileMode(const QString& folder) {
  return IsSharedFolder(folder) ? kSharedFile : kPrivateFile;
}

QString FileFault(const QString& path) {
  struct stat info {};
  if (::lstat(Encoded(path).constData(), &info) != 0) {
    return errno == ENOENT ? QString() : SystemReason(errno);
  }
  if (S_ISLNK(info.st_mode)) return LinkRefusal();
  if (!S_ISREG(info.st_mode)) return NotAFile();
  return {};
}

bool ReplaceDeskFile(const QString& path, const QByteArray& bytes, QString* error) {
  const QByteArray name = Encoded(QFileInfo(path).fileName());
  // The folder is opened once: the check, the new file and the rename all
  // happen in that folder, even if its path is changed meanwhile.
  const Descriptor dir(
      ::open(Encoded(FolderOf(path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    *error = SystemReason(errno);
    return false;
  }
  struct stat existing {};
  if (::fstatat(dir.get(), name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(existing.st_mode)) {
      *error = LinkRefusal();
      return false;
    }
    if (!S_ISREG(existing.st_mode)) {
      *error = NotAFile();
      return false;
    }
  } else if (errno != ENOENT) {
    *error = SystemReason(errno);
    return false;
  }
  struct stat folder {};
  if (::fstat(dir.get(), &folder) != 0) {
    *error = SystemReason(errno);
    return false;
  }
  const mode_t mode = IsShared(folder) ? kSharedFile : kPrivateFile;
  QByteArray temporary;
  Descriptor file(CreateBeside(dir.get(), name, mode, &temporary));
  if (file.get() < 0) {
    *error = SystemReason(errno);
    return false;
  }
  const auto fail = [&](int cause) {
    ::unlinkat(dir.get(), temporary.constData(), 0);
    *error = SystemReason(cause);
    return false;
  };
  // The umask may have taken bits of the mode that the group needs.
  if (::fchmod(file.get(), mode) != 0 || !WriteAll(file.get(), bytes)) return fail(errno);
  if (!file.Close()) return fail(errno);
  if (::renameat(dir.get(), temporary.constData(), dir.get(), name.constData()) != 0) {
    return fail(errno);
  }
  return true;
}

bool CreateDeskFile(const QString& path, QString* error) {
  const mode_t mode = DeskFileMode(FolderOf(path));
  Descriptor file(::open(Encoded(path).constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (file.get() < 0) {
    if (errno != EEXIST) {
      *error = SystemReason(errno);
      return false;
    }
    *error = FileFault(path);
    return error->isEmpty();
  }
  if (::fchmod(file.get(), mode) != 0 || !file.Close()) {
    *error = SystemReason(errno);
    ::unlink(Encoded(path).constData());
    return false;
  }
  return true;
}

bool ReadDeskFile(const QString& path, qint64 limit, QByteArray* bytes, qint64* size,
                  QString* error) {
  bytes->clear();
  *size = 0;
  const Descriptor file(
      ::open(Encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    *error = errno == ELOOP ? LinkRefusal() : SystemReason(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    *error = SystemReason(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = NotAFile();
    return false;
  }
  *size = info.st_size;
  std::vector<char> buffer(size_t(std::min<qint64>(limit, info.st_size + 1)));
  qint64 got = 0;
  while (got < qint64(buffer.size())) {
    const ssize_t n = ::read(file.get(), buffer.data() + got, buffer.size() - size_t(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = SystemReason(errno);
      return false;
    }
    if (n == 0) break;
    got += n;
  }
  *bytes = QByteArray(buffer.data(), got);
  return true;
}

bool CreateDeskFolder(const QString& path, QString* error) {
  const mode_t mode = IsSharedFolder(FolderOf(path)) ? kSharedFolder : kPrivateFolder;
  const QByteArray encoded = Encoded(path);
  if (::mkdir(encoded.constData(), mode) == 0) {
    if (::chmod(encoded.constData(), mode) == 0) return true;
    *error = SystemReason(errno);
    return false;
  }
  if (errno == EEXIST && QFileInfo(path).isDir()) return true;
  *error = errno == EEXIST ? QStringLiteral("it is not a folder") : SystemReason(errno);
  return false;
}

bool ShareFolder(const QString& folder, const QString& group, QString* error) {
  const QByteArray name = group.toLocal8Bit();
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  const int lookup = ::getgrnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found);
  if (lookup != 0 || !found) {
    *error = lookup != 0 ? SystemReason(lookup)
                         : QStringLiteral("there is no group %1 on this machine").arg(group);
    return false;
  }
  const QByteArray path = Encoded(folder);
  if (::chown(path.constData(), uid_t(-1), found->gr_gid) != 0) {
    *error = errno == EPERM ? QStringLiteral("only its owner, as a member of the group %1, can "
                                             "give it to that group")
                                  .arg(group)
                            : SystemReason(errno);
    return false;
  }
  if (::chmod(path.constData(), kSharedFolder) != 0) {
    *error = SystemReason(errno);
    return false;
  }
  return true;
}

}  // namespace printdesk
