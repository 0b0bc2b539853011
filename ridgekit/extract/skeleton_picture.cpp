#include "extract/skeleton_picture.h"

#include <cstdio>
#include <cstring>

namespace ridgekit {

namespace {

constexpr int kPictureFileSize = kPictureHeaderSize + kPictureSide * kPictureSide;

// Built whole and written at once; the picture is rewritten by every extraction.
std::uint8_t PictureFile[kPictureFileSize];

bool ReadHeader(std::uint8_t* header) {
  std::FILE* file = std::fopen("200.bmp", "rb");
  if (!file) return false;
  const std::size_t read = std::fread(header, 1, kPictureHeaderSize, file);
  std::fclose(file);
  return read == static_cast<std::size_t>(kPictureHeaderSize);
}

// The grey level of eight skeleton pixels at once: 0 is background, 1 ridge,
// anything else a minutia mark.
constexpr int kLevelSpan = 8;
static_assert(kPictureSide % kLevelSpan == 0);
typedef std::uint8_t PicturePixels __attribute__((vector_size(kLevelSpan)));

PicturePixels PictureLevels(PicturePixels pixels) {
  const PicturePixels none = {};
  const PicturePixels background = none + kPictureBackground;
  const PicturePixels ridge = none + kPictureRidge;
  const PicturePixels mark = none + kPictureMark;
  return pixels == 0 ? background : pixels == 1 ? ridge : mark;
}

bool PictureEnabled = true;

// The 200x200 picture of window rows and columns 12..211, in row order
// (bottom row first when bottomUp, as a bitmap file holds it).
void RenderPicture(const std::uint8_t* image, int width, std::uint8_t* out, bool bottomUp) {
  for (int i = 0; i < kPictureSide; ++i) {
    const int y = bottomUp ? kPictureMargin + kPictureSide - 1 - i : kPictureMargin + i;
    const std::uint8_t* row = image + y * width + kPictureMargin;
    for (int x = 0; x < kPictureSide; x += kLevelSpan, out += kLevelSpan) {
      PicturePixels pixels;
      std::memcpy(&pixels, row + x, kLevelSpan);
      const PicturePixels levels = PictureLevels(pixels);
      std::memcpy(out, &levels, kLevelSpan);
    }
  }
}

// The picture of the last extraction is overwritten in place: truncating it
// and allocating its blocks anew costs the file system more than all the rest
// of an extraction's file work. A file longer than a picture would keep a
// tail, so it is recreated as before.
std::FILE* OpenPictureFile() {
  if (std::FILE* file = std::fopen("center.bmp", "r+b")) {
    if (std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) <= kPictureFileSize &&
        std::fseek(file, 0, SEEK_SET) == 0) {
      return file;
    }
    std::fclose(file);
  }
  return std::fopen("center.bmp", "wb");
}

}  // namespace

void EnableSkeletonPicture(bool enabled) { PictureEnabled = enabled; }

bool WriteSkeletonPicture(const std::uint8_t* image, int width) {
  if (!PictureEnabled || !ReadHeader(PictureFile)) return false;
  // Bitmap rows run bottom-up.
  RenderPicture(image, width, PictureFile + kPictureHeaderSize, true);
  std::FILE* file = OpenPictureFile();
  if (!file) return false;
  const std::size_t written = std::fwrite(PictureFile, 1, kPictureFileSize, file);
  const bool closed = std::fclose(file) == 0;
  return written == static_cast<std::size_t>(kPictureFileSize) && closed;
}

bool WriteSkeletonPicture(SkeletonPictureTarget& target, const std::uint8_t* image, int width) {
  bool written = false;
  switch (target.kind) {
    case SkeletonPictureTarget::Kind::kFile:
      written = WriteSkeletonPicture(image, width);
      break;
    case SkeletonPictureTarget::Kind::kMemory:
      if (target.pixels) {
        RenderPicture(image, width, target.pixels, target.rowsBottomUp);
        written = true;
      }
      break;
    case SkeletonPictureTarget::Kind::kNone:
      break;
  }
  if (written) target.written = true;
  return written;
}

}  // namespace ridgekit
