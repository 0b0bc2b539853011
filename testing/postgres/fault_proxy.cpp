/*
 * Runs the fault-making proxy as a child process and talks to it over two pipes: closing one tells
 * the child to end, the other brings back the lines it prints. Start() spawns it and waits for the
 * port line, after which Through() can point URLs at it and broken() can look for the fault line
 * without blocking. Stop(), which the destructor also calls, ends and reaps the child and resets
 * the descriptors, so calling it again does nothing.
 */
#include "fault_proxy.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace ridgekit::testing {
namespace {

// The proxy's first line, "port N", within this long.
constexpr int kStartWaitMs = 10000;

// Reads what has arrived on a non-blocking descriptor.
std::string ReadAvailable(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

FaultProxy::~FaultProxy() { Stop(); }

bool FaultProxy::Start(int serverPort, const std::string& text, Fault fault, std::string* error,
                       const std::string& after) {
  int toProxy[2];
  int fromProxy[2];
  // Close-on-exec keeps the original pipe ends out of the child, which gets only the copies made
  // as 0 and 1. A child holding the write end of its own input would never see that input close.
  if (pipe2(toProxy, O_CLOEXEC) != 0 || pipe2(fromProxy, O_CLOEXEC) != 0) {
    *error = "cannot make the proxy's pipes";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toProxy[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromProxy[1], 1);
  const std::string program = RIDGEKIT_FAULT_PROXY;
  const std::string port = std::to_string(serverPort);
  const std::string mode = fault == Fault::kSilence ? "silence" : "cut";
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(port.c_str()),
                             const_cast<char*>(text.c_str()), const_cast<char*>(mode.c_str())};
  if (!after.empty()) argv.push_back(const_cast<char*>(after.c_str()));
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toProxy[0]);
  close(fromProxy[1]);
  input_ = toProxy[1];
  output_ = fromProxy[0];
  if (spawned != 0) {
    pid_ = -1;
    *error = "cannot start " + program;
    return false;
  }
  std::string line;
  // Reads one byte at a time, so nothing after the newline is taken from the pipe. The wait
  // applies to each byte.
  while (line.find('\n') == std::string::npos) {
    pollfd watched{output_, POLLIN, 0};
    if (poll(&watched, 1, kStartWaitMs) <= 0) break;
    char c;
    if (read(output_, &c, 1) != 1) break;
    line += c;
  }
  if (line.rfind("port ", 0) != 0) {
    *error = "the proxy did not start: " + line;
    return false;
  }
  port_ = std::stoi(line.substr(5));
  // Non-blocking from here on, so ReadAvailable() returns when the pipe is empty.
  fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
  return true;
}

void FaultProxy::Stop() {
  if (input_ >= 0) close(input_);
  input_ = -1;
  // The guard matters: kill() with -1 would signal every process the user may signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  if (output_ >= 0) close(output_);
  output_ = -1;
}

std::string FaultProxy::Through(const std::string& url) const {
  const std::string host = "127.0.0.1:";
  const std::size_t at = url.find(host);
  if (at == std::string::npos) return url;
  // With port_ 40123, a URL's ":5432/records" becomes ":40123/records".
  const std::size_t portEnd = url.find_first_not_of("0123456789", at + host.size());
  return url.substr(0, at + host.size()) + std::to_string(port_) + url.substr(portEnd);
}

bool FaultProxy::broken() {
  // Output accumulates, so a fault line split over two reads is still found, and the answer stays
  // true afterwards.
  if (output_ >= 0) said_ += ReadAvailable(output_);
  return said_.find("fault\n") != std::string::npos;
}

}  // namespace ridgekit::testing
