// Eight pixels side by side: a block's worth of one pixel row, worked in
// 16-bit lanes with the compiler's generic vectors (plain SSE2 on x86-64).
// Shared by the block operations that sum or compare pixels a row at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace ridgekit {

constexpr int kSpan = 8;
typedef std::uint16_t Lanes __attribute__((vector_size(2 * kSpan)));
typedef std::int16_t SignedLanes __attribute__((vector_size(2 * kSpan)));
typedef std::uint8_t SpanBytes __attribute__((vector_size(kSpan)));
typedef std::uint8_t LaneBytes __attribute__((vector_size(2 * kSpan)));
typedef std::uint64_t LaneWords __attribute__((vector_size(2 * kSpan)));

// Baseline x86-64 has no single widening instruction, and the generic
// conversion there costs several shuffles a span; interleaving the eight
// pixels with zero bytes is one, and gives each pixel its lane on
// little-endian machines.
inline Lanes LoadSpan(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word;
    std::memcpy(&word, p, kSpan);
    const LaneBytes bytes = (LaneBytes)(LaneWords){word, 0};
    const LaneBytes zero = {};
    return (Lanes)__builtin_shufflevector(bytes, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21,
                                          6, 22, 7, 23);
  } else {
    SpanBytes bytes;
    std::memcpy(&bytes, p, kSpan);
    return __builtin_convertvector(bytes, Lanes);
  }
}

// Lanes must hold values below 256.
inline void StoreSpan(std::uint8_t* p, Lanes lanes) {
  const SpanBytes bytes = __builtin_convertvector(lanes, SpanBytes);
  std::memcpy(p, &bytes, kSpan);
}

// The sum of the eight lanes (taken modulo 65,536).
inline int LaneSum(Lanes lanes) {
  lanes += __builtin_shufflevector(lanes, lanes, 4, 5, 6, 7, 0, 1, 2, 3);
  lanes += __builtin_shufflevector(lanes, lanes, 2, 3, 0, 1, 2, 3, 0, 1);
  lanes += __builtin_shufflevector(lanes, lanes, 1, 0, 1, 0, 1, 0, 1, 0);
  return lanes[0];
}

// The eight pixel rows of an 8x8 block and their mean, truncated; the block
// sum (at most 16,320) fits the lanes.
struct SpanBlock {
  Lanes rows[kSpan];
  std::int16_t mean;
};

inline SpanBlock LoadSpanBlock(const std::uint8_t* block, int width) {
  SpanBlock b;
  Lanes sum = {};
  for (int y = 0; y < kSpan; ++y) {
    b.rows[y] = LoadSpan(block + y * width);
    sum += b.rows[y];
  }
  b.mean = static_cast<std::int16_t>(LaneSum(sum) / (kSpan * kSpan));
  return b;
}

}  // namespace ridgekit
