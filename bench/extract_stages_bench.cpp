// Extraction stages 1 (centre location) and 2 (ridge enhancement) on the real
// fingerprints of testdata/, one benchmark per image.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "capture/frame_source.h"
#include "extract/pipeline.h"
#include "extract/warning.h"

namespace ridgekit {
namespace {

// The benchmark argument is an index into this list, so its length has to agree with the
// DenseRange(0, 4) of the three registrations below.
const char* const kImages[] = {"101_1.bmp", "101_2.bmp", "101_3.bmp", "102_1.bmp", "103_1.bmp"};

// One set of buffers serves both stages: stage 2 is given the same four that stage 1 has just
// used. They start zeroed and are not cleared between iterations.
struct StageBuffers {
  std::vector<std::uint8_t> window = std::vector<std::uint8_t>(kWindowBufferSize);
  std::vector<std::uint8_t> work = std::vector<std::uint8_t>(kWorkBufferSize);
  std::vector<std::uint8_t> mask = std::vector<std::uint8_t>(kMaskBufferSize);
  std::vector<std::uint8_t> field = std::vector<std::uint8_t>(kFieldBufferSize);
};

// Installed by LoadFrame, so that a warning raised inside a timed loop costs no more than an empty
// call.
void IgnoreWarning(const char*, const char*) {}

// Puts the image chosen by the benchmark argument into the shared frame. On false the state
// already carries the error, and the caller must return without entering its loop.
bool LoadFrame(benchmark::State& state) {
  const std::string name = kImages[state.range(0)];
  const std::vector<std::uint8_t> file = bench::ReadTestData(name);
  // Tested before the header offset is applied, so a missing or truncated file is never read past
  // its end.
  if (file.size() < static_cast<std::size_t>(kInputFileSize)) {
    state.SkipWithError("missing test image");
    return false;
  }
  AcquireFrameFromPixels(file.data() + kBitmapHeaderSize);
  state.SetLabel(name);
  SetWarningHandler(IgnoreWarning);
  return true;
}

void BM_LocateCentre(benchmark::State& state) {
  if (!LoadFrame(state)) return;
  StageBuffers b;
  for (auto _ : state) {
    const ResultCode result =
        LocateCentre(b.window.data(), b.work.data(), b.mask.data(), b.field.data());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_LocateCentre)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_EnhanceRidges(benchmark::State& state) {
  if (!LoadFrame(state)) return;
  StageBuffers b;
  // Stage 1 runs once, outside the timing, to supply the centre. If it fails, a fixed point is
  // used so that stage 2 can still be measured on this image.
  if (LocateCentre(b.window.data(), b.work.data(), b.mask.data(), b.field.data()) != 0) {
    CentreX = CentreY = 200;
  }
  for (auto _ : state) {
    const ResultCode result =
        EnhanceRidges(b.window.data(), b.work.data(), b.mask.data(), b.field.data());
    benchmark::DoNotOptimize(result);
    // Row 112, column 112 at a row width of 224, a sample of the output that keeps the work
    // observable.
    benchmark::DoNotOptimize(b.work[112 * 224 + 112]);
  }
}
BENCHMARK(BM_EnhanceRidges)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// Both stages as the extraction runs them.
void BM_LocateAndEnhance(benchmark::State& state) {
  if (!LoadFrame(state)) return;
  StageBuffers b;
  for (auto _ : state) {
    // Stage 2 depends on the centre from stage 1 and is left out when that fails; for such an
    // image the figure covers stage 1 alone.
    if (LocateCentre(b.window.data(), b.work.data(), b.mask.data(), b.field.data()) == 0) {
      EnhanceRidges(b.window.data(), b.work.data(), b.mask.data(), b.field.data());
    }
    benchmark::DoNotOptimize(b.work[112 * 224 + 112]);
  }
}
BENCHMARK(BM_LocateAndEnhance)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ridgekit
