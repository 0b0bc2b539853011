#include "cli.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "capture/frame_source.h"
#include "extract/pipeline.h"
#include "extract/skeleton_picture.h"
#include "extract/warning.h"
#include "image_import.h"
#include "ridgekit.h"

namespace ridgekit::tool {

Arguments::Arguments(int argc, char** argv, int first) {
  for (int i = first; i < argc; ++i) items_.emplace_back(argv[i]);
  used_.assign(items_.size(), false);
}

bool Arguments::Flag(const std::string& name) {
  bool found = false;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!used_[i] && items_[i] == name) used_[i] = found = true;
  }
  return found;
}

bool Arguments::Value(const std::string& name, std::string& value) {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (used_[i]) continue;
    if (items_[i] == name && i + 1 < items_.size()) {
      used_[i] = used_[i + 1] = true;
      value = items_[i + 1];
      return true;
    }
    if (items_[i].rfind(name + "=", 0) == 0 && name.rfind("--", 0) == 0) {
      used_[i] = true;
      value = items_[i].substr(name.size() + 1);
      return true;
    }
  }
  return false;
}

bool Arguments::Operands(std::vector<std::string>& operands, std::string& error) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (used_[i]) continue;
    if (items_[i].size() > 1 && items_[i][0] == '-') {
      error = "unknown option " + items_[i];
      return false;
    }
    operands.push_back(items_[i]);
  }
  return true;
}

bool PrintedHelp(Arguments& args, const char* help) {
  if (!args.Flag("--help")) return false;
  std::fputs(help, stdout);
  return true;
}

bool ParseInt(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

bool ParseDouble(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0';
}

int Fail(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "ridgekit %s: %s\n", command.c_str(), message.c_str());
  return kExitError;
}

Progress::Progress(const std::string& label, std::size_t total)
    : label_(label), total_(total), enabled_(total > 1 && isatty(STDERR_FILENO)) {}

Progress::~Progress() {
  if (enabled_) std::fputs("\n", stderr);
}

void Progress::Step() {
  ++done_;
  if (!enabled_) return;
  constexpr int kWidth = 30;
  const int filled = static_cast<int>(kWidth * done_ / total_);
  std::fprintf(stderr, "\r%s [%.*s%*s] %zu/%zu", label_.c_str(), filled,
               "##############################", kWidth - filled, "", done_, total_);
  std::fflush(stderr);
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    error = path + ": cannot write";
    return false;
  }
  return true;
}

namespace {

// The warning of the extraction under way; the tool reports it with the image.
std::string* PendingWarning = nullptr;

void KeepWarning(const char*, const char* text) {
  if (PendingWarning) *PendingWarning = text;
}

}  // namespace

bool ExtractImage(const std::string& path, double dpi, Extraction& extraction, std::string& error) {
  if (!LoadReaderPixels(path, dpi, extraction.storedRows, error)) return false;
  // The frame comes from memory, and "center.bmp" is not wanted either: the
  // tool leaves its working directory alone.
  EnableSkeletonPicture(false);
  AcquireFrameFromPixels(extraction.storedRows.data());
  PendingWarning = &extraction.warning;
  SetWarningHandler(KeepWarning);
  const auto start = std::chrono::steady_clock::now();
  extraction.result = FP_GetPrimaryCode(extraction.code);
  extraction.extractionNanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count();
  SetWarningHandler(nullptr);
  PendingWarning = nullptr;
  extraction.centreX = CentreX;
  extraction.centreY = CentreY;
  return true;
}

bool LoadProbeCode(const std::string& path, std::uint8_t code[256], std::string& error) {
  // A 256-byte file is a code; anything else is read as an image.
  std::error_code sizeError;
  if (std::filesystem::file_size(path, sizeError) == 256 && !sizeError) {
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(path, bytes, error)) return false;
    if (bytes.size() != 256) {
      error = path + ": changed while it was read";
      return false;
    }
    std::memcpy(code, bytes.data(), 256);
    return true;
  }
  Extraction extraction;
  if (!ExtractImage(path, 0, extraction, error)) return false;
  if (extraction.result != 0) {
    error = path + ": extraction failed with result " + std::to_string(extraction.result);
    return false;
  }
  std::memcpy(code, extraction.code, 256);
  return true;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

namespace {

// Closes an enrollment handle on every way out.
struct EnrollSession {
  std::int32_t handle = FP_OpenEnroll(0);
  ~EnrollSession() {
    if (handle) FP_CloseEnroll(handle);
  }
};

}  // namespace

int EnrollCodes(const std::vector<const std::uint8_t*>& codes, std::uint8_t enrolled[256]) {
  if (codes.empty()) return FP_NEED_MORE_SAMPLES;
  EnrollSession session;
  if (!session.handle) return FP_ERR_ENROLL_RECORD;
  const std::size_t calls = codes.size() == 1 ? 3 : codes.size();
  std::uint8_t out[256] = {};
  int result = FP_NEED_MORE_SAMPLES;
  for (std::size_t i = 0; i < calls; ++i) result = FP_Enroll(session.handle, codes[codes.size() == 1 ? 0 : i], out);
  if (result >= FP_GRADE_A && result <= FP_GRADE_E) std::memcpy(enrolled, out, 256);
  return result;
}

}  // namespace ridgekit::tool
