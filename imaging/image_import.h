// Turns image files of the common formats into the reader's frame format: a
// 400x400 8-bit grey picture stored bottom row first behind a 1,078-byte
// bitmap header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "contrast.h"
#include "grey_picture.h"

namespace ridgekit::imaging {

// Pictures are refused beyond this many pixels a side, and below the least.
constexpr int kMaxPictureSide = 4096;
constexpr int kMinPictureSide = 64;

// Decodes PNG, JPEG, BMP (also RLE8 and RLE4 compressed), PGM/PPM, GIF, TGA
// or TIFF from memory, of any bit depth and of minSide to kMaxPictureSide
// pixels a side, to grey. Colour is weighted 299/587/114; transparency is laid
// over white. Returns false with a reason on failure: a size out of bounds, a
// file shorter than its header says ("truncated: ..."), damaged data, or a
// picture that would need more memory than its size allows.
bool DecodeImage(const std::vector<std::uint8_t>& bytes, GreyPicture& picture, std::string& error,
                 int minSide = 1);

// Rescales a picture scanned at dpi to the reader's 500 dpi (bilinear).
GreyPicture RescaleToReader(const GreyPicture& picture, double dpi);

// The band of at most `side` pixels along each axis with the most texture
// (sum of absolute differences between neighbours): the finger. A picture
// that fits is returned as it is. Ties go to the first band. left and top,
// when given, receive where the band starts in the picture.
GreyPicture CropAroundFinger(const GreyPicture& picture, int side, int* left = nullptr,
                             int* top = nullptr);

// The 160,000 pixel bytes of the reader's frame in the file's order (bottom
// row first): the picture centred on a canvas of grey level pad (white by
// default), centre-cropped where larger (LoadPicture cuts a larger picture
// around the finger first).
std::vector<std::uint8_t> FitToReader(const GreyPicture& picture, std::uint8_t pad = 255);

// True when bytes already are a reader's file: "BM", 1,078-byte header,
// 400x400, 8 bits a pixel, uncompressed, at least 161,078 bytes.
bool IsReaderFile(const std::vector<std::uint8_t>& bytes);

// A whole reader's file: header (with a grey palette) and the pixel bytes.
std::vector<std::uint8_t> ReaderFile(const std::vector<std::uint8_t>& storedRows);

// How an image is brought to the reader: its resolution and its conditioning.
struct ImageOptions {
  double dpi = 0;  // 0: the image is taken as it is, at the reader's 500 dpi
  // The tool's default; the tool resolves auto by measuring what the
  // extraction sees (tool/library/contrast_choice.h). Here, without an
  // extraction, auto is AutoContrast's grey-range rule.
  Contrast contrast = Contrast::kAuto;
};

// Where the picture the user gave lies on the reader's frame, so that a frame
// position can be taken back to the picture: the centring, cropping and
// rescaling undone.
struct Placement {
  int imageWidth = 400, imageHeight = 400;  // the picture as given
  double dpi = 500;                         // its resolution
  double scale = 1;                         // frame pixels per picture pixel
  int left = 0, top = 0;                    // frame position of the rescaled picture's (0, 0)
  double OriginalX(double frameX) const { return (frameX - left + 0.5) / scale - 0.5; }
  double OriginalY(double frameY) const { return (frameY - top + 0.5) / scale - 0.5; }
  double FrameX(double originalX) const { return (originalX + 0.5) * scale + left - 0.5; }
  double FrameY(double originalY) const { return (originalY + 0.5) * scale + top - 0.5; }
};

// A picture read from a file and brought to the reader's resolution, before
// any conditioning: what LoadReaderPixels conditions and lays on the canvas,
// kept so that it can be laid there in more than one way.
struct LoadedPicture {
  bool readerFile = false;               // a reader's file, taken without --dpi
  std::vector<std::uint8_t> readerRows;  // a reader's file: its 160,000 pixel bytes as stored
  GreyPicture asGiven;                   // any other file: the picture at its own size
  // ... rescaled to 500 dpi and cut around the finger (CropAroundFinger) to at
  // most 400 pixels a side: what is laid on the canvas, centred.
  GreyPicture picture;
  Placement placement;
};

// Reads a file ("-": standard input) and decodes it (a reader's file is taken
// as it is unless dpi > 0); dpi > 0 rescales the picture to 500 dpi, and a
// side longer than the frame's is cut to the band around the finger. False
// with a reason when the file cannot be read or decoded.
bool LoadPicture(const std::string& path, double dpi, LoadedPicture& loaded, std::string& error);

// The reader's pixel bytes (bottom row first) of a loaded picture conditioned
// by contrast: a reader's file as it is stored with none, otherwise without
// its white margins, conditioned and padded with its own background; any
// other picture conditioned and centred on the canvas (white padding with
// none). With auto, ConditionContrast's rule decides.
std::vector<std::uint8_t> PlaceOnReader(const LoadedPicture& loaded, Contrast contrast);

// The loaded picture at its own size and resolution, conditioned the same way
// (a reader's file: its 400x400 pixels as PlaceOnReader gives them), top row
// first.
GreyPicture PictureAsGiven(const LoadedPicture& loaded, Contrast contrast);

// LoadPicture, then PlaceOnReader: the reader's pixel bytes of a file. With
// asGiven, that receives PictureAsGiven.
bool LoadReaderPixels(const std::string& path, const ImageOptions& options,
                      std::vector<std::uint8_t>& storedRows, Placement& placement,
                      std::string& error, GreyPicture* asGiven = nullptr);

}  // namespace ridgekit::imaging
