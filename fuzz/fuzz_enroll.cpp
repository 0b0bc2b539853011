// Arbitrary sequences of samples through one enrollment session. Each sample
// is either 256 raw bytes or a minutia list scrambled as a primary code, so
// that most reach consolidation and update. A call may fail, but the record
// must stay intact, the output must be written exactly on success, and a
// consolidated session's grade must never get worse.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "enroll/grading.h"
#include "enroll_handles.h"
#include "extract/feature_code.h"
#include "ridgekit.h"
#include "fuzz_support.h"

namespace {

using ridgekit::fuzz::Check;

constexpr std::size_t kSampleBytes = 1 + 256;

// The scramble of a plain block, done by hand so that counts below four,
// which encoding refuses, still reach the session.
void Scramble(std::uint8_t* block) {
  for (int i = 0; i < 256; ++i)
    block[i] ^= static_cast<std::uint8_t>(ridgekit::PrimaryCodeKey >> (24 - 8 * (i % 4)));
  std::uint8_t parity = 0;
  for (int i = 0; i < 255; ++i) parity ^= block[i];
  block[255] = parity;
  for (int i = 0; i < 256; ++i) block[i] ^= static_cast<std::uint8_t>(i);
}

// A primary code from fuzz bytes: mode bit 0 clear keeps the bytes as they
// are; set, they become up to 30 minutiae in range, mostly copies of a few
// base points so that samples agree often.
void MakeSample(const std::uint8_t* in, std::uint8_t* code) {
  std::memcpy(code, in + 1, 256);
  if ((in[0] & 1) == 0) return;
  std::uint8_t plain[256] = {};
  const int count = in[1] % 31;
  plain[0] = static_cast<std::uint8_t>(count);
  for (int k = 0; k < count; ++k) {
    const std::uint8_t* t = in + 2 + 3 * k;
    plain[1 + 3 * k] = static_cast<std::uint8_t>(1 + t[0] % 222);
    plain[2 + 3 * k] = static_cast<std::uint8_t>(1 + t[1] % 222);
    plain[3 + 3 * k] = static_cast<std::uint8_t>(t[2] % 16);
  }
  plain[251] = in[200] & 1;
  Scramble(plain);
  std::memcpy(code, plain, 256);
}

// What FP_Enroll may return besides a grade.
constexpr std::int32_t kOtherResults[] = {-32,   -23,   -2101, -2102, -2103, -2104, -1091, -1092,
                                          -1093, -1094, -1311, -1312, -2000, -2,    -3,    -5};

bool IsKnownResult(std::int32_t r) {
  if (r >= FP_GRADE_A && r <= FP_GRADE_E) return true;
  for (std::int32_t other : kOtherResults)
    if (r == other) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::int32_t handle = FP_OpenEnroll(size ? data[0] : 0);
  Check(handle != 0);
  std::int16_t grade = -32;
  for (std::size_t at = 0; at + kSampleBytes <= size && at < 40 * kSampleBytes;
       at += kSampleBytes) {
    std::uint8_t code[256], before[256], out[256];
    MakeSample(data + at, code);
    std::memcpy(before, code, 256);
    std::memset(out, 0xEE, sizeof out);

    const std::int32_t result = FP_Enroll(handle, code, out);
    Check(IsKnownResult(result));
    Check(std::memcmp(code, before, 256) == 0);
    const ridgekit::EnrollmentRecord* record = ridgekit::ResolveEnrollHandle(handle);
    Check(record && ridgekit::CheckRecord(*record) == 0);
    bool untouched = true;
    for (std::uint8_t b : out) untouched = untouched && b == 0xEE;
    const bool graded = result >= FP_GRADE_A && result <= FP_GRADE_E;
    if (untouched) {
      // -32 may be a request for more samples or an update whose frame could
      // not be fitted; a grade always comes with the code.
      Check(!graded);
      continue;
    }
    Check(graded || result == -32);
    Check(record->consolidated == 1);
    Check(std::memcmp(out, record->enrolledCode, 256) == 0);
    std::uint8_t plain[256];
    std::memcpy(plain, out, 256);
    Check(ridgekit::DecodeFeatureCode(plain, ridgekit::EnrolledCodeKey, 224, 224) == 0);
    Check(plain[253] == static_cast<std::uint8_t>(result));
    Check(ridgekit::CompareGrades(grade, static_cast<std::int16_t>(result)) <= 0);
    grade = static_cast<std::int16_t>(result);
  }
  Check(FP_CloseEnroll(handle) == 0);
  return 0;
}
