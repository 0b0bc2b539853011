/*
 * Gives the tool's commands their common option checks, error and JSON output, progress bar, and
 * wrappers around extraction, enrollment and thresholds. ExtractImage loads an image into the
 * library's frame, runs the extraction, then collects the core point and minutiae; LoadProbeCode
 * uses it unless the file is already a code. Commands gather results in a RunReport, whose Finish
 * prints the document and the error line. The report stream and the pending warning are plain
 * globals, so extractions in one process must run one after another, and the stream has to be
 * switched before the first report is printed.
 */
#include "cli.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "capture/frame_source.h"
#include "eval_protocol.h"
#include "extract/feature_code.h"
#include "extract/pipeline.h"
#include "extract/primary_code.h"
#include "extract/skeleton_picture.h"
#include "extract/warning.h"
#include "match/code_match.h"
#include "result_code.h"
#include "ridgekit.h"

namespace ridgekit::tool {

// The options are bound by reference and filled during parsing, so options has to outlive the
// parse.
void AddImageOptions(CLI::App* command, ImageOptions& options) {
  command->add_option("--dpi", options.dpi, "the images' resolution; they are rescaled to 500 dpi")
      ->check(NumberIn(50, 5000, "a resolution"))
      ->type_name("N");
  // The transformer replaces the word by its Contrast value, ignoring case, and refuses a word
  // that is not in ContrastNames. option_text sets what the help shows for the value.
  command
      ->add_option("--contrast", options.contrast,
                   "input conditioning: auto (default: stretch when the grey range between the "
                   "1st and 99th percentiles is below 150, otherwise none), none, stretch (that "
                   "range spread over 0..255) or equalize (histogram equalisation); conditioned "
                   "pictures are padded with their own background instead of white")
      ->transform(CLI::CheckedTransformer(ContrastNames(), CLI::ignore_case))
      ->option_text("none|stretch|equalize|auto");
}

namespace {
std::FILE* Report = stdout;
}  // namespace

std::FILE* ReportStream() { return Report; }
// Affects only what is printed afterwards. Fail writes to stderr in either case, so after this
// call reports and error lines share one stream.
void SendReportToStandardError() { Report = stderr; }

int Fail(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "ridgekit %s: %s\n", command.c_str(), message.c_str());
  return kExitError;
}

void PrintJson(const Json& document) {
  // Invalid UTF-8 in a file name is replaced rather than thrown on.
  const std::string text = document.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The indent of -1 keeps the document on one line, which this newline ends.
  std::fprintf(Report, "%s\n", text.c_str());
  // Standard output may be buffered while stderr is not; the flush puts the document out before
  // the error line that Finish writes next.
  std::fflush(Report);
}

// ordered_json keeps the order of insertion, so command comes first, and the status and error that
// Finish adds follow the keys set in between.
RunReport::RunReport(const std::string& command, bool json)
    : command_(command), json_(json), document_{{"command", command}} {}

// An error reaches both the document and standard error. Fail's return value is dropped in favour
// of status, so the caller's choice of exit status stands.
int RunReport::Finish(int status, const std::string& error) {
  document_["status"] = status;
  if (!error.empty()) document_["error"] = error;
  if (json_) PrintJson(document_);
  if (!error.empty()) Fail(command_, error);
  return status;
}

// Both bounds are allowed. NumberIn(50, 5000, "a resolution") refuses 49 with "wants a resolution
// from 50 to 5000". The lambda captures by value because the validator outlives this call.
CLI::Validator NumberIn(double low, double high, const std::string& what) {
  char range[64];
  std::snprintf(range, sizeof range, " from %g to %g", low, high);
  const std::string message = "wants " + what + range;
  return CLI::Validator(
      [low, high, message](const std::string& text) -> std::string {
        // An empty string means accepted. Text that is no number stops at the cast, and NaN fails
        // the comparisons, so both get the message.
        double value = 0;
        return CLI::detail::lexical_cast(text, value) && value >= low && value <= high ? ""
                                                                                       : message;
      },
      "", what);
}

Progress::Progress(const std::string& label, std::size_t total)
    : label_(label), total_(total), enabled_(total > 1 && isatty(STDERR_FILENO)) {}

// The bar is redrawn without a newline; this one lets the next message start on a line of its own.
Progress::~Progress() {
  if (enabled_) std::fputs("\n", stderr);
}

void Progress::Step() {
  ++done_;
  if (!enabled_) return;
  constexpr int kWidth = 30;
  // Whole-number division rounds down: 5 of 20 steps fill 30 * 5 / 20 = 7 places. total_ is above
  // 1 whenever the bar is enabled, so it cannot be zero here. Step must not be called more than
  // total times, or filled passes the width.
  const int filled = static_cast<int>(kWidth * done_ / total_);
  // The carriage return goes back to the start of the line, the precision cuts the 30 signs to
  // filled, and the empty string padded to the rest keeps the closing bracket in place.
  std::fprintf(stderr, "\r%s [%.*s%*s] %zu/%zu", label_.c_str(), filled,
               "##############################", kWidth - filled, "", done_, total_);
  std::fflush(stderr);
}

const char* TypeName(MinutiaType type) {
  switch (type) {
    case MinutiaType::kEnding:
      return "ending";
    case MinutiaType::kBifurcation:
      return "bifurcation";
    default:
      return "unknown";
  }
}

namespace {

// The warning of the extraction under way; the tool reports it with the image.
std::string* PendingWarning = nullptr;

// The handler is given no context, so the target comes from PendingWarning. A second warning in
// one extraction replaces the first.
void KeepWarning(const char*, const char* text) {
  if (PendingWarning) *PendingWarning = text;
}

constexpr int kWindowHalf = 111;  // working-window pixel (0, 0) lies 111 pixels up-left of the core

// The code holds no type: it is looked up in the list before the directions
// of bifurcations were folded, where a bifurcation's direction is 20..35.
MinutiaType TypeAt(const MinutiaSnapshot& list, int x, int y) {
  // Coordinates have to agree exactly, and the first entry at a position decides.
  for (int i = 0; i < list.count; ++i)
    if (list.xs[i] == x && list.ys[i] == y)
      return list.directions[i] >= kBifurcationBase ? MinutiaType::kBifurcation
                                                    : MinutiaType::kEnding;
  return MinutiaType::kUnknown;
}

// Returns an empty list when the extraction failed or its code does not decode, so an empty list
// alone is no proof of a picture without minutiae.
std::vector<FrameMinutia> CodeMinutiae(const Extraction& e, const MinutiaeStages& stages) {
  std::vector<FrameMinutia> minutiae;
  if (e.result != 0) return minutiae;
  // Decoding works in place, so it is done on a copy: e.code has to stay encoded for the callers
  // that store or match it.
  std::uint8_t plain[kCodeSize];
  std::memcpy(plain, e.code, kCodeSize);
  if (DecodeFeatureCode(plain, PrimaryCodeKey, kCodeWindowSize, kCodeWindowSize) != 0)
    return minutiae;
  // Moves window coordinates to the frame: with the core at x = 200, left is 89, and a minutia at
  // window x = 10 lies at frame x = 99.
  const int left = e.centreX - kWindowHalf, top = e.centreY - kWindowHalf;
  for (int i = 0; i < plain[kCodeCount]; ++i) {
    // Three bytes for each minutia: window x, window y and direction.
    const std::uint8_t* t = plain + kCodeTriples + 3 * i;
    const MinutiaType type = stages.afterFacingEndings.taken
                                 ? TypeAt(stages.afterFacingEndings, t[0], t[1])
                                 : MinutiaType::kUnknown;
    minutiae.push_back({left + t[0], top + t[1], t[2], type});
  }
  return minutiae;
}

}  // namespace

// Returns false only when the image cannot be loaded. A failed extraction still returns true, so
// callers have to look at extraction.result as well.
bool ExtractImage(const std::string& path, const ImageOptions& options, Extraction& extraction,
                  std::string& error) {
  if (!LoadReaderPixels(path, options, extraction.storedRows, extraction.placement, error))
    return false;
  // The frame comes from memory, and "center.bmp" is not wanted either: the
  // tool leaves its working directory alone.
  EnableSkeletonPicture(false);
  AcquireFrameFromPixels(extraction.storedRows.data());
  // Set before the handler is installed and cleared after the extraction, so that no later warning
  // is written into an Extraction that may be gone.
  PendingWarning = &extraction.warning;
  SetWarningHandler(KeepWarning);
  // The same extraction as FP_GetPrimaryCode, with the intermediates that
  // tell endings from bifurcations.
  auto stages = std::make_unique<MinutiaeStages>();
  const auto start = std::chrono::steady_clock::now();
  extraction.result =
      Widen(static_cast<std::uint16_t>(GetPrimaryCode(extraction.code, stages.get())));
  extraction.extractionNanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count();
  SetWarningHandler(nullptr);
  PendingWarning = nullptr;
  // CodeMinutiae needs the result, the code and the core point, so they are all stored before it
  // is called.
  extraction.centreX = CentreX;
  extraction.centreY = CentreY;
  extraction.minutiae = CodeMinutiae(extraction, *stages);
  return true;
}

bool LoadProbeCode(const std::string& path, const ImageOptions& options, std::uint8_t code[256],
                   std::string& error, std::string* warning) {
  // A 256-byte file is a code; anything else is read as an image.
  std::vector<std::uint8_t> bytes;
  // "-" is never tested as a code file and goes straight to the image path.
  if (path != "-") {
    std::error_code sizeError;
    // The error_code forms do not throw. A missing file fails this test and is then reported by
    // ExtractImage.
    if (std::filesystem::is_regular_file(path, sizeError) &&
        std::filesystem::file_size(path, sizeError) == 256 && !sizeError) {
      if (!ReadFile(path, bytes, error)) return false;
      // The size was asked before the read, and the file may have changed since; the copy below
      // needs exactly 256 bytes.
      if (bytes.size() != 256) {
        error = path + ": changed while it was read";
        return false;
      }
      std::memcpy(code, bytes.data(), 256);
      return true;
    }
  }
  Extraction extraction;
  if (!ExtractImage(path, options, extraction, error)) return false;
  // Handed over before the result is checked, so the caller gets the warning even when there is no
  // code. A ready code file leaves warning untouched.
  if (warning) *warning = extraction.warning;
  if (extraction.result != 0) {
    error = DisplayName(path) + ": no code: " + Reason(extraction.result, Operation::kExtract) +
            " (result " + std::to_string(extraction.result) + ")";
    return false;
  }
  std::memcpy(code, extraction.code, 256);
  return true;
}

namespace {

// Closes an enrollment handle on every way out.
struct EnrollSession {
  // A handle of 0 means that no session was opened, and then there is nothing to close.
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
  // One code gives three calls with the same code; two codes give two calls and five give five.
  const std::size_t calls = codes.size() == 1 ? 3 : codes.size();
  std::uint8_t out[256] = {};
  int result = FP_NEED_MORE_SAMPLES;
  // Results in between are not examined; only the last call's result decides.
  for (std::size_t i = 0; i < calls; ++i)
    result = FP_Enroll(session.handle, codes[codes.size() == 1 ? 0 : i], out);
  if (result >= FP_GRADE_A && result <= FP_GRADE_E) std::memcpy(enrolled, out, 256);
  return result;
}

int LevelThreshold(int level, const std::uint8_t enrolled[256]) {
  std::uint8_t plain[kCodeSize];
  std::memcpy(plain, enrolled, kCodeSize);
  // The enrolled code is decoded with its own key, in a copy, so the caller's bytes stay as they
  // were.
  if (DecodeFeatureCode(plain, EnrolledCodeKey, kCodeWindowSize, kCodeWindowSize) != 0) return -1;
  const int threshold =
      MatchThreshold(static_cast<std::int16_t>(static_cast<std::uint16_t>(level)), plain);
  // Every negative answer becomes -1, so callers have one failure value to test.
  return threshold < 0 ? -1 : threshold;
}

}  // namespace ridgekit::tool
