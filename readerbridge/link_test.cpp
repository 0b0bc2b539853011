// libfprint (LGPL) and GLib reach the tool through the reader bridge, never
// the library: libridgekit.so needs the C++ standard library alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The NEEDED entries of an ELF file, as readelf lists them.
std::vector<std::string> Needed(const std::string& file) {
  std::vector<std::string> needed;
  // The single quotes keep a path with spaces as one word for the shell that popen starts.
  const std::string command = "readelf -d '" + file + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return needed;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    const std::string text = line;
    const std::size_t open = text.find("Shared library: [");
    if (open == std::string::npos) continue;
    // 17 is the length of "Shared library: [", so a line ending in "[libm.so.6]" yields libm.so.6.
    const std::size_t start = open + 17;
    needed.push_back(text.substr(start, text.find(']', start) - start));
  }
  pclose(pipe);
  return needed;
}

bool Mentions(const std::vector<std::string>& needed, const std::string& word) {
  for (const std::string& name : needed)
    if (name.find(word) != std::string::npos) return true;
  return false;
}

TEST(ReaderBridgeLinks, LibfprintIsInTheToolAndNotInTheLibrary) {
  const std::vector<std::string> library = Needed(RIDGEKIT_LIBRARY);
  // An empty list also comes back when readelf cannot be run; without this check the loop and the
  // two EXPECT_FALSE lines below would pass on nothing.
  ASSERT_FALSE(library.empty()) << "readelf found nothing in " << RIDGEKIT_LIBRARY;
  // rfind with position 0 matches only at the start of the name. The dot in "libm." and "libc."
  // keeps longer names such as libmvec out, and the sanitizer runtimes are allowed for
  // instrumented builds.
  for (const std::string& name : library)
    EXPECT_TRUE(name.rfind("libstdc++", 0) == 0 || name.rfind("libm.", 0) == 0 ||
                name.rfind("libc.", 0) == 0 || name.rfind("libgcc_s", 0) == 0 ||
                name.rfind("libasan", 0) == 0 || name.rfind("libubsan", 0) == 0 ||
                name.rfind("libtsan", 0) == 0 || name.rfind("ld-linux", 0) == 0)
        << RIDGEKIT_LIBRARY << " needs " << name;
  EXPECT_FALSE(Mentions(library, "fprint"));
  EXPECT_FALSE(Mentions(library, "glib"));
  const std::vector<std::string> tool = Needed(RIDGEKIT_TOOL);
  EXPECT_TRUE(Mentions(tool, "libfprint-2")) << "the tool should carry the bridge";
}

}  // namespace
