/*
 * Reads and writes picture files relative to one open folder descriptor, so that after opening no
 * folder path is resolved again. A write goes to a randomly named file first, then what lies under
 * the final name gets a hidden second link, then a rename puts the new file in place and the pair
 * of names is noted in placed_. That list is the state of the running batch: Sync flushes it to
 * disk, and then either Keep drops the hidden links or Undo renames them back. The order a caller
 * needs is OpenForWriting, Put for each picture, Sync, the commit of the records, then Keep or, on
 * failure, Undo.
 */
#include "store/store_copy_pictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace ridgekit::tool {

namespace {

constexpr const char kShownFolder[] = "res";
// Tries at a fresh random name before creating a file is given up.
constexpr int kNameTries = 16;

std::string Reason(int error) { return std::strerror(error); }

// 16 random hexadecimal digits: a name nobody can plant a link under beforehand.
std::string RandomPart() {
  static std::random_device device;
  // Two 32-bit values padded to 8 digits each, plus the closing NUL, make 17; without the padding
  // a value such as 0x2a would shorten the name.
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", device(), device());
  return text;
}

// Loops because write may take only part of the bytes; on false, errno holds the reason. An empty
// vector succeeds without a write.
bool WriteAll(int descriptor, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of 0 bytes sets no errno, so one is supplied for the caller's message.
      if (written == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

PictureFolder::~PictureFolder() {
  // Must precede Close, since the renames need folder_. After Keep the list is empty and this does
  // nothing, so only an unsettled batch is rolled back.
  Undo();
  Close();
}

// Leaves placed_ alone: its names are relative to folder_, so a batch has to be settled before
// another folder is opened.
void PictureFolder::Close() {
  if (folder_ >= 0) close(folder_);
  folder_ = -1;
}

std::string PictureFolder::FileName(std::int64_t id) { return std::to_string(id) + ".bmp"; }

bool PictureFolder::OpenForReading(const std::string& folder, std::string& error) {
  Close();
  folder_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A missing folder is a success with folder_ at -1, which Read then answers with kNone for any
  // ID.
  if (folder_ >= 0 || errno == ENOENT) return true;
  error = folder + ": cannot read the pictures' folder (" + Reason(errno) + ")";
  return false;
}

bool PictureFolder::OpenForWriting(const std::string& folder, std::string& error) {
  Close();
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    error = folder + ": cannot create the folder for the pictures (" + Reason(errno) + ")";
    return false;
  }
  struct stat kind {};
  // Gives a link its own clear message; O_NOFOLLOW in the open below is what still holds if the
  // folder is swapped for a link in between.
  if (lstat(folder.c_str(), &kind) == 0 && S_ISLNK(kind.st_mode)) {
    error = folder + ": a symbolic link, not a folder: pictures are not written through it";
    return false;
  }
  folder_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder_ < 0) {
    error = folder + ": cannot use the folder for the pictures (" + Reason(errno) + ")";
    return false;
  }
  return true;
}

PictureFolder::Found PictureFolder::Read(std::int64_t id, std::vector<std::uint8_t>& bytes,
                                         std::string& problem) const {
  const std::string name = FileName(id);
  const std::string shown = std::string(kShownFolder) + "/" + name;
  bytes.clear();
  if (folder_ < 0) {
    problem = shown + " is missing";
    return Found::kNone;
  }
  // Not blocking on a FIFO planted under the name.
  const int file =
      openat(folder_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) {
    if (errno == ENOENT) {
      problem = shown + " is missing";
      return Found::kNone;
    }
    // ELOOP is how O_NOFOLLOW reports a link as the last part of the name.
    problem = errno == ELOOP ? shown + " is a symbolic link, not a picture"
                             : shown + " cannot be read (" + Reason(errno) + ")";
    return Found::kNotAPicture;
  }
  struct stat kind {};
  if (fstat(file, &kind) != 0 || !S_ISREG(kind.st_mode)) {
    close(file);
    problem = shown + " is not a file";
    return Found::kNotAPicture;
  }
  // The size is only a first guess, as the file may change while it is read. For 100 bytes, the
  // first read fills the buffer, it grows to 4196, the next read returns 0 and the final resize
  // cuts it back to 100. An empty file comes back as kPicture with no bytes.
  bytes.resize(static_cast<std::size_t>(kind.st_size));
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) bytes.resize(bytes.size() + 4096);
    const ssize_t got = read(file, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = shown + " cannot be read (" + Reason(errno) + ")";
      close(file);
      bytes.clear();
      return Found::kNotAPicture;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  close(file);
  bytes.resize(done);
  return Found::kPicture;
}

bool PictureFolder::CreateExclusively(const char* suffix, std::string& name, int& descriptor,
                                      std::string& error) const {
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    name = ".copy-" + RandomPart() + suffix;
    descriptor = openat(folder_, name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor >= 0) return true;
    // Only a name already taken is worth another try; other errors would come again.
    if (errno != EEXIST) break;
  }
  error = std::string("cannot create a file in ") + kShownFolder + " (" + Reason(errno) + ")";
  return false;
}

// What lies at name gets a second, hidden name (a hard link, which takes no
// room and does not follow a link), so that it can be put back.
bool PictureFolder::KeepPrevious(const std::string& name, std::string& previous,
                                 std::string& error) const {
  previous.clear();
  struct stat kind {};
  if (fstatat(folder_, name.c_str(), &kind, AT_SYMLINK_NOFOLLOW) != 0) {
    // Nothing to keep: true with previous empty, which tells Undo to delete the new file instead
    // of renaming an old one back.
    if (errno == ENOENT) return true;
    error = std::string(kShownFolder) + "/" + name + " cannot be read (" + Reason(errno) + ")";
    return false;
  }
  // A folder cannot be hard-linked, nor replaced by renaming a file over it.
  if (S_ISDIR(kind.st_mode)) {
    error = std::string(kShownFolder) + "/" + name + " is a folder, not a picture";
    return false;
  }
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    previous = ".copy-" + RandomPart() + ".old";
    if (linkat(folder_, name.c_str(), folder_, previous.c_str(), 0) == 0) return true;
    if (errno != EEXIST) break;
  }
  error = std::string("cannot keep what ") + kShownFolder + "/" + name + " held (" + Reason(errno) +
          ")";
  previous.clear();
  return false;
}

bool PictureFolder::Put(std::int64_t id, const std::vector<std::uint8_t>& bytes,
                        std::string& error) {
  const std::string name = FileName(id);
  const std::string shown = std::string(kShownFolder) + "/" + name;
  std::string partial;
  int file = -1;
  if (!CreateExclusively(".bmp", partial, file, error)) {
    error = "cannot write the picture " + shown + ": " + error;
    return false;
  }
  const bool written = WriteAll(file, bytes);
  const int writeError = errno;
  // close can report a write error that write itself did not, so its result counts before the file
  // may replace anything.
  const bool closed = close(file) == 0;
  if (!written || !closed) {
    unlinkat(folder_, partial.c_str(), 0);
    error = "cannot write the picture " + shown + " (" + Reason(written ? errno : writeError) + ")";
    return false;
  }
  std::string previous;
  // Has to come before the rename, which takes the old file's only known name away.
  if (!KeepPrevious(name, previous, error)) {
    unlinkat(folder_, partial.c_str(), 0);
    error = "cannot write the picture " + shown + ": " + error;
    return false;
  }
  if (renameat(folder_, partial.c_str(), folder_, name.c_str()) != 0) {
    error = "cannot write the picture " + shown + " (" + Reason(errno) + ")";
    unlinkat(folder_, partial.c_str(), 0);
    if (!previous.empty()) unlinkat(folder_, previous.c_str(), 0);
    return false;
  }
  // Noted only once the rename is done, so Undo never touches a name whose Put failed.
  placed_.push_back({name, previous});
  return true;
}

bool PictureFolder::Sync(std::string& error) {
  // syncfs flushes the whole file system that holds the folder, covering contents and renames of
  // the batch in one call instead of an fsync per picture.
  if (placed_.empty() || syncfs(folder_) == 0) return true;
  error = std::string("cannot write the pictures in ") + kShownFolder + " to the disk (" +
          Reason(errno) + ")";
  return false;
}

// Call only after the records have committed: once the hidden links are gone, Undo has nothing to
// restore.
void PictureFolder::Keep() {
  for (const Placed& placed : placed_)
    if (!placed.previous.empty()) unlinkat(folder_, placed.previous.c_str(), 0);
  placed_.clear();
}

void PictureFolder::Undo() {
  // Newest first, for an ID put twice. If 7.bmp was new, the second Put kept the first picture:
  // going backwards restores that one and then deletes it, while going forwards would leave it
  // behind.
  for (auto placed = placed_.rbegin(); placed != placed_.rend(); ++placed) {
    if (placed->previous.empty())
      unlinkat(folder_, placed->name.c_str(), 0);
    else
      renameat(folder_, placed->previous.c_str(), folder_, placed->name.c_str());
  }
  placed_.clear();
}

}  // namespace ridgekit::tool
