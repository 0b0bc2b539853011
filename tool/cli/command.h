// What every command of the tool shares on the command line: the subcommand
// registry, exit statuses, messages, JSON reports, option checks and the
// progress bar.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/result_reasons.h"
#include "image_import.h"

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
Command AddReaderCommand(CLI::App& parent);

// Declares --dpi and --contrast on a command.
void AddImageOptions(CLI::App* command, imaging::ImageOptions& options);

// Which comparison a command makes: of the 256-byte codes (FP_CodeMatch's,
// the default everywhere) or of the whole-finger templates; eval runs both
// side by side.
enum class Matcher { kCodes, kTemplates, kBoth };
const char* MatcherName(Matcher matcher);

// Declares --matcher codes|templates (and both, when withBoth) on a command.
void AddMatcherOption(CLI::App* command, Matcher& matcher, const std::string& help,
                      bool withBoth = false);

// "ridgekit <command>: message" on standard error; returns kExitError.
int Fail(const std::string& command, const std::string& message);

// "ridgekit <command>: subject: warning: text" on standard error, where a
// warning stays out of the report that standard output carries.
void Warn(const std::string& command, const std::string& subject, const std::string& text);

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

}  // namespace ridgekit::tool
