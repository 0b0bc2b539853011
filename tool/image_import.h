// Turns image files of the common formats into the reader's frame format: a
// 400x400 8-bit grey picture stored bottom row first behind a 1,078-byte
// bitmap header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ridgekit::tool {

struct GreyPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row-major, top row first
};

// Decodes PNG, JPEG, BMP, PGM/PPM, GIF, TGA (stb_image) or TIFF (libtiff) from
// memory, of any size and bit depth, to grey. Colour is weighted 299/587/114;
// transparency is laid over white. Returns false with a reason on failure.
bool DecodeImage(const std::vector<std::uint8_t>& bytes, GreyPicture& picture,
                 std::string& error);

// Rescales a picture scanned at dpi to the reader's 500 dpi (bilinear).
GreyPicture RescaleToReader(const GreyPicture& picture, double dpi);

// The 160,000 pixel bytes of the reader's frame in the file's order (bottom
// row first): the picture centred on white, centre-cropped where larger.
std::vector<std::uint8_t> FitToReader(const GreyPicture& picture);

// True when bytes already are a reader's file: "BM", 1,078-byte header,
// 400x400, 8 bits a pixel, uncompressed, at least 161,078 bytes.
bool IsReaderFile(const std::vector<std::uint8_t>& bytes);

// A whole reader's file: header (with a grey palette) and the pixel bytes.
std::vector<std::uint8_t> ReaderFile(const std::vector<std::uint8_t>& storedRows);

// Reads a file and gives its reader's pixel bytes (bottom row first): taken
// as they are from a reader's file, otherwise decoded and fitted. dpi > 0
// rescales first.
bool LoadReaderPixels(const std::string& path, double dpi, std::vector<std::uint8_t>& storedRows,
                      std::string& error);

}  // namespace ridgekit::tool
