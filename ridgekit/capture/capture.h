// Finger detection and the capture state machine behind FP_CatchFinger and
// FP_CatchBlank.
#pragma once

#include <cstdint>

#include "result_code.h"

namespace ridgekit {

constexpr int kCaptureBufferSize = 224 * 224;  // 50,176 bytes

// The record behind a capture handle.
struct CaptureRecord {
  std::uint8_t* buffer = nullptr;  // kCaptureBufferSize bytes, zero at creation
  std::uint16_t state = 0;         // 0 waiting, 1 seen, 2 and 3 still
};

constexpr ResultCode kNoFinger = -1;
constexpr ResultCode kFingerPresent = -1;

// Spread-test histogram, cleared by every SpreadTest.
extern std::uint16_t SpreadHistogram[256];

// 1 when the 4,096 pixels of a 64x64 window spread far enough around their
// mean, else 0.
int SpreadTest(const std::uint8_t* window, int base, int threshold);

// 0 when at least 3 of the five presence windows of the current frame pass
// the spread test, else -1. Does not acquire.
ResultCode TestPresence(std::uint8_t* workBuffer);

// 0 when the centre window of a newly acquired frame differs little from that
// of the current one, else -1. Acquires one frame.
ResultCode TestStability(std::uint8_t* workBuffer);

// One step of the capture state machine of record: 0 captured, -1 no finger,
// otherwise a quality word (a negative 16-bit pattern).
ResultCode CatchFinger(CaptureRecord& record);

// 0 when the reader is empty, -1 when a finger is present, -3 out of memory.
ResultCode CatchBlank();

}  // namespace ridgekit
