/*
 * Times the third extraction stage, and its thinning step alone, on inputs prepared outside the
 * timed loops. PrepareStageThree conditions one image, enhances its ridges and returns the binary
 * window and the field. BM_ExtractMinutiae cycles through five such results, while BM_ThinImage
 * repeats a single one. Both loops copy the binary into a scratch buffer on every pass, so that
 * copy is part of the measured time.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "capture/frame_source.h"
#include "extract/feature_code.h"
#include "extract/minutia_extraction.h"
#include "extract/pipeline.h"
#include "extract/thinning.h"

namespace ridgekit {
namespace {

const char* const kImages[] = {"101_1.bmp", "101_2.bmp", "101_3.bmp", "102_1.bmp", "103_1.bmp"};

// What stage 2 hands to stage 3 for one real image.
struct StageTwoOutput {
  std::vector<std::uint8_t> binary;
  std::vector<std::uint8_t> field;
};

StageTwoOutput PrepareStageThree(const std::string& name) {
  const std::vector<std::uint8_t> file = bench::ReadTestData(name);
  AcquireFrameFromPixels(file.data() + kBitmapHeaderSize);
  std::vector<std::uint8_t> window(kWindowBufferSize), work(kWorkBufferSize),
      field(kFieldBufferSize), mask(kMaskBufferSize);
  // A fixed centre stands in for LocateCentre, which is not run here, so the prepared input does
  // not depend on stage 1 succeeding. It has to be set before EnhanceRidges runs.
  CentreX = 200;
  CentreY = 200;
  EnhanceRidges(window.data(), work.data(), mask.data(), field.data());
  return {work, field};
}

// Stage 3 alone, "center.bmp" included, over the five test images in turn.
void BM_ExtractMinutiae(benchmark::State& state) {
  bench::ScratchDir dir;
  dir.Install("200.bmp", "200.bmp");
  std::vector<StageTwoOutput> inputs;
  for (const char* name : kImages) inputs.push_back(PrepareStageThree(name));
  std::vector<std::uint8_t> binary(kWorkBufferSize), working(kWindowBufferSize);
  std::uint8_t code[kCodeSize];
  std::size_t next = 0;
  for (auto _ : state) {
    // The post-increment with the modulo walks the five inputs in order; the sixth iteration is
    // back at the first.
    const StageTwoOutput& in = inputs[next++ % inputs.size()];
    // The stage gets a writable binary, so each pass starts from a fresh copy and not from what
    // the previous pass left behind.
    std::memcpy(binary.data(), in.binary.data(), binary.size());
    std::memset(code, 0, sizeof code);
    if (ExtractMinutiae(binary.data(), working.data(), const_cast<std::uint8_t*>(in.field.data()), code) != 0) {
      state.SkipWithError("stage 3 failed");
    }
    benchmark::DoNotOptimize(code[0]);
  }
}
BENCHMARK(BM_ExtractMinutiae)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ComputeStatistics(
    "median", [](const std::vector<double>& v) {
      std::vector<double> s = v;
      // nth_element needs a mutable range, hence the copy of v. With five repetitions the index is
      // 2, the third smallest value.
      std::nth_element(s.begin(), s.begin() + s.size() / 2, s.end());
      return s[s.size() / 2];
    });

void BM_ThinImage(benchmark::State& state) {
  const StageTwoOutput in = PrepareStageThree("101_1.bmp");
  std::vector<std::uint8_t> binary(kWorkBufferSize), working(kWindowBufferSize);
  for (auto _ : state) {
    std::memcpy(binary.data(), in.binary.data(), binary.size());
    ThinImage(binary.data(), working.data(), kWorkingWindow, kWorkingWindow);
    // Offset 25200 is row 112, column 112 at a row width of 224; handing one output byte to the
    // library keeps the thinning from being optimised away.
    benchmark::DoNotOptimize(working[112 * 224 + 112]);
  }
}
BENCHMARK(BM_ThinImage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ridgekit
