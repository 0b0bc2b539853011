// Test support for the bridge: libfprint's virtual_image reader driven through
// its socket, and the bridge ("ridgekit reader") run as a child process with
// the environment that selects that reader. Every wait has a time limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "grey_picture.h"

namespace ridgekit::reader::testing {

using namespace std::chrono_literals;

// A fresh folder for one test, removed with everything in it (the reader's
// socket included) when the test ends.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The commands of the virtual reader: a negative width and an argument.
enum class VirtualCommand : std::int32_t {
  kRetry = -1,           // argument: the retry code
  kError = -2,           // argument: the device error code
  kAutomaticFinger = -3, // argument: 1 on, 0 off
  kFingerPresent = -4,   // argument: 1 present, 0 lifted
  kRemove = -5,
};

// The reader's side of the socket that libfprint creates when the virtual
// reader is opened (FP_VIRTUAL_IMAGE names it). The driver reads one
// connection at a time and drops what an older connection had not yet
// delivered when a new one comes, so every message goes over one connection,
// made again only when the reader was closed (and its socket made anew).
class VirtualReader {
 public:
  explicit VirtualReader(std::filesystem::path socket) : socket_(std::move(socket)) {}
  ~VirtualReader();
  VirtualReader(const VirtualReader&) = delete;
  VirtualReader& operator=(const VirtualReader&) = delete;
  const std::filesystem::path& socket() const { return socket_; }

  // Each sends one message, connecting first when needed (waiting up to
  // `limit` for the socket). False when the socket never answered.
  bool SendImage(const imaging::GreyPicture& image, std::chrono::milliseconds limit = 10s);
  bool Send(VirtualCommand command, std::int32_t argument, std::chrono::milliseconds limit = 10s);

 private:
  bool SendBytes(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds limit);
  bool Connect(std::chrono::steady_clock::time_point deadline);
  void Disconnect();
  std::filesystem::path socket_;
  int fd_ = -1;
};

// A child process (found on PATH when its name has no slash) with its own environment; its standard output and error
// are collected in files of the scratch folder. The destructor stops it.
class ChildProcess {
 public:
  // `environment` entries replace (or, with an empty optional, remove) the
  // parent's variables.
  ChildProcess(const std::vector<std::string>& argv,
               const std::map<std::string, std::optional<std::string>>& environment,
               const std::filesystem::path& folder, const std::string& name);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits until standard output or error holds `text` (at least `times`
  // times); false on timeout or when the process ended without it.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit = 15s, int times = 1);
  // The exit status, or nullopt when it is still running after `limit`.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit = 15s);
  // SIGTERM, then SIGKILL when it has not ended within `limit`; the status.
  std::optional<int> Stop(std::chrono::milliseconds limit = 10s);
  std::string Output() const;  // standard output and error, as written so far
  std::string Errors() const;  // standard error alone

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_, err_;
};

// The bridge on the virtual reader whose socket is `socket`: the tool's
// "reader" command with the given arguments, FP_DRIVERS_WHITELIST=virtual_image
// and FP_VIRTUAL_IMAGE=socket (or no FP_VIRTUAL_IMAGE at all when socket is
// empty: then no reader is found).
std::unique_ptr<ChildProcess> StartBridge(const std::filesystem::path& socket,
                                          const std::vector<std::string>& arguments,
                                          const std::filesystem::path& folder);

// Polls `path` until its content satisfies `done`; the last content read.
std::vector<std::uint8_t> WaitForFile(
    const std::filesystem::path& path,
    const std::function<bool(const std::vector<std::uint8_t>&)>& done,
    std::chrono::milliseconds limit = 15s);

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A sample image of testdata/ as a top-row-first grey picture, and a part of it.
imaging::GreyPicture SamplePicture(const std::string& name);
imaging::GreyPicture CutOut(const imaging::GreyPicture& picture, int left, int top, int width,
                            int height);

// Runs FP_CatchFinger on the reader file in `folder` (the library reads it
// from the working directory) until it captures or `polls` calls have gone;
// the last result. With `extract`, FP_GetPrimaryCode's result goes to
// *extraction after a capture.
int CatchFingerIn(const std::filesystem::path& folder, int polls, int* extraction = nullptr);
// FP_CatchBlank on the reader file in `folder`.
int CatchBlankIn(const std::filesystem::path& folder);

}  // namespace ridgekit::reader::testing
