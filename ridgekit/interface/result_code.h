// Internal result codes: signed 16-bit, 0 success, negative failure. The
// exports widen them to 32 bits with sign extension.
#pragma once

#include <cstdint>

namespace ridgekit {

using ResultCode = std::int16_t;

constexpr ResultCode kOk = 0;
constexpr ResultCode kOutOfMemory = -3;

// The value an export returns for a 16-bit code or a 16-bit pattern such as a
// quality word: the low 16 bits, sign-extended.
constexpr std::int32_t Widen(std::uint32_t code16) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(code16));
}

}  // namespace ridgekit
