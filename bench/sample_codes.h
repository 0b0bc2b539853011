// Benchmark support: the sample feature codes of testdata/codes, one
// 256-byte code after another in a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "extract/feature_code.h"

namespace ridgekit::bench {

using Code = std::vector<std::uint8_t>;

inline std::vector<Code> ReadCodes(const std::string& name) {
  const std::vector<std::uint8_t> bytes = ReadTestData("codes/" + name);
  std::vector<Code> codes;
  for (std::size_t k = 0; k + kCodeSize <= bytes.size(); k += kCodeSize)
    codes.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(k),
                       bytes.begin() + static_cast<std::ptrdiff_t>(k + kCodeSize));
  return codes;
}

// The number of minutiae a code holds, -1 when it does not decode with key.
inline int MinutiaCount(const Code& code, std::uint32_t key) {
  std::uint8_t block[kCodeSize];
  std::memcpy(block, code.data(), kCodeSize);
  if (DecodeFeatureCode(block, key, kCodeWindowSize, kCodeWindowSize) != kOk) return -1;
  return block[kCodeCount];
}

}  // namespace ridgekit::bench
