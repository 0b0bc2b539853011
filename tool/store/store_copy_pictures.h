// The folder "res" of a db1.mdb as store copy reads and writes it: one file
// ID.bmp a record. Anyone who can write in the folder may have planted links
// in it, so a picture is never read or written through a link: a link where
// a picture belongs is refused when reading, and a picture is written under
// a name of its own that is created exclusively (never an existing file or
// link) and renamed over ID.bmp, which replaces whatever lies there without
// following it.
//
// The pictures of a batch are put before its records commit; what they
// replaced stays under hidden names until the batch commits (Keep) or fails
// (Undo, which puts every file back as it was and removes the new ones).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ridgekit::tool {

class PictureFolder {
 public:
  enum class Found { kPicture, kNone, kNotAPicture };

  PictureFolder() = default;
  ~PictureFolder();
  PictureFolder(const PictureFolder&) = delete;
  PictureFolder& operator=(const PictureFolder&) = delete;

  // Opens the folder to read pictures from; a missing folder holds none.
  bool OpenForReading(const std::string& folder, std::string& error);
  // Opens the folder to write pictures into; it must be a folder itself, not
  // a link to one.
  bool OpenForWriting(const std::string& folder, std::string& error);

  // The picture of record id: kNone when there is no file, kNotAPicture
  // (with the reason in problem) for a link, a folder or a file that
  // cannot be read.
  Found Read(std::int64_t id, std::vector<std::uint8_t>& bytes, std::string& problem) const;

  // Puts bytes in place of ID.bmp, whole; false with the reason otherwise
  // (nothing of the attempt left behind).
  bool Put(std::int64_t id, const std::vector<std::uint8_t>& bytes, std::string& error);
  // Makes what has been put durable before the records that refer to it commit.
  bool Sync(std::string& error);
  // The batch committed: the files its pictures replaced are removed.
  void Keep();
  // The batch failed: every file is as it was before the batch.
  void Undo();

  static std::string FileName(std::int64_t id);

 private:
  struct Placed {
    std::string name;      // ID.bmp
    std::string previous;  // the hidden name of what it held before, "" when nothing
  };

  bool CreateExclusively(const char* suffix, std::string& name, int& descriptor,
                         std::string& error) const;
  bool KeepPrevious(const std::string& name, std::string& previous, std::string& error) const;
  void Close();

  int folder_ = -1;
  std::string shown_;  // the folder's name in messages, "res"
  std::vector<Placed> placed_;
};

}  // namespace ridgekit::tool
