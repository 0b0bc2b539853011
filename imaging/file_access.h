// Whole-file reads and writes with checks: "-" is standard input or output,
// anything that is not a readable regular file is refused with a reason
// rather than read (a FIFO is never waited on), and outputs are never written
// through a link planted where they go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ridgekit::imaging {

// Inputs beyond this are refused unread.
constexpr std::size_t kMaxInputBytes = 256u << 20;

// "PATH: reason" on failure: a directory, a FIFO or device, no permission,
// missing, empty, too large.
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

// Writes a whole file, replacing one that is there at once: a reader sees the
// old file or the whole new one, never a part. A symbolic link or a directory
// where the file goes is refused ("PATH: reason"), never written through; a
// device or FIFO that is there (/dev/null) takes the bytes; a new file has
// the mode the umask leaves of 0666.
bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);

// The name of path in messages ("standard input" for "-").
std::string DisplayName(const std::string& path);

}  // namespace ridgekit::imaging
