// Arbitrary code pairs and match levels through decoding and matching. A
// failed decode must leave the block as it was, a successful one must encode
// back to the same bytes, and matching must never change its inputs.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "extract/feature_code.h"
#include "ridgekit.h"
#include "fuzz_support.h"

namespace {

using ridgekit::fuzz::Check;

void DecodeRoundTrip(const std::uint8_t* scrambled, std::uint32_t key) {
  using namespace ridgekit;
  std::uint8_t block[kCodeSize];
  std::memcpy(block, scrambled, kCodeSize);
  const ResultCode result = DecodeFeatureCode(block, key, kCodeWindowSize, kCodeWindowSize);
  if (result != kOk) {
    Check(std::memcmp(block, scrambled, kCodeSize) == 0);
    return;
  }
  if (block[kCodeCount] < kMinCodeMinutiae) return;  // decodable, but not encodable
  Check(EncodeFeatureCode(block, key, kCodeWindowSize, kCodeWindowSize) == kOk);
  Check(std::memcmp(block, scrambled, kCodeSize) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t input[2 * 256 + 4] = {};
  std::memcpy(input, data, size < sizeof input ? size : sizeof input);
  const std::uint8_t* primary = input;
  const std::uint8_t* enrolled = input + 256;
  std::int32_t level;
  std::memcpy(&level, input + 512, sizeof level);

  DecodeRoundTrip(primary, ridgekit::PrimaryCodeKey);
  DecodeRoundTrip(enrolled, ridgekit::EnrolledCodeKey);

  std::uint8_t first[256], second[256];
  std::memcpy(first, primary, 256);
  std::memcpy(second, enrolled, 256);
  std::int32_t score = 0x7EADBEEF;
  FP_CodeMatch(first, second, level, &score);
  Check(std::memcmp(first, primary, 256) == 0 && std::memcmp(second, enrolled, 256) == 0);
  Check(score != 0x7EADBEEF);
  return 0;
}
