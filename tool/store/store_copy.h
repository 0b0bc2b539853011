// `ridgekit store copy SOURCE DEST`: every record and picture of one record
// store into another. A store is a desk database file (db1.mdb, with its
// pictures in the folder "res" beside it) or a PostgreSQL record store given
// by its URL (pictures in its table `pictures`); any direction works.
//
// The rule, keyed on ID:
//   - a record whose ID is not in DEST is copied, with its picture;
//   - a record whose ID is in DEST with the same columns, code and picture is
//     already there and left alone (its picture is added when DEST has none);
//   - a record whose ID is in DEST with other columns or code, or with
//     another picture, is a conflict: it is reported and DEST keeps its own,
//     unless replace is set, which puts the SOURCE record and picture in its
//     place;
//   - a record that cannot be a record of DEST is skipped and reported: an ID
//     that is missing, not a whole number or outside 32 bits, a code that is
//     not 256 bytes (damaged or missing), an ID the source holds twice, a
//     text a server store cannot hold as it is (a NUL character, bytes that
//     are not UTF-8).
//   A missing picture file is reported; its record is copied without it.
//   A record's whole-finger template (the table templates beside table1)
//   goes with it as its picture does: copied with the record; added to a
//   record DEST holds already without one; a different one there is a
//   conflict (kept, or replaced with replace). A record copied or replaced
//   without a template leaves none behind under its ID in DEST. A template
//   of a length the table cannot hold is left out with a note.
// So a second run copies nothing, and a run after an interrupted one copies
// exactly what the first did not commit.
//
// With renumber the rule is keyed on the code instead: the 256 bytes an
// enrollment made, which no copy changes, tell a record in any store, while
// IDs are each store's own. A record whose code DEST holds (among the codes
// read from DEST at the start, and those copied since) is that record:
// already there, or a conflict when its details or picture differ. Any other
// gets the smallest free ID in DEST, chosen as a desk's save chooses it and
// under the same lock. A code the source holds twice is copied once. So
// merging several desks gives every record once, and a second run finds
// every record it copied and copies nothing.
//
// Records go in transactions of kCopyBatch records, each with its pictures:
// a server store commits a batch's pictures with its records; in db1.mdb the
// pictures of a batch are written (each whole, by renaming, never through a
// link) before its rows commit, and a batch that fails puts back what the
// picture files held. Before a batch commits, its records and pictures are
// read back from DEST and compared byte for byte; at the end DEST must hold
// every record that was copied or found there.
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
  bool renumber = false;
};

// One record or picture not copied, and why.
struct CopyNote {
  long long id = 0;
  // The ID as the source holds it ("NULL", "2.5", "'7'") when it is not a
  // whole number, and the row that holds it; id is then meaningless.
  std::string sourceId;
  long long row = 0;
  std::string what;  // "skipped", "conflict", "picture missing"
  std::string reason;
};

// Where a record of the source is in DEST after a copy with renumber.
struct CopyMove {
  long long sourceId = 0;
  std::int32_t id = 0;
  std::string what;  // "copied", "replaced", "already there"
};

// What committed: a batch that failed adds nothing.
struct CopyOutcome {
  std::size_t sourceRecords = 0;
  std::size_t copied = 0, replaced = 0, alreadyThere = 0, conflicts = 0, skipped = 0;
  std::size_t picturesCopied = 0, picturesMissing = 0;
  std::size_t templatesCopied = 0;
  std::size_t checkedRecords = 0, checkedPictures = 0;  // read back from DEST and compared
  std::size_t checkedTemplates = 0;
  std::size_t destinationRecords = 0;                   // table1 of DEST at the end
  std::vector<CopyNote> notes;
  std::vector<CopyMove> moves;  // with renumber, in the source's order
};

// Runs the copy. False with a one-line error (URLs without their password)
// when a store cannot be opened, read or written, or when what was written
// does not read back the same; the error then says which batch failed and
// what committed before it, and outcome holds the committed batches.
bool CopyStore(const CopyRequest& request, CopyOutcome& outcome, std::string& error);

}  // namespace ridgekit::tool
