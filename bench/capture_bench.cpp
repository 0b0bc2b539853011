#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_support.h"
#include "capture/capture.h"
#include "capture/frame_source.h"

namespace ridgekit {
namespace {

void BM_AcquireFrame(benchmark::State& state) {
  bench::ScratchDir dir;
  dir.Install("101_1.bmp", "input.bmp");
  for (auto _ : state) {
    AcquireFrame();
    benchmark::DoNotOptimize(SensorFrame[200 * 400 + 200]);
  }
}
BENCHMARK(BM_AcquireFrame)->Unit(benchmark::kMicrosecond);

// The preprocessing alone, without reading the file.
void BM_AcquireFrameFromPixels(benchmark::State& state) {
  const std::vector<std::uint8_t> file = bench::ReadTestData("101_1.bmp");
  for (auto _ : state) {
    AcquireFrameFromPixels(file.data() + kBitmapHeaderSize);
    benchmark::DoNotOptimize(SensorFrame[200 * 400 + 200]);
  }
}
BENCHMARK(BM_AcquireFrameFromPixels)->Unit(benchmark::kMicrosecond);

// The conditioning of FP_ExtractFrame into a scratch of its own: the SSE2
// path, and its portable twin (the same sweep a pixel at a time).
template <void (*Condition)(FrameConditioning&, const std::uint8_t*, bool, std::uint8_t*)>
void BM_Condition(benchmark::State& state) {
  const std::vector<std::uint8_t> file = bench::ReadTestData("101_1.bmp");
  const auto scratch = std::make_unique<FrameConditioning>();
  std::vector<std::uint8_t> frame(kFrameSize);
  for (auto _ : state) {
    Condition(*scratch, file.data() + kBitmapHeaderSize, true, frame.data());
    benchmark::DoNotOptimize(frame[200 * 400 + 200]);
  }
}
BENCHMARK(BM_Condition<ConditionFrame>)->Name("BM_ConditionFrame")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Condition<ConditionFramePortable>)
    ->Name("BM_ConditionFramePortable")
    ->Unit(benchmark::kMicrosecond);

// A whole capture of a still finger: four polling calls, four acquisitions.
void BM_CaptureSequence(benchmark::State& state) {
  bench::ScratchDir dir;
  dir.Install("101_1.bmp", "input.bmp");
  std::vector<std::uint8_t> buffer(kCaptureBufferSize);
  CaptureRecord record{buffer.data(), 0};
  for (auto _ : state) {
    ResultCode result;
    int calls = 0;
    // Result 0 ends a capture; the cap of 8 calls keeps a capture that never completes from
    // looping forever.
    do {
      result = CatchFinger(record);
      ++calls;
    } while (result != 0 && calls < 8);
    if (result != 0) state.SkipWithError("the finger was not captured");
  }
}
BENCHMARK(BM_CaptureSequence)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ridgekit
