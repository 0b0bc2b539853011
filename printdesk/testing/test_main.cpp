/*
 * Lists the process's threads from /proc/self/task and polls that list until the caller's own is
 * the sole entry or the time is up.
 */
#include "testing/test_main.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace printdesk::testing {
namespace {

// The thread ids of this process other than the calling thread's.
std::vector<long> OtherThreads() {
  std::vector<long> others;
  const long self = long(::syscall(SYS_gettid));
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return others;
  while (const dirent* entry = ::readdir(tasks)) {
    // Skips "." and "..", which are no thread ids.
    if (entry->d_name[0] == '.') continue;
    const long tid = std::strtol(entry->d_name, nullptr, 10);
    if (tid != self) others.push_back(tid);
  }
  ::closedir(tasks);
  return others;
}

std::string ThreadName(long tid) {
  // A thread may end after it was listed; the open then fails and the name stays empty.
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

bool AwaitOnlyThread(int limitMs) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  std::vector<long> others = OtherThreads();
  while (!others.empty()) {
    // Checked after a listing, so even a limit of 0 looks once.
    if (std::chrono::steady_clock::now() >= limit) {
      for (long tid : others) {
        std::fprintf(stderr, "thread %ld (%s) still running at exit\n", tid, ThreadName(tid).c_str());
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    others = OtherThreads();
  }
  return true;
}

}  // namespace printdesk::testing
