// Whole-finger template extraction of a 400x400 reader image at 500 dpi, as
// a caller does it: FP_ExtractTemplate on a context of the thread's own,
// the real images of testdata/ in turn. On one core, and over all threads
// (items_per_second: templates a second), each thread with its own context.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "capture/frame_source.h"
#include "ridgekit.h"

namespace ridgekit {
namespace {

double Median(const std::vector<double>& v) {
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  return s.empty() ? 0 : s[s.size() / 2];
}

const std::vector<std::vector<std::uint8_t>>& Images() {
  static const std::vector<std::vector<std::uint8_t>> images = [] {
    std::vector<std::vector<std::uint8_t>> out;
    for (const char* name :
         {"101_1.bmp", "101_2.bmp", "102_1.bmp", "103_1.bmp", "104_1.bmp", "105_1.bmp", "106_1.bmp",
          "107_1.bmp", "108_1.bmp", "109_1.bmp", "110_1.bmp"}) {
      out.push_back(bench::ReadTestData(name));
    }
    return out;
  }();
  return images;
}

void BM_ExtractTemplate(benchmark::State& state) {
  const auto& images = Images();
  const int32_t context = FP_OpenTemplateContext();
  std::size_t next = static_cast<std::size_t>(state.thread_index());
  for (auto _ : state) {
    const std::uint8_t* pixels = images[next++ % images.size()].data() + kBitmapHeaderSize;
    if (FP_ExtractTemplate(context, pixels, kFrameSize, kFrameWidth, kFrameHeight, 0, 500,
                           FP_FRAME_ROWS_BOTTOM_UP) != FP_OK) {
      state.SkipWithError("no template");
    }
  }
  FP_CloseTemplateContext(context);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExtractTemplate)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("median", Median);
// Templates a second over all threads.
BENCHMARK(BM_ExtractTemplate)
    ->Name("BM_ExtractTemplateThreads")
    ->Unit(benchmark::kMillisecond)
    ->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->UseRealTime();

// The record of a template, written and read back.
void BM_TemplateRecord(benchmark::State& state) {
  const int32_t context = FP_OpenTemplateContext();
  FP_ExtractTemplate(context, Images()[0].data() + kBitmapHeaderSize, kFrameSize, kFrameWidth,
                     kFrameHeight, 0, 500, FP_FRAME_ROWS_BOTTOM_UP);
  std::vector<std::uint8_t> record(FP_MAX_RECORD_SIZE);
  std::vector<FP_TemplateMinutia> minutiae(FP_MAX_TEMPLATE_MINUTIAE);
  for (auto _ : state) {
    int32_t length = 0, count = 0;
    FP_WriteTemplateRecord(context, FP_RECORD_ISO, record.data(), FP_MAX_RECORD_SIZE, &length);
    FP_ReadTemplateRecord(record.data(), length, 0, nullptr, minutiae.data(),
                          FP_MAX_TEMPLATE_MINUTIAE, &count);
    benchmark::DoNotOptimize(count);
  }
  FP_CloseTemplateContext(context);
}
BENCHMARK(BM_TemplateRecord)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ridgekit
