// ridgekit eval: the verification test of a directory of impressions, with
// its error rates, timings and plots.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli.h"
#include "eval_protocol.h"
#include "ridgekit.h"
#include "svg_plot.h"
#include "verification_metrics.h"
#include "worker_pool.h"

namespace ridgekit::tool {

namespace {

// Printed with fputs, not as a printf format, so a percent sign stands single here. The levels'
// thresholds are written out by hand, while the report takes them from kMatchLevels; a change
// there has to be repeated in this text.
constexpr const char* kHelp =
    "usage: ridgekit eval DIR [--json FILE] [--plots DIR] [--jobs N] [--name TEXT]\n"
    "                         [--check-levels]\n"
    "\n"
    "Runs the verification test on the images of DIR named FINGER_IMPRESSION.EXT\n"
    "(any format the tool reads; other files are skipped):\n"
    "  1. every image is extracted (FP_GetPrimaryCode); failures are counted and\n"
    "     listed by result code;\n"
    "  2. every finger is enrolled (FP_Enroll) in two ways: from its first impression\n"
    "     given three times, as the desk program does, and from its first three\n"
    "     impressions;\n"
    "  3. genuine comparisons: every impression of a finger not used for its\n"
    "     enrollment against that finger's enrolled code; impostor comparisons: the\n"
    "     first impression of every finger against the enrolled code of every other\n"
    "     finger;\n"
    "  4. each comparison is one FP_CodeMatch call at level 1; the score before the\n"
    "     transformation of a match (*score = (Score + 100) x 10) is recovered and\n"
    "     decides every level 1..8 (thresholds 2500 2000 1500 1000 500 400 300 230).\n"
    "     A failed extraction, enrollment or comparison scores 0, a rejection, and is\n"
    "     counted apart.\n"
    "\n"
    "Rates, for a score s and a threshold t (accepted when s >= t):\n"
    "  FTX       failure to extract: images without a primary code / images\n"
    "  FTE       failure to enrol: fingers without an enrolled code / fingers\n"
    "  FMR(t)    impostor comparisons with s >= t / impostor comparisons\n"
    "  FNMR(t)   genuine comparisons with s < t / genuine comparisons\n"
    "  EER       equal error rate: t1 = the highest t with FNMR(t) <= FMR(t), t2 = the\n"
    "            lowest t with FNMR(t) >= FMR(t); the EER lies in [FNMR(t1), FMR(t1)]\n"
    "            when FNMR(t1) + FMR(t1) <= FMR(t2) + FNMR(t2), otherwise in\n"
    "            [FMR(t2), FNMR(t2)]; the middle of that interval is reported\n"
    "  FMR100    the lowest FNMR at a t where FMR <= 1%\n"
    "  FMR1000   the lowest FNMR at a t where FMR <= 0.1%\n"
    "  ZeroFMR   the lowest FNMR at a t where FMR = 0\n"
    "  ZeroFNMR  the lowest FMR at a t where FNMR = 0\n"
    "t ranges over every score that occurs and one above the highest. With N impostor\n"
    "comparisons the smallest FMR above 0 is 1/N, so FMR1000 equals ZeroFMR when\n"
    "N < 1000. Times are medians over the FP_GetPrimaryCode and FP_CodeMatch calls.\n"
    "\n"
    "  --json FILE     write the figures, the rates at each level and every score\n"
    "  --plots DIR     write scores.svg (score histograms) and det.svg (DET curves)\n"
    "  --jobs N        worker processes (default: one per processor; 1 runs in this\n"
    "                  process); the figures do not depend on it\n"
    "  --name TEXT     the data set's name in the report and the plots (default: the\n"
    "                  name of DIR)\n"
    "  --check-levels  also call FP_CodeMatch at each level 1..8 for every pair and\n"
    "                  count the decisions that differ from those of the recovered score\n";

// What one image leaves behind for the later stages. The records are made in worker processes, so
// they hold plain numbers and a fixed array: a pointer or string filled in by another process
// would mean nothing here. An unreadable image keeps result 0, the same value as a success, so
// result must not be read without readable; Extracted tests both.
struct ExtractionRecord {
  std::int32_t result;    // FP_GetPrimaryCode's
  std::int32_t readable;  // 0: the image could not be read or decoded
  std::int32_t warnings;  // warnings the extraction gave
  std::int64_t nanoseconds;
  std::uint8_t code[256];
};

// Stored in EnrollmentRecord::outcome, which has the same 32-bit type. kEnrolled is 0, the value a
// zeroed record starts with, so each way out of EnrollOne has to set the outcome.
enum EnrollmentOutcome : std::int32_t {
  kEnrolled,
  kTooFewImpressions,
  kImpressionNotExtracted,
  kEnrollmentRefused,  // FP_Enroll gave no grade
};

// One finger enrolled in one mode. The code is to be used when outcome is kEnrolled, and result
// has a meaning only when EnrollCodes was reached, that is for kEnrolled and kEnrollmentRefused.
struct EnrollmentRecord {
  std::int32_t outcome;
  std::int32_t result;  // FP_Enroll's last result
  std::uint8_t code[256];
};

// The two middle values mean that FP_CodeMatch was not called at all, so their records have no
// time to count. kComparisonFailed means that it was called, and its time does count.
enum ComparisonOutcome : std::int32_t {
  kCompared,
  kProbeNotExtracted,
  kNotEnrolled,
  kComparisonFailed,  // FP_CodeMatch gave neither match nor no match
};

// One planned comparison. When the call was not made, all numbers but the outcome stay 0, and the
// raw score of 0 then enters the rates as a rejection.
struct ComparisonRecord {
  std::int32_t outcome;
  std::int32_t result;  // FP_CodeMatch's at level 1
  std::int32_t rawScore;
  std::int32_t levelDisagreements;
  std::int64_t nanoseconds;
};

// All that belongs to one way of enrolling. Run fills the mode, enrollments and plan first, then
// the comparisons, and Measure derives the rest from them. Two pairs of lists go by position:
// enrollments[f] belongs to Evaluation::fingers[f], and comparisons[i] is the outcome of plan[i].
// Sorting or filtering one list of a pair alone would break the figures.
struct ModeRun {
  const EnrollMode* mode = nullptr;
  std::vector<EnrollmentRecord> enrollments;  // one a finger
  std::vector<Comparison> plan;
  std::vector<ComparisonRecord> comparisons;  // in plan order
  ScoreSets scores;
  std::vector<OperatingPoint> levels;  // at kMatchLevels
  std::vector<OperatingPoint> det;
  VerificationSummary summary;
};

// The whole run, from the listing of files to the figures the reports read. A finger holds indexes
// into images, and the same indexes are used for extractions, so images must keep its order once
// the fingers are grouped.
struct Evaluation {
  std::string name, directory;
  std::vector<ImpressionFile> images;
  std::vector<std::string> skipped;
  std::vector<Finger> fingers;
  std::vector<ExtractionRecord> extractions;
  // The size 2 is also built into Run's index arithmetic, the two columns of the report, the JSON
  // and the plot colours; a third mode would need changes in all of them.
  ModeRun modes[2];
  bool checkLevels = false;
  // Elapsed time of each stage as a whole, with the workers running side by side, so it depends on
  // the number of jobs.
  double extractSeconds = 0, enrollSeconds = 0, compareSeconds = 0;
};

// Warnings of the extraction are counted instead of shown: they would break
// into the progress bar, and the report gives their number.
int warningCount = 0;
// The handler has no way to know the image at hand, so it just counts. Each worker process has a
// counter of its own, which is why ExtractOne sends the number home in its record instead of
// leaving it in the variable.
void CountWarning(const char*, const char*) { ++warningCount; }

// Uses the steady clock, so that setting the system time during a long run cannot distort a
// duration.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::int64_t NanosecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

// Runs in a worker, once for each image. The record starts zeroed, and an image that cannot be
// read returns with readable 0 and nothing else set, so it adds neither a time nor warnings to the
// totals.
ExtractionRecord ExtractOne(const ImpressionFile& image) {
  ExtractionRecord record{};
  Extraction extraction;
  std::string error;
  // With one job all images share this process and its counter, so the warnings of one image are
  // the difference: a counter that goes from 5 to 7 gives 2.
  const int warningsBefore = warningCount;
  record.readable = ExtractImage(image.path, 0, extraction, error) ? 1 : 0;
  if (!record.readable) return record;
  record.result = extraction.result;
  record.warnings = warningCount - warningsBefore;
  // The time comes from ExtractImage, as a clock around that call would also take in reading and
  // decoding the file.
  record.nanoseconds = extraction.extractionNanoseconds;
  // Copies as many bytes as the record holds, so the extraction's code must be at least that long.
  std::memcpy(record.code, extraction.code, sizeof record.code);
  return record;
}

// The one test for a usable code. Enrollment, comparison and the failure lists all go through it,
// so they agree on which images failed.
bool Extracted(const ExtractionRecord& e) { return e.readable && e.result == 0; }

// Enrolls a finger from the first impressions of its list, as many as the mode asks for. One
// impression without a code spoils the enrollment: it is not replaced by a later one, since the
// plan of comparisons is made from the mode alone and might use that later impression as a probe.
EnrollmentRecord EnrollOne(const Evaluation& ev, const Finger& finger, const EnrollMode& mode) {
  EnrollmentRecord record{};
  const auto needed = static_cast<std::size_t>(mode.impressions);
  if (finger.images.size() < needed) {
    record.outcome = kTooFewImpressions;
    return record;
  }
  std::vector<const std::uint8_t*> codes;
  for (std::size_t k = 0; k < needed; ++k) {
    const ExtractionRecord& e = ev.extractions[finger.images[k]];
    if (!Extracted(e)) {
      record.outcome = kImpressionNotExtracted;
      return record;
    }
    // Points into ev.extractions, not to a copy, so that list must not change until EnrollCodes
    // returns.
    codes.push_back(e.code);
  }
  record.result = EnrollCodes(codes, record.code);
  // Success is a grade from FP_GRADE_A to FP_GRADE_E, both included; any other result is a refusal
  // and is kept for the report.
  record.outcome = record.result >= FP_GRADE_A && record.result <= FP_GRADE_E ? kEnrolled
                                                                               : kEnrollmentRefused;
  return record;
}

// Calls at every level agree with the decision taken from the level-1 call.
int LevelDisagreements(const std::uint8_t* probe, const std::uint8_t* enrolled, int levelOneResult,
                       int rawScore) {
  // Counts the levels, so the answer runs from 0 to the number of entries in kMatchLevels.
  int disagreements = 0;
  for (const MatchLevel& level : kMatchLevels) {
    std::int32_t score = 0;
    const int result = FP_CodeMatch(probe, enrolled, level.level, &score);
    // 0 is a match and -1 no match; anything else means that the call itself failed.
    const bool failed = levelOneResult != 0 && levelOneResult != -1;
    // After a failure at level 1 each level must fail with the same result. Otherwise two things
    // must hold: the decision is the one the raw score implies, and the score of this call leads
    // back to the same raw score. A raw score of 450, for instance, must match at the levels with
    // thresholds 400, 300 and 230 and be refused at 500 and above. A match reports it as (450 +
    // 100) x 10 = 5500, from which 450 has to come back.
    const bool agrees = failed ? result == levelOneResult
                               : (result == 0) == AcceptedAtLevel(rawScore, level) &&
                                     RawScore(result, score) == rawScore;
    disagreements += agrees ? 0 : 1;
  }
  return disagreements;
}

// Makes one comparison of the plan. The probe is checked before the enrollment, so a pair that
// lacks both is counted once, as a probe that was not extracted.
ComparisonRecord CompareOne(const Evaluation& ev, const ModeRun& run, const Comparison& c) {
  ComparisonRecord record{};
  const ExtractionRecord& probe = ev.extractions[c.probe];
  const EnrollmentRecord& enrolled = run.enrollments[c.finger];
  if (!Extracted(probe)) {
    record.outcome = kProbeNotExtracted;
    return record;
  }
  if (enrolled.outcome != kEnrolled) {
    record.outcome = kNotEnrolled;
    return record;
  }
  std::int32_t score = 0;
  // The clock encloses the single call and nothing else, since these times feed the median.
  const auto start = std::chrono::steady_clock::now();
  // The first entry of kMatchLevels has to be level 1, as the record and the help text promise.
  record.result = FP_CodeMatch(probe.code, enrolled.code, kMatchLevels[0].level, &score);
  record.nanoseconds = NanosecondsSince(start);
  record.rawScore = RawScore(record.result, score);
  record.outcome = record.result == 0 || record.result == -1 ? kCompared : kComparisonFailed;
  // Comes after the time was taken, so the extra calls leave the median alone, though they do
  // lengthen the wall time of the stage.
  if (ev.checkLevels)
    record.levelDisagreements = LevelDisagreements(probe.code, enrolled.code, record.result, record.rawScore);
  return record;
}

// Turns the finished comparisons of a mode into scores, rates and summary. It needs plan and
// comparisons of equal length. Comparisons that failed or were not made take part with their score
// of 0: if 1 of 10 genuine probes was not extracted, FNMR is at least 10% at each match level, as
// all their thresholds are above 0.
void Measure(ModeRun& run) {
  run.scores = {};
  for (std::size_t i = 0; i < run.plan.size(); ++i)
    (run.plan[i].genuine ? run.scores.genuine : run.scores.impostor).push_back(run.comparisons[i].rawScore);
  // One point for each entry of kMatchLevels, in that order; the reports and the DET plot find a
  // level's rates by the same index.
  run.levels.clear();
  for (const MatchLevel& level : kMatchLevels) run.levels.push_back(RatesAt(run.scores, level.threshold));
  run.det = DetCurve(run.scores);
  run.summary = Summarise(run.scores);
}

// Extracts, enrolls and compares, in this order, as EnrollOne reads the extractions and CompareOne
// reads both. The results of a stage are therefore stored in ev before the next one starts its
// workers. If a stage fails, error tells why and ev is left partly filled, so the caller must not
// report it.
bool Run(Evaluation& ev, int jobs, std::string& error) {
  // Set before the first workers start, so that they take the handler along.
  FP_SetWarningHandler(CountWarning);
  auto start = std::chrono::steady_clock::now();
  {
    // The braces end the life of this bar before the next stage opens its own.
    Progress progress("extract", ev.images.size());
    if (!ForkedMap<ExtractionRecord>(
            ev.images.size(), jobs, [&](std::size_t i) { return ExtractOne(ev.images[i]); },
            [&] { progress.Step(); }, ev.extractions, error))
      return false;
  }
  ev.extractSeconds = SecondsSince(start);

  start = std::chrono::steady_clock::now();
  const std::size_t fingers = ev.fingers.size();
  {
    // Both modes go through one pool as a single list: i / fingers is the mode and i % fingers the
    // finger. With 5 fingers, item 7 is finger 2 in mode 1. With no fingers there are no items, so
    // the division is not reached.
    std::vector<EnrollmentRecord> enrollments;
    Progress progress("enrol", 2 * fingers);
    if (!ForkedMap<EnrollmentRecord>(
            2 * fingers, jobs,
            [&](std::size_t i) { return EnrollOne(ev, ev.fingers[i % fingers], kEnrollModes[i / fingers]); },
            [&] { progress.Step(); }, enrollments, error))
      return false;
    for (int m = 0; m < 2; ++m) {
      ev.modes[m].mode = &kEnrollModes[m];
      // Cuts the joint list back into halves: of 10 enrollments, 0 to 4 go to mode 0 and 5 to 9 to
      // mode 1.
      ev.modes[m].enrollments.assign(enrollments.begin() + m * fingers,
                                     enrollments.begin() + (m + 1) * fingers);
      // Each mode has its own plan, since the impressions used for enrollment are left out of the
      // genuine comparisons. A finger with 8 impressions gives 7 of them when one was used and 5
      // when three were.
      ev.modes[m].plan = PlanComparisons(ev.fingers, kEnrollModes[m].impressions);
    }
  }
  ev.enrollSeconds = SecondsSince(start);

  start = std::chrono::steady_clock::now();
  // The two plans differ in length, so the joint list is split at the length of the first, not in
  // the middle. With plans of 70 and 50, item 75 is entry 5 of mode 1.
  const std::size_t firstModeSize = ev.modes[0].plan.size();
  const std::size_t total = firstModeSize + ev.modes[1].plan.size();
  std::vector<ComparisonRecord> comparisons;
  {
    Progress progress("compare", total);
    if (!ForkedMap<ComparisonRecord>(
            total, jobs,
            [&](std::size_t i) {
              const ModeRun& run = ev.modes[i < firstModeSize ? 0 : 1];
              return CompareOne(ev, run, run.plan[i < firstModeSize ? i : i - firstModeSize]);
            },
            [&] { progress.Step(); }, comparisons, error))
      return false;
  }
  ev.compareSeconds = SecondsSince(start);
  // The same boundary as in the worker function above; the two must stay alike, or results would
  // be filed under the wrong pairs.
  ev.modes[0].comparisons.assign(comparisons.begin(), comparisons.begin() + firstModeSize);
  ev.modes[1].comparisons.assign(comparisons.begin() + firstModeSize, comparisons.end());
  for (ModeRun& run : ev.modes) Measure(run);
  FP_SetWarningHandler(nullptr);
  return true;
}

// ---- Counting for the report ----

double Median(std::vector<std::int64_t> values) {
  // NaN stands for "nothing measured" and survives the later scaling, so the reports can show it
  // as missing. The values arrive as a copy, which may be sorted freely. Of 1, 3, 4 the median is
  // 3; of 1, 2, 3, 4 it is 2.5, which the division by 2.0 keeps from being cut to 2.
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// Takes in images whose extraction ran but gave an error, as those calls took time too; unreadable
// images had no call.
double MedianExtractionSeconds(const Evaluation& ev) {
  std::vector<std::int64_t> times;
  for (const ExtractionRecord& e : ev.extractions)
    if (e.readable) times.push_back(e.nanoseconds);
  return Median(times) * 1e-9;
}

// Pools both modes. Comparisons that were not made are left out, because their time of 0 would
// pull the median down.
double MedianComparisonSeconds(const Evaluation& ev) {
  std::vector<std::int64_t> times;
  for (const ModeRun& run : ev.modes)
    for (const ComparisonRecord& c : run.comparisons)
      if (c.outcome == kCompared || c.outcome == kComparisonFailed) times.push_back(c.nanoseconds);
  return Median(times) * 1e-9;
}

// Failed extractions by result ("unreadable" for images that could not be read).
std::map<std::string, std::vector<std::string>> ExtractionFailures(const Evaluation& ev) {
  // The keys are texts, so they sort as text: "10" comes before "2", and "unreadable" after the
  // numbers. Within a key the names keep the order of the images.
  std::map<std::string, std::vector<std::string>> failures;
  for (std::size_t i = 0; i < ev.images.size(); ++i) {
    const ExtractionRecord& e = ev.extractions[i];
    if (Extracted(e)) continue;
    failures[e.readable ? std::to_string(e.result) : "unreadable"].push_back(ev.images[i].name);
  }
  return failures;
}

std::size_t FailedEnrollments(const ModeRun& run) {
  return static_cast<std::size_t>(std::count_if(run.enrollments.begin(), run.enrollments.end(),
                                                [](const EnrollmentRecord& e) { return e.outcome != kEnrolled; }));
}

const char* EnrollmentCause(const EnrollmentRecord& e) {
  switch (e.outcome) {
    case kTooFewImpressions: return "too few impressions";
    case kImpressionNotExtracted: return "an impression was not extracted";
    case kEnrollmentRefused: return "no grade";
    default: return "enrolled";
  }
}

// Each comparison is in exactly one of compared, probeNotExtracted, notEnrolled and failed, so
// these add up to total; the counts in failures add up to failed.
struct ComparisonCounts {
  std::size_t total = 0, compared = 0, probeNotExtracted = 0, notEnrolled = 0, failed = 0;
  std::size_t levelDisagreements = 0;
  std::map<int, std::size_t> failures;  // by FP_CodeMatch result
};

// Tallies the genuine or the impostor half of a plan. It walks the plan for the kind of each pair
// and takes the outcome at the same index.
ComparisonCounts CountComparisons(const ModeRun& run, bool genuine) {
  ComparisonCounts counts;
  for (std::size_t i = 0; i < run.plan.size(); ++i) {
    if (run.plan[i].genuine != genuine) continue;
    const ComparisonRecord& c = run.comparisons[i];
    ++counts.total;
    counts.levelDisagreements += static_cast<std::size_t>(c.levelDisagreements);
    switch (c.outcome) {
      case kCompared: ++counts.compared; break;
      case kProbeNotExtracted: ++counts.probeNotExtracted; break;
      case kNotEnrolled: ++counts.notEnrolled; break;
      default:
        ++counts.failed;
        ++counts.failures[c.result];
    }
  }
  return counts;
}

// ---- Terminal report ----

std::string Percent(double rate) {
  // A rate over an empty set is NaN and shows as "-", to tell it from a true 0. Two decimals suit
  // the terminal, yet 1 in 100000 prints as 0.00%; the JSON keeps more digits.
  if (std::isnan(rate)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%", rate * 100);
  return text;
}

std::string Milliseconds(double seconds) {
  if (std::isnan(seconds)) return "- (none made)";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
  return text;
}

// The widths are minimums: a longer text is not cut but pushes the rest of its row to the right.
void Row(const std::string& label, const std::string& first, const std::string& second) {
  std::printf("%-32s %-37s %s\n", label.c_str(), first.c_str(), second.c_str());
}

std::string Fraction(std::size_t part, std::size_t whole) {
  return std::to_string(part) + " of " + std::to_string(whole);
}

// Writes the figures to standard output, with one column for each mode. Everything is derived from
// the records in ev, so Run must have succeeded; the mode pointers, for one, are null before it.
void PrintReport(const Evaluation& ev) {
  std::printf("%s: %zu images of %zu fingers", ev.name.c_str(), ev.images.size(), ev.fingers.size());
  if (!ev.skipped.empty()) std::printf(" (%zu other files skipped)", ev.skipped.size());
  const auto failures = ExtractionFailures(ev);
  // FTX covers both kinds of failure, unreadable images and extractions that gave an error.
  std::size_t failed = 0;
  for (const auto& [result, names] : failures) failed += names.size();
  std::printf("\nExtraction: %s failed, FTX %s\n", Fraction(failed, ev.images.size()).c_str(),
              Percent(ev.images.empty() ? NAN : 1.0 * failed / ev.images.size()).c_str());
  for (const auto& [result, names] : failures) {
    std::printf("  result %s: %zu (", result.c_str(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) std::printf("%s%s", i ? " " : "", names[i].c_str());
    std::printf(")\n");
  }
  std::printf("\n");
  Row("Enrolled from the", ev.modes[0].mode->description, ev.modes[1].mode->description);
  // Makes one row by calling the same function for each mode, so the two columns cannot come to
  // show different figures.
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
    // The three ways a comparison can end without a decision; what is left of the total was
    // compared.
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
    both(label, [&](const ModeRun& r) { return Percent(r.levels[l].fmr) + " / " + Percent(r.levels[l].fnmr); });
  }
  both("EER", [](const ModeRun& r) {
    return Percent(r.summary.eer.eer) + " [" + Percent(r.summary.eer.low) + ", " +
           Percent(r.summary.eer.high) + "]";
  });
  both("FMR100", [](const ModeRun& r) { return Percent(r.summary.fmr100); });
  both("FMR1000", [](const ModeRun& r) { return Percent(r.summary.fmr1000); });
  both("ZeroFMR", [](const ModeRun& r) { return Percent(r.summary.zeroFmr); });
  both("ZeroFNMR", [](const ModeRun& r) { return Percent(r.summary.zeroFnmr); });
  // Without the option the count is 0 for want of any check, and a row with 0 would read as full
  // agreement.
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
      // The result is added for a refusal alone, since the other causes arise before EnrollCodes
      // is called.
      list += " " + ev.fingers[f].name + " (" + EnrollmentCause(e) +
              (e.outcome == kEnrollmentRefused ? ", result " + std::to_string(e.result) : "") + ")";
    }
    if (!list.empty()) std::printf("Not enrolled from the %s:%s\n", run.mode->description, list.c_str());
  }
  std::printf("\nMedian time: extraction %s, comparison %s\n", Milliseconds(MedianExtractionSeconds(ev)).c_str(),
              Milliseconds(MedianComparisonSeconds(ev)).c_str());
}

// ---- JSON ----

std::string JsonNumber(double value) {
  // JSON has no NaN, so an undefined figure becomes null.
  if (std::isnan(value)) return "null";
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// Written without spaces, as the lists are long: 100 fingers give 100 x 99 = 9900 impostor scores
// in each mode.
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

// The failures form a list of result and count, in rising order of the result, and stay an empty
// list when there were none.
std::string ComparisonJson(const ComparisonCounts& c, bool checkLevels) {
  std::string out = "{\"comparisons\": " + std::to_string(c.total) + ", \"compared\": " +
                    std::to_string(c.compared) + ", \"probe_not_extracted\": " +
                    std::to_string(c.probeNotExtracted) + ", \"not_enrolled\": " +
                    std::to_string(c.notEnrolled) + ", \"comparison_failed\": " + std::to_string(c.failed) +
                    ", \"failures\": [";
  bool first = true;
  for (const auto& [result, count] : c.failures) {
    out += std::string(first ? "" : ", ") + "{\"result\": " + std::to_string(result) +
           ", \"count\": " + std::to_string(count) + "}";
    first = false;
  }
  out += "]";
  // The key is left out when the levels were not checked, so a reader can tell "not checked" from
  // "none differed".
  if (checkLevels) out += ", \"level_decisions_differing\": " + std::to_string(c.levelDisagreements);
  return out + "}";
}

// Returns one element of the "modes" list, without a comma or line break at its end;
// EvaluationJson puts those between the elements.
std::string ModeJson(const Evaluation& ev, const ModeRun& run) {
  std::string out = "    {\n      \"mode\": " + JsonString(run.mode->key) +
                    ",\n      \"description\": " + JsonString(run.mode->description) + ",\n";
  const std::size_t failedEnrollments = FailedEnrollments(run);
  std::map<char, int> grades;
  std::string failures;
  for (std::size_t f = 0; f < ev.fingers.size(); ++f) {
    const EnrollmentRecord& e = run.enrollments[f];
    if (e.outcome == kEnrolled) {
      // The results counted here lie within the grade range tested by EnrollOne, and the character
      // becomes the key in the JSON. A grade no finger got does not appear.
      ++grades[static_cast<char>(e.result)];
      continue;
    }
    // The std::string around the separator is needed: two plain literals cannot be joined with +.
    failures += std::string(failures.empty() ? "" : ", ") + "{\"finger\": " + JsonString(ev.fingers[f].name) +
                ", \"cause\": " + JsonString(EnrollmentCause(e)) +
                (e.outcome == kEnrollmentRefused ? ", \"result\": " + std::to_string(e.result) : "") + "}";
  }
  std::string gradeText;
  for (const auto& [letter, count] : grades)
    gradeText += std::string(gradeText.empty() ? "" : ", ") + "\"" + letter + "\": " + std::to_string(count);
  out += "      \"enrollment\": {\"fingers\": " + std::to_string(ev.fingers.size()) +
         ", \"enrolled\": " + std::to_string(ev.fingers.size() - failedEnrollments) +
         ", \"failed\": " + std::to_string(failedEnrollments) + ", \"fte\": " +
         JsonNumber(ev.fingers.empty() ? NAN : 1.0 * failedEnrollments / ev.fingers.size()) +
         ", \"grades\": {" + gradeText + "}, \"failures\": [" + failures + "]},\n";
  out += "      \"genuine\": " + ComparisonJson(CountComparisons(run, true), ev.checkLevels) + ",\n";
  out += "      \"impostor\": " + ComparisonJson(CountComparisons(run, false), ev.checkLevels) + ",\n";
  out += "      \"levels\": [\n";
  for (std::size_t l = 0; l < run.levels.size(); ++l) {
    const OperatingPoint& p = run.levels[l];
    out += "        {\"level\": " + std::to_string(kMatchLevels[l].level) + ", \"threshold\": " +
           std::to_string(p.threshold) + ", \"false_matches\": " + std::to_string(p.falseMatches) +
           ", \"fmr\": " + JsonNumber(p.fmr) + ", \"false_non_matches\": " +
           std::to_string(p.falseNonMatches) + ", \"fnmr\": " + JsonNumber(p.fnmr) + "}" +
           (l + 1 < run.levels.size() ? ",\n" : "\n");
  }
  // Without genuine or impostor scores the rates here are null, but eer_t1 and eer_t2 are still
  // written as 0, so a reader must look at eer first.
  const VerificationSummary& s = run.summary;
  out += "      ],\n      \"eer\": " + JsonNumber(s.eer.eer) + ", \"eer_low\": " + JsonNumber(s.eer.low) +
         ", \"eer_high\": " + JsonNumber(s.eer.high) + ", \"eer_t1\": " + std::to_string(s.eer.t1) +
         ", \"eer_t2\": " + std::to_string(s.eer.t2) + ",\n      \"fmr100\": " + JsonNumber(s.fmr100) +
         ", \"fmr1000\": " + JsonNumber(s.fmr1000) + ", \"zero_fmr\": " + JsonNumber(s.zeroFmr) +
         ", \"zero_fnmr\": " + JsonNumber(s.zeroFnmr) + ",\n";
  // The scores stand in plan order and include the zeros of comparisons that failed or were not
  // made, so the rates can be worked out again from these lists.
  out += "      \"genuine_scores\": " + JsonInts(run.scores.genuine) + ",\n";
  out += "      \"impostor_scores\": " + JsonInts(run.scores.impostor) + "\n    }";
  return out;
}

// Builds the document as text, by hand. Strings go through JsonString and figures that can be
// undefined through JsonNumber; whatever is added has to do the same to keep the output valid.
std::string EvaluationJson(const Evaluation& ev) {
  std::string out = "{\n  \"data_set\": " + JsonString(ev.name) + ",\n  \"directory\": " +
                    JsonString(ev.directory) + ",\n  \"images\": " + std::to_string(ev.images.size()) +
                    ",\n  \"fingers\": " + std::to_string(ev.fingers.size()) +
                    ",\n  \"skipped_files\": " + JsonStrings(ev.skipped) + ",\n";
  std::size_t failed = 0, warnings = 0;
  std::string failures;
  for (const auto& [result, names] : ExtractionFailures(ev)) {
    failed += names.size();
    // The key is already text: a result code goes in bare, as a number, while "unreadable" needs
    // quotes.
    failures += std::string(failures.empty() ? "" : ", ") + "{\"result\": " +
                (result == "unreadable" ? JsonString(result) : result) + ", \"images\": " + JsonStrings(names) + "}";
  }
  for (const ExtractionRecord& e : ev.extractions) warnings += static_cast<std::size_t>(e.warnings);
  out += "  \"extraction\": {\"images\": " + std::to_string(ev.images.size()) + ", \"extracted\": " +
         std::to_string(ev.images.size() - failed) + ", \"failed\": " + std::to_string(failed) +
         ", \"ftx\": " + JsonNumber(ev.images.empty() ? NAN : 1.0 * failed / ev.images.size()) +
         ", \"warnings\": " + std::to_string(warnings) + ", \"failures\": [" + failures + "]},\n";
  out += "  \"match_levels\": [";
  for (std::size_t l = 0; l < std::size(kMatchLevels); ++l)
    out += std::string(l ? ", " : "") + "{\"level\": " + std::to_string(kMatchLevels[l].level) +
           ", \"threshold\": " + std::to_string(kMatchLevels[l].threshold) + "}";
  out += "],\n  \"modes\": [\n" + ModeJson(ev, ev.modes[0]) + ",\n" + ModeJson(ev, ev.modes[1]) + "\n  ],\n";
  // Timings stay on the one line that differs between runs.
  out += "  \"timing\": {\"median_extraction_ms\": " + JsonNumber(MedianExtractionSeconds(ev) * 1e3) +
         ", \"median_comparison_ms\": " + JsonNumber(MedianComparisonSeconds(ev) * 1e3) +
         ", \"extraction_wall_s\": " + JsonNumber(ev.extractSeconds) + ", \"enrollment_wall_s\": " +
         JsonNumber(ev.enrollSeconds) + ", \"comparison_wall_s\": " + JsonNumber(ev.compareSeconds) + "}\n}\n";
  return out;
}

// ---- Plots ----

constexpr const char* kGenuineColour = "#1f77b4";
constexpr const char* kImpostorColour = "#d62728";
// Indexed by mode; the curve and the level markers of a mode share its colour.
constexpr const char* kModeColours[2] = {"#1f77b4", "#ff7f0e"};

// The score axis ends at a round value that holds nearly all genuine
// scores; the last bar gathers everything above it.
double HistogramEnd(const Evaluation& ev) {
  // The scores of both modes, genuine and impostor, are pooled, so the two panels get the same
  // score axis and can be compared by eye.
  std::vector<int> all;
  for (const ModeRun& run : ev.modes) {
    all.insert(all.end(), run.scores.genuine.begin(), run.scores.genuine.end());
    all.insert(all.end(), run.scores.impostor.begin(), run.scores.impostor.end());
  }
  std::sort(all.begin(), all.end());
  // Takes the score 95% of the way up the sorted list, so a few very high ones do not squeeze the
  // rest. Of 100 scores it is the one at index 94, as 0.95 x 99 = 94.05. If that is 2400, the axis
  // ends at 3000; if it is exactly 1000, at 2000, since the end has to lie above it. With no
  // scores it ends at 1000.
  const int high = all.empty() ? 0 : all[static_cast<std::size_t>(0.95 * (all.size() - 1))];
  for (double end : {1000.0, 2000.0, 3000.0, 5000.0, 8000.0, 10000.0, 20000.0, 50000.0})
    if (high < end) return end;
  return 100001.0;
}

// Gives shares of the set instead of counts, because there are usually far more impostor than
// genuine comparisons and counts would dwarf the smaller set.
PlotSeries Histogram(const std::string& label, const char* colour, const std::vector<int>& scores,
                     double end, int bins, double& tallest) {
  PlotSeries series{label, colour, SeriesStyle::Bars, {}, {}, end / bins, {}};
  std::vector<double> counts(static_cast<std::size_t>(bins), 0);
  for (int s : scores) {
    const int bin = std::min(bins - 1, static_cast<int>(s / series.barWidth));
    // The lower bound keeps a negative score from indexing in front of the list.
    counts[static_cast<std::size_t>(std::max(0, bin))] += 1;
  }
  for (int b = 0; b < bins; ++b) {
    series.x.push_back(b * series.barWidth);
    // An empty set draws bars of height 0 instead of dividing by zero. The counts are doubles, so
    // the share is not cut to a whole number.
    series.y.push_back(scores.empty() ? 0 : counts[static_cast<std::size_t>(b)] / scores.size());
    // Carried from one call to the next, so that after both series of a panel it holds the higher
    // of their peaks.
    tallest = std::max(tallest, series.y.back());
  }
  return series;
}

std::string ScoresSvg(const Evaluation& ev) {
  const double end = HistogramEnd(ev);
  constexpr int kBins = 40;
  std::vector<PlotPanel> panels;
  for (const ModeRun& run : ev.modes) {
    PlotPanel panel;
    panel.title = std::string("Enrolled from the ") + run.mode->description;
    // Starts anew for each panel: the share axes may differ between the modes, while the score
    // axis is common to both.
    double tallest = 0;
    panel.series.push_back(Histogram("genuine (" + std::to_string(run.scores.genuine.size()) + ")",
                                     kGenuineColour, run.scores.genuine, end, kBins, tallest));
    panel.series.push_back(Histogram("impostor (" + std::to_string(run.scores.impostor.size()) + ")",
                                     kImpostorColour, run.scores.impostor, end, kBins, tallest));
    char xLabel[96];
    // The last bar starts one bar width before the end: with an end of 3000 and 40 bars of 75 that
    // is 2925.
    std::snprintf(xLabel, sizeof xLabel, "score (last bar: %g and above; failures score 0)", end - end / kBins);
    panel.x = {xLabel, 0, end, false, false};
    // Rounds up to a multiple of 5% with at least half a step of room above the tallest bar: a
    // peak of 0.32 gives 6.4 + 0.5 = 6.9, hence 7 / 20 = 0.35, and so does a peak of exactly 0.30.
    // An empty panel still gets an axis up to 5%.
    panel.y = {"share of comparisons", 0, std::max(0.05, std::ceil(tallest * 20 + 0.5) / 20), false, true};
    for (const MatchLevel& level : kMatchLevels)
      panel.guides.push_back({static_cast<double>(level.threshold), "L" + std::to_string(level.level)});
    panels.push_back(panel);
  }
  return RenderSvg("Score distributions: " + ev.name, panels, 640, 460);
}

std::string DetSvg(const Evaluation& ev) {
  PlotPanel panel;
  // Starts at 1, not 0, so the division and logarithm below stay finite when there are no scores.
  std::size_t largest = 1;
  for (const ModeRun& run : ev.modes)
    largest = std::max({largest, run.scores.genuine.size(), run.scores.impostor.size()});
  // One decade below the finest step of either rate, so that the points
  // with a rate of 0 stand apart on the axis edge.
  const double lowest = std::pow(10.0, std::floor(std::log10(1.0 / largest)) - 1);
  panel.title = "DET curve: " + ev.name;
  panel.legend = LegendCorner::BottomLeft;  // the corner a curve never reaches
  // With 9900 comparisons the finest step is about 0.0001, so the axis starts at 0.00001. Both
  // axes use the same range, which makes the line of equal rates run from corner to corner.
  panel.x = {"false match rate (FMR); 0 on the left edge", lowest, 1, true, true};
  panel.y = {"false non-match rate (FNMR); 0 on the bottom edge", lowest, 1, true, true};
  panel.series.push_back({"FMR = FNMR", "#999", SeriesStyle::DashedLine, {lowest, 1}, {lowest, 1}, 0, {}});
  // The markers are labelled for the first mode alone; the empty label keeps the second set out of
  // the legend, where it would repeat the same text.
  for (int m = 0; m < 2; ++m) {
    const ModeRun& run = ev.modes[m];
    PlotSeries curve{std::string("enrolled from the ") + run.mode->description + ", EER " +
                         Percent(run.summary.eer.eer),
                     kModeColours[m], SeriesStyle::Line, {}, {}, 0, {}};
    // Thresholds rise along the list, so the curve is drawn from the right, where everything is
    // accepted, to the left. It has no points when either kind of score is missing.
    for (const OperatingPoint& p : run.det) {
      curve.x.push_back(p.fmr);
      curve.y.push_back(p.fnmr);
    }
    PlotSeries levels{m == 0 ? "match levels 1 to 8" : "", kModeColours[m], SeriesStyle::Markers, {}, {}, 0, {}};
    for (std::size_t l = 0; l < run.levels.size(); ++l) {
      levels.x.push_back(run.levels[l].fmr);
      levels.y.push_back(run.levels[l].fnmr);
      // The level number beside its point; texts of points that nearly coincide are joined by the
      // plot.
      levels.notes.push_back(std::to_string(kMatchLevels[l].level));
    }
    panel.series.push_back(curve);
    panel.series.push_back(levels);
  }
  return RenderSvg("", {panel}, 680, 620);
}

// Builds both plots before it writes either. If scores.svg cannot be written, det.svg is not
// attempted.
bool WritePlots(const Evaluation& ev, const std::string& dir, std::string& error) {
  std::error_code failure;
  // The outcome is not looked at, as it may well exist already; a directory that could not be made
  // shows when the files are written.
  std::filesystem::create_directories(dir, failure);
  const std::string scores = ScoresSvg(ev), det = DetSvg(ev);
  return WriteFile(dir + "/scores.svg", {scores.begin(), scores.end()}, error) &&
         WriteFile(dir + "/det.svg", {det.begin(), det.end()}, error);
}

// The extraction writes "center.bmp" into the working directory; the run
// takes place in a directory of its own, removed afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(std::filesystem::current_path()) {
    // mkdtemp replaces the six X in place, so it needs a string it may change, and the name it
    // made is read back from there.
    std::string pattern = (std::filesystem::temp_directory_path() / "ridgekit-eval-XXXXXX").string();
    // If no directory can be made, path_ stays empty and the run goes on in the current one; the
    // destructor relies on that to know there is nothing to remove.
    if (mkdtemp(pattern.data())) {
      path_ = pattern;
      std::filesystem::current_path(path_);
    }
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    // Moves back before removing, so that the process does not stand in a directory that is gone.
    // Both calls take an error code because a destructor must not throw.
    std::filesystem::current_path(previous_, ignored);
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::filesystem::path previous_, path_;
};

std::string Absolute(const std::string& path) {
  // An empty path means that the option was not given and has to stay empty, as absolute() would
  // build on the working directory.
  return path.empty() ? path : std::filesystem::absolute(path).string();
}

}  // namespace

// Reads the arguments, lists the images, runs the test in a scratch directory and then writes the
// results. Failed extractions or enrollments are findings, not errors: the command still returns
// kExitOk, and Fail is kept for bad arguments, a run that could not be finished and files that
// could not be written.
int RunEval(Arguments& args) {
  if (args.Flag("--help")) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  Evaluation ev;
  ev.checkLevels = args.Flag("--check-levels");
  std::string jsonPath, plotsDir, jobsText, error;
  args.Value("--json", jsonPath);
  args.Value("--plots", plotsDir);
  const bool named = args.Value("--name", ev.name);
  long jobs = ProcessorCount();
  // ParseInt stores the number in jobs, which the range test then reads, so the order of the
  // conditions matters. The upper limit also makes the later cast to int lossless.
  if (args.Value("--jobs", jobsText) && (!ParseInt(jobsText, jobs) || jobs < 1 || jobs > 1024))
    return Fail("eval", "--jobs wants a number of workers from 1 to 1024");
  std::vector<std::string> operands;
  if (!args.Operands(operands, error)) return Fail("eval", error);
  if (operands.size() != 1) return Fail("eval", "want one DIR");
  ev.directory = operands[0];
  // For "data/db1" this gives "db1". "data/db1/" has an empty last part, so the next line takes
  // the name from the parent of the absolute path, which is "db1" again.
  if (!named) ev.name = std::filesystem::path(ev.directory).lexically_normal().filename().string();
  if (ev.name.empty()) ev.name = std::filesystem::absolute(ev.directory).lexically_normal().parent_path().filename().string();

  if (!ListImpressions(ev.directory, ev.images, ev.skipped, error)) return Fail("eval", error);
  // Relative paths have to be resolved while the user's working directory is still current; the
  // scratch directory changes it, and the workers open the images from there. The same goes for
  // the two output paths below.
  for (ImpressionFile& image : ev.images) image.path = Absolute(image.path);
  if (ev.images.empty()) return Fail("eval", ev.directory + ": no images named FINGER_IMPRESSION.EXT");
  ev.fingers = GroupFingers(ev.images);
  jsonPath = Absolute(jsonPath);
  plotsDir = Absolute(plotsDir);

  {
    // Lives just as long as the run. It is gone again before anything is reported or written, and
    // also when Run fails and the function returns from inside the block.
    ScratchDirectory scratch;
    if (!Run(ev, static_cast<int>(jobs), error)) return Fail("eval", error);
  }
  // Printed before any file is written, so a bad output path does not cost the user the figures of
  // a long run.
  PrintReport(ev);
  if (!jsonPath.empty()) {
    const std::string json = EvaluationJson(ev);
    if (!WriteFile(jsonPath, {json.begin(), json.end()}, error)) return Fail("eval", error);
  }
  if (!plotsDir.empty() && !WritePlots(ev, plotsDir, error)) return Fail("eval", error);
  return kExitOk;
}

}  // namespace ridgekit::tool
