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
// timeout; false with "<path>: cannot open the database" in error otherwise.
inline bool OpenDeskDatabase(const std::string& path, int flags, Database& db, std::string& error) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  db.reset(raw);
  if (opened != SQLITE_OK) {
    error = path + ": cannot open the database";
    return false;
  }
  sqlite3_busy_timeout(db.get(), recordstore::kSqliteBusyTimeoutMs);
  return true;
}

}  // namespace ridgekit::tool
