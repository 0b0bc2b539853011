// Test support: statements with their values bound, sent to a test's server
// over the project's libpq client, and their rows read back as psql's
// unaligned output (a line a row, columns separated by '|', NULL empty,
// booleans t and f), which Rows() and FoundRows() take apart.
//
// Not thread-safe: one session is used by one thread at a time.
#pragma once

#include <libpq-fe.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "postgres_client.h"

namespace ridgekit::testing {

using recordstore::PgParam;

namespace bound_sql_detail {

inline std::uint64_t BigEndian(const char* bytes, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

// One binary-format value as psql writes it; false for a type read nowhere
// in these tests.
inline bool ValueText(pg_result* result, int row, int column, std::string* text) {
  const char* value = PQgetvalue(result, row, column);
  const int size = PQgetlength(result, row, column);
  const std::uint64_t bits = BigEndian(value, size);
  char buffer[64];
  std::to_chars_result written{buffer, {}};
  switch (PQftype(result, column)) {
    case 16:  // bool
      *text = bits ? "t" : "f";
      return true;
    case 21:  // int2
      written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int16_t>(bits));
      break;
    case 23:  // int4
      written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int32_t>(bits));
      break;
    case 20:    // int8
    case 1184:  // timestamptz, as its microseconds
      written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(bits));
      break;
    case 700: {  // float4
      const std::uint32_t narrow = static_cast<std::uint32_t>(bits);
      float f;
      std::memcpy(&f, &narrow, sizeof f);
      written = std::to_chars(buffer, buffer + sizeof buffer, f);
      break;
    }
    case 701: {  // float8
      double d;
      std::memcpy(&d, &bits, sizeof d);
      written = std::to_chars(buffer, buffer + sizeof buffer, d);
      break;
    }
    case 25:    // text
    case 1043:  // varchar
      text->assign(value, static_cast<std::size_t>(size));
      return true;
    default:
      return false;
  }
  text->assign(buffer, written.ptr);
  return true;
}

}  // namespace bound_sql_detail

// One session on a server: Connect, then Query each statement.
class BoundSession {
 public:
  bool Connect(const std::string& url, std::string* error) {
    return connection_.Connect(url, *error);
  }

  // Runs one statement with `params` bound to $1, $2, ...; its rows in
  // *output as psql writes them. False with the server's message in *error.
  bool Query(const std::string& sql, const std::vector<PgParam>& params, std::string* output,
             std::string* error) {
    const recordstore::PgResult result = connection_.Exec(sql, params, *error);
    if (!result.ok()) return false;
    output->clear();
    pg_result* rows = result.get();
    for (int row = 0; row < PQntuples(rows); ++row) {
      for (int column = 0; column < PQnfields(rows); ++column) {
        if (column) *output += '|';
        if (PQgetisnull(rows, row, column)) continue;
        std::string text;
        if (!bound_sql_detail::ValueText(rows, row, column, &text)) {
          *error = "column " + std::string(PQfname(rows, column)) + " has type OID " +
                   std::to_string(PQftype(rows, column)) + ", which is not read here";
          return false;
        }
        *output += text;
      }
      *output += '\n';
    }
    return true;
  }

 private:
  recordstore::PgConnection connection_;
};

// One statement in a session of its own, as one psql call.
inline bool QueryBound(const std::string& url, const std::string& sql,
                       const std::vector<PgParam>& params, std::string* output,
                       std::string* error) {
  BoundSession session;
  return session.Connect(url, error) && session.Query(sql, params, output, error);
}

inline PgParam CodeParam(const std::vector<std::uint8_t>& code) {
  return PgParam::Bytes(code.data(), code.size());
}

}  // namespace ridgekit::testing
