// Codes for the engine's tests: the real sample codes of testdata/codes
// (FVC2002 DB1 set B, made by scripts/make_sample_codes.sh) and damaged or
// unusual variants of them, so that every way FP_CodeMatch can end is met.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "extract/feature_code.h"
#include "testing/minutia_sets.h"

namespace ridgekit::testing {

inline std::vector<CodeBlock> ReadCodeFile(const std::string& name) {
  std::ifstream in(std::filesystem::path(RIDGEKIT_TESTDATA_DIR) / "codes" / name, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<CodeBlock> codes(bytes.size() / kCodeSize);
  for (std::size_t k = 0; k < codes.size(); ++k)
    std::memcpy(codes[k].data(), bytes.data() + k * kCodeSize, kCodeSize);
  return codes;
}

inline std::vector<CodeBlock> SamplePrimaryCodes() { return ReadCodeFile("fvc2002_db1_b.primary"); }
inline std::vector<CodeBlock> SampleEnrolledCodes() { return ReadCodeFile("fvc2002_db1_b.enrolled"); }

// The scramble of a plain block without encoding's range tests, so that
// codes decoding can refuse (or counts it lets through) can be made.
inline CodeBlock Scramble(CodeBlock plain, std::uint32_t key) {
  for (int i = 0; i < kCodeSize; ++i) plain[i] ^= static_cast<std::uint8_t>(key >> (8 * (3 - (i & 3))));
  std::uint8_t parity = 0;
  for (int i = 0; i < kCodeParity; ++i) parity ^= plain[i];
  plain[kCodeParity] = parity;
  for (int i = 0; i < kCodeSize; ++i) plain[i] ^= static_cast<std::uint8_t>(i);
  return plain;
}

inline CodeBlock Plain(CodeBlock code, std::uint32_t key) {
  DecodeFeatureCode(code.data(), key, kCodeWindowSize, kCodeWindowSize);
  return code;
}

// A code with an orientation map of one value in every cell, and a grade.
inline CodeBlock WithOrientation(const CodeBlock& code, std::uint32_t key, std::uint8_t cell,
                                 int grade) {
  CodeBlock plain = Plain(code, key);
  for (int i = 0; i < kOrientationBlockSize; ++i)
    plain[kCodeOrientationBlock + i] = static_cast<std::uint8_t>(cell << 4 | cell);
  plain[kCodeOrientationFlag] = 1;
  if (grade >= 0) plain[kCodeGradeLetter] = static_cast<std::uint8_t>(grade);
  return Scramble(plain, key);
}

// Damaged and unusual variants of a real code of its kind: missing, one bit
// flipped, the other kind's key, 3 minutiae, 31 minutiae, a minutia on the
// window's edge, no minutiae at all.
inline std::vector<CodeBlock> DamagedVariants(const CodeBlock& code, std::uint32_t key,
                                              std::uint32_t otherKey) {
  std::vector<CodeBlock> out;
  out.push_back(CodeBlock{});
  CodeBlock flipped = code;
  flipped[17] ^= 0x04;
  out.push_back(flipped);
  out.push_back(Scramble(Plain(code, key), otherKey));
  CodeBlock three = Plain(code, key);
  three[kCodeCount] = 3;
  out.push_back(Scramble(three, key));
  CodeBlock many = Plain(code, key);
  many[kCodeCount] = 31;
  out.push_back(Scramble(many, key));
  CodeBlock edge = Plain(code, key);
  edge[kCodeTriples] = 223;
  out.push_back(Scramble(edge, key));
  CodeBlock none = Plain(code, key);
  none[kCodeCount] = 0;
  out.push_back(Scramble(none, key));
  return out;
}

// Every primary code the tests compare: the real ones (a failed extraction
// left zeros), a few with orientation maps, and damaged variants.
inline std::vector<CodeBlock> TestPrimaryCodes() {
  std::vector<CodeBlock> codes = SamplePrimaryCodes();
  const std::size_t real = codes.size();
  for (std::size_t k = 0; k < real && k < 40; k += 8) {
    codes.push_back(WithOrientation(codes[k], PrimaryCodeKey, 2, -1));
    codes.push_back(WithOrientation(codes[k], PrimaryCodeKey, 5, -1));
  }
  for (const CodeBlock& damaged : DamagedVariants(codes[1], PrimaryCodeKey, EnrolledCodeKey))
    codes.push_back(damaged);
  return codes;
}

// Every enrolled code: the real ones, some with maps and every grade the
// levels look at, and damaged variants.
inline std::vector<CodeBlock> TestEnrolledCodes() {
  std::vector<CodeBlock> codes = SampleEnrolledCodes();
  const std::size_t real = codes.size();
  const int grades[] = {'A', 'B', 'C', 'E', 'R', 0, 224, 'Z'};
  int g = 0;
  for (std::size_t k = 0; k < real && k < 64; k += 4)
    codes.push_back(WithOrientation(codes[k], EnrolledCodeKey, 2, grades[g++ % 8]));
  for (const CodeBlock& damaged : DamagedVariants(codes[2], EnrolledCodeKey, PrimaryCodeKey))
    codes.push_back(damaged);
  return codes;
}

// Every level of the table and a few outside it.
inline std::vector<std::int32_t> TestLevels() {
  return {0, 1, 2, 3, 4, 5, 6, 7, 8, 30, 40, 9, -1, 65537};
}

}  // namespace ridgekit::testing
