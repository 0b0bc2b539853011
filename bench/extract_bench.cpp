/*
 * Times stage 3 of the extraction as a whole, and thinning and candidate detection separately, on
 * real images. PrepareStageThree runs the earlier stages once an image, before the timed loop, and
 * keeps the buffers they produce. Each timed round first copies its input into a scratch buffer,
 * because the code under test takes it by non-const pointer. That copy is part of the reported
 * time in every benchmark here.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "capture/frame_source.h"
#include "extract/feature_code.h"
#include "extract/minutia_detection.h"
#include "extract/minutia_extraction.h"
#include "extract/pipeline.h"
#include "extract/thinning.h"

namespace ridgekit {
namespace {

const char* const kImages[] = {"101_1.bmp", "101_2.bmp", "101_3.bmp", "102_1.bmp", "103_1.bmp"};

// What stage 2 hands to stage 3 for one real image.
struct StageTwoOutput {
  std::vector<std::uint8_t> binary;
  // Needed only by the full stage 3; the thinning and detection benchmarks use binary alone.
  std::vector<std::uint8_t> field;
};

StageTwoOutput PrepareStageThree(const std::string& name) {
  const std::vector<std::uint8_t> file = bench::ReadTestData(name);
  AcquireFrameFromPixels(file.data() + kBitmapHeaderSize);
  std::vector<std::uint8_t> window(kWindowBufferSize), work(kWorkBufferSize),
      field(kFieldBufferSize), mask(kMaskBufferSize);
  // The centre is shared state, not an argument of EnhanceRidges, so it has to be set before that
  // call. The assignment outlasts this function.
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
    // The rotation restarts at the first image whenever the function is entered, so 7 iterations
    // time 101_1 and 101_2 twice and the other three once.
    const StageTwoOutput& in = inputs[next++ % inputs.size()];
    std::memcpy(binary.data(), in.binary.data(), binary.size());
    std::memset(code, 0, sizeof code);
    // Unlike binary, the field is passed without a fresh copy, so the rounds are comparable only
    // as long as stage 3 leaves it unchanged.
    if (ExtractMinutiae(binary.data(), working.data(), const_cast<std::uint8_t*>(in.field.data()), code) != 0) {
      state.SkipWithError("stage 3 failed");
    }
    benchmark::DoNotOptimize(code[0]);
  }
}
BENCHMARK(BM_ExtractMinutiae)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ComputeStatistics(
    "median", [](const std::vector<double>& v) {
      // nth_element reorders its range, hence the copy of the const input. With five repetitions
      // index 5 / 2 = 2 is the third smallest: 9, 7, 8, 12, 10 gives 9.
      std::vector<double> s = v;
      std::nth_element(s.begin(), s.begin() + s.size() / 2, s.end());
      return s[s.size() / 2];
    });

void BM_ThinImage(benchmark::State& state) {
  const StageTwoOutput in = PrepareStageThree("101_1.bmp");
  std::vector<std::uint8_t> binary(kWorkBufferSize), working(kWindowBufferSize);
  for (auto _ : state) {
    std::memcpy(binary.data(), in.binary.data(), binary.size());
    ThinImage(binary.data(), working.data(), kWorkingWindow, kWorkingWindow);
    // Row 112, column 112 of rows 224 bytes long, offset 25200; using one result byte keeps the
    // output observable to the optimiser.
    benchmark::DoNotOptimize(working[112 * 224 + 112]);
  }
}
BENCHMARK(BM_ThinImage)->Unit(benchmark::kMicrosecond);

// The plain thinning the fast one must equal: alternate passes of the tables
// over the whole window, byte by byte, until one deletes nothing.
void BM_ThinImageByWholePasses(benchmark::State& state) {
  const StageTwoOutput in = PrepareStageThree("101_1.bmp");
  std::vector<std::uint8_t> a(kWorkBufferSize), b(kWorkBufferSize);
  for (auto _ : state) {
    std::memcpy(a.data(), in.binary.data(), a.size());
    std::memcpy(b.data(), in.binary.data(), b.size());
    // The work is all in the condition. The buffers swap roles between the two calls, so table B
    // continues from what table A left, and && skips the B pass once A reports no deletion.
    while (ThinningPass(a.data(), b.data(), kWorkingWindow, kWorkingWindow, DeleteTableA) &&
           ThinningPass(b.data(), a.data(), kWorkingWindow, kWorkingWindow, DeleteTableB)) {
    }
    benchmark::DoNotOptimize(b[112 * 224 + 112]);
  }
}
BENCHMARK(BM_ThinImageByWholePasses)->Unit(benchmark::kMicrosecond);

// Candidate detection on the skeletons of the five test images in turn (one
// skeleton over and over would let the branch predictor learn it), sixteen
// pixels at once and pixel by pixel.
template <ResultCode (*Detect)(std::uint8_t*, std::int16_t&, std::uint8_t*, std::uint8_t*, int, int)>
void BM_Detect(benchmark::State& state) {
  std::vector<std::vector<std::uint8_t>> skeletons;
  for (const char* name : kImages) {
    StageTwoOutput in = PrepareStageThree(name);
    std::vector<std::uint8_t> skeleton(kWindowBufferSize);
    // No scratch copy is needed here: in belongs to this turn of the loop and is dropped after it.
    ThinImage(in.binary.data(), skeleton.data(), kWorkingWindow, kWorkingWindow);
    skeletons.push_back(skeleton);
  }
  std::vector<std::uint8_t> image(kWindowBufferSize), xs(kMaxMinutiae), ys(kMaxMinutiae);
  std::size_t next = 0;
  for (auto _ : state) {
    std::memcpy(image.data(), skeletons[next++ % skeletons.size()].data(), image.size());
    // The detector receives count by reference, so it is reset for each skeleton.
    std::int16_t count = 0;
    Detect(image.data(), count, xs.data(), ys.data(), kWorkingWindow, kWorkingWindow);
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_Detect<DetectCandidates>)->Name("BM_DetectCandidates")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Detect<DetectCandidatesReference>)
    ->Name("BM_DetectCandidatesReference")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ridgekit
