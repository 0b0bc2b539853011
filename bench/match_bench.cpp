/*
 * Times matching at two depths: the alignment of two minutia sets alone, and whole FP_CodeMatch
 * calls on synthetic and on real codes. Trials builds the synthetic pairs for the first two
 * benchmarks, and LoadRealCodes turns the test images into primary and enrolled codes for the
 * third. In each benchmark argument 1 selects genuine pairs and 0 impostor pairs; the pairs are
 * made before the timed loop, which then cycles through them. The two FP_CodeMatch benchmarks also
 * report the share of calls that returned 0.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench_support.h"
#include "capture/frame_source.h"
#include "extract/feature_code.h"
#include "extract/primary_code.h"
#include "match/align_minutiae.h"
#include "ridgekit.h"
#include "testing/minutia_sets.h"

namespace ridgekit {
namespace {

using testing::CodeBlock;
using testing::MinutiaSet;

constexpr int kFingers = 16;

// A second placement of a finger: turned, shifted, a third of the minutiae
// lost and a few strays gained, as two captures of one finger differ.
MinutiaSet SecondPlacement(const MinutiaSet& set, unsigned seed) {
  std::vector<int> source;
  // The seed alone decides the movement, so a pair is the same in every run. Seed 7 gives -13, 1
  // and 2 for the three amounts. The first remainder is cast to double before the subtraction, so
  // a small seed gives a negative value and not a wrapped unsigned one.
  const MinutiaSet moved =
      testing::MovedCopy(set, static_cast<double>(seed % 41) - 20, seed % 13 - 6, seed % 11 - 5, &source);
  MinutiaSet placement;
  // Drops every third minutia, with the seed shifting which ones: for seed 7 those at 2, 5, 8 and
  // so on are lost, since 2 + 7 is divisible by 3.
  for (int k = 0; k < moved.count(); ++k)
    if ((k + seed) % 3 != 0) placement.Add(moved.x[k], moved.y[k], moved.direction[k]);
  // At most six strays, and fewer if the set would otherwise grow beyond 30. The seed offset keeps
  // them apart from the sets that Trials draws with seeds from 100 and from 900.
  const MinutiaSet strays =
      testing::RandomMinutiaSet(std::min(6, 30 - placement.count()), seed + 50000);
  for (int k = 0; k < strays.count(); ++k) placement.Add(strays.x[k], strays.y[k], strays.direction[k]);
  return placement;
}

// The first set plays the fresh capture and the second the enrolled one; BM_CodeMatch encodes them
// as primary and enrolled code accordingly.
struct Trial {
  MinutiaSet first, second;
};

// Pairs of sets of 20 to 30 minutiae: the same finger twice, or two fingers.
std::vector<Trial> Trials(bool genuine) {
  std::vector<Trial> trials;
  for (unsigned f = 0; f < kFingers; ++f) {
    // Sizes run from 20 to 30 and start again at finger 11. An impostor set runs the other way,
    // from 30 down, so finger 3 compares 23 minutiae with 27, and each impostor pair has 50 in
    // total.
    const MinutiaSet enrolled = testing::RandomMinutiaSet(20 + static_cast<int>(f % 11), 100 + f);
    const MinutiaSet fresh = genuine ? SecondPlacement(enrolled, f)
                                     : testing::RandomMinutiaSet(30 - static_cast<int>(f % 11), 900 + f);
    trials.push_back({fresh, enrolled});
  }
  return trials;
}

void BM_AlignMinutiae(benchmark::State& state) {
  const std::vector<Trial> trials = Trials(state.range(0) != 0);
  // The outputs are declared once and reused by every call, so the loop does not time their
  // construction.
  double similarity;
  PairList pairs;
  std::size_t t = 0;
  for (auto _ : state) {
    const Trial& trial = trials[t++ % trials.size()];
    benchmark::DoNotOptimize(AlignMinutiae(
        trial.first.count(), trial.first.x.data(), trial.first.y.data(), trial.first.direction.data(),
        trial.second.count(), trial.second.x.data(), trial.second.y.data(),
        trial.second.direction.data(), &similarity, &pairs, 224, 224));
    benchmark::DoNotOptimize(similarity);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AlignMinutiae)->ArgName("genuine")->Arg(1)->Arg(0);

// One FP_CodeMatch call per iteration, as the identification loop makes them.
void BM_CodeMatch(benchmark::State& state) {
  // Encoding happens here, ahead of the loop, so that only the match itself is timed.
  std::vector<CodeBlock> primaries, enrolled;
  for (const Trial& trial : Trials(state.range(0) != 0)) {
    primaries.push_back(testing::PrimaryCodeOf(trial.first));
    enrolled.push_back(testing::EnrolledCodeOf(trial.second));
  }
  int matches = 0;
  std::size_t t = 0;
  for (auto _ : state) {
    const std::size_t k = t++ % primaries.size();
    int32_t score;
    // The comparison with 0 binds tighter than +=, so this adds 1 for each call that returns 0 and
    // nothing for other results.
    matches += FP_CodeMatch(primaries[k].data(), enrolled[k].data(), 1, &score) == 0;
    benchmark::DoNotOptimize(score);
  }
  state.SetItemsProcessed(state.iterations());
  // The rate covers all iterations, including a last partial round through the pairs, so it can
  // vary slightly with the iteration count.
  state.counters["match_rate"] =
      benchmark::Counter(static_cast<double>(matches) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CodeMatch)->ArgName("genuine")->Arg(1)->Arg(0);

// Real codes: the primary codes of the five test images, each against an
// enrolled code holding the minutiae of each of the others (three
// impressions of finger 101, one each of 102 and 103).
struct RealCodes {
  std::vector<CodeBlock> primaries, enrolled;
  std::vector<bool> genuine;  // per pair (primary k, enrolled m), k != m
};

RealCodes LoadRealCodes() {
  bench::ScratchDir dir;
  dir.Install("200.bmp", "200.bmp");
  const char* names[] = {"101_1.bmp", "101_2.bmp", "101_3.bmp", "102_1.bmp", "103_1.bmp"};
  RealCodes codes;
  for (const char* name : names) {
    const std::vector<std::uint8_t> file = bench::ReadTestData(name);
    AcquireFrameFromPixels(file.data() + kBitmapHeaderSize);
    CodeBlock primary{};
    // One failing image discards the whole set, because the benchmark addresses the codes by fixed
    // image positions. The caller recognises the failure by the empty primaries.
    if (GetPrimaryCode(primary.data()) != 0) return {};
    CodeBlock enrolled = primary;
    // The code is rewritten on a copy in a fixed order: decode with the primary key, edit the
    // marks and grade while it is plain, then encode with the enrolled key. The primary stays
    // encoded for the other side of the match.
    DecodeFeatureCode(enrolled.data(), PrimaryCodeKey, kCodeWindowSize, kCodeWindowSize);
    enrolled[kCodeKindMarkA] = enrolled[kCodeKindMarkB] = 0;
    enrolled[kCodeGradeLetter] = 'A';
    EncodeFeatureCode(enrolled.data(), EnrolledCodeKey, kCodeWindowSize, kCodeWindowSize);
    codes.primaries.push_back(primary);
    codes.enrolled.push_back(enrolled);
  }
  return codes;
}

void BM_CodeMatchRealCodes(benchmark::State& state) {
  const RealCodes codes = LoadRealCodes();
  if (codes.primaries.empty()) {
    state.SkipWithError("a test image gives no code");
    return;
  }
  const bool genuine = state.range(0) != 0;
  std::vector<std::pair<int, int>> pairs;
  // Indices 0 to 2 are the impressions of finger 101. Of the 20 ordered pairs with k != m, 6 lie
  // wholly inside that group and are genuine; the other 14, including 3 against 4, are impostor
  // pairs.
  for (int k = 0; k < 5; ++k)
    for (int m = 0; m < 5; ++m)
      if (k != m && ((k < 3 && m < 3) == genuine)) pairs.emplace_back(k, m);
  int matches = 0;
  std::size_t t = 0;
  for (auto _ : state) {
    const auto [k, m] = pairs[t++ % pairs.size()];
    int32_t score;
    matches += FP_CodeMatch(codes.primaries[k].data(), codes.enrolled[m].data(), 1, &score) == 0;
    benchmark::DoNotOptimize(score);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["match_rate"] =
      benchmark::Counter(static_cast<double>(matches) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CodeMatchRealCodes)->ArgName("genuine")->Arg(1)->Arg(0);

}  // namespace
}  // namespace ridgekit
