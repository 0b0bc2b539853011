/*
 * Presents an evaluation in two forms: PrintReport writes a table for people to standard output,
 * and EvaluationJson returns the same findings as JSON text. Both take their failure and
 * comparison counts from the same helpers, so the two forms agree. A rate or time that cannot be
 * computed travels as NaN and turns into a dash or null only when it is formatted. The JSON is
 * joined by hand from strings, so each piece has to bring its own commas and brackets, and free
 * text has to pass through JsonString.
 */
#include <cmath>
#include <cstdio>

#include "cli.h"
#include "evaluation.h"

namespace ridgekit::tool {

namespace {

// Takes seconds: 0.0123 becomes "12.300 ms". NaN means that there was nothing to time.
std::string Milliseconds(double seconds) {
  if (std::isnan(seconds)) return "- (none made)";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
  return text;
}

// The widths are minimums: a longer text is not cut but pushes the rest of its line to the right.
void Row(const std::string& label, const std::string& first, const std::string& second) {
  std::printf("%-32s %-37s %s\n", label.c_str(), first.c_str(), second.c_str());
}

std::string Fraction(std::size_t part, std::size_t whole) {
  return std::to_string(part) + " of " + std::to_string(whole);
}

// The library does the quoting and escaping. With the replace handler, bytes that are not valid
// UTF-8, as a file name may contain, become replacement characters; the default handler would
// throw and lose the whole report.
std::string JsonString(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// JSON has no NaN, so null takes its place. Ten significant digits keep small rates that Percent
// would round away: 1/3 becomes 0.3333333333.
std::string JsonNumber(double value) {
  if (std::isnan(value)) return "null";
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// The separator goes before each element but the first, so an empty list gives "[]" and no comma
// is left at the end.
std::string JsonInts(const std::vector<int>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + std::to_string(values[i]);
  return out + "]";
}

std::string JsonStrings(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + JsonString(values[i]);
  return out + "]";
}

// Gives the counts for either the genuine or the impostor comparisons of a mode, with the failures
// broken down by result code. Without checkLevels the last key is left out altogether, so a reader
// can tell "not checked" from a count of 0.
std::string ComparisonJson(const ComparisonCounts& c, bool checkLevels) {
  std::string out = "{\"comparisons\": " + std::to_string(c.total) +
                    ", \"compared\": " + std::to_string(c.compared) +
                    ", \"probe_not_extracted\": " + std::to_string(c.probeNotExtracted) +
                    ", \"not_enrolled\": " + std::to_string(c.notEnrolled) +
                    ", \"comparison_failed\": " + std::to_string(c.failed) + ", \"failures\": [";
  bool first = true;
  for (const auto& [result, count] : c.failures) {
    out += std::string(first ? "" : ", ") + "{\"result\": " + std::to_string(result) +
           ", \"count\": " + std::to_string(count) + "}";
    first = false;
  }
  out += "]";
  if (checkLevels)
    out += ", \"level_decisions_differing\": " + std::to_string(c.levelDisagreements);
  return out + "}";
}

// Builds one element of the "modes" array, indented to fit there and without a comma after it; the
// caller adds the separator.
std::string ModeJson(const Evaluation& ev, const ModeRun& run) {
  std::string out = "    {\n      \"mode\": " + JsonString(run.mode->key) +
                    ",\n      \"description\": " + JsonString(run.mode->description) + ",\n";
  const std::size_t failedEnrollments = FailedEnrollments(run);
  std::map<char, int> grades;
  std::string failures;
  for (std::size_t f = 0; f < ev.fingers.size(); ++f) {
    // Enrollments are parallel to ev.fingers: entry f belongs to finger f, so neither list may be
    // reordered or filtered alone.
    const EnrollmentRecord& e = run.enrollments[f];
    if (e.outcome == kEnrolled) {
      // For an enrolled finger the result is a grade letter stored as a number, so 65 counts under
      // "A". For a refused one the same field is written below as a plain number. The map puts the
      // letters in alphabetical order.
      ++grades[static_cast<char>(e.result)];
      continue;
    }
    failures +=
        std::string(failures.empty() ? "" : ", ") +
        "{\"finger\": " + JsonString(ev.fingers[f].name) +
        ", \"cause\": " + JsonString(EnrollmentCause(e)) +
        (e.outcome == kEnrollmentRefused ? ", \"result\": " + std::to_string(e.result) : "") + "}";
  }
  std::string gradeText;
  // The letter goes between the quotes unescaped, so a grade must not be a quote, a backslash or a
  // control character.
  for (const auto& [letter, count] : grades)
    gradeText +=
        std::string(gradeText.empty() ? "" : ", ") + "\"" + letter + "\": " + std::to_string(count);
  out += "      \"enrollment\": {\"fingers\": " + std::to_string(ev.fingers.size()) +
         ", \"enrolled\": " + std::to_string(ev.fingers.size() - failedEnrollments) +
         ", \"failed\": " + std::to_string(failedEnrollments) + ", \"fte\": " +
         JsonNumber(ev.fingers.empty() ? NAN : 1.0 * failedEnrollments / ev.fingers.size()) +
         ", \"grades\": {" + gradeText + "}, \"failures\": [" + failures + "]},\n";
  out +=
      "      \"genuine\": " + ComparisonJson(CountComparisons(run, true), ev.checkLevels) + ",\n";
  out +=
      "      \"impostor\": " + ComparisonJson(CountComparisons(run, false), ev.checkLevels) + ",\n";
  out += "      \"levels\": [\n";
  // The level number comes from kMatchLevels and the threshold and rates from the run, paired by
  // index. This loop is bounded by run.levels, the one in PrintReport by kMatchLevels, so the two
  // must be equally long.
  for (std::size_t l = 0; l < run.levels.size(); ++l) {
    const OperatingPoint& p = run.levels[l];
    out += "        {\"level\": " + std::to_string(kMatchLevels[l].level) +
           ", \"threshold\": " + std::to_string(p.threshold) +
           ", \"false_matches\": " + std::to_string(p.falseMatches) +
           ", \"fmr\": " + JsonNumber(p.fmr) +
           ", \"false_non_matches\": " + std::to_string(p.falseNonMatches) +
           ", \"fnmr\": " + JsonNumber(p.fnmr) + "}" + (l + 1 < run.levels.size() ? ",\n" : "\n");
  }
  const VerificationSummary& s = run.summary;
  out += "      ],\n      \"eer\": " + JsonNumber(s.eer.eer) +
         ", \"eer_low\": " + JsonNumber(s.eer.low) + ", \"eer_high\": " + JsonNumber(s.eer.high) +
         ", \"eer_t1\": " + std::to_string(s.eer.t1) + ", \"eer_t2\": " + std::to_string(s.eer.t2) +
         ",\n      \"fmr100\": " + JsonNumber(s.fmr100) +
         ", \"fmr1000\": " + JsonNumber(s.fmr1000) + ", \"zero_fmr\": " + JsonNumber(s.zeroFmr) +
         ", \"zero_fnmr\": " + JsonNumber(s.zeroFnmr) + ",\n";
  // Scores are written one by one rather than in bins, so other thresholds can be tried on the
  // file alone.
  out += "      \"genuine_scores\": " + JsonInts(run.scores.genuine) + ",\n";
  out += "      \"impostor_scores\": " + JsonInts(run.scores.impostor) + "\n    }";
  return out;
}

}  // namespace

// Sits outside the unnamed namespace because the DET plot uses it for its legend. 0.01234 becomes
// "1.23%"; a rate below 0.005 % shows as "0.00%", so this text does not prove that a rate is zero.
std::string Percent(double rate) {
  if (std::isnan(rate)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%", rate * 100);
  return text;
}

// Goes from the images to the enrollments to the comparisons, with one column per mode. It reads
// modes[0] and modes[1] directly, so both must be present.
void PrintReport(const Evaluation& ev) {
  std::printf("%s: %zu images of %zu fingers", ev.name.c_str(), ev.images.size(),
              ev.fingers.size());
  if (!ev.skipped.empty()) std::printf(" (%zu other files skipped)", ev.skipped.size());
  const auto failures = ExtractionFailures(ev);
  std::size_t failed = 0;
  // Failures are grouped by result, each with the names of its images, so the total is the sum of
  // the group sizes.
  for (const auto& [result, names] : failures) failed += names.size();
  std::printf("\nExtraction: %s failed, FTX %s\n", Fraction(failed, ev.images.size()).c_str(),
              Percent(ev.images.empty() ? NAN : 1.0 * failed / ev.images.size()).c_str());
  for (const auto& [result, names] : failures) {
    std::printf("  result %s: %zu (", result.c_str(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
      std::printf("%s%s", i ? " " : "", names[i].c_str());
    std::printf(")\n");
  }
  std::printf("\n");
  Row("Enrolled from the", ev.modes[0].mode->description, ev.modes[1].mode->description);
  // Applies one function to both modes and prints the pair as a row. Passing the columns through
  // here keeps them in the order of the heading above.
  const auto both = [&](const std::string& label, auto value) {
    Row(label, value(ev.modes[0]), value(ev.modes[1]));
  };
  both("Failure to enrol (FTE)", [&](const ModeRun& r) {
    const std::size_t n = FailedEnrollments(r);
    return Percent(ev.fingers.empty() ? NAN : 1.0 * n / ev.fingers.size()) + " (" +
           Fraction(n, ev.fingers.size()) + ")";
  });
  for (bool genuine : {true, false}) {
    both(genuine ? "Genuine comparisons" : "Impostor comparisons",
         [&](const ModeRun& r) { return std::to_string(CountComparisons(r, genuine).total); });
    // The three numbers must stay in the order that the label names them.
    both("  not extracted/enrolled/failed", [&](const ModeRun& r) {
      const ComparisonCounts c = CountComparisons(r, genuine);
      return std::to_string(c.probeNotExtracted) + " / " + std::to_string(c.notEnrolled) + " / " +
             std::to_string(c.failed);
    });
  }
  for (std::size_t l = 0; l < std::size(kMatchLevels); ++l) {
    char label[64];
    std::snprintf(label, sizeof label, "Level %d (%d): FMR / FNMR", kMatchLevels[l].level,
                  kMatchLevels[l].threshold);
    both(label, [&](const ModeRun& r) {
      return Percent(r.levels[l].fmr) + " / " + Percent(r.levels[l].fnmr);
    });
  }
  both("EER", [](const ModeRun& r) {
    return Percent(r.summary.eer.eer) + " [" + Percent(r.summary.eer.low) + ", " +
           Percent(r.summary.eer.high) + "]";
  });
  both("FMR100", [](const ModeRun& r) { return Percent(r.summary.fmr100); });
  both("FMR1000", [](const ModeRun& r) { return Percent(r.summary.fmr1000); });
  both("ZeroFMR", [](const ModeRun& r) { return Percent(r.summary.zeroFmr); });
  both("ZeroFNMR", [](const ModeRun& r) { return Percent(r.summary.zeroFnmr); });
  if (ev.checkLevels)
    both("Level decisions differing", [](const ModeRun& r) {
      return std::to_string(CountComparisons(r, true).levelDisagreements +
                            CountComparisons(r, false).levelDisagreements);
    });
  for (const ModeRun& run : ev.modes) {
    std::string list;
    for (std::size_t f = 0; f < ev.fingers.size(); ++f) {
      const EnrollmentRecord& e = run.enrollments[f];
      if (e.outcome == kEnrolled) continue;
      // Each entry brings its own leading space, which is why the format below has none after the
      // colon. A result code is added only for a refusal; other causes are named without one.
      list += " " + ev.fingers[f].name + " (" + EnrollmentCause(e) +
              (e.outcome == kEnrollmentRefused ? ", result " + std::to_string(e.result) : "") + ")";
    }
    if (!list.empty())
      std::printf("Not enrolled from the %s:%s\n", run.mode->description, list.c_str());
  }
  std::printf("\nMedian time: extraction %s, comparison %s\n",
              Milliseconds(MedianExtractionSeconds(ev)).c_str(),
              Milliseconds(MedianComparisonSeconds(ev)).c_str());
}

// Returns the whole document as one string and writes no file. The keys come out in the order of
// the code, which keeps the texts of two runs easy to compare.
std::string EvaluationJson(const Evaluation& ev) {
  std::string out = "{\n  \"data_set\": " + JsonString(ev.name) +
                    ",\n  \"directory\": " + JsonString(ev.directory) +
                    ",\n  \"contrast\": " + JsonString(ContrastName(ev.image.contrast)) +
                    ",\n  \"dpi\": " + JsonNumber(ev.image.dpi > 0 ? ev.image.dpi : 500) +
                    ",\n  \"images\": " + std::to_string(ev.images.size()) +
                    ",\n  \"fingers\": " + std::to_string(ev.fingers.size()) +
                    ",\n  \"skipped_files\": " + JsonStrings(ev.skipped) + ",\n";
  std::size_t failed = 0, warnings = 0;
  std::string failures;
  for (const auto& [result, names] : ExtractionFailures(ev)) {
    failed += names.size();
    failures += std::string(failures.empty() ? "" : ", ") +
                "{\"result\": " + (result == "unreadable" ? JsonString(result) : result) +
                ", \"images\": " + JsonStrings(names) + "}";
  }
  // Adds up the warnings of all extractions, so an image with three warnings counts three times.
  for (const ExtractionRecord& e : ev.extractions) warnings += static_cast<std::size_t>(e.warnings);
  out += "  \"extraction\": {\"images\": " + std::to_string(ev.images.size()) +
         ", \"extracted\": " + std::to_string(ev.images.size() - failed) +
         ", \"failed\": " + std::to_string(failed) +
         ", \"ftx\": " + JsonNumber(ev.images.empty() ? NAN : 1.0 * failed / ev.images.size()) +
         ", \"warnings\": " + std::to_string(warnings) + ", \"failures\": [" + failures + "]},\n";
  out += "  \"match_levels\": [";
  for (std::size_t l = 0; l < std::size(kMatchLevels); ++l)
    out += std::string(l ? ", " : "") + "{\"level\": " + std::to_string(kMatchLevels[l].level) +
           ", \"threshold\": " + std::to_string(kMatchLevels[l].threshold) + "}";
  out += "],\n  \"modes\": [\n" + ModeJson(ev, ev.modes[0]) + ",\n" + ModeJson(ev, ev.modes[1]) +
         "\n  ],\n";
  // Timings stay on the one line that differs between runs.
  out +=
      "  \"timing\": {\"median_extraction_ms\": " + JsonNumber(MedianExtractionSeconds(ev) * 1e3) +
      ", \"median_comparison_ms\": " + JsonNumber(MedianComparisonSeconds(ev) * 1e3) +
      ", \"extraction_wall_s\": " + JsonNumber(ev.extractSeconds) +
      ", \"enrollment_wall_s\": " + JsonNumber(ev.enrollSeconds) +
      ", \"comparison_wall_s\": " + JsonNumber(ev.compareSeconds) + "}\n}\n";
  return out;
}

}  // namespace ridgekit::tool
