// Writes the reader's file in one step: the bytes go to a temporary file in
// the same folder, which is then renamed over the target, so that a reader of
// the file (the library, the desk) sees the old frame or the new one, never
// half of one. A frame is a fingerprint: the file is its owner's alone, or
// its group's too in a folder shared with a group (set-group-ID and open to
// the group, as the desk's shared_group= makes its working folder).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ridgekit::reader {

// 0600, or 0660 in a folder shared with its group, whatever the umask.
mode_t FrameFileMode(const std::string& folder);

// False with a reason (the path and the system's words) on failure; the
// target is then left as it was and no temporary file remains.
bool WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         std::string& error);

}  // namespace ridgekit::reader
