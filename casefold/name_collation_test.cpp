/*
 * Checks the folding comparison twice, by direct calls and through SQL on an in-memory database.
 * The pairs in kPairs serve both: they are compared in either order, then the upper form is stored
 * and looked up by its lower form. Database registers the collation when it is constructed, before
 * the first query names it.
 */
#include "name_collation.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace ridgekit::casefold {
namespace {

struct Pair {
  const char* script;
  const char* upper;
  const char* lower;
};

// Two rows need more than lower-casing letter by letter: the sharp s folds to "ss", so both
// spellings become "strasse" despite their different lengths, and the final sigma folds to the
// ordinary one.
const Pair kPairs[] = {
    {"German", "ÖLAF ÄRGER", "ölaf ärger"},
    {"German sharp s", "STRASSE", "straße"},
    {"French", "ÉLODIE CÔTÉ", "élodie côté"},
    {"Greek", "ΣΟΦΊΑ ΠΑΠΑΔΟΠΟΎΛΟΥ", "σοφία παπαδοπούλου"},
    {"Greek final sigma", "ΟΔΥΣΣΕΥΣ", "οδυσσευς"},
    {"Cyrillic", "ИВАН ПЕТРОВ", "иван петров"},
    {"Latin", "Li Lei", "li lei"},
};

TEST(CompareFolded, EqualsEveryScriptRegardlessOfCase) {
  for (const Pair& pair : kPairs) {
    EXPECT_EQ(CompareFolded(pair.upper, pair.lower), 0) << pair.script;
    EXPECT_EQ(CompareFolded(pair.lower, pair.upper), 0) << pair.script;
  }
}

TEST(CompareFolded, TellsDifferentNamesApart) {
  EXPECT_NE(CompareFolded("Ölaf", "Olaf"), 0);
  EXPECT_NE(CompareFolded("élodie", "elodie"), 0);
  EXPECT_NE(CompareFolded("韩梅梅", "韓梅梅"), 0);
  EXPECT_NE(CompareFolded("Li Lei ", "Li Lei"), 0);  // blanks are text
  // Order is taken after folding: "a" (0x61) comes before "b" (0x62), although an unfolded "B"
  // (0x42) would come before "a".
  EXPECT_LT(CompareFolded("a", "B"), 0);
  EXPECT_GT(CompareFolded("b", "A"), 0);
}

TEST(CompareFolded, LeavesChineseAsItIs) {
  EXPECT_EQ(CompareFolded("韩梅梅 Han Meimei", "韩梅梅 HAN MEIMEI"), 0);
  EXPECT_NE(CompareFolded("韩梅梅", "梅梅"), 0);
}

TEST(CompareFolded, InvalidUtf8IsComparedNotRefused) {
  // The literals are split because a hex escape takes in every hex digit after it, and a, b and c
  // are such digits.
  EXPECT_EQ(CompareFolded("\xFF""abc", "\xFE""ABC"), 0);  // both U+FFFD + abc
  EXPECT_EQ(CompareFolded("", ""), 0);
}

class Database {
 public:
  Database() {
    sqlite3_open(":memory:", &db_);
    EXPECT_EQ(RegisterNameCollation(db_), SQLITE_OK);
    Exec("CREATE TABLE table1 (ID INTEGER, name TEXT)");
  }
  ~Database() { sqlite3_close(db_); }
  void Exec(const std::string& sql) {
    // ASSERT_EQ returns from the function on failure, so Exec has to be void; the constructor
    // cannot use it and has EXPECT_EQ instead.
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
  }
  std::vector<int> IdsOf(const std::string& name) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql = std::string("SELECT ID FROM table1 WHERE name = ?1 COLLATE ") +
                            kNameCollation + " ORDER BY ID";
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<int> ids;
    while (sqlite3_step(statement) == SQLITE_ROW) ids.push_back(sqlite3_column_int(statement, 0));
    // An unfinalized statement would make sqlite3_close in the destructor fail with SQLITE_BUSY.
    sqlite3_finalize(statement);
    return ids;
  }
  sqlite3* db_ = nullptr;
};

TEST(RegisterNameCollation, SelectsNamesOfEveryScriptRegardlessOfCase) {
  Database db;
  int id = 0;
  for (const Pair& pair : kPairs) {
    db.Exec("INSERT INTO table1 VALUES (" + std::to_string(++id) + ", '" + pair.upper + "')");
  }
  db.Exec("INSERT INTO table1 VALUES (100, '韩梅梅')");
  // Counting restarts so that each pair meets the ID it was stored under. Comparing whole vectors
  // also proves that no other row matches: "ölaf ärger" must give {1} alone.
  id = 0;
  for (const Pair& pair : kPairs) {
    EXPECT_EQ(db.IdsOf(pair.lower), std::vector<int>{++id}) << pair.script;
  }
  EXPECT_EQ(db.IdsOf("韩梅梅"), std::vector<int>{100});
  EXPECT_EQ(db.IdsOf("梅梅"), std::vector<int>{});
}

TEST(RegisterNameCollation, IsUnknownOnAConnectionWithoutIt) {
  sqlite3* raw = nullptr;
  sqlite3_open(":memory:", &raw);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
  sqlite3_stmt* statement = nullptr;
  const std::string sql = std::string("SELECT 'a' = 'A' COLLATE ") + kNameCollation;
  EXPECT_NE(sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
  // The failed prepare leaves the pointer null, and finalizing null does nothing.
  sqlite3_finalize(statement);
}

}  // namespace
}  // namespace ridgekit::casefold
