/*
 * Gives the commands their common options, value checks, messages and reports. Reports go through
 * one stream pointer that starts at standard output, so SendReportToStandardError() has to come
 * before the first report it should move. RunReport collects a document, then hands it to
 * PrintJson() and the error text to Fail(); errors, warnings and the progress bar use standard
 * error regardless.
 */
#include "cli/command.h"

#include <unistd.h>

#include <cstdio>
#include <map>

namespace ridgekit::tool {

void AddImageOptions(CLI::App* command, imaging::ImageOptions& options) {
  command->add_option("--dpi", options.dpi,
                      "the images' resolution; they are rescaled to 500 dpi (bilinear)")
      ->check(NumberIn(50, 5000, "a resolution"))
      ->type_name("N");
  // The transformer replaces the word, in upper or lower case, by its ContrastNames() value; an
  // unlisted word is a parse error.
  command
      ->add_option("--contrast", options.contrast,
                   "input conditioning: auto (default: each of none, stretch and equalize "
                   "brought to the reader's two-valued frame, the one whose frame holds the "
                   "most coherent ridges kept, none unless another is 8% better), none, stretch "
                   "(the grey range between the 1st and 99th percentiles spread over 0..255) or "
                   "equalize (histogram equalisation); conditioned pictures are padded with "
                   "their own background instead of white")
      ->transform(CLI::CheckedTransformer(imaging::ContrastNames(), CLI::ignore_case))
      ->option_text("none|stretch|equalize|auto");
}

const char* MatcherName(Matcher matcher) {
  switch (matcher) {
    case Matcher::kTemplates:
      return "templates";
    case Matcher::kBoth:
      return "both";
    default:
      return "codes";
  }
}

void AddMatcherOption(CLI::App* command, Matcher& matcher, const std::string& help,
                      bool withBoth) {
  std::map<std::string, Matcher> names{{"codes", Matcher::kCodes},
                                       {"templates", Matcher::kTemplates}};
  // Without this entry the parser refuses the word "both".
  if (withBoth) names.emplace("both", Matcher::kBoth);
  command->add_option("--matcher", matcher, help)
      ->transform(CLI::CheckedTransformer(names, CLI::ignore_case))
      ->option_text(withBoth ? "codes|templates|both" : "codes|templates");
}

namespace {
std::FILE* Report = stdout;
}  // namespace

std::FILE* ReportStream() { return Report; }
void SendReportToStandardError() { Report = stderr; }

int Fail(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "ridgekit %s: %s\n", command.c_str(), message.c_str());
  return kExitError;
}

void Warn(const std::string& command, const std::string& subject, const std::string& text) {
  std::fprintf(stderr, "ridgekit %s: %s: warning: %s\n", command.c_str(), subject.c_str(),
               text.c_str());
}

void PrintJson(const Json& document) {
  // Invalid UTF-8 in a file name is replaced rather than thrown on.
  const std::string text = document.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fprintf(Report, "%s\n", text.c_str());
  std::fflush(Report);
}

RunReport::RunReport(const std::string& command, bool json)
    : command_(command), json_(json), document_{{"command", command}} {}

// Fields set through operator[] beforehand print ahead of status, as ordered_json keeps insertion
// order. Fail()'s return value is dropped, so a status such as kExitNoMatch survives an error
// text.
int RunReport::Finish(int status, const std::string& error) {
  document_["status"] = status;
  if (!error.empty()) document_["error"] = error;
  if (json_) PrintJson(document_);
  if (!error.empty()) Fail(command_, error);
  return status;
}

CLI::Validator NumberIn(double low, double high, const std::string& what) {
  char range[64];
  std::snprintf(range, sizeof range, " from %g to %g", low, high);
  const std::string message = "wants " + what + range;
  return CLI::Validator(
      [low, high, message](const std::string& text) -> std::string {
        double value = 0;
        // CLI11 takes an empty string as a pass. Both limits are allowed; with 50 and 5000, "5001"
        // yields "wants a resolution from 50 to 5000", and so does text that is no number.
        return CLI::detail::lexical_cast(text, value) && value >= low && value <= high ? ""
                                                                                       : message;
      },
      "", what);
}

// A total of 0 or 1 disables the bar, which also keeps Step() from dividing by zero.
Progress::Progress(const std::string& label, std::size_t total)
    : label_(label), total_(total), enabled_(total > 1 && isatty(STDERR_FILENO)) {}

Progress::~Progress() {
  // Step() leaves the cursor on the bar's line; this ends it.
  if (enabled_) std::fputs("\n", stderr);
}

void Progress::Step() {
  ++done_;
  if (!enabled_) return;
  constexpr int kWidth = 30;
  // Multiplying first keeps the integer division from giving 0 until the end: 3 of 8 gives 90 / 8
  // = 11 marks and 19 blanks.
  const int filled = static_cast<int>(kWidth * done_ / total_);
  std::fprintf(stderr, "\r%s [%.*s%*s] %zu/%zu", label_.c_str(), filled,
               "##############################", kWidth - filled, "", done_, total_);
  std::fflush(stderr);
}

}  // namespace ridgekit::tool
