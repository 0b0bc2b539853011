// Test support: a real file system that fills up, for the tests of a full
// disk. A tmpfs of a few megabytes is mounted in a mount namespace of the
// test process's own, so that no other process sees it and it goes when the
// test ends; the programs the test starts afterwards (the tool, a server)
// inherit the namespace and write into it. As root the process enters a new
// mount namespace; otherwise a new user namespace too, in which it may mount
// (its user and group map to themselves). The process enters once, at the
// first mount, before it has started threads and before it starts the
// programs that are to see the disk.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace ridgekit::tool::testing {

class SmallDisk {
 public:
  SmallDisk() = default;
  ~SmallDisk() {
    if (!folder_.empty()) umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Mounts a tmpfs of `bytes` at folder (created), its root owned by owner
  // and group with mode 0755. False with the reason when this machine does
  // not let the process have a mount namespace of its own.
  bool Mount(const std::string& folder, std::size_t bytes, uid_t owner, gid_t group,
             std::string* why) {
    static bool entered = false;
    if (!entered && !EnterNamespaces(why)) return false;
    entered = true;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string options = "size=" + std::to_string(bytes) +
                                ",mode=0755,uid=" + std::to_string(owner) +
                                ",gid=" + std::to_string(group);
    if (mount("ridgekit-small-disk", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              options.c_str()) != 0) {
      *why = "cannot mount a tmpfs in the test's own namespace: " + std::string(strerror(errno));
      return false;
    }
    folder_ = folder;
    return true;
  }

  // Gives the disk another size (its files stay).
  bool Resize(std::size_t bytes, std::string* why) {
    const std::string options = "size=" + std::to_string(bytes);
    if (mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV,
              options.c_str()) == 0)
      return true;
    *why = "cannot resize the tmpfs: " + std::string(strerror(errno));
    return false;
  }

 private:
  static bool WriteFile(const char* path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    file.flush();
    return static_cast<bool>(file);
  }

  static bool EnterNamespaces(std::string* why) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    const int flags = uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
    if (unshare(flags) != 0) {
      *why = std::string("this machine gives the test no mount namespace of its own (unshare: ") +
             strerror(errno) + ")";
      return false;
    }
    if (uid != 0 &&
        !(WriteFile("/proc/self/setgroups", "deny") &&
          WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
          WriteFile("/proc/self/gid_map",
                    std::to_string(gid) + " " + std::to_string(gid) + " 1"))) {
      *why = "cannot map the test's user into its own user namespace";
      return false;
    }
    // Mounts made here must not reach the machine's own namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      *why = "cannot make the test's mounts private: " + std::string(strerror(errno));
      return false;
    }
    return true;
  }

  std::string folder_;
};

}  // namespace ridgekit::tool::testing
