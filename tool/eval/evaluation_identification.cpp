// The identification test of the eval command: every probe not used for an
// enrollment searched against all enrolled fingers on the library's engine.
// Its scores are those of FP_CodeMatch (the engine compares bit for bit as
// it does), so a probe's score against its own finger equals the genuine
// comparison's score of the verification test.
#include <string>

#include "cli/command.h"
#include "eval/evaluation.h"
#include "library/score_scale.h"
#include "ridgekit.h"

namespace ridgekit::tool {

namespace {

// Engine handles released on every way out.
struct GalleryHandle {
  std::int32_t handle;
  explicit GalleryHandle(int threads) : handle(FP_CreateGallery(threads)) {}
  ~GalleryHandle() {
    if (handle) FP_DestroyGallery(handle);
  }
};

struct ProbeHandle {
  std::int32_t handle = 0;
  ~ProbeHandle() {
    if (handle) FP_ReleaseProbe(handle);
  }
};

// One probe's raw scores against every finger; false on an engine failure
// other than a damaged probe (which scores 0 everywhere).
bool SearchOne(const Evaluation& ev, const ModeRun& run, std::int32_t gallery, const Comparison& c,
               Search& search, std::string& error) {
  const std::size_t fingers = ev.fingers.size();
  search.scores.assign(fingers, 0);
  search.mate = -1;
  const ExtractionRecord& probe = ProbeExtraction(ev, c.probe);
  if (!Extracted(probe)) return true;
  ProbeHandle prepared;
  if (FP_PrepareProbe(probe.code, &prepared.handle) != 0) return true;
  if (run.enrollments[c.finger].outcome == kEnrolled) search.mate = static_cast<int>(c.finger);
  std::vector<FP_Candidate> ranking(fingers);
  std::int32_t count = 0;
  const int result = FP_Identify(gallery, prepared.handle, kMatchLevels[0].level, FP_IDENTIFY_TOP,
                                 ranking.data(), static_cast<std::int32_t>(fingers), &count);
  if (result != 0) {
    error = "identification search failed: " + Reason(result, Operation::kMatch);
    return false;
  }
  for (std::int32_t k = 0; k < count; ++k)
    search.scores[ranking[static_cast<std::size_t>(k)].key] =
        RawScore(ranking[static_cast<std::size_t>(k)].result,
                 ranking[static_cast<std::size_t>(k)].score);
  return true;
}

bool SearchEveryProbe(const Evaluation& ev, ModeRun& run, int threads, std::string& error) {
  GalleryHandle gallery(threads);
  if (!gallery.handle) {
    error = "cannot create a gallery";
    return false;
  }
  // Fingers not enrolled stay out: they score 0 against every probe.
  for (std::size_t f = 0; f < ev.fingers.size(); ++f)
    if (run.enrollments[f].outcome == kEnrolled &&
        FP_GalleryAdd(gallery.handle, f, run.enrollments[f].code) == FP_ERR_NO_MEMORY) {
      error = "out of memory";
      return false;
    }
  run.searchProbes.clear();
  run.searches.clear();
  for (const Comparison& c : run.plan) {
    if (!c.genuine) continue;
    Search search;
    if (!SearchOne(ev, run, gallery.handle, c, search, error)) return false;
    run.searchProbes.push_back(c.probe);
    run.searches.push_back(search);
  }
  run.cmc = CumulativeMatchCurve(run.searches, kCmcRanks);
  run.openSet.clear();
  for (const MatchLevel& level : kMatchLevels)
    run.openSet.push_back(OpenSetRatesAt(run.searches, level.threshold));
  return true;
}

}  // namespace

bool RunIdentification(Evaluation& ev, int threads, std::string& error) {
  for (ModeRun& run : ev.modes)
    if (!SearchEveryProbe(ev, run, threads, error)) return false;
  return true;
}

}  // namespace ridgekit::tool
