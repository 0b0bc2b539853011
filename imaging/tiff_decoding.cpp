// TIFF through libtiff, read from memory.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decoders.h"
#include "image_import.h"

namespace ridgekit::imaging {
namespace {

// No single allocation of libtiff's may exceed the largest strip of the
// largest picture read (16-bit RGBA, kMaxPictureSide a side), with room for
// its bookkeeping: a header that claims more is refused.
constexpr tmsize_t kMaxTiffAllocation =
    static_cast<tmsize_t>(kMaxPictureSide) * kMaxPictureSide * 8 + (1 << 20);

// libtiff reads from memory through these client procedures.
struct MemoryFile {
  const std::vector<std::uint8_t>* bytes;
  toff_t offset;
};

tsize_t MemoryRead(thandle_t handle, tdata_t data, tsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  const toff_t available =
      file->bytes->size() > file->offset ? file->bytes->size() - file->offset : 0;
  const toff_t count = std::min<toff_t>(static_cast<toff_t>(size), available);
  std::memcpy(data, file->bytes->data() + file->offset, count);
  file->offset += count;
  return static_cast<tsize_t>(count);
}
tsize_t MemoryWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  toff_t base = whence == SEEK_CUR ? file->offset : whence == SEEK_END ? file->bytes->size() : 0;
  file->offset = base + offset;
  return file->offset;
}
int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes->size(); }
int MemoryMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemoryUnmap(thandle_t, tdata_t, toff_t) {}

// libtiff reports through handlers of the whole process: they are set once,
// and each thread keeps the last message of its own decoding, so that
// pictures decode on many threads at once.
std::string& TiffMessage() {
  thread_local std::string message;
  return message;
}
void TiffError(const char*, const char* format, va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  TiffMessage() = text;
}
void SetTiffHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(TiffError);
    TIFFSetWarningHandler(nullptr);
  });
}

std::unique_ptr<TIFF, void (*)(TIFF*)> OpenTiff(MemoryFile& file) {
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                       TIFFOpenOptionsFree);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffAllocation);
  return {TIFFClientOpenExt("image", "rm", &file, MemoryRead, MemoryWrite, MemorySeek, MemoryClose,
                            MemorySize, MemoryMap, MemoryUnmap, options.get()),
          TIFFClose};
}

}  // namespace

bool IsTiff(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= 4 &&
         ((bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0) ||
          (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 42));
}

bool DecodeTiff(const std::vector<std::uint8_t>& bytes, int minSide, GreyPicture& picture,
                std::string& error) {
  SetTiffHandlers();
  TiffMessage().clear();
  MemoryFile file{&bytes, 0};
  const auto tiff = OpenTiff(file);
  if (!tiff) {
    error = "unreadable TIFF: " + TiffMessage();
    return false;
  }
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  if (!CheckPictureSize(width, height, minSide, error)) return false;
  std::vector<std::uint32_t> rgba(static_cast<std::size_t>(width) * height);
  // Stopping at the first strip that cannot be read: going on would leave
  // its pixels as whatever the buffer held.
  if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, rgba.data(), ORIENTATION_TOPLEFT, 1)) {
    error = "unreadable TIFF: " + TiffMessage();
    return false;
  }
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.pixels.resize(rgba.size());
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    const std::uint32_t p = rgba[i];
    picture.pixels[i] = OverWhite(Grey(TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)), TIFFGetA(p));
  }
  return true;
}

}  // namespace ridgekit::imaging
