// Test support: the library reads and writes its files in the current working
// directory, so every test case runs in a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ridgekit::testing {

// A real image or bitmap header shipped in testdata/.
std::filesystem::path TestDataPath(const std::string& name);

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// An "input.bmp" made of a 1,078-byte header and 160,000 pixel bytes stored
// as given (the file's order: bottom row first).
void WriteInputFile(const std::vector<std::uint8_t>& storedRows);

// Copies testdata/<name> to "input.bmp" in the working directory.
void InstallInput(const std::string& name);

// The 160,000 pixel bytes of a testdata image, in the file's order.
std::vector<std::uint8_t> LoadPixels(const std::string& name);

// Changes into a new empty directory for its lifetime, then back, and removes it.
class ScopedWorkingDir {
 public:
  ScopedWorkingDir();
  ~ScopedWorkingDir();
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Fixture: each test case in its own working directory.
class WorkingDirTest : public ::testing::Test {
 protected:
  ScopedWorkingDir dir_;
};

}  // namespace ridgekit::testing
