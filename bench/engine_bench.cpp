// The identification engine against the loop it replaces: one probe against
// a gallery of real enrolled codes (the sample codes of FVC2002 DB1 set B,
// testdata/codes, repeated under distinct keys), as a scan of FP_CodeMatch
// calls, as prepared comparisons on one core, and as gallery searches on
// 1..all cores. Items are comparisons.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "engine/gallery.h"
#include "engine/prepared_code.h"
#include "extract/feature_code.h"
#include "ridgekit.h"
#include "sample_codes.h"

namespace ridgekit {
namespace {

using bench::Code;
using bench::MinutiaCount;
using bench::ReadCodes;

// Typical probes: the sample primary codes with 18 to 26 minutiae (the
// median is 22).
const std::vector<Code>& TypicalProbes() {
  static const std::vector<Code> probes = [] {
    std::vector<Code> out;
    for (const Code& code : ReadCodes("fvc2002_db1_b.primary")) {
      const int n = MinutiaCount(code, PrimaryCodeKey);
      if (n >= 18 && n <= 26) out.push_back(code);
    }
    return out;
  }();
  return probes;
}

// The stored codes: every sample enrolled code that decoded.
const std::vector<Code>& StoredCodes() {
  static const std::vector<Code> stored = [] {
    std::vector<Code> out;
    for (const Code& code : ReadCodes("fvc2002_db1_b.enrolled"))
      if (MinutiaCount(code, EnrolledCodeKey) >= 0) out.push_back(code);
    return out;
  }();
  return stored;
}

// Before: the identification loop of the desk and the tool, one FP_CodeMatch
// call per record (codes already in memory).
void BM_ScanWithCodeMatch(benchmark::State& state) {
  const std::vector<Code>& probes = TypicalProbes();
  const std::vector<Code>& stored = StoredCodes();
  std::size_t p = 0;
  for (auto _ : state) {
    const Code& probe = probes[p++ % probes.size()];
    for (const Code& code : stored) {
      int32_t score;
      benchmark::DoNotOptimize(FP_CodeMatch(probe.data(), code.data(), 1, &score));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * stored.size()));
}
BENCHMARK(BM_ScanWithCodeMatch);

// Typical probes, prepared, against the stored codes as Stored keeps them
// (prepare(stored, code) makes one), in one thread; compare is the comparison.
template <class Stored, class Prepare, class Compare>
void CompareInOneThread(benchmark::State& state, const Prepare& prepare, const Compare& compare) {
  const std::vector<Code>& probes = TypicalProbes();
  const std::vector<Code>& stored = StoredCodes();
  std::vector<PreparedCode> preparedProbes(probes.size());
  std::vector<Stored> gallery(stored.size());
  for (std::size_t k = 0; k < probes.size(); ++k) preparedProbes[k].Prepare(probes[k].data(), CodeKind::kPrimary);
  for (std::size_t k = 0; k < stored.size(); ++k) prepare(&gallery[k], stored[k].data());
  AlignContext* context = ThreadAlignContext();
  std::size_t p = 0;
  for (auto _ : state) {
    const PreparedCode& probe = preparedProbes[p++ % preparedProbes.size()];
    for (const Stored& code : gallery) {
      int32_t score;
      benchmark::DoNotOptimize(compare(context, probe, code, 1, &score));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * gallery.size()));
}

// After, one core: a prepared probe against prepared codes, in one thread.
void BM_PreparedCompare(benchmark::State& state) {
  CompareInOneThread<PreparedCode>(
      state,
      [](PreparedCode* code, const std::uint8_t* bytes) { code->Prepare(bytes, CodeKind::kEnrolled); },
      ComparePrepared);
}
BENCHMARK(BM_PreparedCompare);

// The same with the stored codes compact: each comparison builds what it
// reads of the stored code.
void BM_CompactCompare(benchmark::State& state) {
  CompareInOneThread<CompactCode>(
      state, [](CompactCode* code, const std::uint8_t* bytes) { code->Prepare(bytes); },
      ComparePreparedWithCompact);
}
BENCHMARK(BM_CompactCompare);

// A gallery of entries codes: the stored codes over and over, each entry
// prepared on its own (its own tables in memory, as in a real gallery).
template <class GalleryType>
std::unique_ptr<GalleryType> MakeGallery(std::size_t entries, unsigned threads) {
  auto gallery = std::make_unique<GalleryType>(threads);
  const std::vector<Code>& stored = StoredCodes();
  for (std::size_t k = 0; k < entries; ++k) gallery->Add(k, stored[k % stored.size()].data());
  return gallery;
}

std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

// After, searches of a gallery of 20,000 entries (RIDGEKIT_BENCH_ENTRIES sets
// another size) on state.range(0) threads (0: one per core); an iteration
// searches with every typical probe once. best and top compare every entry.
// Gallery is the engine's (prepared entries up to kPreparedEntries, compact
// beyond), PreparedGallery keeps them prepared at every size (the layout
// the engine had before), CompactGallery compact at every size.
template <class GalleryType>
void GallerySearch(benchmark::State& state, SearchMode mode) {
  const char* size = std::getenv("RIDGEKIT_BENCH_ENTRIES");
  const std::size_t entries = size ? std::strtoul(size, nullptr, 10) : 20000;
  const std::size_t before = ResidentBytes();
  const std::unique_ptr<GalleryType> gallery =
      MakeGallery<GalleryType>(entries, static_cast<unsigned>(state.range(0)));
  const std::size_t after = ResidentBytes();
  std::vector<PreparedCode> probes(TypicalProbes().size());
  for (std::size_t k = 0; k < probes.size(); ++k)
    probes[k].Prepare(TypicalProbes()[k].data(), CodeKind::kPrimary);
  std::vector<Candidate> found;
  for (auto _ : state)
    for (const PreparedCode& probe : probes)
      benchmark::DoNotOptimize(gallery->Identify(probe, 1, mode, 10, &found));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * probes.size() * entries));
  state.counters["threads"] = gallery->threads();
  state.counters["bytes_per_entry"] = static_cast<double>(gallery->MemoryBytes()) / entries;
  state.counters["rss_per_entry"] = static_cast<double>(after - before) / entries;
}
void BM_GalleryBest(benchmark::State& state) { GallerySearch<Gallery>(state, SearchMode::kBest); }
void BM_GalleryTop10(benchmark::State& state) { GallerySearch<Gallery>(state, SearchMode::kTop); }
void BM_PreparedGalleryBest(benchmark::State& state) {
  GallerySearch<PreparedGallery>(state, SearchMode::kBest);
}
void BM_CompactGalleryBest(benchmark::State& state) {
  GallerySearch<CompactGallery>(state, SearchMode::kBest);
}
BENCHMARK(BM_GalleryBest)->ArgName("threads")->Arg(1)->Arg(4)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactGalleryBest)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparedGalleryBest)->ArgName("threads")->Arg(1)->Arg(4)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryTop10)->ArgName("threads")->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// Building a gallery: preparing and adding entries.
void BM_GalleryAdd(benchmark::State& state) {
  const std::vector<Code>& stored = StoredCodes();
  for (auto _ : state) {
    state.PauseTiming();
    auto gallery = std::make_unique<Gallery>(1);
    state.ResumeTiming();
    for (std::size_t k = 0; k < 10000; ++k) gallery->Add(k, stored[k % stored.size()].data());
    state.PauseTiming();
    gallery.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 10000));
}
BENCHMARK(BM_GalleryAdd)->Unit(benchmark::kMillisecond);

// The same 10,000 entries in one batch, prepared on the gallery's threads.
void BM_GalleryAddMany(benchmark::State& state) {
  const std::vector<Code>& stored = StoredCodes();
  constexpr std::size_t kEntries = 10000;
  std::vector<std::uint64_t> keys(kEntries);
  std::vector<const std::uint8_t*> codes(kEntries);
  for (std::size_t k = 0; k < kEntries; ++k) {
    keys[k] = k;
    codes[k] = stored[k % stored.size()].data();
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto gallery = std::make_unique<Gallery>(static_cast<unsigned>(state.range(0)));
    state.ResumeTiming();
    if (gallery->AddMany(kEntries, keys.data(), codes.data()) != kOk) {
      state.SkipWithError("out of memory");
    }
    state.PauseTiming();
    gallery.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
}
BENCHMARK(BM_GalleryAddMany)->ArgName("threads")->Arg(1)->Arg(4)->Arg(0)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ridgekit
