// ridgekit match: a probe compared with enrolled codes or images.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cli/command.h"
#include "file_access.h"
#include "library/enrollment.h"
#include "library/extraction.h"
#include "library/score_scale.h"
#include "library/template_comparison.h"
#include "library/template_files.h"
#include "ridgekit.h"

namespace ridgekit::tool {

namespace {

// Compares one probe with one or more enrolled operands in one of two ways, as 256-byte codes or
// as whole-finger templates, chosen once the command line is parsed. Both ways run alike: the
// probe is loaded first, then the enrolled operands are loaded and compared one at a time, with a
// loader telling apart usable data, an image that yields none, and input that cannot be read. That
// distinction decides the exit status, in which an error outranks a match and a match outranks no
// match. Results go both into a JSON report and, unless JSON output was asked for, into printed
// lines.
constexpr const char* kMatchDescription =
    "Compares a probe (an image, or a 256-byte primary code file) with each ENROLLED\n"
    "file and prints the result, the score and the score the level needs. An ENROLLED\n"
    "file of 256 bytes is an enrolled code; any other file is an image, enrolled as the\n"
    "desk program does (its code given to the enrollment three times), so\n"
    "'ridgekit match IMAGE IMAGE' compares two pictures.\n"
    "Scores are the matching's similarity score, on one scale everywhere: a pair matches\n"
    "at level 1 from 2500, level 2 2000, 3 1500, 4 1000, 5 500, 6 400, 7 300, 8 230.\n"
    "An unreadable ENROLLED file is reported and the others are still compared.\n"
    "Exit status 0 when at least one pair matches; 1 when none does, also when the probe\n"
    "or an ENROLLED image gives no code or no grade; 2 on an error (a file that cannot be\n"
    "read, a damaged code), also when another pair matched.\n"
    "\n"
    "--matcher templates compares whole-finger templates instead (FP_CompareTemplates).\n"
    "The probe and each ENROLLED file is a template file (a finger minutiae record, ISO or\n"
    "ANSI, of any extractor: what extract --template, import --template and enroll\n"
    "--template write; a record of several finger views compares by its best pair of\n"
    "views) or an image, whose template is extracted on the fly; a 256-byte code holds\n"
    "no template and is refused. Scores are on the template scale, a score S meaning about\n"
    "one false match in 10^(S/10), shown to a tenth; a pair matches when its score reaches\n"
    "the level's threshold (FP_TemplateLevelThreshold): level 1 50, 2 45, 3 40, 4 35,\n"
    "5 30, 6 27, 7 24, 8 20 (levels 0, 30 and 40 have none). The exit statuses are the\n"
    "same, an image without a template counting as one without a code, a damaged record\n"
    "as a damaged code.";

// Filled by the command line parser and read by both matching functions. The first operand is the
// probe, the rest are the enrolled files.
struct MatchOptions {
  std::vector<std::string> operands;
  int level = 1;
  Matcher matcher = Matcher::kCodes;
  imaging::ImageOptions image;
  bool json = false;
};

// An enrolled code from a file: 256 bytes as they are, an image enrolled as
// the desk program enrolls one capture (kNoCode when it gives no code or no
// grade).
ProbeRead LoadEnrolled(const std::string& path, const imaging::ImageOptions& options,
                       std::uint8_t enrolled[256], std::string& error, std::string& warning) {
  // Passing an error_code selects the filesystem overloads that report failure through it instead
  // of throwing, so a missing path falls through to the image branch and gets its message there.
  std::error_code failure;
  // Size alone decides that a file is a code; its content is not looked at here. The regular file
  // test comes first because file_size has no meaningful answer for a directory or pipe, and '-'
  // is kept out because it stands for standard input. The failure test must stay last, since
  // file_size sets the value it reads.
  if (path != "-" && std::filesystem::is_regular_file(path, failure) &&
      std::filesystem::file_size(path, failure) == 256 && !failure) {
    std::vector<std::uint8_t> bytes;
    if (!imaging::ReadFile(path, bytes, error)) return ProbeRead::kUnreadable;
    // The file may have changed between the size query and the read, and the memcpy below takes
    // exactly 256 bytes from the buffer.
    if (bytes.size() != 256) {
      error = path + ": an enrolled code has 256 bytes, this file " + std::to_string(bytes.size());
      return ProbeRead::kUnreadable;
    }
    std::memcpy(enrolled, bytes.data(), 256);
    return ProbeRead::kCode;
  }
  std::uint8_t code[256];
  const ProbeRead read = ReadProbeCode(path, options, code, error, &warning);
  if (read == ProbeRead::kUnreadable) {
    // The file was not 256 bytes long, so the user may have meant a code of the wrong length; the
    // message then gives both readings. With path a.bin of 300 bytes and the error 'a.bin: X', it
    // becomes 'a.bin: an enrolled code has 256 bytes, this file 300; as an image: X'. A file whose
    // size cannot be had, or an empty one, keeps the plain error.
    const auto size = std::filesystem::file_size(path, failure);
    const std::string prefix = path + ": ";
    // Searching backwards from position 0 can only find the prefix at the very start, so this is a
    // starts-with test; it also makes the substr below valid.
    if (!failure && size > 0 && error.rfind(prefix, 0) == 0)
      error = prefix + "an enrolled code has 256 bytes, this file " + std::to_string(size) +
              "; as an image: " + error.substr(prefix.size());
  }
  if (read != ProbeRead::kCode) return read;
  const int result = EnrollCodes({code}, enrolled);
  // Success is a grade, not zero, so the result is tested against the range of grades.
  if (result < FP_GRADE_A || result > FP_GRADE_E) {
    error =
        imaging::DisplayName(path) + ": cannot be enrolled: " + Reason(result, Operation::kEnroll);
    // Counted as no code and not as unreadable, so a poor image leads to the no-match status and
    // not to the error status.
    return ProbeRead::kNoCode;
  }
  return ProbeRead::kCode;
}

// Compares 256-byte codes. The status starts at no match, one matching pair raises it for good,
// and the failed flag overrides it at the end: a match, an unreadable file and a non-match
// together give kExitError.
int Match(const MatchOptions& o) {
  RunReport report("match", o.json);
  report["level"] = o.level;
  report["comparisons"] = Json::array();
  int status = kExitNoMatch;
  bool failed = false;
  if (o.operands.size() < 2)
    return report.Finish(kExitError, "want PROBE and at least one ENROLLED code");
  const std::string& probePath = o.operands[0];
  report["probe"] = probePath;

  // Holds a code only when the read gives kCode; the probeHasCode test in the loop keeps it from
  // being compared otherwise.
  std::uint8_t probe[256];
  std::string error, warning;
  const ProbeRead probeRead = ReadProbeCode(probePath, o.image, probe, error, &warning);
  if (probeRead == ProbeRead::kUnreadable) return report.Finish(kExitError, error);
  // A probe without a code matches nothing, but the ENROLLED files are still
  // read, so that one that cannot be read is reported as the error it is.
  const bool probeHasCode = probeRead == ProbeRead::kCode;
  if (!probeHasCode) {
    // Stored before the loop, because the same error string is reused for the enrolled files.
    report["error"] = error;
    Fail("match", error);
  }
  if (!warning.empty()) {
    report["warning"] = warning;
    if (!o.json) Warn("match", probePath, warning);
  }
  for (std::size_t i = 1; i < o.operands.size(); ++i) {
    const std::string& path = o.operands[i];
    Json entry{{"enrolled", path}};
    std::uint8_t enrolled[256];
    // Declared inside the loop so that one image's warning cannot turn up in the entry of the
    // next.
    std::string enrolledWarning;
    const ProbeRead read = LoadEnrolled(path, o.image, enrolled, error, enrolledWarning);
    if (read != ProbeRead::kCode) {
      Fail("match", error);
      entry["error"] = error;
      report["comparisons"].push_back(entry);
      // An image without a code matches nothing; one that cannot be read is an error.
      failed = failed || read == ProbeRead::kUnreadable;
      continue;
    }
    // Reached only when the enrolled file loaded well, so without a probe code such a file leaves
    // no entry in the comparisons.
    if (!probeHasCode) continue;
    if (!enrolledWarning.empty()) entry["warning"] = enrolledWarning;
    std::int32_t reported = 0;
    const int result = FP_CodeMatch(probe, enrolled, o.level, &reported);
    // A bad level or a damaged probe would spoil the other pairs too, so these two results end the
    // run, while a damaged enrolled code further down costs only its own pair.
    if (result == FP_ERR_MATCH_LEVEL)
      return report.Finish(kExitError,
                           "match level " + std::to_string(o.level) + " is not in the table");
    if (result == FP_ERR_PRIMARY_CODE)
      return report.Finish(kExitError, probePath + ": damaged primary code");
    entry["result"] = result;
    entry["reason"] = Reason(result, Operation::kMatch);
    if (result == FP_ERR_ENROLLED_CODE) {
      error = path + ": damaged enrolled code";
      Fail("match", error);
      entry["error"] = error;
      report["comparisons"].push_back(entry);
      failed = true;
      continue;
    }
    // Two minutia sets that cannot be aligned are no match, with score 0.
    const int score = RawScore(result, reported);
    // Worked out inside the loop because it takes the enrolled code as well as the level.
    const int threshold = LevelThreshold(o.level, enrolled);
    entry["score"] = score;
    entry["threshold"] = threshold;
    entry["match"] = result == 0;
    if (!o.json) {
      std::fprintf(ReportStream(), "%s: result %d, score %d (level %d needs %d), %s", path.c_str(),
                   result, score, o.level, threshold, result == 0 ? "match" : "no match");
      // Results 0 and -1 are covered by the words 'match' and 'no match'; other results get their
      // reason added to the line.
      if (result != 0 && result != -1)
        std::fprintf(ReportStream(), ": %s", Reason(result, Operation::kMatch).c_str());
      std::fputc('\n', ReportStream());
    }
    if (result == 0) status = kExitOk;
    report["comparisons"].push_back(entry);
  }
  return report.Finish(failed ? kExitError : status);
}

// A template from a file, prepared: kTemplate, or why there is none.
TemplateRead LoadTemplate(const std::string& path, const imaging::ImageOptions& options,
                          PreparedFinger& prepared, std::string& error) {
  // When no template is read, the function returns before Prepare, so the caller's PreparedFinger
  // stays as it was constructed. MatchTemplates relies on this when it asks whether the probe is
  // empty.
  FingerRecord finger;
  const TemplateRead read = ReadFingerTemplate(path, options, finger, error);
  if (read != TemplateRead::kTemplate) return read;
  const int result = prepared.Prepare(finger);
  if (result == FP_OK) return read;
  error = imaging::DisplayName(path) + ": " + Reason(result, Operation::kMatch);
  // A template that was read but cannot be prepared counts as an error, not as an image without a
  // template.
  return TemplateRead::kUnreadable;
}

// Compares whole-finger templates, with the same rule for the exit status as Match. Unlike there,
// the level is checked before any file is read and one threshold serves the whole run.
int MatchTemplates(const MatchOptions& o) {
  RunReport report("match", o.json);
  report["matcher"] = MatcherName(o.matcher);
  report["level"] = o.level;
  // Set to null first so that the key is in the report even when the run ends before a threshold
  // is known.
  report["threshold"] = nullptr;
  report["comparisons"] = Json::array();
  if (o.operands.size() < 2)
    return report.Finish(kExitError, "want PROBE and at least one ENROLLED template");
  const float threshold = TemplateLevelThreshold(o.level);
  // A negative threshold marks a level that the template scale does not have, such as 0, 30 or 40.
  if (threshold < 0)
    return report.Finish(kExitError, "match level " + std::to_string(o.level) +
                                         " has no template threshold: the template matcher "
                                         "takes levels 1 to 8");
  const int needed = TemplateTenths(threshold);
  report["threshold"] = TenthsValue(needed);
  const std::string& probePath = o.operands[0];
  report["probe"] = probePath;

  int status = kExitNoMatch;
  bool failed = false;
  std::string error;
  PreparedFinger probe;
  const TemplateRead probeRead = LoadTemplate(probePath, o.image, probe, error);
  if (probeRead == TemplateRead::kUnreadable) return report.Finish(kExitError, error);
  // As with codes, a probe without a template matches nothing, but the
  // ENROLLED files are still read, so that one that cannot be is reported.
  if (probeRead == TemplateRead::kNoTemplate) {
    report["error"] = error;
    Fail("match", error);
  }
  for (std::size_t i = 1; i < o.operands.size(); ++i) {
    const std::string& path = o.operands[i];
    Json entry{{"enrolled", path}};
    PreparedFinger enrolled;
    const TemplateRead read = LoadTemplate(path, o.image, enrolled, error);
    if (read != TemplateRead::kTemplate) {
      Fail("match", error);
      entry["error"] = error;
      report["comparisons"].push_back(entry);
      failed = failed || read == TemplateRead::kUnreadable;
      continue;
    }
    // The enrolled file has been read by now, so its errors are already reported; a probe without
    // a template has nothing to compare.
    if (probe.empty()) continue;
    float score = 0;
    const int result = CompareFingers(probe, enrolled, score);
    if (result != FP_OK) return report.Finish(kExitError, Reason(result, Operation::kMatch));
    const int tenths = TemplateTenths(score);
    // Decided on the scores themselves, not on the tenths that are shown: at level 1, which needs
    // 50, a score of 49.96 is no match however its tenths are displayed.
    const bool match = score >= threshold;
    entry["score"] = TenthsValue(tenths);
    entry["threshold"] = TenthsValue(needed);
    entry["match"] = match;
    // Noted only for a finger of several views, where the score comes from the best pair of them.
    if (enrolled.views().size() > 1) entry["views"] = enrolled.views().size();
    if (!o.json)
      std::fprintf(ReportStream(), "%s: score %s (level %d needs %s), %s\n", path.c_str(),
                   TenthsText(tenths).c_str(), o.level, TenthsText(needed).c_str(),
                   match ? "match" : "no match");
    if (match) status = kExitOk;
    report["comparisons"].push_back(entry);
  }
  return report.Finish(failed ? kExitError : status);
}

}  // namespace

// The parser keeps references to the option fields and fills them after this function has
// returned, so the options live in a shared_ptr that the returned lambda holds by copy. The choice
// of matcher sits inside the lambda for the same reason: its value is known only after parsing.
Command AddMatchCommand(CLI::App& parent) {
  auto o = std::make_shared<MatchOptions>();
  CLI::App* app = parent.add_subcommand(
      "match", "compare a probe (image, code or template) with enrolled codes, templates or images");
  app->footer(kMatchDescription);
  // One positional list takes the probe and the enrolled files together; the matching functions
  // themselves refuse fewer than two.
  app->add_option("PROBE ENROLLED", o->operands, "the probe, then one or more enrolled files");
  app->add_option("--level", o->level, "match level, 1 (default) to 8 strictness, 0, 30 or 40")
      ->type_name("N");
  AddMatcherOption(app, o->matcher,
                   "compare the 256-byte codes (default) or the whole-finger templates");
  AddImageOptions(app, o->image);
  app->add_flag("--json", o->json, "report as one JSON document");
  return {app, [o] { return o->matcher == Matcher::kTemplates ? MatchTemplates(*o) : Match(*o); }};
}

}  // namespace ridgekit::tool
