// "center.bmp": the cleaned skeleton around the core, as the desk program
// shows it after an extraction.
#pragma once

#include <cstdint>

namespace ridgekit {

constexpr int kPictureSide = 200;
constexpr int kPictureMargin = 12;
constexpr int kPictureHeaderSize = 1078;

// Grey levels of the picture: background, ridge, minutia mark.
constexpr std::uint8_t kPictureBackground = 0;
constexpr std::uint8_t kPictureRidge = 150;
constexpr std::uint8_t kPictureMark = 250;

// Writes window rows and columns 12..211 under the header of "200.bmp".
// Without a complete header in "200.bmp" no picture is written; returns
// whether "center.bmp" was written in full.
bool WriteSkeletonPicture(const std::uint8_t* image, int width);

// Where an extraction puts its picture: "center.bmp" (FP_GetPrimaryCode's
// process-wide extraction; one thread at a time), 200x200 bytes of the
// caller's (any thread), or nowhere.
struct SkeletonPictureTarget {
  enum class Kind { kFile, kMemory, kNone };
  Kind kind = Kind::kFile;
  std::uint8_t* pixels = nullptr;  // kMemory: 200 rows of 200 bytes
  bool rowsBottomUp = false;       // kMemory: rows in a bitmap file's order, bottom row first
  bool written = false;            // set when a picture was written in full
};

// The picture into target; returns whether it was written in full (and then
// sets target.written).
bool WriteSkeletonPicture(SkeletonPictureTarget& target, const std::uint8_t* image, int width);

// On by default. Programs that extract from frames held in memory (the
// command-line tool) turn the picture off so that extraction leaves their
// working directory alone.
void EnableSkeletonPicture(bool enabled);

}  // namespace ridgekit
