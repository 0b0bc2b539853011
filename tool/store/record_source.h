// Where `ridgekit identify` reads the records it searches: a desk database
// file (db1.mdb) or a PostgreSQL record store given by its URL. Both give
// the same rows with the same meaning; only the order of the scan is each
// store's own:
//   - db1.mdb: the table's own order (rowid), as the desk's scan walks it;
//     with a name, the order in which SQLite returns that name's records;
//   - PostgreSQL: ascending ID, with or without a name (a server table has
//     no order of its own; the desk's scan of the server store uses the same).
// "first" always means the first matching record in that order.
//
// A name selects the records whose `name` equals it after Unicode case
// folding (casefold/name_collation.h), in both stores.
//
// A row of db1.mdb whose ID is no record number (NULL, 2.5, text, outside 32
// bits; an old desk's table has no checks) comes without a code, so that it
// is never compared, and a line on standard error names its row and why.
//
// With templates, each row also brings its record's whole-finger template
// from the table `templates` beside table1 (by ID), when it has one; a store
// made before that table (or a record enrolled before templates) gives rows
// without one. A template that is no finger minutiae record, or a damaged
// one, is left out with a line on standard error, so that the record is
// compared by its code.
//
// Everything a source reads is read within one read transaction (one
// snapshot), so the details shown are those of the records searched.
// Not thread-safe: the reading thread alone uses a source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ridgekit::tool {

// One row of the scan. code points at codeSize bytes (none for a missing
// code), valid until the next call of Next.
struct ScanRow {
  std::int64_t key = 0;  // what Details takes: the rowid in db1.mdb, the ID on a server
  const std::uint8_t* code = nullptr;
  std::size_t codeSize = 0;
  // With templates: the record's template, every view checked (none: size 0).
  const std::uint8_t* finger = nullptr;
  std::size_t fingerSize = 0;
  int fingerViews = 0;
};

struct RecordDetails {
  long long id = 0;
  std::vector<std::uint8_t> finger;
  std::string name, telephone, postCode, address;
};

class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // The next row of the scan; false at the end, and when reading failed
  // (then error() says why).
  virtual bool Next(ScanRow& row) = 0;
  virtual const std::string& error() const = 0;
  // A row's details by its key, in the scan's snapshot.
  virtual bool Details(std::int64_t key, RecordDetails& details, std::string& error) = 0;
  // With templates: whether the store has the table of templates at all.
  virtual bool HasTemplateTable() const = 0;
};

// Opens the database file or the server URL (recordstore::IsPostgresUrl) for
// a scan of every record, or of the records of name when it is given, with
// their templates when asked. On failure returns nothing and a one-line
// error (without a password).
std::unique_ptr<RecordSource> OpenRecordSource(const std::string& db,
                                               const std::optional<std::string>& name,
                                               std::string& error, bool withTemplates = false);

}  // namespace ridgekit::tool
