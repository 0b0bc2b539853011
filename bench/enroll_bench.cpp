#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "extract/feature_code.h"
#include "ridgekit.h"
#include "testing/minutia_sets.h"

namespace ridgekit {
namespace {

using Code = testing::CodeBlock;
using testing::PrimaryCodeOf;

// Three placements of one finger of 30 minutiae, turned and shifted.
std::vector<Code> Placements() {
  const testing::MinutiaSet finger = testing::RandomMinutiaSet(30, 5);
  std::vector<int> source;
  return {PrimaryCodeOf(finger), PrimaryCodeOf(testing::MovedCopy(finger, 6, 7, -5, &source)),
          PrimaryCodeOf(testing::MovedCopy(finger, -5, -6, 4, &source))};
}

// A whole session as the desk program runs it: open, three samples (the third
// consolidates), close.
void BM_EnrollThreeSamples(benchmark::State& state) {
  const std::vector<Code> codes = Placements();
  std::uint8_t enrolled[kCodeSize];
  for (auto _ : state) {
    const std::int32_t handle = FP_OpenEnroll(0);
    std::int32_t result = 0;
    for (const Code& code : codes) result = FP_Enroll(handle, code.data(), enrolled);
    FP_CloseEnroll(handle);
    if (result < FP_GRADE_A || result > FP_GRADE_E) {
      state.SkipWithError("the three placements did not consolidate");
      break;
    }
  }
}
BENCHMARK(BM_EnrollThreeSamples)->Unit(benchmark::kMicrosecond);

// One update step of a consolidated session.
void BM_EnrollUpdate(benchmark::State& state) {
  const std::vector<Code> codes = Placements();
  std::uint8_t enrolled[kCodeSize];
  const std::int32_t handle = FP_OpenEnroll(0);
  std::int32_t result = 0;
  for (const Code& code : codes) result = FP_Enroll(handle, code.data(), enrolled);
  if (result < FP_GRADE_A || result > FP_GRADE_E) state.SkipWithError("no consolidated session");
  for (auto _ : state) benchmark::DoNotOptimize(FP_Enroll(handle, codes[1].data(), enrolled));
  FP_CloseEnroll(handle);
}
BENCHMARK(BM_EnrollUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ridgekit
