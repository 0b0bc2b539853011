// Text comparisons on a person's `name` are not case-sensitive, in
// every script: "Ölaf Ärger" equals "ölaf ärger", "ΣΟΦΊΑ" equals "σοφία".
// SQLite's own NOCASE folds only A to Z, so the comparison is ICU's full
// Unicode case folding (default mappings), registered as one collation on
// every connection that compares names: the desk's match scan, its record
// browser's search and `ridgekit identify --name`.
#pragma once

#include <string_view>

struct sqlite3;

namespace ridgekit::casefold {

// The collation's name in SQL: `WHERE name = ? COLLATE UNICODE_NOCASE`.
inline constexpr char kNameCollation[] = "UNICODE_NOCASE";

// Compares two UTF-8 texts after full case folding, in code point order:
// negative, 0 or positive. Invalid UTF-8 sequences compare as U+FFFD.
int CompareFolded(std::string_view a, std::string_view b);

// Registers kNameCollation on `db`; returns an SQLite result code (SQLITE_OK).
int RegisterNameCollation(sqlite3* db);

}  // namespace ridgekit::casefold
