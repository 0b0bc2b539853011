// Test support: scrambled primary codes made from minutia lists, the way the
// extraction writes them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "extract/feature_code.h"

namespace ridgekit::testing {

struct TestMinutia {
  int x;
  int y;
  int direction;
};

using CodeBlock = std::array<std::uint8_t, kCodeSize>;

// A plain block holding only the count and the triples of the minutiae.
inline CodeBlock PlainTriples(const std::vector<TestMinutia>& minutiae) {
  CodeBlock code{};
  code[kCodeCount] = static_cast<std::uint8_t>(minutiae.size());
  for (std::size_t k = 0; k < minutiae.size(); ++k) {
    code[kCodeTriples + 3 * k] = static_cast<std::uint8_t>(minutiae[k].x);
    code[kCodeTriples + 3 * k + 1] = static_cast<std::uint8_t>(minutiae[k].y);
    code[kCodeTriples + 3 * k + 2] = static_cast<std::uint8_t>(minutiae[k].direction);
  }
  return code;
}

// The scrambled primary code of the minutiae, optionally with an orientation
// block and flag (which the extraction never fills, but a code may carry).
inline CodeBlock PrimaryCodeOf(const std::vector<TestMinutia>& minutiae,
                               std::uint8_t orientationFill = 0, std::uint8_t orientationFlag = 0) {
  CodeBlock code = PlainTriples(minutiae);
  for (int i = 0; i < kOrientationBlockSize; ++i) code[kCodeOrientationBlock + i] = orientationFill;
  code[kCodeOrientationFlag] = orientationFlag;
  code[kCodeKindMarkA] = 1;
  code[kCodeKindMarkB] = 2;
  EXPECT_EQ(EncodeFeatureCode(code.data(), PrimaryCodeKey, kCodeWindowSize, kCodeWindowSize), 0);
  return code;
}

// A primary code of the minutiae with a count below what encoding accepts,
// scrambled by hand: decoding takes it, as it takes counts 0 to 3.
inline CodeBlock ShortPrimaryCodeOf(const std::vector<TestMinutia>& minutiae) {
  CodeBlock code = PlainTriples(minutiae);
  for (int i = 0; i < kCodeSize; ++i)
    code[i] ^= static_cast<std::uint8_t>(PrimaryCodeKey >> (24 - 8 * (i % 4)));
  std::uint8_t parity = 0;
  for (int i = 0; i < kCodeParity; ++i) parity ^= code[i];
  code[kCodeParity] = parity;
  for (int i = 0; i < kCodeSize; ++i) code[i] ^= static_cast<std::uint8_t>(i);
  return code;
}

// The plain form of a scrambled code, decoded with key; fails the test when
// decoding fails.
inline CodeBlock PlainCodeOf(CodeBlock code, std::uint32_t key) {
  EXPECT_EQ(DecodeFeatureCode(code.data(), key, kCodeWindowSize, kCodeWindowSize), 0);
  return code;
}

// count well spread minutiae of varied directions, all inside the window.
inline std::vector<TestMinutia> SpreadMinutiae(int count = 12) {
  std::vector<TestMinutia> minutiae;
  for (int k = 0; k < count; ++k) {
    minutiae.push_back({20 + (k * 37) % 180, 24 + (k * 53) % 170, (k * 5) % 16});
  }
  return minutiae;
}

}  // namespace ridgekit::testing
