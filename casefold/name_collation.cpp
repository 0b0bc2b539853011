/*
 * CompareFolded and the SQL collation end in the same ICU call, CompareUtf16, so a comparison in
 * the program and one inside a query agree. CompareFolded first converts its UTF-8 to UTF-16;
 * Collate gets UTF-16 from SQLite and passes it on unchanged.
 */
#include "name_collation.h"

#include <sqlite3.h>
#include <unicode/stringoptions.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <climits>
#include <vector>

namespace ridgekit::casefold {
namespace {

constexpr uint32_t kOptions = U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER;

int Sign(int value) { return (value > 0) - (value < 0); }

// UTF-16 texts of SQLite (native byte order), `bytes` long.
int CompareUtf16(const void* a, int aBytes, const void* b, int bBytes) {
  UErrorCode status = U_ZERO_ERROR;
  const int order = u_strCaseCompare(static_cast<const UChar*>(a), aBytes / 2,
                                     static_cast<const UChar*>(b), bBytes / 2, kOptions, &status);
  return U_FAILURE(status) ? 0 : Sign(order);
}

std::vector<UChar> ToUtf16(std::string_view text) {
  // Text of n bytes gives at most n UTF-16 units, so this cap also keeps the doubled byte count in
  // CompareFolded within int: 1073741823 * 2 = 2147483646.
  if (text.size() > static_cast<std::size_t>(INT_MAX / 2)) text = text.substr(0, INT_MAX / 2);
  std::vector<UChar> units(text.size() + 1);
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  units.resize(U_FAILURE(status) ? 0 : static_cast<std::size_t>(length));
  return units;
}

int Collate(void*, int aBytes, const void* a, int bBytes, const void* b) {
  return CompareUtf16(a, aBytes, b, bBytes);
}

}  // namespace

int CompareFolded(std::string_view a, std::string_view b) {
  const std::vector<UChar> a16 = ToUtf16(a);
  const std::vector<UChar> b16 = ToUtf16(b);
  return CompareUtf16(a16.data(), static_cast<int>(a16.size() * 2), b16.data(),
                      static_cast<int>(b16.size() * 2));
}

int RegisterNameCollation(sqlite3* db) {
  // SQLITE_UTF16 makes SQLite hand over native-order text, which is what the cast to UChar relies
  // on. Collate keeps no state, hence no context pointer and no destructor.
  return sqlite3_create_collation_v2(db, kNameCollation, SQLITE_UTF16, nullptr, Collate, nullptr);
}

}  // namespace ridgekit::casefold
