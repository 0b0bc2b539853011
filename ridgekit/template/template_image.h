// The image a template is extracted from: a caller's greyscale pixels of any
// size and resolution, checked, then brought to the working resolution on
// which every later stage runs (the ridge period, the filters and the
// validation distances are all set for 500 dpi).
#pragma once

#include <cstdint>
#include <vector>

namespace ridgekit::templates {

// Sides, of the image and of the image at 500 dpi alike.
constexpr int kMinImageSide = 64;
constexpr int kMaxImageSide = 4096;
constexpr int kMinResolution = 250;  // dots an inch
constexpr int kMaxResolution = 1000;
constexpr int kWorkingResolution = 500;

// A caller's pixels: height rows of width bytes, each row stride bytes after
// the one before it (stride 0: packed rows), size bytes readable in all.
struct ImageLayout {
  const std::uint8_t* pixels = nullptr;
  std::int64_t size = 0;
  int width = 0;
  int height = 0;
  int stride = 0;
  int resolution = 0;
  bool rowsBottomUp = false;  // the first row in memory is the bottom one
};

// Why a layout is refused; kUsable when it is not.
enum class LayoutFault { kUsable, kNoPixels, kSide, kStride, kShortBuffer, kResolution };
LayoutFault CheckLayout(const ImageLayout& layout);

// The image at the working resolution, top row first, packed; scale is
// working pixels an image pixel (500 / resolution).
struct WorkingImage {
  int width = 0;
  int height = 0;
  double scale = 1.0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Reads a usable layout into image: the rows as they are at 500 dpi, and
// bilinear samples at pixel centres otherwise.
void LoadWorkingImage(const ImageLayout& layout, WorkingImage& image);

// A working-image position back in the image's own pixels (pixel centres on
// whole numbers in both).
inline double ToImagePixels(double working, double scale) { return (working + 0.5) / scale - 0.5; }

}  // namespace ridgekit::templates
