/*
 * Turns a finished evaluation into its two outputs: PrintReport writes a readable table to
 * ReportStream(), and EvaluationJson returns a JSON text that also holds the individual scores.
 * Both go through the runs of each matcher that took part, PrintRuns for the table and ModeJson
 * for the JSON, with a templates flag that chooses the descriptions and the form of scores and
 * thresholds. Undefined rates and times stay NaN up to the output, where they become a dash or
 * null. Template scores likewise stay integers in tenths until they are written. The runs must be
 * complete beforehand, as they are only read here.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "cli/command.h"
#include "eval/evaluation.h"
#include "library/score_scale.h"

namespace ridgekit::tool {

namespace {

std::string Milliseconds(double seconds) {
  if (std::isnan(seconds)) return "- (none made)";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
  return text;
}

// The widths are minimums: a longer text is not cut but pushes the rest of its line to the right.
void Row(const std::string& label, const std::string& first, const std::string& second) {
  std::fprintf(ReportStream(), "%-32s %-37s %s\n", label.c_str(), first.c_str(), second.c_str());
}

std::string Fraction(std::size_t part, std::size_t whole) {
  return std::to_string(part) + " of " + std::to_string(whole);
}

// A rate or time; null when it is undefined.
Json Number(double value) { return std::isnan(value) ? Json(nullptr) : Json(value); }

// Serves genuine and impostor counts alike. The failures are grouped by result code, one entry
// with its count for each code. level_decisions_differing is present only when the check was asked
// for, so that its absence is not read as 0 differences.
Json ComparisonJson(const ComparisonCounts& c, bool checkLevels) {
  Json out{{"comparisons", c.total},
           {"compared", c.compared},
           {"probe_not_extracted", c.probeNotExtracted},
           {"not_enrolled", c.notEnrolled},
           {"comparison_failed", c.failed},
           {"failures", Json::array()}};
  for (const auto& [result, count] : c.failures)
    out["failures"].push_back({{"result", result}, {"count", count}});
  if (checkLevels) out["level_decisions_differing"] = c.levelDisagreements;
  return out;
}

// A score or threshold of a run: the codes' integers, the templates' tenths
// as numbers with one decimal.
Json ScoreJson(int value, bool templates) {
  return templates ? Json(TenthsValue(value)) : Json(value);
}

Json ScoresJson(const std::vector<int>& values, bool templates) {
  if (!templates) return values;
  Json out = Json::array();
  for (int v : values) out.push_back(TenthsValue(v));
  return out;
}

Json IdentificationJson(const Evaluation& ev, const ModeRun& run, bool templates) {
  Json cmc = Json::array();
  for (std::size_t k = 0; k < run.cmc.size(); ++k)
    cmc.push_back({{"rank", k + 1}, {"rate", Number(run.cmc[k])}});
  Json levels = Json::array();
  // openSet follows the order of kMatchLevels, so l gives the level's number for templates too;
  // the threshold comes from the run itself, since the two matchers' scales differ.
  for (std::size_t l = 0; l < run.openSet.size(); ++l) {
    const OpenSetRates& r = run.openSet[l];
    levels.push_back({{"level", kMatchLevels[l].level},
                      {"threshold", ScoreJson(r.threshold, templates)},
                      {"fpir", Number(r.fpir)},
                      {"false_positives", r.falsePositives},
                      {"fnir_first", Number(r.fnirFirst)},
                      {"missed_first", r.missedFirst},
                      {"fnir_best", Number(r.fnirBest)},
                      {"missed_best", r.missedBest}});
  }
  Json searches = Json::array();
  // searches and searchProbes run in parallel: entry i of the second is the index in ev.images of
  // the probe behind search i. A mate of -1 means the search has no enrolled finger to find and
  // becomes null, which also keeps it from being used as an index.
  for (std::size_t i = 0; i < run.searches.size(); ++i) {
    const Search& s = run.searches[i];
    searches.push_back({{"probe", ev.images[run.searchProbes[i]].name},
                        {"mate", s.mate < 0 ? Json(nullptr) : Json(ev.fingers[s.mate].name)},
                        {"rank", MateRank(s)},
                        {"scores", ScoresJson(s.scores, templates)}});
  }
  // Names all fingers, enrolled or not, as a search's scores hold one place for each finger: the
  // n-th score belongs to the n-th name. gallery counts just the enrolled ones, so with 100
  // fingers and 3 failed enrollments it is 97 while gallery_order has 100 names.
  Json fingers = Json::array();
  for (const Finger& f : ev.fingers) fingers.push_back(f.name);
  return {{"searches", run.searches.size()},
          {"gallery", ev.fingers.size() - FailedEnrollments(run)},
          {"cmc", cmc},
          {"levels", levels},
          {"gallery_order", fingers},
          {"search_scores", searches}};
}

// With templates set, run must be an element of ev.templateModes: its index is found by pointer
// difference, which has no meaning for a copy or for one of ev.modes.
Json ModeJson(const Evaluation& ev, const ModeRun& run, bool templates) {
  Json out{{"mode", run.mode->key},
           {"description", templates ? kTemplateModeDescriptions[&run - ev.templateModes]
                                     : run.mode->description}};
  const std::size_t failedEnrollments = FailedEnrollments(run);
  // For codes, the result of a successful enrollment is a character code, so 65 is counted under
  // "A". The map keeps the grades in sorted order.
  std::map<std::string, int> grades;
  Json failures = Json::array();
  for (std::size_t f = 0; f < ev.fingers.size(); ++f) {
    const EnrollmentRecord& e = run.enrollments[f];
    if (e.outcome == kEnrolled) {
      if (!templates) ++grades[std::string(1, static_cast<char>(e.result))];
      continue;
    }
    Json failure{{"finger", ev.fingers[f].name}, {"cause", EnrollmentCause(e)}};
    if (e.outcome == kEnrollmentRefused) failure["result"] = e.result;
    failures.push_back(failure);
  }
  // The factor 1.0 makes the division a floating one: 3 failures among 200 fingers give 0.015
  // instead of 0. Without fingers the rate is undefined and becomes null.
  out["enrollment"] = {
      {"fingers", ev.fingers.size()},
      {"enrolled", ev.fingers.size() - failedEnrollments},
      {"failed", failedEnrollments},
      {"fte", Number(ev.fingers.empty() ? NAN : 1.0 * failedEnrollments / ev.fingers.size())},
      {"grades", grades},
      {"failures", failures}};
  // No grades are counted for templates, and removing the key avoids an empty object that looks
  // like a result.
  if (templates) out["enrollment"].erase("grades");
  out["genuine"] = ComparisonJson(CountComparisons(run, true), ev.checkLevels);
  out["impostor"] = ComparisonJson(CountComparisons(run, false), ev.checkLevels);
  Json levels = Json::array();
  for (std::size_t l = 0; l < run.levels.size(); ++l) {
    const OperatingPoint& p = run.levels[l];
    levels.push_back({{"level", kMatchLevels[l].level},
                      {"threshold", ScoreJson(p.threshold, templates)},
                      {"false_matches", p.falseMatches},
                      {"fmr", Number(p.fmr)},
                      {"false_non_matches", p.falseNonMatches},
                      {"fnmr", Number(p.fnmr)}});
  }
  out["levels"] = levels;
  const VerificationSummary& s = run.summary;
  out["eer"] = Number(s.eer.eer);
  out["eer_low"] = Number(s.eer.low);
  out["eer_high"] = Number(s.eer.high);
  out["eer_t1"] = ScoreJson(s.eer.t1, templates);
  out["eer_t2"] = ScoreJson(s.eer.t2, templates);
  out["fmr100"] = Number(s.fmr100);
  out["fmr1000"] = Number(s.fmr1000);
  out["zero_fmr"] = Number(s.zeroFmr);
  out["zero_fnmr"] = Number(s.zeroFnmr);
  out["genuine_scores"] = ScoresJson(run.scores.genuine, templates);
  out["impostor_scores"] = ScoresJson(run.scores.impostor, templates);
  out["identification"] = IdentificationJson(ev, run, templates);
  return out;
}

// both is the row printer of PrintRuns, a generic lambda whose type has no name, hence the
// template parameter. It calls the given function once for each mode and puts the two texts side
// by side.
template <typename Both>
void PrintIdentification(const Evaluation& ev, const Both& both) {
  both("Identification searches", [&](const ModeRun& r) {
    return std::to_string(r.searches.size()) + " against " +
           std::to_string(ev.fingers.size() - FailedEnrollments(r)) + " fingers";
  });
  // Rank k sits at index k - 1; both runs need at least kCmcRanks rates in cmc.
  for (int k = 1; k <= kCmcRanks; ++k)
    both("  rank-" + std::to_string(k) + " identification rate",
         [&](const ModeRun& r) { return Percent(r.cmc[static_cast<std::size_t>(k - 1)]); });
  for (std::size_t l = 0; l < std::size(kMatchLevels); ++l) {
    char label[64];
    std::snprintf(label, sizeof label, "Level %d: FPIR / FNIR first, best", kMatchLevels[l].level);
    both(label, [&](const ModeRun& r) {
      return Percent(r.openSet[l].fpir) + " / " + Percent(r.openSet[l].fnirFirst) + ", " +
             Percent(r.openSet[l].fnirBest);
    });
  }
}

// The table of one matcher's two enrollment modes. Templates' thresholds and
// scores are shown in tenths as "50.0"; the codes' as the integers they are.
void PrintRuns(const Evaluation& ev, const ModeRun (&runs)[2], bool templates) {
  std::FILE* out = ReportStream();
  if (templates)
    Row("Enrolled from the", kTemplateModeDescriptions[0], kTemplateModeDescriptions[1]);
  else
    Row("Enrolled from the", runs[0].mode->description, runs[1].mode->description);
  // value is called for each run and must return the text of its cell, so a new row needs just a
  // label and one lambda.
  const auto both = [&](const std::string& label, auto value) {
    Row(label, value(runs[0]), value(runs[1]));
  };
  both("Failure to enrol (FTE)", [&](const ModeRun& r) {
    const std::size_t n = FailedEnrollments(r);
    return Percent(ev.fingers.empty() ? NAN : 1.0 * n / ev.fingers.size()) + " (" +
           Fraction(n, ev.fingers.size()) + ")";
  });
  // The lambdas capture genuine by reference, which holds because both runs them before the loop
  // moves on.
  for (bool genuine : {true, false}) {
    both(genuine ? "Genuine comparisons" : "Impostor comparisons",
         [&](const ModeRun& r) { return std::to_string(CountComparisons(r, genuine).total); });
    both("  not extracted/enrolled/failed", [&](const ModeRun& r) {
      const ComparisonCounts c = CountComparisons(r, genuine);
      return std::to_string(c.probeNotExtracted) + " / " + std::to_string(c.notEnrolled) + " / " +
             std::to_string(c.failed);
    });
  }
  const auto& levels = templates ? kTemplateLevels : kMatchLevels;
  for (std::size_t l = 0; l < std::size(levels); ++l) {
    char label[64];
    if (templates)
      std::snprintf(label, sizeof label, "Level %d (%s): FMR / FNMR", levels[l].level,
                    TenthsText(levels[l].threshold).c_str());
    else
      std::snprintf(label, sizeof label, "Level %d (%d): FMR / FNMR", levels[l].level,
                    levels[l].threshold);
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
  PrintIdentification(ev, both);
  if (ev.checkLevels && !templates)
    both("Level decisions differing", [](const ModeRun& r) {
      return std::to_string(CountComparisons(r, true).levelDisagreements +
                            CountComparisons(r, false).levelDisagreements);
    });
  for (const ModeRun& run : runs) {
    // The list gathers one entry per finger not enrolled, its name followed by the cause and, for
    // a refusal, the result code. It is complete before anything is printed, so a mode that
    // enrolled every finger gets no line.
    std::string list;
    for (std::size_t f = 0; f < ev.fingers.size(); ++f) {
      const EnrollmentRecord& e = run.enrollments[f];
      if (e.outcome == kEnrolled) continue;
      list += " " + ev.fingers[f].name + " (" + EnrollmentCause(e) +
              (e.outcome == kEnrollmentRefused ? ", result " + std::to_string(e.result) : "") + ")";
    }
    if (!list.empty())
      std::fprintf(out, "Not enrolled from the %s:%s\n",
                   templates ? kTemplateModeDescriptions[&run - runs] : run.mode->description,
                   list.c_str());
  }
}

// Pools both template modes and takes only comparisons that ended as compared or failed; those
// with another outcome are left out. Times are nanoseconds: 1000 and 3000 give a middle of 2000
// and so 2e-6 s. The result is NaN when no comparison qualifies.
double MedianTemplateSeconds(const Evaluation& ev) {
  std::vector<std::int64_t> times;
  for (const ModeRun& run : ev.templateModes)
    for (const ComparisonRecord& c : run.comparisons)
      if (c.outcome == kCompared || c.outcome == kComparisonFailed) times.push_back(c.nanoseconds);
  if (times.empty()) return NAN;
  std::sort(times.begin(), times.end());
  const std::size_t mid = times.size() / 2;
  return (times.size() % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2.0) * 1e-9;
}

// Both matchers on the same images: the summary figures in one table.
void PrintSideBySide(const Evaluation& ev) {
  std::FILE* out = ReportStream();
  std::fprintf(out, "\nSide by side                     %-18s %-18s %-18s %s\n", "codes, first",
               "templates, first", "codes, three", "templates, three");
  // The order must match the headings above: for each enrollment mode the codes' run, then the
  // templates'.
  const ModeRun* runs[4] = {&ev.modes[0], &ev.templateModes[0], &ev.modes[1],
                            &ev.templateModes[1]};
  // The last column is not padded, which avoids trailing spaces. The pointer from c_str() stays
  // valid through the fprintf call, as the temporary string lives to the end of the full
  // expression.
  const auto row = [&](const char* label, auto value) {
    std::fprintf(out, "%-32s", label);
    for (int r = 0; r < 4; ++r)
      std::fprintf(out, r < 3 ? " %-18s" : " %s", value(*runs[r]).c_str());
    std::fprintf(out, "\n");
  };
  row("EER", [](const ModeRun& r) { return Percent(r.summary.eer.eer); });
  row("FMR100", [](const ModeRun& r) { return Percent(r.summary.fmr100); });
  row("FMR1000", [](const ModeRun& r) { return Percent(r.summary.fmr1000); });
  row("ZeroFMR", [](const ModeRun& r) { return Percent(r.summary.zeroFmr); });
  row("rank-1 identification rate",
      [](const ModeRun& r) { return Percent(r.cmc.empty() ? NAN : r.cmc[0]); });
  row("Level 1: FMR / FNMR", [](const ModeRun& r) {
    return Percent(r.levels[0].fmr) + " / " + Percent(r.levels[0].fnmr);
  });
}

}  // namespace

// Rates are fractions: 0.01234 becomes "1.23%". NaN, a rate with nothing to divide by, becomes a
// dash. The plots use it for their legends too.
std::string Percent(double rate) {
  if (std::isnan(rate)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%", rate * 100);
  return text;
}

void PrintReport(const Evaluation& ev) {
  std::FILE* out = ReportStream();
  std::fprintf(out, "%s: %zu images of %zu fingers", ev.name.c_str(), ev.images.size(),
               ev.fingers.size());
  if (!ev.skipped.empty()) std::fprintf(out, " (%zu other files skipped)", ev.skipped.size());
  const auto failures = ExtractionFailures(ev);
  std::size_t failed = 0;
  for (const auto& [result, names] : failures) failed += names.size();
  std::fprintf(out, "\nExtraction: %s failed, FTX %s\n", Fraction(failed, ev.images.size()).c_str(),
               Percent(ev.images.empty() ? NAN : 1.0 * failed / ev.images.size()).c_str());
  for (const auto& [result, names] : failures) {
    std::fprintf(out, "  result %s: %zu (", result.c_str(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
      std::fprintf(out, "%s%s", i ? " " : "", names[i].c_str());
    std::fprintf(out, ")\n");
  }
  if (!ev.probeDirectory.empty()) {
    std::size_t paired = 0, probeFailed = 0;
    for (std::int32_t p : ev.probeOf) paired += p >= 0 ? 1 : 0;
    for (const ExtractionRecord& e : ev.probeExtractions) probeFailed += Extracted(e) ? 0 : 1;
    std::fprintf(out, "Probes from %s: %zu of %zu images have one; %zu give no code\n",
                 ev.probeDirectory.c_str(), paired, ev.images.size(), probeFailed);
  }
  if (RunsCodes(ev)) {
    std::fprintf(out, "\n");
    PrintRuns(ev, ev.modes, false);
    PrintContrastChoices(ev);
    std::fprintf(out, "\nMedian time: extraction %s, comparison %s%s\n",
                 Milliseconds(MedianExtractionSeconds(ev)).c_str(),
                 Milliseconds(MedianComparisonSeconds(ev)).c_str(), ContrastChoiceTime(ev).c_str());
  }
  if (RunsTemplates(ev)) {
    const std::size_t none = FailedTemplateExtractions(ev);
    std::fprintf(out,
                 "\nTemplate matcher (FP_CompareTemplates; scores on the false-match scale, "
                 "counted in tenths)\nTemplates: %s without one, FTX %s\n",
                 Fraction(none, ev.images.size()).c_str(),
                 Percent(ev.images.empty() ? NAN : 1.0 * none / ev.images.size()).c_str());
    PrintRuns(ev, ev.templateModes, true);
    // With codes the line was already printed above, so this prints it for a run of templates
    // alone.
    if (!RunsCodes(ev)) PrintContrastChoices(ev);
    std::fprintf(out, "\nMedian time: template comparison %s\n",
                 Milliseconds(MedianTemplateSeconds(ev)).c_str());
  }
  if (RunsCodes(ev) && RunsTemplates(ev)) PrintSideBySide(ev);
}

// Keys for optional parts are left out when the part did not run, so a reader must test for them;
// within a part, null marks an undefined value.
std::string EvaluationJson(const Evaluation& ev) {
  // A dpi of 0 or less counts as not set and is written as 500.
  Json out{{"data_set", ev.name},
           {"directory", ev.directory},
           {"contrast", imaging::ContrastName(ev.image.contrast)},
           {"dpi", ev.image.dpi > 0 ? ev.image.dpi : 500},
           {"images", ev.images.size()},
           {"fingers", ev.fingers.size()},
           {"skipped_files", ev.skipped}};
  std::size_t failed = 0, warnings = 0;
  Json failures = Json::array();
  // The group's key is a text: either "unreadable", kept as it is, or a result number, which stoi
  // turns back into an integer. stoi throws on other words, so a new kind of key needs its own
  // case here.
  for (const auto& [result, names] : ExtractionFailures(ev)) {
    failed += names.size();
    failures.push_back({{"result", result == "unreadable" ? Json(result) : Json(std::stoi(result))},
                        {"images", names}});
  }
  for (const ExtractionRecord& e : ev.extractions) warnings += static_cast<std::size_t>(e.warnings);
  out["extraction"] = {{"images", ev.images.size()},
                       {"extracted", ev.images.size() - failed},
                       {"failed", failed},
                       {"ftx", Number(ev.images.empty() ? NAN : 1.0 * failed / ev.images.size())},
                       {"warnings", warnings},
                       {"failures", failures}};
  // Written only when the matcher is not codes alone, so a missing key means codes.
  if (ev.matcher != Matcher::kCodes) out["matcher"] = MatcherName(ev.matcher);
  if (!ev.probeDirectory.empty()) {
    std::size_t paired = 0, probeFailed = 0;
    for (std::int32_t p : ev.probeOf) paired += p >= 0 ? 1 : 0;
    for (const ExtractionRecord& e : ev.probeExtractions) probeFailed += Extracted(e) ? 0 : 1;
    out["probes"] = {{"directory", ev.probeDirectory},
                     {"images", ev.probeImages.size()},
                     {"paired", paired},
                     {"codes_failed", probeFailed}};
  }
  Json levels = Json::array();
  for (const MatchLevel& level : kMatchLevels)
    levels.push_back({{"level", level.level}, {"threshold", level.threshold}});
  if (RunsCodes(ev)) {
    out["match_levels"] = levels;
    // Braces around two JSON objects make an array of two; they would become an object only if
    // each element were a pair starting with a string.
    out["modes"] = {ModeJson(ev, ev.modes[0], false), ModeJson(ev, ev.modes[1], false)};
  }
  if (RunsTemplates(ev)) {
    Json templateLevels = Json::array();
    for (const MatchLevel& level : kTemplateLevels)
      templateLevels.push_back({{"level", level.level}, {"threshold", TenthsValue(level.threshold)}});
    const std::size_t none = FailedTemplateExtractions(ev);
    out["templates"] = {
        {"extraction",
         {{"images", ev.images.size()},
          {"without_template", none},
          {"ftx", Number(ev.images.empty() ? NAN : 1.0 * none / ev.images.size())}}},
        {"match_levels", templateLevels},
        {"modes", {ModeJson(ev, ev.templateModes[0], true), ModeJson(ev, ev.templateModes[1], true)}},
        {"median_comparison_ms", Number(MedianTemplateSeconds(ev) * 1e3)},
        {"wall_s", ev.templateSeconds}};
  }
  if (ev.image.contrast == imaging::Contrast::kAuto) out["contrast_choice"] = ContrastChoicesJson(ev);
  out["timing"] = {{"median_extraction_ms", Number(MedianExtractionSeconds(ev) * 1e3)},
                   {"median_comparison_ms", Number(MedianComparisonSeconds(ev) * 1e3)},
                   {"extraction_wall_s", ev.extractSeconds},
                   {"enrollment_wall_s", ev.enrollSeconds},
                   {"comparison_wall_s", ev.compareSeconds},
                   {"identification_wall_s", ev.identifySeconds}};
  // Added after the timing object is assigned, as that assignment would replace it. It is null
  // when no image had a choice made.
  if (ev.image.contrast == imaging::Contrast::kAuto)
    out["timing"]["contrast_choice"] = ContrastChoiceTiming(ev);
  // Indented by 2 spaces with non-ASCII characters kept. The replace handler puts U+FFFD for bytes
  // that are not valid UTF-8, such as in file names of another encoding; the default handler would
  // throw instead.
  return out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace ridgekit::tool
