// The built tool as a user runs it: exit statuses, outputs and messages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "testing/working_dir.h"

namespace {

using ridgekit::testing::ReadBytes;
using ridgekit::testing::TestDataPath;
using ridgekit::testing::WorkingDirTest;
using ridgekit::testing::WriteBytes;

// A status of -1 means no normal exit was seen: either the pipe could not be opened or the process
// behind it did not exit by itself.
struct ToolResult {
  int status;
  std::string out;  // standard output and standard error together
};

// The arguments pass through the shell, so it splits them at spaces and obeys quotes and
// redirections in them. The closing 2>&1 sends error messages into the same pipe, which lets a
// test search one string for either stream.
ToolResult Tool(const std::string& arguments) {
  const std::string command = std::string(RIDGEKIT_TOOL) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ToolResult run{-1, ""};
  if (!pipe) return run;
  std::array<char, 4096> chunk;
  std::size_t n;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.out.append(chunk.data(), n);
  // Closing comes after the read loop has reached end of file, so the tool can write all its
  // output before its status is collected.
  const int status = pclose(pipe);
  // pclose returns a wait status, not the exit code: an exit with 2 typically arrives as 512 and
  // is unpacked to 2 here.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Data(const std::string& name) { return TestDataPath(name).string(); }

class ToolRun : public WorkingDirTest {};

TEST_F(ToolRun, EveryCommandHasHelp) {
  for (const char* command : {"convert", "extract", "enroll", "match", "identify", "eval"}) {
    const ToolResult run = Tool(std::string(command) + " --help");
    EXPECT_EQ(run.status, 0) << command;
    EXPECT_NE(run.out.find("usage: ridgekit " + std::string(command)), std::string::npos);
  }
  EXPECT_EQ(Tool("--help").status, 0);
  EXPECT_EQ(Tool("").status, 2);
  EXPECT_EQ(Tool("frobnicate").status, 2);
}

TEST_F(ToolRun, ConvertsPngAndTiffToTheReadersFormat) {
  ASSERT_EQ(Tool("convert " + Data("101_1.png") + " -o input.bmp").status, 0);
  const auto converted = ReadBytes("input.bmp");
  const auto original = ReadBytes(TestDataPath("101_1.bmp"));
  // This must stop the test on failure, because the comparison below takes its length from the
  // original and reads that many bytes of the converted file.
  ASSERT_EQ(converted.size(), 161078u);
  // The first 1078 bytes may differ; the remaining 161078 - 1078 = 160000 must match exactly.
  EXPECT_TRUE(std::equal(original.begin() + 1078, original.end(), converted.begin() + 1078));

  ASSERT_EQ(Tool("convert " + Data("101_2_16bit.tif") + " --output second.bmp").status, 0);
  const auto second = ReadBytes("second.bmp");
  const auto secondOriginal = ReadBytes(TestDataPath("101_2.bmp"));
  EXPECT_TRUE(std::equal(secondOriginal.begin() + 1078, secondOriginal.end(), second.begin() + 1078));
}

TEST_F(ToolRun, ErrorsAreOneLineMessagesWithStatusTwo) {
  WriteBytes("noise.png", std::vector<std::uint8_t>(3000, 0x5A));
  // One byte short of the 256 required, while probe.code has the full length, so the message must
  // name this file.
  WriteBytes("short.code", std::vector<std::uint8_t>(255, 1));
  WriteBytes("probe.code", std::vector<std::uint8_t>(256, 1));
  // The file exists but holds nothing, so the expected failure is the missing table and not the
  // opening.
  WriteBytes("empty.mdb", {});
  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"convert missing.png -o out.bmp", "missing.png: cannot open"},
      {"convert noise.png -o out.bmp", "noise.png: unsupported or damaged image"},
      {"convert " + Data("101_1.png"), "want one IMAGE and -o FILE"},
      {"convert " + Data("101_1.png") + " -o out.bmp --dpi 3", "--dpi"},
      {"extract --frobnicate " + Data("101_1.bmp"), "unknown option --frobnicate"},
      {"match probe.code short.code", "short.code: an enrolled code has 256 bytes"},
      {"match probe.code", "want PROBE and at least one ENROLLED code"},
      {"identify probe.code --db missing.mdb", "missing.mdb: cannot open the database"},
      {"identify probe.code --db empty.mdb", "empty.mdb: no such table: table1"},
      {"enroll " + Data("101_1.bmp"), "want IMAGE... and -o FILE"},
  };
  for (const Case& c : cases) {
    const ToolResult run = Tool(c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments << "\n" << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.arguments << "\n" << run.out;
    // Both streams are counted together, so stray lines on standard output fail this too, as does
    // a message without its newline.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  }
}

}  // namespace
