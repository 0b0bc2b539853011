// The template comparison's speed: prepared comparisons on one core, the
// plain reference, preparing a template from its record, and searches of a
// template gallery of 20,000 entries on 1..15 threads. The templates are
// those of the testdata images (FVC2002 DB1 set B), extracted once and
// repeated under distinct keys. Items are comparisons (or templates).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "compare/plain_comparison.h"
#include "compare/template_comparison.h"
#include "engine/template_gallery.h"
#include "interface/match_input.h"
#include "template/template_extraction.h"

namespace ridgekit {
namespace {

using compare::MatchInput;
using compare::PreparedTemplate;

// Builds the list on the first call and returns the same vector from then on. Callers take it
// before their timed loops, so reading and extracting the images is not measured.
const std::vector<MatchInput>& Inputs() {
  static const std::vector<MatchInput> inputs = [] {
    std::vector<MatchInput> all;
    for (const char* name :
         {"101_1.bmp", "101_2.bmp", "101_3.bmp", "101_6.bmp", "102_1.bmp", "103_1.bmp", "103_5.bmp",
          "104_1.bmp", "104_3.bmp", "105_1.bmp", "106_1.bmp", "107_1.bmp", "107_3.bmp", "107_5.bmp",
          "108_1.bmp", "108_5.bmp", "108_8.bmp", "109_1.bmp", "110_1.bmp", "110_3.bmp"}) {
      const std::vector<std::uint8_t> file = bench::ReadTestData(name);
      templates::ImageLayout layout;
      // The layout only points into the file's bytes, so the buffer must outlive the extraction.
      // The size is 400 x 400 at one byte a pixel.
      layout.pixels = file.data() + 1078;
      layout.size = 160000;
      layout.width = layout.height = 400;
      layout.resolution = 500;
      layout.rowsBottomUp = true;
      templates::TemplateWork work;
      templates::FingerTemplate finger;
      templates::ExtractTemplate(layout, work, finger);
      all.push_back(MatchInputOf(finger));
    }
    return all;
  }();
  return inputs;
}

// Entry i is prepared from Inputs()[i], so an index means the same image in both lists.
const std::vector<PreparedTemplate>& PreparedAll() {
  static const std::vector<PreparedTemplate> prepared = [] {
    std::vector<PreparedTemplate> all(Inputs().size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i].Prepare(Inputs()[i]);
    return all;
  }();
  return prepared;
}

void BM_TemplateComparePrepared(benchmark::State& state) {
  const auto& all = PreparedAll();
  // One work object serves the whole loop, which keeps its construction out of the comparison's
  // time.
  compare::ComparisonWork work;
  std::size_t i = 0;
  for (auto _ : state) {
    // Every ordered pair in turn: impostors mostly, as in a search.
    const PreparedTemplate& probe = all[(i / all.size()) % all.size()];
    // The second index runs fastest. With 20 templates, i = 47 compares probe 2 with template 7,
    // and after 400 steps the pairs repeat. A template also meets itself, once in every 20 steps.
    const PreparedTemplate& other = all[i % all.size()];
    benchmark::DoNotOptimize(
        compare::CompareTemplates(compare::DefaultTables(), probe, other, work));
    ++i;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_TemplateComparePrepared);

// Pairs each input with its successor and wraps at the end, so 19 meets 0. Only 20 pairs occur,
// and 10 of them are two images of one finger, against 50 of 400 in the prepared benchmark; the
// two rates cover different mixes.
void BM_TemplateComparePlain(benchmark::State& state) {
  const auto& all = Inputs();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(compare::ComparePlain(compare::DefaultTables(), all[i % all.size()],
                                                   all[(i + 1) % all.size()]));
    ++i;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_TemplateComparePlain);

void BM_TemplatePrepare(benchmark::State& state) {
  const auto& all = Inputs();
  std::size_t i = 0;
  for (auto _ : state) {
    // A new object for each pass, so its construction and destruction count towards the measured
    // time.
    PreparedTemplate t;
    t.Prepare(all[i++ % all.size()]);
    benchmark::DoNotOptimize(t.structures().data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_TemplatePrepare);

// One probe against 20,000 entries, top 10.
void BM_TemplateGalleryIdentify(benchmark::State& state) {
  constexpr std::size_t kEntries = 20000;
  // The benchmark's argument is the gallery's thread count.
  TemplateGallery gallery(static_cast<unsigned>(state.range(0)));
  std::vector<std::uint64_t> keys(kEntries);
  std::vector<MatchInput> inputs(kEntries);
  for (std::size_t i = 0; i < kEntries; ++i) {
    keys[i] = i;
    // Each of the 20 templates fills 1,000 entries, so every probe finds 1,000 entries made from
    // its own image.
    inputs[i] = Inputs()[i % Inputs().size()];
  }
  // Filling happens before the loop, so only searches are timed.
  gallery.AddMany(kEntries, keys.data(), inputs.data());
  std::size_t probe = 0;
  std::vector<TemplateCandidate> found;
  for (auto _ : state) {
    gallery.Identify(PreparedAll()[probe++ % PreparedAll().size()], 40, SearchMode::kTop, 10,
                     &found);
    benchmark::DoNotOptimize(found.data());
  }
  // One search counts as 20,000 items, which makes the rate comparable with the single comparisons
  // above.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
  state.counters["bytes_per_entry"] =
      static_cast<double>(gallery.MemoryBytes()) / static_cast<double>(kEntries);
}
// Wall time is the measure here, because the calling thread's CPU time would leave out work done
// on other threads.
BENCHMARK(BM_TemplateGalleryIdentify)
    ->Arg(1)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace ridgekit
