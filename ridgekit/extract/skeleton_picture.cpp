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
  std::uint8_t* out = PictureFile + kPictureHeaderSize;
  // Bitmap rows run bottom-up.
  for (int y = kPictureMargin + kPictureSide - 1; y >= kPictureMargin; --y) {
    const std::uint8_t* row = image + y * width + kPictureMargin;
    for (int x = 0; x < kPictureSide; x += kLevelSpan, out += kLevelSpan) {
      PicturePixels pixels;
      std::memcpy(&pixels, row + x, kLevelSpan);
      const PicturePixels levels = PictureLevels(pixels);
      std::memcpy(out, &levels, kLevelSpan);
    }
  }
  std::FILE* file = OpenPictureFile();
  if (!file) return false;
  const std::size_t written = std::fwrite(PictureFile, 1, kPictureFileSize, file);
  const bool closed = std::fclose(file) == 0;
  return written == static_cast<std::size_t>(kPictureFileSize) && closed;
}

}  // namespace ridgekit
