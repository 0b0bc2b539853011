/*
 * Replaces a file by filling a temporary one beside it and renaming that over the target; each
 * failure after its creation removes it again.
 */
#include "frame_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace ridgekit::reader {

// A failed stat counts as not shared. Mode 02770 gives 0660, while 0770 lacks the set-group-ID bit
// and gives 0600.
mode_t FrameFileMode(const std::string& folder) {
  struct stat info {};
  const bool shared = stat(folder.c_str(), &info) == 0 && (info.st_mode & S_ISGID) &&
                      (info.st_mode & S_IRWXG) == S_IRWXG;
  return shared ? 0660 : 0600;
}

bool WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         std::string& error) {
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = "cannot write in " + folder.string() + ": " + std::strerror(errno);
    return false;
  }
  // The message is built first, since close and unlink may change errno.
  auto fail = [&](const char* what) {
    error = std::string(what) + " " + temporary + ": " + std::strerror(errno);
    close(fd);
    unlink(temporary.c_str());
    return false;
  };
  // fchmod ignores the umask, and it runs before the first byte is written, so the content never
  // sits under another mode.
  if (fchmod(fd, FrameFileMode(folder.string())) != 0) return fail("cannot set the mode of");
  std::size_t written = 0;
  // write may take fewer bytes than asked, so each pass continues after those already stored.
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    written += static_cast<std::size_t>(n);
  }
  // A delayed write error can surface here; fail is not used because it would close the descriptor
  // twice.
  if (close(fd) != 0) {
    error = "cannot write " + temporary + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace ridgekit::reader
