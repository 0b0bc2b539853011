/*
 * Runs the whole evaluation and computes the counts and medians its report needs. RunEvaluation
 * takes the images through extraction, enrollment in two modes, the planned comparisons and the
 * identification searches, and each stage reads what earlier ones stored in the shared Evaluation,
 * so their order is fixed. Records refer to each other by position: extractions follow the images,
 * enrollments the fingers and comparisons the plan. An image or finger that fails does not stop
 * the run; its record keeps an outcome, and its comparisons count with a score of 0.
 */
#include "eval/evaluation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "cli/command.h"
#include "library/enrollment.h"
#include "library/extraction.h"
#include "library/score_scale.h"
#include "library/parallel_map.h"
#include "ridgekit.h"

namespace ridgekit::tool {

namespace {

// The steady clock is not moved by changes to the system's time, so a duration cannot come out
// negative.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::int64_t NanosecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start)
      .count();
}

// An image's code and, when asked, its template, from one reading of it.
struct ImageOutcome {
  // The record's fields have no defaults of their own. The braces zero them, so an image that
  // could not be read leaves a record of zeros and not of stray bytes.
  ExtractionRecord code{};
  ImageTemplate finger;
};

ImageOutcome ExtractOne(const ImpressionFile& image, const imaging::ImageOptions& options,
                        bool withTemplate) {
  ImageOutcome outcome;
  ExtractionRecord& record = outcome.code;
  Extraction extraction;
  std::string error;
  record.readable = ExtractImage(image.path, options, extraction, error, withTemplate) ? 1 : 0;
  // Must come before the early return below: a template's result is 0 by default, which would pass
  // for success, so an unreadable image needs its -1 set here.
  if (withTemplate) {
    outcome.finger.result = -1;
    if (record.readable && extraction.finger) {
      outcome.finger.result = extraction.finger->result;
      outcome.finger.record = RecordOf(*extraction.finger);
    }
  }
  // An unreadable image keeps result 0, the value of a success, which is why Extracted also looks
  // at readable.
  if (!record.readable) return outcome;
  record.result = extraction.result;
  // A flag, 1 however many warnings there were.
  record.warnings = extraction.warning.empty() ? 0 : 1;
  record.nanoseconds = extraction.extractionNanoseconds;
  std::memcpy(record.code, extraction.code, sizeof record.code);
  if (const auto& choice = extraction.contrastChoice) {
    // Bounded by the record's array as well, so more candidates than it has room for are left out
    // and not written past its end.
    for (std::size_t k = 0; k < choice->measures.size() && k < std::size(record.autoScores); ++k) {
      record.autoScores[k] = static_cast<float>(choice->measures[k].score);
      // Stored as the index plus one, so that 0 can mean no choice: the second candidate, k = 1,
      // is stored as 2.
      if (choice->measures[k].contrast == choice->chosen) record.autoChoice = static_cast<int>(k) + 1;
    }
    record.autoNanoseconds = choice->nanoseconds;
  }
  return outcome;
}

// Every image of a list extracted on the pool: codes, and templates when asked.
void ExtractAll(WorkerPool& pool, const std::vector<ImpressionFile>& images,
                const imaging::ImageOptions& options, bool withTemplates,
                std::vector<ExtractionRecord>& codes, std::vector<ImageTemplate>& templates) {
  Progress progress("extract", images.size());
  std::vector<ImageOutcome> outcomes = ParallelMap<ImageOutcome>(
      pool, images.size(),
      [&](std::size_t i) { return ExtractOne(images[i], options, withTemplates); },
      [&] { progress.Step(); });
  // Both lists are refilled in image order. Without templates that list stays empty, so it may be
  // indexed only when RunsTemplates holds.
  codes.clear();
  templates.clear();
  for (ImageOutcome& o : outcomes) {
    codes.push_back(o.code);
    if (withTemplates) templates.push_back(std::move(o.finger));
  }
}

// Each image's probe in the probe folder: the image of the same finger and
// impression there.
void PairProbes(Evaluation& ev) {
  // An image stays at -1 when the probe folder has no counterpart, and its comparisons then count
  // as not extracted. Should two probe images share a finger and impression, the later one is
  // taken.
  ev.probeOf.assign(ev.images.size(), -1);
  for (std::size_t i = 0; i < ev.images.size(); ++i)
    for (std::size_t p = 0; p < ev.probeImages.size(); ++p)
      if (ev.probeImages[p].finger == ev.images[i].finger &&
          ev.probeImages[p].impression == ev.images[i].impression)
        ev.probeOf[i] = static_cast<std::int32_t>(p);
}

EnrollmentRecord EnrollOne(const Evaluation& ev, const Finger& finger, const EnrollMode& mode) {
  EnrollmentRecord record{};
  const auto needed = static_cast<std::size_t>(mode.impressions);
  // A finger with two impressions is refused in a mode that needs three. It is not enrolled from
  // fewer.
  if (finger.images.size() < needed) {
    record.outcome = kTooFewImpressions;
    return record;
  }
  std::vector<const std::uint8_t*> codes;
  // Takes the first impressions in the finger's order. One that failed to extract ends the
  // enrollment, and no later impression stands in for it. The pointers lead into ev.extractions,
  // which must not change meanwhile.
  for (std::size_t k = 0; k < needed; ++k) {
    const ExtractionRecord& e = ev.extractions[finger.images[k]];
    if (!Extracted(e)) {
      record.outcome = kImpressionNotExtracted;
      return record;
    }
    codes.push_back(e.code);
  }
  record.result = EnrollCodes(codes, record.code);
  // A successful enrollment returns a grade, so any result outside A to E is a refusal.
  record.outcome =
      record.result >= FP_GRADE_A && record.result <= FP_GRADE_E ? kEnrolled : kEnrollmentRefused;
  return record;
}

// Calls at every level agree with the decision taken from the level-1 call.
int LevelDisagreements(const std::uint8_t* probe, const std::uint8_t* enrolled, int levelOneResult,
                       int rawScore) {
  int disagreements = 0;
  for (const MatchLevel& level : kMatchLevels) {
    std::int32_t score = 0;
    const int result = FP_CompareCodes(probe, enrolled, level.level, &score);
    // 0 is a match and -1 no match; anything else is an error and must be repeated unchanged at
    // every level. Otherwise both the decision and the raw score recovered from this level's call
    // have to agree.
    const bool failed = levelOneResult != 0 && levelOneResult != -1;
    const bool agrees = failed ? result == levelOneResult
                               : (result == 0) == AcceptedAtLevel(rawScore, level) &&
                                     RawScore(result, score) == rawScore;
    disagreements += agrees ? 0 : 1;
  }
  return disagreements;
}

ComparisonRecord CompareOne(const Evaluation& ev, const ModeRun& run, const Comparison& c) {
  ComparisonRecord record{};
  const ExtractionRecord& probe = ProbeExtraction(ev, c.probe);
  const EnrollmentRecord& enrolled = run.enrollments[c.finger];
  // The probe is checked before the enrollment, so a comparison that lacks both is counted once,
  // as a probe not extracted. Either way rawScore stays 0.
  if (!Extracted(probe)) {
    record.outcome = kProbeNotExtracted;
    return record;
  }
  if (enrolled.outcome != kEnrolled) {
    record.outcome = kNotEnrolled;
    return record;
  }
  std::int32_t score = 0;
  // Only the matcher call lies between the two clock readings. The level checks below make a call
  // for each level and would distort the median if they were timed.
  const auto start = std::chrono::steady_clock::now();
  // Asks at level 1 only. The decisions at the other levels are derived from the raw score, which
  // saves a call for each of them.
  record.result = FP_CompareCodes(probe.code, enrolled.code, kMatchLevels[0].level, &score);
  record.nanoseconds = NanosecondsSince(start);
  record.rawScore = RawScore(record.result, score);
  record.outcome = record.result == 0 || record.result == -1 ? kCompared : kComparisonFailed;
  if (ev.checkLevels)
    record.levelDisagreements =
        LevelDisagreements(probe.code, enrolled.code, record.result, record.rawScore);
  return record;
}

// Works on a copy because it sorts. An even count gives the mean of the middle two: 3, 5, 8, 10
// gives 6.5. An empty list gives NaN, which stays NaN when scaled to seconds.
double Median(std::vector<std::int64_t> values) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

}  // namespace

// Returns false, with error set by the stage concerned, only when the identification or the
// template run fails. Failures of single images, enrollments or comparisons are part of the
// results.
bool RunEvaluation(Evaluation& ev, int jobs, std::string& error) {
  // Extraction, enrollment and comparison each work in storage of their own
  // call, so all three run on one pool of threads.
  WorkerPool pool(static_cast<unsigned>(std::max(jobs, 1)));
  auto start = std::chrono::steady_clock::now();
  ExtractAll(pool, ev.images, ev.image, RunsTemplates(ev), ev.extractions, ev.templates);
  if (!ev.probeDirectory.empty()) {
    ExtractAll(pool, ev.probeImages, ev.image, RunsTemplates(ev), ev.probeExtractions,
               ev.probeTemplates);
    PairProbes(ev);
  }
  ev.extractSeconds = SecondsSince(start);
  // With templates alone the codes' modes are left unfilled, so enrollment, comparison and
  // identification of codes are skipped here.
  if (!RunsCodes(ev)) return RunTemplateEvaluation(ev, jobs, error);

  start = std::chrono::steady_clock::now();
  const std::size_t fingers = ev.fingers.size();
  {
    Progress progress("enrol", 2 * fingers);
    const std::vector<EnrollmentRecord> enrollments = ParallelMap<EnrollmentRecord>(
        pool, 2 * fingers,
        [&](std::size_t i) {
          // One index covers both modes, all fingers of the first and then all of the second: with
          // three fingers, i = 4 is finger 1 in mode 1. The slices below undo this numbering.
          return EnrollOne(ev, ev.fingers[i % fingers], kEnrollModes[i / fingers]);
        },
        [&] { progress.Step(); });
    for (int m = 0; m < 2; ++m) {
      ev.modes[m].mode = &kEnrollModes[m];
      ev.modes[m].enrollments.assign(enrollments.begin() + m * fingers,
                                     enrollments.begin() + (m + 1) * fingers);
      // The plan depends on the impressions a finger has, not on whether its enrollment succeeded,
      // so failures show up as outcomes in the counts.
      ev.modes[m].plan = PlanComparisons(ev.fingers, kEnrollModes[m].impressions);
    }
  }
  ev.enrollSeconds = SecondsSince(start);

  start = std::chrono::steady_clock::now();
  // Both plans run as one list to keep the workers busy across the modes. With plans of 12 and 7
  // comparisons, index 12 is the first comparison of the second mode.
  const std::size_t firstModeSize = ev.modes[0].plan.size();
  const std::size_t total = firstModeSize + ev.modes[1].plan.size();
  std::vector<ComparisonRecord> comparisons;
  {
    // FP_CompareCodes is FP_CodeMatch with storage of each thread's own.
    Progress progress("compare", total);
    comparisons = ParallelMap<ComparisonRecord>(
        pool, total,
        [&](std::size_t i) {
          const ModeRun& run = ev.modes[i < firstModeSize ? 0 : 1];
          return CompareOne(ev, run, run.plan[i < firstModeSize ? i : i - firstModeSize]);
        },
        [&] { progress.Step(); });
  }
  ev.compareSeconds = SecondsSince(start);
  ev.modes[0].comparisons.assign(comparisons.begin(), comparisons.begin() + firstModeSize);
  ev.modes[1].comparisons.assign(comparisons.begin() + firstModeSize, comparisons.end());
  for (ModeRun& run : ev.modes) MeasureRun(run, kMatchLevels);

  start = std::chrono::steady_clock::now();
  if (!RunIdentification(ev, jobs, error)) return false;
  ev.identifySeconds = SecondsSince(start);
  // The template run follows only when both matchers were asked for. Otherwise the evaluation is
  // already complete.
  return !RunsTemplates(ev) || RunTemplateEvaluation(ev, jobs, error);
}

void MeasureRun(ModeRun& run, const std::array<MatchLevel, 8>& levels) {
  run.scores = {};
  // Every planned comparison enters, made or not. One that could not be made has score 0, so at
  // any threshold above 0 a genuine one counts as a false non-match and an impostor one as
  // rejected. The plan and the comparisons must have equal length.
  for (std::size_t i = 0; i < run.plan.size(); ++i)
    (run.plan[i].genuine ? run.scores.genuine : run.scores.impostor)
        .push_back(run.comparisons[i].rawScore);
  run.levels.clear();
  for (const MatchLevel& level : levels) run.levels.push_back(RatesAt(run.scores, level.threshold));
  run.det = DetCurve(run.scores);
  run.summary = Summarise(run.scores);
}

bool Extracted(const ExtractionRecord& e) { return e.readable && e.result == 0; }

bool RunsCodes(const Evaluation& ev) { return ev.matcher != Matcher::kTemplates; }
bool RunsTemplates(const Evaluation& ev) { return ev.matcher != Matcher::kCodes; }

namespace {
// What a probe without an image of its own in the probe folder gives.
const ExtractionRecord kNoExtraction{};
// Has the result -1 that an unreadable image gets, so a missing probe is treated the same way.
const ImageTemplate kNoTemplate{-1, {}, nullptr, 0};
}  // namespace

// The argument indexes ev.images even when the probes come from another folder; probeOf translates
// it. The reference leads into the evaluation's own lists, so it is valid only until they are
// refilled.
const ExtractionRecord& ProbeExtraction(const Evaluation& ev, std::uint32_t image) {
  if (ev.probeDirectory.empty()) return ev.extractions[image];
  const std::int32_t p = ev.probeOf[image];
  return p < 0 ? kNoExtraction : ev.probeExtractions[static_cast<std::size_t>(p)];
}

const ImageTemplate& ProbeTemplate(const Evaluation& ev, std::uint32_t image) {
  if (ev.probeDirectory.empty()) return ev.templates[image];
  const std::int32_t p = ev.probeOf[image];
  return p < 0 ? kNoTemplate : ev.probeTemplates[static_cast<std::size_t>(p)];
}

double MedianExtractionSeconds(const Evaluation& ev) {
  std::vector<std::int64_t> times;
  // Covers the images of the main directory, not those of a probe folder. An extraction that
  // failed on a readable image still took time and is included.
  for (const ExtractionRecord& e : ev.extractions)
    if (e.readable) times.push_back(e.nanoseconds);
  return Median(times) * 1e-9;
}

double MedianComparisonSeconds(const Evaluation& ev) {
  std::vector<std::int64_t> times;
  // When both matchers ran, this is the codes' median over both modes. Comparisons that never
  // reached the matcher have no time and are left out, since their zeros would pull the median
  // down.
  for (const ModeRun& run : RunsCodes(ev) ? ev.modes : ev.templateModes)
    for (const ComparisonRecord& c : run.comparisons)
      if (c.outcome == kCompared || c.outcome == kComparisonFailed) times.push_back(c.nanoseconds);
  return Median(times) * 1e-9;
}

std::map<std::string, std::vector<std::string>> ExtractionFailures(const Evaluation& ev) {
  std::map<std::string, std::vector<std::string>> failures;
  for (std::size_t i = 0; i < ev.images.size(); ++i) {
    const ExtractionRecord& e = ev.extractions[i];
    if (Extracted(e)) continue;
    // Keyed by the result as text, so the map orders its keys as strings and not as numbers.
    failures[e.readable ? std::to_string(e.result) : "unreadable"].push_back(ev.images[i].name);
  }
  return failures;
}

std::size_t FailedEnrollments(const ModeRun& run) {
  // Counts every cause alike, including fingers with too few impressions, so the rate taken from
  // it is not the matcher's refusals alone.
  return static_cast<std::size_t>(
      std::count_if(run.enrollments.begin(), run.enrollments.end(),
                    [](const EnrollmentRecord& e) { return e.outcome != kEnrolled; }));
}

const char* EnrollmentCause(const EnrollmentRecord& e) {
  switch (e.outcome) {
    case kTooFewImpressions:
      return "too few impressions";
    case kImpressionNotExtracted:
      return "an impression was not extracted";
    case kEnrollmentRefused:
      return "no grade";
    default:
      return "enrolled";
  }
}

ComparisonCounts CountComparisons(const ModeRun& run, bool genuine) {
  ComparisonCounts counts;
  for (std::size_t i = 0; i < run.plan.size(); ++i) {
    if (run.plan[i].genuine != genuine) continue;
    const ComparisonRecord& c = run.comparisons[i];
    // Each comparison adds to the total and to exactly one of the four outcome counts, so those
    // four sum to the total.
    ++counts.total;
    counts.levelDisagreements += static_cast<std::size_t>(c.levelDisagreements);
    switch (c.outcome) {
      case kCompared:
        ++counts.compared;
        break;
      case kProbeNotExtracted:
        ++counts.probeNotExtracted;
        break;
      case kNotEnrolled:
        ++counts.notEnrolled;
        break;
      // Only a failed comparison gets here, and its result says which error it was, so the errors
      // are also counted by result.
      default:
        ++counts.failed;
        ++counts.failures[c.result];
    }
  }
  return counts;
}

}  // namespace ridgekit::tool
