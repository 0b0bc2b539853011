// Shared pieces of the command-line tool: argument reading, messages, the
// progress bar and the library calls every command makes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ridgekit::tool {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitNoMatch = 1;  // a comparison or identification found nothing
constexpr int kExitError = 2;    // bad usage, unreadable input, failed operation

// Command-line arguments after the command name: options with values are
// taken by name, the rest are operands in order.
class Arguments {
 public:
  Arguments(int argc, char** argv, int first);
  bool Flag(const std::string& name);
  // The value of --name VALUE (or -x VALUE); empty when absent.
  bool Value(const std::string& name, std::string& value);
  // Operands left after every option has been taken; an unknown option is an
  // error.
  bool Operands(std::vector<std::string>& operands, std::string& error) const;

 private:
  std::vector<std::string> items_;
  std::vector<bool> used_;
};

// Prints help on standard output when the arguments ask for it (--help).
bool PrintedHelp(Arguments& args, const char* help);

bool ParseInt(const std::string& text, long& value);
bool ParseDouble(const std::string& text, double& value);

// text as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);

// "ridgekit <command>: message" on standard error; returns kExitError.
int Fail(const std::string& command, const std::string& message);

// A progress bar on standard error, drawn only when it is a terminal and there
// is more than one item.
class Progress {
 public:
  Progress(const std::string& label, std::size_t total);
  ~Progress();
  void Step();

 private:
  std::string label_;
  std::size_t total_;
  std::size_t done_ = 0;
  bool enabled_;
};

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);
bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);

// Extraction of one image: the reader's pixels are loaded into the frame and
// the primary code taken from it. result is FP_GetPrimaryCode's result.
struct Extraction {
  int result = 0;
  std::uint8_t code[256] = {};
  int centreX = 0, centreY = 0;         // core point, frame pixels
  std::string warning;                  // the extraction's warning, if it gave one
  std::vector<std::uint8_t> storedRows; // the reader's pixels, bottom row first
  long long extractionNanoseconds = 0;  // FP_GetPrimaryCode alone, without reading the file
};
bool ExtractImage(const std::string& path, double dpi, Extraction& extraction, std::string& error);

// A primary code from a probe: a 256-byte code file as it is, or an image's
// extraction.
bool LoadProbeCode(const std::string& path, std::uint8_t code[256], std::string& error);

// One finger's enrollment as the desk program makes it: a single code is
// given three times, several codes once each. Returns FP_Enroll's last
// result (a grade 65..69 on success, FP_ERR_ENROLL_RECORD when no session can
// be opened); enrolled is written only on a grade.
int EnrollCodes(const std::vector<const std::uint8_t*>& codes, std::uint8_t enrolled[256]);

int RunConvert(Arguments& args);
int RunExtract(Arguments& args);
int RunEnroll(Arguments& args);
int RunMatch(Arguments& args);
int RunIdentify(Arguments& args);
int RunEval(Arguments& args);

}  // namespace ridgekit::tool
