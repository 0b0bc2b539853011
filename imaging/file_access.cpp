#include "file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    error = path + ": cannot write";
    return false;
  }
  return true;
}

}  // namespace ridgekit::imaging
