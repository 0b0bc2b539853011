// Test support: the built tool run as a user runs it, through the shell, and
// the helpers its tests share.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "testing/working_dir.h"

namespace ridgekit::tool::testing {

// The working-directory helpers every test of the tool uses, here with the
// tool's runner: a test says `using namespace ridgekit::tool::testing;`.
using ridgekit::testing::ReadBytes;
using ridgekit::testing::TestDataPath;
using ridgekit::testing::WorkingDirTest;
using ridgekit::testing::WriteBytes;

struct ToolRun {
  int status;       // exit status, -1 when the tool did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs "ridgekit ARGUMENTS" in the working directory; ARGUMENTS may carry
// shell redirections. Standard error is kept apart in "stderr.txt".
inline ToolRun RunTool(const std::string& arguments) {
  const std::string command = std::string(RIDGEKIT_TOOL) + " " + arguments + " 2>stderr.txt";
  ToolRun run{-1, "", ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> chunk;
  std::size_t n;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.out.append(chunk.data(), n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto err = ridgekit::testing::ReadBytes("stderr.txt");
  run.err.assign(err.begin(), err.end());
  return run;
}

}  // namespace ridgekit::tool::testing
