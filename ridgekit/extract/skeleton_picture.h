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

// On by default. Programs that extract from frames held in memory (the
// command-line tool) turn the picture off so that extraction leaves their
// working directory alone.
void EnableSkeletonPicture(bool enabled);

}  // namespace ridgekit
