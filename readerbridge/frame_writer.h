// Writes the reader's file in one step: the bytes go to a temporary file in
// the same folder, which is then renamed over the target, so that a reader of
// the file (the library, the desk) sees the old frame or the new one, never
// half of one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ridgekit::reader {

// False with a reason (the path and the system's words) on failure; the
// target is then left as it was and no temporary file remains.
bool WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         std::string& error);

}  // namespace ridgekit::reader
