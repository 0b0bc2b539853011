// The 256-byte feature code shared by primary and enrolled codes: its plain
// layout, and the scramble with parity that every code wears outside the
// library. The scramble is a fixed XOR pattern; it detects damage, it does not
// keep anything secret.
#pragma once

#include <cstdint>

#include "result_code.h"

namespace ridgekit {

constexpr int kCodeSize = 256;
constexpr int kMaxCodeMinutiae = 30;
constexpr int kMinCodeMinutiae = 4;

// Offsets of the plain layout.
constexpr int kCodeCount = 0;
constexpr int kCodeTriples = 1;
constexpr int kCodeOrientationBlock = 100;
constexpr int kOrientationBlockSize = 128;
constexpr int kCodeOrientationFlag = 251;
constexpr int kCodeKindMarkA = 252;
constexpr int kCodeGradeLetter = 253;
constexpr int kCodeKindMarkB = 254;
constexpr int kCodeParity = 255;

// Keys of the two kinds of code. They are part of the stored format: every
// enrolled code kept in a record store was scrambled with EnrolledCodeKey.
constexpr std::uint32_t PrimaryCodeKey = 0x5EC7A9B3u;
constexpr std::uint32_t EnrolledCodeKey = 0x9D41E26Cu;

constexpr int kCodeWindowSize = 224;

// Fills the plain form of a primary code (the caller has cleared code).
ResultCode WritePrimaryCode(std::uint8_t* code, std::int16_t count, const std::uint8_t* xs,
                            const std::uint8_t* ys, const std::uint8_t* directions,
                            std::int16_t width, std::int16_t height);

// Plain form to scrambled form, in place; the block is unchanged on failure.
ResultCode EncodeFeatureCode(std::uint8_t* code, std::uint32_t key, std::int16_t width,
                             std::int16_t height);

// Scrambled form to plain form, in place, after checking parity and ranges;
// the block is unchanged on failure.
ResultCode DecodeFeatureCode(std::uint8_t* code, std::uint32_t key, std::int16_t width,
                             std::int16_t height);

}  // namespace ridgekit
