// The decoders behind DecodeImage, one a family of formats. Each checks the
// sides its header gives against the limits and the bytes its header promises
// against the bytes present before it allocates a pixel, so that no picture is
// made of memory the file does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "grey_picture.h"

namespace ridgekit::imaging {

// False with a reason when a side is below minSide or above kMaxPictureSide.
bool CheckPictureSize(long width, long height, int minSide, std::string& error);

// The reason given for a file shorter than its header says.
std::string TruncatedReason(std::size_t present, std::size_t needed);

// Colour to grey, weighted 299/587/114.
std::uint8_t Grey(int r, int g, int b);

// Grey of a pixel with its alpha laid over white.
std::uint8_t OverWhite(int grey, int alpha);

// BMP ("BM"): palette pictures of 1, 4 and 8 bits (also RLE8 and RLE4
// compressed) are read here, 16, 24 and 32-bit ones by stb_image once their
// header has been checked. IsBitmap: "BM" and a known information header, or
// too short to hold one.
bool IsBitmap(const std::vector<std::uint8_t>& bytes);
bool DecodeBitmap(const std::vector<std::uint8_t>& bytes, int minSide, GreyPicture& picture,
                  std::string& error);

// Binary PGM and PPM ("P5", "P6") of 8 or 16 bits a sample.
bool IsPnm(const std::vector<std::uint8_t>& bytes);
bool DecodePnm(const std::vector<std::uint8_t>& bytes, int minSide, GreyPicture& picture,
               std::string& error);

// TIFF, through libtiff.
bool IsTiff(const std::vector<std::uint8_t>& bytes);
bool DecodeTiff(const std::vector<std::uint8_t>& bytes, int minSide, GreyPicture& picture,
                std::string& error);

// PNG, JPEG, GIF and TGA through the kit's own build of stb_image, whose
// allocations are bounded by what the picture's size needs.
bool DecodeWithStb(const std::vector<std::uint8_t>& bytes, int minSide, GreyPicture& picture,
                   std::string& error);

// A 16, 24 or 32-bit BMP through stb_image, after DecodeBitmap checked it.
bool DecodeBitmapWithStb(const std::vector<std::uint8_t>& bytes, GreyPicture& picture,
                         std::string& error);

}  // namespace ridgekit::imaging
