// db1.mdb as the tool opens it: its handles, and the opening every command
// shares (a desk committing is waited for, not taken for a failure).
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

#include "sqlite_schema.h"

namespace ridgekit::tool {

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;
using Database = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

// Opens `path` with the sqlite3_open_v2 flags into db, with the store's busy
// timeout. Otherwise false with "<path>: <cause>" in error, the cause named:
// no file there (when the flags do not create one), not a file, a symbolic
// link (with SQLITE_OPEN_NOFOLLOW), unreadable, not writable.
bool OpenDeskDatabase(const std::string& path, int flags, Database& db, std::string& error);

// Why the value in `column` of the row is no record number (a 32-bit
// integer), or "" when it is one. A table made by an old desk has no checks
// on ID, and other programs may have written anything there.
std::string RecordNumberProblem(sqlite3_stmt* row, int column);

// The value in `column` as it is held, for a report: NULL, 2.5, 'text'.
std::string ShownValue(sqlite3_stmt* row, int column);

}  // namespace ridgekit::tool
