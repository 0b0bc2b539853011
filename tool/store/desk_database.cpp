/*
 * Opens SQLite databases and puts column values into words for reports. OpenDeskDatabase first
 * lets OpeningProblem examine the path with plain file system calls, which turns to
 * CreationProblem when nothing is there, and goes on to SQLite only if no cause was found. The
 * helpers return an empty string for "no problem", so a caller tests for emptiness.
 * RecordNumberProblem and ShownValue read the row their statement stands on and keep nothing
 * between calls.
 */
#include "store/desk_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace ridgekit::tool {

namespace {

std::string WithCause(const std::string& what, int error) {
  return what + " (" + std::strerror(error) + ")";
}

// A new file needs a folder that lets one be made in it.
std::string CreationProblem(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A bare name such as "db1.mdb" has an empty parent path, and access() on an empty path fails,
  // so the current folder is checked instead.
  const std::string where = folder.empty() ? "." : folder.string();
  if (access(where.c_str(), W_OK | X_OK) != 0)
    return WithCause("cannot create the database file", errno);
  return "";
}

// Why the file cannot be opened as the flags want, or "" when nothing that
// can be seen beforehand stands in the way. SQLite itself says only "unable
// to open database file" for all of these.
std::string OpeningProblem(const std::string& path, int flags) {
  const bool creates = (flags & SQLITE_OPEN_CREATE) != 0;
  const bool writes = (flags & SQLITE_OPEN_READWRITE) != 0;
  struct stat file {};
  // lstat describes a symbolic link itself; stat would follow it, and the link test below could
  // never be true.
  if (lstat(path.c_str(), &file) != 0) {
    if (errno != ENOENT) return WithCause("cannot read the database file", errno);
    return creates ? CreationProblem(path) : "no database file there";
  }
  if (S_ISLNK(file.st_mode)) {
    if (flags & SQLITE_OPEN_NOFOLLOW)
      return "a symbolic link, not a database file (not written through)";
    // This refills `file` with the link's target, so the regular file test below judges the
    // target.
    if (stat(path.c_str(), &file) != 0)
      return errno == ENOENT ? "no database file there (a symbolic link to nothing)"
                             : WithCause("cannot read the database file", errno);
  }
  // This has to come before the probe: opening a FIFO for reading would block until a writer came.
  if (!S_ISREG(file.st_mode)) return "not a database file (a directory, FIFO, socket or device)";
  const int probe = open(path.c_str(), (writes ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY);
  if (probe < 0)
    return WithCause(writes ? "cannot write the database file" : "cannot read the database file",
                     errno);
  close(probe);
  return "";
}

}  // namespace

bool OpenDeskDatabase(const std::string& path, int flags, Database& db, std::string& error) {
  const std::string problem = OpeningProblem(path, flags);
  if (!problem.empty()) {
    error = path + ": " + problem;
    return false;
  }
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // SQLite usually hands back a handle even when opening fails, so db takes it before the check;
  // it is then closed in either case, and its message can still be read.
  db.reset(raw);
  if (opened != SQLITE_OK) {
    error =
        path + ": cannot open the database (" + (raw ? sqlite3_errmsg(raw) : "out of memory") + ")";
    return false;
  }
  sqlite3_busy_timeout(db.get(), recordstore::kSqliteBusyTimeoutMs);
  return true;
}

std::string RecordNumberProblem(sqlite3_stmt* row, int column) {
  switch (sqlite3_column_type(row, column)) {
    case SQLITE_INTEGER: {
      // Read as 64 bits, 2147483648 is seen to be out of range; a 32-bit read would wrap it to a
      // negative number.
      const sqlite3_int64 id = sqlite3_column_int64(row, column);
      return id < INT32_MIN || id > INT32_MAX ? "the ID lies outside 32 bits" : "";
    }
    case SQLITE_NULL:
      return "no ID (NULL)";
    case SQLITE_FLOAT:
      return "the ID is not a whole number";
    case SQLITE_TEXT:
      return "the ID is text, not a number";
    default:
      return "the ID is a blob, not a number";
  }
}

std::string ShownValue(sqlite3_stmt* row, int column) {
  // A hostile value may be long: a report shows its start.
  constexpr std::size_t kShown = 40;
  // The type must be asked first, since it is undefined once sqlite3_column_text has converted the
  // value.
  const int type = sqlite3_column_type(row, column);
  if (type == SQLITE_NULL) return "NULL";
  if (type == SQLITE_BLOB)
    return "a blob of " + std::to_string(sqlite3_column_bytes(row, column)) + " bytes";
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  // The explicit length keeps embedded NUL bytes, which the loop below turns into '?'.
  std::string shown(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
  const bool cut = shown.size() > kShown;
  if (cut) shown.resize(kShown);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  if (type == SQLITE_TEXT) shown = "'" + shown + (cut ? "...'" : "'");
  return shown;
}

}  // namespace ridgekit::tool
