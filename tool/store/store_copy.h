// `ridgekit store copy SOURCE DEST`: every record and picture of one record
// store into another. A store is a desk database file (db1.mdb, with its
// pictures in the folder "res" beside it) or a PostgreSQL record store given
// by its URL (pictures in its table `pictures`); any direction works.
//
// The rule, keyed on ID:
//   - a record whose ID is not in DEST is copied, with its picture;
//   - a record whose ID is in DEST with the same columns and code is already
//     there and left alone (its picture is added when DEST has none);
//   - a record whose ID is in DEST with other content is a conflict: it is
//     reported and DEST keeps its own, unless replace is set, which puts the
//     SOURCE record and picture in its place;
//   - a record that cannot be a record of DEST is skipped and reported: an ID
//     that is not a whole number or lies outside 32 bits, a code that is not
//     256 bytes (damaged or missing), an ID the source holds twice.
//   A missing picture file is reported; its record is copied without it.
// So a second run copies nothing, and a run after an interrupted one copies
// exactly what the first did not commit.
//
// Records go in transactions of kCopyBatch records, each with its pictures:
// a server store commits a batch's pictures with its records; in db1.mdb the
// pictures of a batch are written (each whole, by renaming) before its rows
// commit, so a kill leaves at most picture files without records, which the
// next run writes again. After each batch its records and pictures are read
// back from DEST and compared byte for byte; at the end DEST must hold every
// record that was copied or found there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ridgekit::tool {

constexpr std::size_t kCopyBatch = 200;

struct CopyRequest {
  std::string source, destination;  // paths of db1.mdb or PostgreSQL URLs
  bool replace = false;
};

// One record or picture not copied, and why.
struct CopyNote {
  long long id = 0;
  std::string what;  // "skipped", "conflict", "picture missing", "duplicate"
  std::string reason;
};

struct CopyOutcome {
  std::size_t sourceRecords = 0;
  std::size_t copied = 0, replaced = 0, alreadyThere = 0, conflicts = 0, skipped = 0;
  std::size_t picturesCopied = 0, picturesMissing = 0;
  std::size_t checkedRecords = 0, checkedPictures = 0;  // read back from DEST and compared
  std::size_t destinationRecords = 0;                   // table1 of DEST at the end
  std::vector<CopyNote> notes;
};

// Runs the copy. False with a one-line error (URLs without their password)
// when a store cannot be opened, read or written, or when what was written
// does not read back the same; outcome then holds what was done before.
bool CopyStore(const CopyRequest& request, CopyOutcome& outcome, std::string& error);

}  // namespace ridgekit::tool
