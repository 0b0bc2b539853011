// Whole-file reads and writes with checks: "-" is standard input or output,
// and anything that is not a readable regular file is refused with a reason
// rather than read (a FIFO is never waited on).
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
bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);

// The name of path in messages ("standard input" for "-").
std::string DisplayName(const std::string& path);

}  // namespace ridgekit::imaging
