// Grading of a placement while a capture is in progress: how well the finger
// covers the reader and how its ridge contrast looks.
#pragma once

#include <cstdint>

namespace ridgekit {

constexpr std::uint16_t kQualityAlways = 0x8000;
constexpr std::uint16_t kCoverageBadPattern = 0xC000;
constexpr std::uint16_t kCoverageFewBlocks = 0x2000;
constexpr std::uint16_t kRightSparse = 0x0800;
constexpr std::uint16_t kLeftSparse = 0x0400;
constexpr std::uint16_t kBottomSparse = 0x0200;
constexpr std::uint16_t kTopSparse = 0x0100;
constexpr std::uint16_t kContrast128 = 0x80;
constexpr std::uint16_t kContrast64 = 0x40;
constexpr std::uint16_t kContrast32 = 0x20;

// True when a 40x40 block's variance, taken as signed 16 bits, exceeds 800.
bool IsTexturedBlock(const std::uint8_t* block);

// The coverage part of the quality word, from the 5x5 grid of 40x40 blocks.
std::uint16_t AssessCoverage(std::uint8_t* workBuffer);

// The contrast grade of the 160x160 window: 0x20, 0x40 or 0x80.
std::uint16_t AssessContrast(std::uint8_t* workBuffer);

// AssessCoverage | AssessContrast | 0x8000, on the current frame.
std::uint16_t AssessQuality(std::uint8_t* workBuffer);

}  // namespace ridgekit
