/*
 * Reads and writes whole files for the tests and gives a test case a temporary current directory.
 * Test data is found through a directory fixed at build time, while "input.bmp" is a relative
 * name, so the ScopedWorkingDir alive at the time decides where it lands.
 */
#include "testing/working_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ridgekit::testing {

namespace fs = std::filesystem;

fs::path TestDataPath(const std::string& name) { return fs::path(RIDGEKIT_TESTDATA_DIR) / name; }

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteInputFile(const std::vector<std::uint8_t>& storedRows) {
  std::vector<std::uint8_t> file = ReadBytes(TestDataPath("101_1.bmp"));
  // Keeps the real image's header and drops its pixels. The size of storedRows is not checked, so
  // a test can also write an input that is too short or too long.
  file.resize(1078);
  file.insert(file.end(), storedRows.begin(), storedRows.end());
  WriteBytes("input.bmp", file);
}

void InstallInput(const std::string& name) {
  WriteBytes("input.bmp", ReadBytes(TestDataPath(name)));
}

std::vector<std::uint8_t> LoadPixels(const std::string& name) {
  std::vector<std::uint8_t> file = ReadBytes(TestDataPath(name));
  if (file.size() < 1078 + 160000) throw std::runtime_error("short image " + name);
  return {file.begin() + 1078, file.begin() + 1078 + 160000};
}

ScopedWorkingDir::ScopedWorkingDir() : previous_(fs::current_path()) {
  // mkdtemp overwrites the X's in place, so the pattern needs a writable string.
  std::string pattern = (fs::temp_directory_path() / "ridgekit-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  fs::current_path(path_);
}

ScopedWorkingDir::~ScopedWorkingDir() {
  std::error_code ignored;
  // Leaves the directory before removing it; the error_code forms keep the destructor from
  // throwing.
  fs::current_path(previous_, ignored);
  fs::remove_all(path_, ignored);
}

}  // namespace ridgekit::testing
