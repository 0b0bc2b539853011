// Benchmark support: real images from testdata/, and a scratch working
// directory for the files the library reads and writes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ridgekit::bench {

inline std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifdef RIDGEKIT_TESTDATA_DIR
inline std::vector<std::uint8_t> ReadTestData(const std::string& name) {
  return ReadFileBytes(std::filesystem::path(RIDGEKIT_TESTDATA_DIR) / name);
}
#endif

// Moves into a fresh temporary directory for the lifetime of the object.
class ScratchDir {
 public:
  ScratchDir() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "ridgekit-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) {
      path_ = pattern;
      std::filesystem::current_path(path_);
    }
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  void Install(const std::string& name, const std::string& as) const {
    std::vector<std::uint8_t> bytes = ReadTestData(name);
    std::ofstream(as, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace ridgekit::bench
