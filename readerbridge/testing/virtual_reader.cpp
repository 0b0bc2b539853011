/*
 * Gives a test both ends of the bridge: pictures and commands become small binary messages written
 * to the virtual reader's Unix socket, while the tool runs as a child whose output lands in files.
 * Waiting is done by polling with short sleeps up to a steady-clock deadline, so an early result
 * ends the wait early. A test starts the child, sends, then looks for text in its output or bytes
 * in the frame file. The library calls at the end change the working directory of the whole
 * process while they run.
 */
#include "virtual_reader.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "image_import.h"
#include "ridgekit.h"

extern char** environ;

namespace ridgekit::reader::testing {

namespace {

using Clock = std::chrono::steady_clock;

// On a little-endian machine 384 goes out as the bytes 80 01 00 00.
void Put32(std::vector<std::uint8_t>& bytes, std::int32_t value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);  // native order
  bytes.insert(bytes.end(), p, p + 4);
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Changes into a folder for its lifetime.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

}  // namespace

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "readerbridge-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

VirtualReader::~VirtualReader() { Disconnect(); }

void VirtualReader::Disconnect() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// At least one attempt is made even when the deadline has passed. The socket appears only once the
// reader is opened, so a refused or missing socket is tried again after 20 ms, with a new
// descriptor.
bool VirtualReader::Connect(Clock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket_.string();
  // The path and its closing zero must both fit: where sun_path has 108 bytes, 107 characters pass
  // and 108 are refused at once.
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  do {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      fd_ = fd;
      return true;
    }
    ::close(fd);
    std::this_thread::sleep_for(20ms);
  } while (Clock::now() < deadline);
  return false;
}

// One deadline covers the connecting of both attempts. After a broken send the message starts
// again from its first byte, because the new connection knows nothing of the part already sent.
bool VirtualReader::SendBytes(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // A connection to a reader that has since been closed fails at once
  // (EPIPE): then once more on a new connection.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (fd_ < 0 && !Connect(deadline)) return false;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // send may take only part of a large image, hence the loop. MSG_NOSIGNAL turns a closed peer
      // into an error return; the default SIGPIPE would end the test program.
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    if (sent == bytes.size()) return true;
    Disconnect();
  }
  return false;
}

bool VirtualReader::SendImage(const imaging::GreyPicture& image, std::chrono::milliseconds limit) {
  std::vector<std::uint8_t> bytes;
  Put32(bytes, image.width);
  Put32(bytes, image.height);
  bytes.insert(bytes.end(), image.pixels.begin(), image.pixels.end());
  return SendBytes(bytes, limit);
}

bool VirtualReader::Send(VirtualCommand command, std::int32_t argument,
                         std::chrono::milliseconds limit) {
  std::vector<std::uint8_t> bytes;
  // The command stands where an image has its width; being negative, it cannot be mistaken for
  // one.
  Put32(bytes, static_cast<std::int32_t>(command));
  Put32(bytes, argument);
  return SendBytes(bytes, limit);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::optional<std::string>>& environment,
                           const std::filesystem::path& folder, const std::string& name)
    : out_(folder / (name + ".out")), err_(folder / (name + ".err")) {
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    if (!environment.count(key)) variables.push_back(entry);
  }
  for (const auto& [key, value] : environment)
    if (value) variables.push_back(key + "=" + *value);
  std::vector<char*> envp, args;
  // The pointers are taken only now that the vector is complete: an append could move the strings
  // and leave earlier pointers dangling.
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = argv;
  for (std::string& a : arguments) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  // On failure pid_ stays -1, which makes started() false and lets WaitForExit and Stop return at
  // once.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() { Stop(); }

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds limit) {
  // A child can be reaped just once, and its number may then go to another process, so the stored
  // status answers later calls.
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = Clock::now() + limit;
  do {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Death by a signal is reported the way shells do it: SIGKILL, number 9, gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    std::this_thread::sleep_for(10ms);
  } while (Clock::now() < deadline);
  return std::nullopt;
}

std::optional<int> ChildProcess::Stop(std::chrono::milliseconds limit) {
  if (status_ || pid_ <= 0) return status_;
  kill(pid_, SIGTERM);
  if (WaitForExit(limit)) return status_;
  kill(pid_, SIGKILL);
  WaitForExit(5s);
  return std::nullopt;  // it had to be killed
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit, int times) {
  const auto deadline = Clock::now() + limit;
  auto seen = [&] {
    const std::string output = Output();
    int found = 0;
    for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
      ++found;
    return found >= times;
  };
  do {
    if (seen()) return true;
    // The child may have written the text between the last look and its end, so the output is read
    // once more.
    if (WaitForExit(0ms)) return seen();
    std::this_thread::sleep_for(10ms);
  } while (Clock::now() < deadline);
  return false;
}

std::string ChildProcess::Output() const { return ReadText(out_) + ReadText(err_); }
std::string ChildProcess::Errors() const { return ReadText(err_); }

std::unique_ptr<ChildProcess> StartBridge(const std::filesystem::path& socket,
                                          const std::vector<std::string>& arguments,
                                          const std::filesystem::path& folder) {
  std::vector<std::string> argv = {RIDGEKIT_TOOL, "reader"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::map<std::string, std::optional<std::string>> environment = {
      {"FP_DRIVERS_WHITELIST", "virtual_image"},
      {"FP_VIRTUAL_IMAGE", socket.empty() ? std::nullopt : std::optional(socket.string())},
      {"FP_DEVICE_EMULATION", std::nullopt},
  };
  // The number gives each bridge of this test program its own log names, so a restarted bridge
  // does not truncate the output of the one before.
  static int serial = 0;
  return std::make_unique<ChildProcess>(argv, environment, folder,
                                        "bridge" + std::to_string(++serial));
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that does not exist yet reads as empty, so `done` must cope with no bytes. On timeout the
// last content comes back unaccepted, for the caller to check.
std::vector<std::uint8_t> WaitForFile(
    const std::filesystem::path& path,
    const std::function<bool(const std::vector<std::uint8_t>&)>& done,
    std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::vector<std::uint8_t> bytes;
  do {
    bytes = ReadFile(path);
    if (done(bytes)) return bytes;
    std::this_thread::sleep_for(10ms);
  } while (Clock::now() < deadline);
  return bytes;
}

imaging::GreyPicture SamplePicture(const std::string& name) {
  const std::vector<std::uint8_t> bytes = ReadFile(std::filesystem::path(RIDGEKIT_TESTDATA_DIR) / name);
  imaging::GreyPicture picture;
  std::string error;
  if (!imaging::DecodeImage(bytes, picture, error)) throw std::runtime_error(name + ": " + error);
  return picture;
}

imaging::GreyPicture CutOut(const imaging::GreyPicture& picture, int left, int top, int width,
                            int height) {
  imaging::GreyPicture out;
  out.width = width;
  out.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Coordinates outside the picture repeat its nearest edge pixel: with left = -2, columns 0
      // to 3 of the result take source columns 0, 0, 0 and 1. The picture itself must not be
      // empty.
      const int sx = std::clamp(left + x, 0, picture.width - 1);
      const int sy = std::clamp(top + y, 0, picture.height - 1);
      out.pixels.push_back(picture.pixels[static_cast<std::size_t>(sy) * picture.width + sx]);
    }
  return out;
}

// With polls at 0 the result is -1. *extraction is written only after a capture, so a caller can
// preset it to tell the cases apart.
int CatchFingerIn(const std::filesystem::path& folder, int polls, int* extraction) {
  InFolder here(folder);
  // The relative target lands in `folder` because of the line above; overwriting lets a test call
  // this again in the same folder.
  std::filesystem::copy_file(std::filesystem::path(RIDGEKIT_TESTDATA_DIR) / "200.bmp", "200.bmp",
                             std::filesystem::copy_options::overwrite_existing);
  const std::int32_t handle = FP_OpenCapture();
  int result = -1;
  for (int i = 0; i < polls; ++i) {
    result = FP_CatchFinger(handle);
    if (result == 0) break;
  }
  if (result == 0 && extraction) {
    std::uint8_t code[256];
    *extraction = FP_GetPrimaryCode(code);
  }
  FP_CloseCapture(handle);
  return result;
}

int CatchBlankIn(const std::filesystem::path& folder) {
  InFolder here(folder);
  return FP_CatchBlank();
}

}  // namespace ridgekit::reader::testing
