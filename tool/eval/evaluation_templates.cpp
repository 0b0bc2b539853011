// The template runs of the eval command: the same enrollments, comparisons
// and searches as the codes' runs, with whole-finger templates compared by
// FP_CompareTemplates. A finger enrolled from several impressions keeps each
// impression's template as a finger view (as enroll --template writes it)
// and compares by its best pair of views. Scores are counted in whole tenths
// of the false-match scale (TemplateTenths), so that the levels' thresholds
// (kTemplateLevels) decide as they do in match and identify.
#include <algorithm>
#include <chrono>
#include <memory>

#include "eval/evaluation.h"
#include "library/parallel_map.h"
#include "ridgekit.h"

namespace ridgekit::tool {

namespace {

std::int64_t NanosecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start)
      .count();
}

bool HasTemplate(const ImageTemplate& t) { return t.prepared && !t.prepared->empty(); }

// Prepares every template of a list once (each compared many times).
void PrepareAll(WorkerPool& pool, std::vector<ImageTemplate>& templates) {
  ParallelMap<int>(pool, templates.size(), [&](std::size_t i) {
    ImageTemplate& t = templates[i];
    if (t.result != 0 || t.record.views == 0) return 0;
    auto prepared = std::make_shared<PreparedFinger>();
    if (prepared->Prepare(t.record) == FP_OK) t.prepared = std::move(prepared);
    return 0;
  });
}

// A finger's enrolled template in a mode: its first impressions' templates,
// one view each.
struct EnrolledTemplate {
  EnrollmentRecord record{};
  std::shared_ptr<PreparedFinger> prepared;
};

EnrolledTemplate EnrollOne(const Evaluation& ev, const Finger& finger, const EnrollMode& mode) {
  EnrolledTemplate enrolled;
  const auto needed = static_cast<std::size_t>(mode.impressions);
  if (finger.images.size() < needed) {
    enrolled.record.outcome = kTooFewImpressions;
    return enrolled;
  }
  std::vector<FingerRecord> views;
  for (std::size_t k = 0; k < needed; ++k) {
    const ImageTemplate& t = ev.templates[finger.images[k]];
    if (!HasTemplate(t)) {
      enrolled.record.outcome = kImpressionNotExtracted;
      return enrolled;
    }
    views.push_back(t.record);
  }
  FingerRecord joined;
  std::string reason;
  auto prepared = std::make_shared<PreparedFinger>();
  if (!JoinViews(views, joined, reason) || (enrolled.record.result = prepared->Prepare(joined)) != 0) {
    enrolled.record.outcome = kEnrollmentRefused;
    return enrolled;
  }
  enrolled.record.outcome = kEnrolled;
  enrolled.prepared = std::move(prepared);
  return enrolled;
}

ComparisonRecord CompareOne(const Evaluation& ev, const ModeRun& run,
                            const std::vector<EnrolledTemplate>& enrolled, const Comparison& c) {
  ComparisonRecord record{};
  const ImageTemplate& probe = ProbeTemplate(ev, c.probe);
  if (!HasTemplate(probe)) {
    record.outcome = kProbeNotExtracted;
    return record;
  }
  if (run.enrollments[c.finger].outcome != kEnrolled) {
    record.outcome = kNotEnrolled;
    return record;
  }
  float score = 0;
  const auto start = std::chrono::steady_clock::now();
  record.result = CompareFingers(*probe.prepared, *enrolled[c.finger].prepared, score);
  record.nanoseconds = NanosecondsSince(start);
  record.outcome = record.result == FP_OK ? kCompared : kComparisonFailed;
  record.rawScore = record.result == FP_OK ? TemplateTenths(score) : 0;
  return record;
}

// Every genuine probe against every finger: the scores a search of a
// gallery of all the enrolled fingers ranks by (0 for a finger not enrolled).
void SearchEveryProbe(WorkerPool& pool, const Evaluation& ev, ModeRun& run,
                      const std::vector<EnrolledTemplate>& enrolled) {
  run.searchProbes.clear();
  std::vector<const Comparison*> genuine;
  for (const Comparison& c : run.plan)
    if (c.genuine) {
      genuine.push_back(&c);
      run.searchProbes.push_back(c.probe);
    }
  run.searches = ParallelMap<Search>(pool, genuine.size(), [&](std::size_t i) {
    const Comparison& c = *genuine[i];
    Search search;
    search.scores.assign(ev.fingers.size(), 0);
    const ImageTemplate& probe = ProbeTemplate(ev, c.probe);
    if (!HasTemplate(probe)) return search;
    if (run.enrollments[c.finger].outcome == kEnrolled) search.mate = static_cast<int>(c.finger);
    for (std::size_t f = 0; f < ev.fingers.size(); ++f) {
      float score = 0;
      if (enrolled[f].prepared && CompareFingers(*probe.prepared, *enrolled[f].prepared, score) == 0)
        search.scores[f] = TemplateTenths(score);
    }
    return search;
  });
  run.cmc = CumulativeMatchCurve(run.searches, kCmcRanks);
  run.openSet.clear();
  for (const MatchLevel& level : kTemplateLevels)
    run.openSet.push_back(OpenSetRatesAt(run.searches, level.threshold));
}

}  // namespace

const char* const kTemplateModeDescriptions[2] = {"first impression's template",
                                                  "first three impressions' templates"};

std::size_t FailedTemplateExtractions(const Evaluation& ev) {
  return static_cast<std::size_t>(std::count_if(
      ev.templates.begin(), ev.templates.end(), [](const ImageTemplate& t) { return !HasTemplate(t); }));
}

bool RunTemplateEvaluation(Evaluation& ev, int jobs, std::string& error) {
  (void)error;
  const auto start = std::chrono::steady_clock::now();
  WorkerPool pool(static_cast<unsigned>(std::max(jobs, 1)));
  PrepareAll(pool, ev.templates);
  PrepareAll(pool, ev.probeTemplates);
  const std::size_t fingers = ev.fingers.size();
  for (int m = 0; m < 2; ++m) {
    ModeRun& run = ev.templateModes[m];
    run.mode = &kEnrollModes[m];
    const std::vector<EnrolledTemplate> enrolled = ParallelMap<EnrolledTemplate>(
        pool, fingers, [&](std::size_t f) { return EnrollOne(ev, ev.fingers[f], *run.mode); });
    run.enrollments.clear();
    for (const EnrolledTemplate& e : enrolled) run.enrollments.push_back(e.record);
    run.plan = PlanComparisons(ev.fingers, run.mode->impressions);
    {
      Progress progress("compare templates", run.plan.size());
      run.comparisons = ParallelMap<ComparisonRecord>(
          pool, run.plan.size(),
          [&](std::size_t i) { return CompareOne(ev, run, enrolled, run.plan[i]); },
          [&] { progress.Step(); });
    }
    MeasureRun(run, kTemplateLevels);
    SearchEveryProbe(pool, ev, run, enrolled);
  }
  ev.templateSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

}  // namespace ridgekit::tool
