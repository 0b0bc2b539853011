#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "capture/frame_source.h"
#include "extract/feature_code.h"
#include "extract/primary_code.h"
#include "ridgekit.h"

namespace ridgekit {
namespace {

double Median(const std::vector<double>& values) {
  std::vector<double> v = values;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// FP_GetPrimaryCode end to end on the frame of one real image, "center.bmp"
// included; one benchmark an image, so that the median over them can be read.
void BM_GetPrimaryCode(benchmark::State& state, const std::string& name) {
  bench::ScratchDir dir;
  dir.Install("200.bmp", "200.bmp");
  const std::vector<std::uint8_t> file = bench::ReadTestData(name);
  AcquireFrameFromPixels(file.data() + kBitmapHeaderSize);
  std::uint8_t code[kCodeSize];
  for (auto _ : state) {
    if (FP_GetPrimaryCode(code) != 0) state.SkipWithError("no code");
    benchmark::DoNotOptimize(code[0]);
  }
}
BENCHMARK_CAPTURE(BM_GetPrimaryCode, 101_1, std::string("101_1.bmp"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetPrimaryCode, 101_2, std::string("101_2.bmp"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetPrimaryCode, 101_3, std::string("101_3.bmp"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetPrimaryCode, 102_1, std::string("102_1.bmp"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetPrimaryCode, 103_1, std::string("103_1.bmp"))->Unit(benchmark::kMillisecond);

// The five images in turn, with the median of the repetitions reported.
void BM_GetPrimaryCodeMixed(benchmark::State& state) {
  bench::ScratchDir dir;
  dir.Install("200.bmp", "200.bmp");
  std::vector<std::vector<std::uint8_t>> files;
  for (const char* name : {"101_1.bmp", "101_2.bmp", "101_3.bmp", "102_1.bmp", "103_1.bmp"}) {
    files.push_back(bench::ReadTestData(name));
  }
  std::uint8_t code[kCodeSize];
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    AcquireFrameFromPixels(files[next++ % files.size()].data() + kBitmapHeaderSize);
    state.ResumeTiming();
    if (GetPrimaryCode(code) != 0) state.SkipWithError("no code");
    benchmark::DoNotOptimize(code[0]);
  }
}
BENCHMARK(BM_GetPrimaryCodeMixed)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("median", Median);

// FP_ExtractFrame on the five images in turn: the frame conditioning (what
// AcquireFrameFromPixels costs) and the extraction, with the picture into
// memory. Compare with BM_AcquireFrameFromPixels + BM_GetPrimaryCodeMixed.
void BM_ExtractFrameMixed(benchmark::State& state) {
  std::vector<std::vector<std::uint8_t>> files;
  for (const char* name : {"101_1.bmp", "101_2.bmp", "101_3.bmp", "102_1.bmp", "103_1.bmp"}) {
    files.push_back(bench::ReadTestData(name));
  }
  std::uint8_t code[kCodeSize];
  std::vector<std::uint8_t> picture(FP_PICTURE_SIZE);
  std::size_t next = static_cast<std::size_t>(state.thread_index());
  for (auto _ : state) {
    const std::uint8_t* pixels = files[next++ % files.size()].data() + kBitmapHeaderSize;
    if (FP_ExtractFrame(pixels, FP_FRAME_ROWS_BOTTOM_UP, code, picture.data(), nullptr) != 0) {
      state.SkipWithError("no code");
    }
    benchmark::DoNotOptimize(code[0]);
  }
  state.SetItemsProcessed(state.iterations());
}
// With --benchmark_repetitions=N the aggregates give the min, median and max
// of the N repetitions.
BENCHMARK(BM_ExtractFrameMixed)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
// Extractions a second over all threads (items_per_second), 1 to 16 threads.
BENCHMARK(BM_ExtractFrameMixed)
    ->Name("BM_ExtractFrameThreads")
    ->Unit(benchmark::kMillisecond)
    ->ThreadRange(1, 16)
    ->UseRealTime();

}  // namespace
}  // namespace ridgekit
