// Test support for the extension's tests on a server: a server of the
// test's own that loads the built extension (PostgresServer::ServeExtensions
// on the staged PGXS install), and psql's answers (or bound_sql.h's, written
// as psql writes them) read back.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "postgres_server.h"
#include "testing/sample_codes.h"

namespace ridgekit::testing {

// psql's unaligned rows, split into their '|'-separated columns.
inline std::vector<std::vector<std::string>> Rows(const std::string& output) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    std::vector<std::string> columns;
    std::size_t from = 0;
    for (std::size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
      columns.push_back(line.substr(from, bar - from));
    columns.push_back(line.substr(from));
    rows.push_back(columns);
  }
  return rows;
}

// Starts `server` with the built extension and creates it in the database
// records.
inline bool StartWithExtension(PostgresServer& server, std::string* error) {
  if (!server.ServeExtensions(RIDGEKIT_PGEXTENSION_STAGE, error) ||
      !server.Start(error))
    return false;
  std::string ignored;
  return server.Query("CREATE EXTENSION ridgekit", &ignored, error);
}

inline std::vector<Found> FoundRows(const std::string& output) {
  std::vector<Found> found;
  for (const auto& row : Rows(output))
    if (row.size() == 3)
      found.push_back({std::stoll(row[0]), std::stoi(row[1]), std::stoi(row[2])});
  return found;
}

// Runs the tool with these arguments as a client of the server; its
// standard output, and standard error after a line "--"; its exit status in
// *status when asked.
inline std::string RunTool(const std::string& arguments, int* status = nullptr) {
  const std::string command = "'" RIDGEKIT_TOOL "' " + arguments + " 2>/tmp/ridgekit-tool-err.$$;"
                              " code=$?; echo --; cat /tmp/ridgekit-tool-err.$$;"
                              " rm -f /tmp/ridgekit-tool-err.$$; exit $code";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  for (std::size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int ended = pipe ? pclose(pipe) : -1;
  if (status) *status = ended >= 0 && WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
  return output;
}

}  // namespace ridgekit::testing
