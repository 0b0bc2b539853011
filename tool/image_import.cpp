#include "image_import.h"

#include <stb_image.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace ridgekit::tool {

namespace {

constexpr int kReaderSide = 400;
constexpr int kReaderPixels = kReaderSide * kReaderSide;
constexpr int kHeaderSize = 1078;
constexpr double kReaderDpi = 500.0;
// Pictures beyond this many pixels are refused rather than decoded.
constexpr long kMaxPixels = 1L << 26;

// The weights add up to 1000 and the 500 rounds to nearest, so white stays 255. Pure green gives
// (587 * 255 + 500) / 1000 = 150.
std::uint8_t Grey(int r, int g, int b) {
  return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// Grey of a pixel with its alpha laid over white.
std::uint8_t OverWhite(int grey, int alpha) {
  // Adding 127 rounds to nearest. Alpha 255 returns grey unchanged and alpha 0 returns 255
  // whatever the grey.
  return static_cast<std::uint8_t>((grey * alpha + 255 * (255 - alpha) + 127) / 255);
}

// The byte order mark is followed by the number 42 in that order. Anything else goes to stb,
// including BigTIFF, which carries 43 and is refused there.
bool IsTiff(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= 4 && ((bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0) ||
                               (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 42));
}

// libtiff reads from memory through these client procedures.
struct MemoryFile {
  const std::vector<std::uint8_t>* bytes;
  toff_t offset;
};

tsize_t MemoryRead(thandle_t handle, tdata_t data, tsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  // The offset may lie past the end after a seek; the comparison keeps the unsigned subtraction
  // from wrapping, and such a read returns 0 bytes.
  const toff_t available = file->bytes->size() > file->offset ? file->bytes->size() - file->offset : 0;
  const toff_t count = std::min<toff_t>(static_cast<toff_t>(size), available);
  std::memcpy(data, file->bytes->data() + file->offset, count);
  file->offset += count;
  return static_cast<tsize_t>(count);
}
tsize_t MemoryWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  // toff_t is unsigned, so a negative step arrives as a huge value, and the wrapping addition
  // still lands on the right offset.
  toff_t base = whence == SEEK_CUR ? file->offset : whence == SEEK_END ? file->bytes->size() : 0;
  file->offset = base + offset;
  return file->offset;
}
int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes->size(); }
// Returning 0 says that mapping is not available, so libtiff fetches its data through MemoryRead.
int MemoryMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemoryUnmap(thandle_t, tdata_t, toff_t) {}

// libtiff's error handler gets no pointer of the caller's, so the text travels through this static
// string from TiffError to DecodeTiff.
std::string& TiffMessage() {
  static std::string message;
  return message;
}
void TiffError(const char*, const char* format, va_list args) {
  char text[256];
  // A message longer than 255 characters is cut, and the text stays terminated.
  std::vsnprintf(text, sizeof text, format, args);
  TiffMessage() = text;
}

bool DecodeTiff(const std::vector<std::uint8_t>& bytes, GreyPicture& picture, std::string& error) {
  TIFFSetErrorHandler(TiffError);
  TIFFSetWarningHandler(nullptr);
  MemoryFile file{&bytes, 0};
  std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(
      TIFFClientOpen("image", "rm", &file, MemoryRead, MemoryWrite, MemorySeek, MemoryClose,
                     MemorySize, MemoryMap, MemoryUnmap),
      TIFFClose);
  if (!tiff) {
    error = "unreadable TIFF: " + TiffMessage();
    return false;
  }
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  if (width == 0 || height == 0 || static_cast<long>(width) * height > kMaxPixels) {
    error = "unsupported TIFF size";
    return false;
  }
  std::vector<std::uint32_t> rgba(static_cast<std::size_t>(width) * height);
  if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, rgba.data(), ORIENTATION_TOPLEFT, 0)) {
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

bool DecodeWithStb(const std::vector<std::uint8_t>& bytes, GreyPicture& picture,
                   std::string& error) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    error = "file too large";
    return false;
  }
  const auto* data = bytes.data();
  const int size = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(data, size, &width, &height, &channels)) {
    error = std::string("unsupported or damaged image: ") + stbi_failure_reason();
    return false;
  }
  if (width <= 0 || height <= 0 || static_cast<long>(width) * height > kMaxPixels) {
    error = "unsupported image size";
    return false;
  }
  // Grey with alpha; stb reduces 16-bit samples to 8 bits.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(data, size, &width, &height, &channels, 4), stbi_image_free);
  if (!pixels) {
    error = std::string("unsupported or damaged image: ") + stbi_failure_reason();
    return false;
  }
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    const stbi_uc* p = pixels.get() + 4 * i;
    picture.pixels[i] = OverWhite(Grey(p[0], p[1], p[2]), p[3]);
  }
  return true;
}

// Bitmap headers are little-endian. Writing byte by byte makes the result independent of the
// machine's byte order and of alignment.
void Put16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
void Put32(std::uint8_t* at, std::uint32_t value) {
  Put16(at, value & 0xFFFF);
  Put16(at + 2, value >> 16);
}
std::uint32_t Get16(const std::uint8_t* at) { return at[0] | (at[1] << 8); }
std::uint32_t Get32(const std::uint8_t* at) { return Get16(at) | (Get16(at + 2) << 16); }

}  // namespace

bool DecodeImage(const std::vector<std::uint8_t>& bytes, GreyPicture& picture,
                 std::string& error) {
  if (bytes.empty()) {
    error = "empty file";
    return false;
  }
  return IsTiff(bytes) ? DecodeTiff(bytes, picture, error) : DecodeWithStb(bytes, picture, error);
}

// Each output pixel is traced back to the source and mixed from its four neighbours. The caller
// must pass a dpi above 0, since it is a divisor. A side never shrinks below 1 pixel.
GreyPicture RescaleToReader(const GreyPicture& picture, double dpi) {
  const double scale = kReaderDpi / dpi;
  GreyPicture out;
  out.width = std::max(1, static_cast<int>(std::lround(picture.width * scale)));
  out.height = std::max(1, static_cast<int>(std::lround(picture.height * scale)));
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    // The halves align pixel centres rather than corners. At 250 dpi the scale is 2: output row 1
    // reads source row 1.5 / 2 - 0.5 = 0.25, and row 0 would read -0.25, which is clamped to 0.
    const double sy = std::clamp((y + 0.5) / scale - 0.5, 0.0, picture.height - 1.0);
    const int y0 = static_cast<int>(sy);
    // On the last row both neighbours are the same row, so nothing is read past the picture.
    const int y1 = std::min(y0 + 1, picture.height - 1);
    const double fy = sy - y0;
    for (int x = 0; x < out.width; ++x) {
      const double sx = std::clamp((x + 0.5) / scale - 0.5, 0.0, picture.width - 1.0);
      const int x0 = static_cast<int>(sx);
      const int x1 = std::min(x0 + 1, picture.width - 1);
      const double fx = sx - x0;
      auto at = [&](int px, int py) { return picture.pixels[static_cast<std::size_t>(py) * picture.width + px]; };
      const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
      const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
      out.pixels[static_cast<std::size_t>(y) * out.width + x] =
          static_cast<std::uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
    }
  }
  return out;
}

std::vector<std::uint8_t> FitToReader(const GreyPicture& picture) {
  std::vector<std::uint8_t> rows(kReaderPixels, 255);
  // Offset of the picture in the frame; negative where it is cropped.
  const int left = (kReaderSide - picture.width) / 2;
  const int top = (kReaderSide - picture.height) / 2;
  for (int y = 0; y < kReaderSide; ++y) {
    const int sy = y - top;
    if (sy < 0 || sy >= picture.height) continue;
    for (int x = 0; x < kReaderSide; ++x) {
      const int sx = x - left;
      if (sx < 0 || sx >= picture.width) continue;
      // Stored bottom row first.
      rows[static_cast<std::size_t>(kReaderSide - 1 - y) * kReaderSide + x] =
          picture.pixels[static_cast<std::size_t>(sy) * picture.width + sx];
    }
  }
  return rows;
}

// Demands a height of +400, which means bottom row first; a top-down bitmap stores -400 and takes
// the ordinary decoding route. Bytes after the pixels are tolerated.
bool IsReaderFile(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < static_cast<std::size_t>(kHeaderSize + kReaderPixels)) return false;
  const std::uint8_t* h = bytes.data();
  return h[0] == 'B' && h[1] == 'M' && Get32(h + 10) == kHeaderSize && Get32(h + 14) == 40 &&
         Get32(h + 18) == kReaderSide && Get32(h + 22) == kReaderSide && Get16(h + 28) == 8 &&
         Get32(h + 30) == 0;
}

std::vector<std::uint8_t> ReaderFile(const std::vector<std::uint8_t>& storedRows) {
  std::vector<std::uint8_t> file(kHeaderSize + storedRows.size(), 0);
  std::uint8_t* h = file.data();
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, kHeaderSize + kReaderPixels);  // file size
  Put32(h + 10, kHeaderSize);                 // offset of the pixels
  Put32(h + 14, 40);                          // information header size
  Put32(h + 18, kReaderSide);
  Put32(h + 22, kReaderSide);
  Put16(h + 26, 1);  // planes
  Put16(h + 28, 8);  // bits a pixel
  Put32(h + 34, kReaderPixels);
  // 500 / 0.0254 = 19685.04, rounded.
  Put32(h + 38, 19685);  // 500 dpi in pixels a metre
  Put32(h + 42, 19685);
  Put32(h + 46, 256);
  for (int i = 0; i < 256; ++i) {
    // The palette starts at 14 + 40 = 54. Entry i is the grey i, so a pixel byte is its own grey
    // level; the fourth byte of each entry stays 0.
    std::uint8_t* entry = h + 54 + 4 * i;
    entry[0] = entry[1] = entry[2] = static_cast<std::uint8_t>(i);
  }
  std::copy(storedRows.begin(), storedRows.end(), file.begin() + kHeaderSize);
  return file;
}

bool LoadReaderPixels(const std::string& path, double dpi, std::vector<std::uint8_t>& storedRows,
                      std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  if (dpi <= 0 && IsReaderFile(bytes)) {
    storedRows.assign(bytes.begin() + kHeaderSize, bytes.begin() + kHeaderSize + kReaderPixels);
    return true;
  }
  GreyPicture picture;
  if (!DecodeImage(bytes, picture, error)) {
    error = path + ": " + error;
    return false;
  }
  if (dpi > 0) picture = RescaleToReader(picture, dpi);
  storedRows = FitToReader(picture);
  return true;
}

}  // namespace ridgekit::tool
