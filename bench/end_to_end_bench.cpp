// The whole road of the kit on real images: extraction of an image, one
// comparison of a primary code with an enrolled code, and a 1:N scan of
// 10,000 stored codes as the desk program's identification makes it. Each is
// repeated and reported with its median.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "capture/frame_source.h"
#include "extract/feature_code.h"
#include "ridgekit.h"
#include "testing/minutia_sets.h"

namespace ridgekit {
namespace {

using Code = std::array<std::uint8_t, kCodeSize>;

const char* const kImages[] = {"101_1.bmp", "101_2.bmp", "101_3.bmp", "102_1.bmp", "103_1.bmp"};

bool Extract(const char* image, Code& code) {
  const std::vector<std::uint8_t> file = bench::ReadTestData(image);
  if (file.size() < static_cast<std::size_t>(kBitmapHeaderSize) + 160000) return false;
  AcquireFrameFromPixels(file.data() + kBitmapHeaderSize);
  return FP_GetPrimaryCode(code.data()) == 0;
}

void BM_ExtractImage(benchmark::State& state) {
  bench::ScratchDir dir;  // extraction writes center.bmp
  const char* image = kImages[state.range(0)];
  state.SetLabel(image);
  const std::vector<std::uint8_t> file = bench::ReadTestData(image);
  Code code{};
  for (auto _ : state) {
    state.PauseTiming();
    AcquireFrameFromPixels(file.data() + kBitmapHeaderSize);
    state.ResumeTiming();
    if (FP_GetPrimaryCode(code.data()) != 0) {
      state.SkipWithError("extraction failed");
      break;
    }
    benchmark::DoNotOptimize(code.data());
  }
}
BENCHMARK(BM_ExtractImage)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

bool Enroll(const Code& primary, Code& enrolled) {
  const std::int32_t handle = FP_OpenEnroll(0);
  if (!handle) return false;
  int result = FP_NEED_MORE_SAMPLES;
  for (int call = 0; call < 3; ++call) result = FP_Enroll(handle, primary.data(), enrolled.data());
  FP_CloseEnroll(handle);
  return result >= FP_GRADE_A && result <= FP_GRADE_E;
}

// Probe 101_2 against 101_1 enrolled (genuine) and 102_1 enrolled (impostor).
void BM_CodeMatch(benchmark::State& state) {
  bench::ScratchDir dir;
  const char* enrolledImage = state.range(0) == 0 ? "101_1.bmp" : "102_1.bmp";
  state.SetLabel(std::string("101_2.bmp against ") + enrolledImage);
  Code probe{}, sample{}, enrolled{};
  if (!Extract("101_2.bmp", probe) || !Extract(enrolledImage, sample)) {
    state.SkipWithError("extraction failed");
    return;
  }
  if (!Enroll(sample, enrolled)) {
    state.SkipWithError("enrollment failed");
    return;
  }
  for (auto _ : state) {
    std::int32_t score = 0;
    benchmark::DoNotOptimize(FP_CodeMatch(probe.data(), enrolled.data(), 1, &score));
    benchmark::DoNotOptimize(score);
  }
}
BENCHMARK(BM_CodeMatch)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A stored code made from a real primary code: its minutiae turned and
// shifted a little and written as an enrolled code of grade "A".
bool PerturbedEnrolledCode(const Code& primary, double degrees, int dx, int dy, Code& stored) {
  Code plain = primary;
  if (DecodeFeatureCode(plain.data(), PrimaryCodeKey, kCodeWindowSize, kCodeWindowSize) != 0)
    return false;
  testing::MinutiaSet set;
  for (int i = 0; i < plain[kCodeCount]; ++i)
    set.Add(plain[kCodeTriples + 3 * i], plain[kCodeTriples + 3 * i + 1],
            plain[kCodeTriples + 3 * i + 2]);
  std::vector<int> source;
  const testing::MinutiaSet moved = testing::MovedCopy(set, degrees, dx, dy, &source);
  stored.fill(0);
  stored[kCodeCount] = static_cast<std::uint8_t>(moved.count());
  for (int i = 0; i < moved.count(); ++i) {
    stored[kCodeTriples + 3 * i] = static_cast<std::uint8_t>(moved.x[i]);
    stored[kCodeTriples + 3 * i + 1] = static_cast<std::uint8_t>(moved.y[i]);
    stored[kCodeTriples + 3 * i + 2] = static_cast<std::uint8_t>(moved.direction[i]);
  }
  stored[kCodeGradeLetter] = 'A';
  return EncodeFeatureCode(stored.data(), EnrolledCodeKey, kCodeWindowSize, kCodeWindowSize) == 0;
}

// 10,000 stored codes from the real codes of five impressions of fingers 102
// and 103, so that the probe (finger 101) has no mate and the scan runs to
// the end, the slowest case of an identification.
std::vector<Code> StoredCodes(std::string& error) {
  std::vector<Code> originals;
  for (const char* image :
       {"102_1.bmp", "103_1.bmp", "eval/102_2.bmp", "eval/102_3.bmp", "eval/103_2.bmp"}) {
    Code code{};
    if (!Extract(image, code)) {
      error = std::string(image) + ": extraction failed";
      return {};
    }
    originals.push_back(code);
  }
  std::vector<Code> stored;
  for (int k = 0; stored.size() < 10000; ++k) {
    Code code{};
    const double degrees = (k % 11) - 5;  // -5..5 degrees
    const int dx = (k / 11) % 7 - 3, dy = (k / 77) % 7 - 3;
    if (PerturbedEnrolledCode(originals[static_cast<std::size_t>(k) % originals.size()], degrees,
                              dx, dy, code))
      stored.push_back(code);
    if (k > 100000) break;
  }
  if (stored.size() < 10000) error = "too few stored codes could be made";
  return stored;
}

void BM_IdentifyScan(benchmark::State& state) {
  bench::ScratchDir dir;
  std::string error;
  Code probe{};
  if (!Extract("101_2.bmp", probe)) {
    state.SkipWithError("extraction failed");
    return;
  }
  const std::vector<Code> stored = StoredCodes(error);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::size_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (const Code& code : stored) {
      std::int32_t score = 0;
      matches += FP_CodeMatch(probe.data(), code.data(), 1, &score) == 0;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.counters["codes"] = static_cast<double>(stored.size());
  state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_IdentifyScan)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace ridgekit
