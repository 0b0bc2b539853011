// Shared pieces of the command-line tool: the subcommand registry, messages,
// JSON reports, file access that refuses what is not a readable file, the
// progress bar and the library calls every command makes.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "file_access.h"
#include "image_import.h"
#include "result_reasons.h"

namespace ridgekit::tool {

using Json = nlohmann::ordered_json;

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitNoMatch = 1;  // a comparison or identification found nothing
constexpr int kExitError = 2;    // bad usage, unreadable input, failed operation

// A subcommand as main sees it: its parser, declared by the command's own
// file, and what runs once the command line has been parsed.
struct Command {
  CLI::App* app = nullptr;
  std::function<int()> run;
};

Command AddConvertCommand(CLI::App& parent);
Command AddExtractCommand(CLI::App& parent);
Command AddEnrollCommand(CLI::App& parent);
Command AddMatchCommand(CLI::App& parent);
Command AddIdentifyCommand(CLI::App& parent);
Command AddImportCommand(CLI::App& parent);
Command AddEvalCommand(CLI::App& parent);
Command AddStoreCommand(CLI::App& parent);

// Declares --dpi and --contrast on a command.
void AddImageOptions(CLI::App* command, ImageOptions& options);

// "ridgekit <command>: message" on standard error; returns kExitError.
int Fail(const std::string& command, const std::string& message);

// Where a command's report (text or JSON) goes: standard output, or standard
// error when standard output carries a file written as "-".
std::FILE* ReportStream();
void SendReportToStandardError();

// Prints one JSON document on the report stream.
void PrintJson(const Json& document);

// One run's outcome: the JSON document that --json prints (failures
// included), and a failure's one line on standard error.
class RunReport {
 public:
  RunReport(const std::string& command, bool json);
  Json& operator[](const char* key) { return document_[key]; }
  // Adds status (and error, when given) to the document, prints it with
  // --json, writes error as the command's one-line message, returns status.
  int Finish(int status, const std::string& error = "");

 private:
  std::string command_;
  bool json_;
  Json document_;
};

// A check that an option's value is a number from low to high, with the
// message "wants WHAT from LOW to HIGH".
CLI::Validator NumberIn(double low, double high, const std::string& what);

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

enum class MinutiaType { kUnknown, kEnding, kBifurcation };
const char* TypeName(MinutiaType type);

struct FrameMinutia {
  int x, y, direction;  // frame pixels; 16 levels clockwise from +x
  MinutiaType type;
};

// Extraction of one image: the reader's pixels are loaded into the frame and
// the primary code taken from it. result is the extraction's result code.
struct Extraction {
  int result = 0;
  std::uint8_t code[256] = {};
  int centreX = 0, centreY = 0;          // core point, frame pixels
  std::string warning;                   // the extraction's warning, if it gave one
  std::vector<std::uint8_t> storedRows;  // the reader's pixels, bottom row first
  std::vector<FrameMinutia> minutiae;    // the code's minutiae in code order, with their type
  Placement placement;
  long long extractionNanoseconds = 0;  // the extraction alone, without reading the file
};
bool ExtractImage(const std::string& path, const ImageOptions& options, Extraction& extraction,
                  std::string& error);

// A primary code from a probe: a 256-byte code file as it is, or an image's
// extraction. warning receives the extraction's warning, if any.
bool LoadProbeCode(const std::string& path, const ImageOptions& options, std::uint8_t code[256],
                   std::string& error, std::string* warning = nullptr);

// One finger's enrollment as the desk program makes it: a single code is
// given three times, several codes once each. Returns FP_Enroll's last
// result (a grade 65..69 on success, FP_ERR_ENROLL_RECORD when no session can
// be opened); enrolled is written only on a grade.
int EnrollCodes(const std::vector<const std::uint8_t*>& codes, std::uint8_t enrolled[256]);

// The score a level needs with this enrolled code (levels 0 and 30 take it
// from the code's grade); -1 when the level is not in the table or the code is
// damaged. Scores are on the scale of RawScore (eval_protocol.h).
int LevelThreshold(int level, const std::uint8_t enrolled[256]);

}  // namespace ridgekit::tool
