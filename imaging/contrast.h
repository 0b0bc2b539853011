// Input conditioning for low-contrast readers: a grey, low-range picture is
// spread over the full grey range before it is laid on the reader's canvas,
// and padded with its own background level instead of white, so that the
// edge between picture and canvas does not look like ridges.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "grey_picture.h"

namespace ridgekit::imaging {

enum class Contrast { kNone, kStretch, kEqualize, kAuto };

// The names of --contrast, for the option parser.
const std::map<std::string, Contrast>& ContrastNames();
const char* ContrastName(Contrast contrast);

// What auto does with a picture where nothing measures the extraction's view
// of it (the reader bridge, which hands its frames to the library): none or
// stretch, by its grey range. The tool chooses by measurement instead.
Contrast AutoContrast(const GreyPicture& picture);

// The range between the 1st and the 99th percentile of the picture's grey levels.
int GreyRange(const GreyPicture& picture);

// The picture's background level: the median of its outer rows and columns
// (255 for an empty picture).
std::uint8_t BackgroundLevel(const GreyPicture& picture);

// Conditions picture in place (kNone leaves it alone) and returns the grey
// level to pad it with on the canvas: 255 for kNone, otherwise the
// conditioned picture's background level (the median of its outer rows and
// columns).
std::uint8_t ConditionContrast(GreyPicture& picture, Contrast contrast);

}  // namespace ridgekit::imaging
