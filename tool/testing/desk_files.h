// Test support for the tests of store copy and identify: desk databases
// (db1.mdb with its pictures in "res") written as a desk or an old desk left
// them, and read back for comparison.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sqlite_schema.h"
#include "testing/tool_runner.h"

namespace ridgekit::tool::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline std::vector<Bytes> ReadCodes(const std::string& name) {
  const Bytes bytes = ReadBytes(TestDataPath("codes/" + name));
  std::vector<Bytes> codes;
  for (std::size_t at = 0; at + 256 <= bytes.size(); at += 256)
    codes.emplace_back(bytes.begin() + static_cast<long>(at),
                       bytes.begin() + static_cast<long>(at) + 256);
  return codes;
}

inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct Row {
  long long id;
  std::optional<Bytes> finger;
  std::string name;
  std::optional<std::string> relation;
  std::optional<Bytes> picture;  // written as res/ID.bmp
};

// A desk database at path with these rows in this order, and their pictures.
inline void WriteDesk(const fs::path& path, const std::vector<Row>& rows, bool checks = true) {
  fs::create_directories(fs::absolute(path).parent_path() / "res");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  if (checks) {
    for (const char* statement : ridgekit::recordstore::kSqliteSchema)
      ASSERT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK);
  } else {  // an old desk's table, without the checks, unless the test made one already
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE IF NOT EXISTS table1 (ID INTEGER NOT NULL, finger BLOB,"
                           " name TEXT, telephone TEXT, stamp_code TEXT, address TEXT,"
                           " relation TEXT, extern TEXT)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  ASSERT_EQ(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db,
                         "INSERT INTO table1 (ID, finger, name, telephone, stamp_code, address,"
                         " relation) VALUES (?, ?, ?, 'tel', '', 'addr', ?)",
                         -1, &insert, nullptr),
      SQLITE_OK);
  for (const Row& row : rows) {
    sqlite3_bind_int64(insert, 1, row.id);
    if (row.finger)
      sqlite3_bind_blob(insert, 2, row.finger->data(), static_cast<int>(row.finger->size()),
                        SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(insert, 2);
    sqlite3_bind_text(insert, 3, row.name.c_str(), -1, SQLITE_TRANSIENT);
    if (row.relation)
      sqlite3_bind_text(insert, 4, row.relation->c_str(), -1, SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(insert, 4);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_reset(insert);
    if (row.picture)
      WriteBytes(
          (fs::absolute(path).parent_path() / "res" / (std::to_string(row.id) + ".bmp")).string(),
          *row.picture);
  }
  sqlite3_finalize(insert);
  ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// Every record of a db1.mdb as text: ID, the code in hex, all six texts
// (null as "~"), one line a record in ID order.
inline std::string DumpDesk(const fs::path& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* rows = nullptr;
  EXPECT_EQ(
      sqlite3_prepare_v2(db,
                         "SELECT ID, hex(finger), coalesce(name, '~'), coalesce(telephone, '~'),"
                         " coalesce(stamp_code, '~'), coalesce(address, '~'),"
                         " coalesce(relation, '~'), coalesce(extern, '~') FROM table1 ORDER BY ID",
                         -1, &rows, nullptr),
      SQLITE_OK);
  std::string dump;
  while (sqlite3_step(rows) == SQLITE_ROW) {
    for (int c = 0; c < 8; ++c)
      dump += std::string(reinterpret_cast<const char*>(sqlite3_column_text(rows, c))) + "|";
    dump += "\n";
  }
  sqlite3_finalize(rows);
  sqlite3_close(db);
  return dump;
}

// Rows of the table templates of a desk file, (ID, template), put in (or in
// place of those with their IDs).
inline void PutTemplates(const fs::path& path,
                         const std::vector<std::pair<long long, Bytes>>& rows) {
  if (rows.empty()) return;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO templates (ID, template) VALUES (?, ?)",
                               -1, &insert, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  for (const auto& [id, bytes] : rows) {
    sqlite3_bind_int64(insert, 1, id);
    sqlite3_bind_blob(insert, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

// Every row of the table templates as "ID|HEX" lines in ID order ("" when
// the file has none).
inline std::string DumpTemplates(const fs::path& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* rows = nullptr;
  std::string dump;
  if (sqlite3_prepare_v2(db, "SELECT ID, hex(template) FROM templates ORDER BY ID", -1, &rows,
                         nullptr) == SQLITE_OK)
    while (sqlite3_step(rows) == SQLITE_ROW)
      dump += std::to_string(sqlite3_column_int64(rows, 0)) + "|" +
              reinterpret_cast<const char*>(sqlite3_column_text(rows, 1)) + "\n";
  sqlite3_finalize(rows);
  sqlite3_close(db);
  return dump;
}

// A template-like record of its own for each record (the copy reads no
// template's content).
inline Bytes TemplateOf(long long id, std::size_t size = 0) {
  Bytes bytes(size ? size : 60 + static_cast<std::size_t>(id % 5) * 36);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(id * 17 + static_cast<long long>(i) * 3);
  return bytes;
}

// A small picture of its own for each record.
inline Bytes PictureOf(long long id) {
  Bytes picture(1000 + static_cast<std::size_t>(id % 7) * 100);
  for (std::size_t i = 0; i < picture.size(); ++i)
    picture[i] = static_cast<std::uint8_t>(id * 31 + static_cast<long long>(i));
  return picture;
}

// Runs SQL on a database file; false with SQLite's message in *error.
inline bool ExecDesk(const fs::path& path, const std::string& sql, std::string* error = nullptr) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK;
  char* message = nullptr;
  ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
  if (!ok && error) *error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  sqlite3_close(db);
  return ok;
}

// A table1 without any constraint, as a program other than a desk may have
// made it: a row may hold anything in any column, ID included.
inline bool MakeUncheckedTable(const fs::path& path, std::string* error) {
  fs::create_directories(fs::absolute(path).parent_path() / "res");
  return ExecDesk(path,
                  "CREATE TABLE table1 (ID INTEGER, finger BLOB, name TEXT, telephone TEXT,"
                  " stamp_code TEXT, address TEXT, relation TEXT, extern TEXT)",
                  error);
}

// The first column of the first row of a query on a database file, as text.
inline std::string QueryDesk(const fs::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr), SQLITE_OK) << sql;
  std::string value;
  if (query && sqlite3_step(query) == SQLITE_ROW && sqlite3_column_text(query, 0))
    value = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
  sqlite3_finalize(query);
  sqlite3_close(db);
  return value;
}

// Every name in a folder, hidden ones included, sorted.
inline std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code failure;
  for (const auto& entry : fs::directory_iterator(folder, failure))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ridgekit::tool::testing
