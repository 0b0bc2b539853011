#include "file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace ridgekit::imaging {

namespace {

bool ReadAll(int fd, std::vector<std::uint8_t>& bytes, std::string& reason) {
  bytes.clear();
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxInputBytes) {
      reason = "larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB";
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// A name beside path that nothing else uses: "." name "." and a random part.
std::string TemporaryName(const std::string& path, std::mt19937_64& random) {
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix(8, '0');
  for (char& c : suffix) c = kDigits[random() % (sizeof kDigits - 1)];
  return (folder / ("." + target.filename().string() + "." + suffix)).string();
}

// Writes bytes to fd and closes it; false with the first failure's reason
// (the write's before the close's) named after path.
bool WriteAndClose(int fd, const std::vector<std::uint8_t>& bytes, const std::string& path,
                   std::string& error) {
  const bool written = WriteAll(fd, bytes);
  const int writeError = errno;
  if (close(fd) != 0 || !written) {
    error = path + ": cannot write: " + std::strerror(written ? errno : writeError);
    return false;
  }
  return true;
}

// The bytes go to a new file of a fresh name in the destination's folder,
// which is then renamed over the destination: the file is created, never
// opened through a link (O_EXCL | O_NOFOLLOW), a link planted in the meantime
// is replaced rather than followed, and a reader sees the old file or the
// whole new one. Its mode is what the umask leaves of 0666.
bool ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                 std::string& error) {
  std::mt19937_64 random(std::random_device{}());
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = TemporaryName(path, random);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  if (!WriteAndClose(fd, bytes, path, error)) {
    unlink(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = path + ": cannot write: " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

// Into a device or FIFO that exists, without following a link to it.
bool WriteInto(const std::string& path, const std::vector<std::uint8_t>& bytes,
               std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  return WriteAndClose(fd, bytes, path, error);
}

}  // namespace

std::string DisplayName(const std::string& path) { return path == "-" ? "standard input" : path; }

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  std::string reason;
  if (path == "-") {
    if (!ReadAll(STDIN_FILENO, bytes, reason)) {
      error = "standard input: " + reason;
      return false;
    }
  } else {
    // Non-blocking, so that opening a FIFO does not wait for a writer; the
    // type is checked on the open file itself.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      error = path + ": cannot open: " + std::strerror(errno);
      return false;
    }
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    if (!ok) {
      reason = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
      reason = "is a directory, not a file";
      ok = false;
    } else if (!S_ISREG(info.st_mode)) {
      reason = "not a regular file (a FIFO, socket or device)";
      ok = false;
    } else if (static_cast<std::size_t>(info.st_size) > kMaxInputBytes) {
      reason = "larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB";
      ok = false;
    } else {
      ok = ReadAll(fd, bytes, reason);
    }
    close(fd);
    if (!ok) {
      error = path + ": " + reason;
      return false;
    }
  }
  if (bytes.empty()) {
    error = DisplayName(path) + ": empty file";
    return false;
  }
  return true;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
               std::string& error) {
  if (path == "-") {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout)) {
      error = "standard output: cannot write";
      return false;
    }
    return true;
  }
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) {
    std::string reason;
    if (S_ISLNK(info.st_mode)) {
      reason = "is a symbolic link: not written through it (remove it or name another file)";
    } else if (S_ISDIR(info.st_mode)) {
      reason = "is a directory, not a file";
    } else if (!S_ISREG(info.st_mode)) {
      // A device or FIFO (-o /dev/null) takes the bytes itself: nothing to replace.
      return WriteInto(path, bytes, error);
    }
    if (!reason.empty()) {
      error = path + ": " + reason;
      return false;
    }
  }
  return ReplaceFile(path, bytes, error);
}

}  // namespace ridgekit::imaging
