// Shared by the fuzz targets: a failed property aborts, so that the fuzzer
// keeps the input; the library's files go to a scratch working directory.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace ridgekit::fuzz {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// The library reads and writes its files in the working directory.
inline void EnterScratchDirectory() {
  static bool entered = false;
  if (entered) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "ridgekit-fuzz-XXXXXX").string();
  Check(mkdtemp(pattern.data()) != nullptr);
  std::filesystem::current_path(pattern);
  entered = true;
}

}  // namespace ridgekit::fuzz
