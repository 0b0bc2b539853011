/*
 * Brings an image file to the fixed 400x400 grey frame, and back out as a file with its header.
 * LoadPicture reads the bytes and either takes the stored pixels of a reader's file directly or
 * decodes, rescales and crops; its LoadedPicture then feeds PlaceOnReader and PictureAsGiven,
 * which condition copies, so one load serves several contrasts. GreyPicture holds its top row
 * first while the frame is stored bottom row first, so code that crosses between them flips rows
 * with kReaderSide - 1 - y. Crop and centring offsets are carried in Placement and must match what
 * FitToReader does.
 */
#include "image_import.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "decoders.h"
#include "file_access.h"

namespace ridgekit::imaging {

namespace {

constexpr int kReaderSide = 400;
constexpr int kReaderPixels = kReaderSide * kReaderSide;
// 14 bytes of file header, 40 of information header and 256 palette entries of 4 bytes: 14 + 40 +
// 1024 = 1078.
constexpr int kHeaderSize = 1078;
constexpr double kReaderDpi = 500.0;

// Low byte first, as bitmap headers need, whatever the byte order of the machine: 1078 (0x0436) is
// stored as 36 04.
void Put16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
void Put32(std::uint8_t* at, std::uint32_t value) {
  Put16(at, value & 0xFFFF);
  Put16(at + 2, value >> 16);
}
// Neither getter checks bounds; the caller makes sure that the bytes exist.
std::uint32_t Get16(const std::uint8_t* at) { return at[0] | (at[1] << 8); }
std::uint32_t Get32(const std::uint8_t* at) { return Get16(at) | (Get16(at + 2) << 16); }

// The start of the window of `side` entries of `weights` with the greatest
// sum (the first such window).
int BestBand(const std::vector<long long>& weights, int side) {
  const int n = static_cast<int>(weights.size());
  // An axis that already fits starts at 0, which lets CropAroundFinger cut one axis and leave the
  // other whole.
  if (n <= side) return 0;
  long long sum = 0;
  for (int i = 0; i < side; ++i) sum += weights[i];
  long long best = sum;
  int bestStart = 0;
  for (int start = 1; start + side <= n; ++start) {
    // Slides the window by one: the entering weight is added and the leaving one subtracted, so
    // the cost does not grow with side. Weights 1, 5, 2, 4 with side 2 give the sums 6, 7, 6 and
    // the start 1.
    sum += weights[start + side - 1] - weights[start - 1];
    // The strict comparison keeps the first of equal bands.
    if (sum > best) {
      best = sum;
      bestStart = start;
    }
  }
  return bestStart;
}

}  // namespace

bool CheckPictureSize(long width, long height, int minSide, std::string& error) {
  // Too small is decided first, so a picture with one side too short and the other too long is
  // reported against the minimum.
  const bool small = width < minSide || height < minSide;
  if (!small && width <= kMaxPictureSide && height <= kMaxPictureSide) return true;
  const int limit = small ? minSide : kMaxPictureSide;
  error = "unsupported image size " + std::to_string(width) + "x" + std::to_string(height) +
          (small ? ": at least " : ": at most ") + std::to_string(limit) +
          (limit == 1 ? " pixel a side" : " pixels a side");
  return false;
}

std::string TruncatedReason(std::size_t present, std::size_t needed) {
  return "truncated: the file has " + std::to_string(present) + " of the " +
         std::to_string(needed) + " bytes its header gives";
}

std::uint8_t Grey(int r, int g, int b) {
  // The weights add up to 1000 and the 500 rounds to nearest: pure green gives (149685 + 500) /
  // 1000 = 150, and white stays 255.
  return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

std::uint8_t OverWhite(int grey, int alpha) {
  // Alpha 255 keeps the grey and alpha 0 gives white; the 127 rounds the division to nearest.
  return static_cast<std::uint8_t>((grey * alpha + 255 * (255 - alpha) + 127) / 255);
}

bool DecodeImage(const std::vector<std::uint8_t>& bytes, GreyPicture& picture, std::string& error,
                 int minSide) {
  if (bytes.empty()) {
    error = "empty file";
    return false;
  }
  // The format is told from the bytes, not from a file name. A format that is recognised here is
  // not tried again with another decoder when it fails; stb gets what the three tests leave over,
  // so unknown data gets its reason there.
  if (IsTiff(bytes)) return DecodeTiff(bytes, minSide, picture, error);
  if (IsBitmap(bytes)) return DecodeBitmap(bytes, minSide, picture, error);
  if (IsPnm(bytes)) return DecodePnm(bytes, minSide, picture, error);
  return DecodeWithStb(bytes, minSide, picture, error);
}

GreyPicture RescaleToReader(const GreyPicture& picture, double dpi) {
  // dpi must be above 0, which LoadPicture checks before it calls. 250 dpi gives a scale of 2.
  const double scale = kReaderDpi / dpi;
  GreyPicture out;
  // Rounding could give 0 for a very thin picture at a high resolution; at least one pixel is
  // kept.
  out.width = std::max(1, static_cast<int>(std::lround(picture.width * scale)));
  out.height = std::max(1, static_cast<int>(std::lround(picture.height * scale)));
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    // Maps the centre of an output pixel back to the source, the same half-pixel rule as in
    // Placement. At scale 2, rows 0, 1 and 2 fall on -0.25, 0.25 and 0.75; the clamp turns the
    // first into 0 and needs a picture of at least one row.
    const double sy = std::clamp((y + 0.5) / scale - 0.5, 0.0, picture.height - 1.0);
    const int y0 = static_cast<int>(sy);
    // On the last row both neighbours are the same row, so nothing beyond the picture is read.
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

GreyPicture CropAroundFinger(const GreyPicture& picture, int side, int* left, int* top) {
  const int w = picture.width, h = picture.height;
  // Set before the early return, so that an uncropped picture reports offsets of 0.
  if (left) *left = 0;
  if (top) *top = 0;
  if (w <= side && h <= side) return picture;
  auto at = [&](int x, int y) { return int(picture.pixels[static_cast<std::size_t>(y) * w + x]); };
  std::vector<long long> rowTexture(h, 0), columnTexture(w, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Looking only right and down counts each pair of neighbours once. The difference is
      // credited to the row and the column of the left or upper pixel.
      if (x + 1 < w) {
        const int d = std::abs(at(x + 1, y) - at(x, y));
        rowTexture[y] += d;
        columnTexture[x] += d;
      }
      if (y + 1 < h) {
        const int d = std::abs(at(x, y + 1) - at(x, y));
        rowTexture[y] += d;
        columnTexture[x] += d;
      }
    }
  // The two axes are chosen independently, each from sums over the full length of the other.
  const int y0 = BestBand(rowTexture, side), x0 = BestBand(columnTexture, side);
  if (left) *left = x0;
  if (top) *top = y0;
  GreyPicture out;
  out.width = std::min(w, side);
  out.height = std::min(h, side);
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    std::copy_n(picture.pixels.begin() + static_cast<std::ptrdiff_t>(y0 + y) * w + x0, out.width,
                out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * out.width);
  return out;
}


std::vector<std::uint8_t> FitToReader(const GreyPicture& picture, std::uint8_t pad) {
  std::vector<std::uint8_t> rows(kReaderPixels, pad);
  // Offset of the picture in the frame; negative where it is cropped.
  const int left = (kReaderSide - picture.width) / 2;
  // Negative offsets crop: a width of 600 gives left = -100, so picture column 100 lands on frame
  // column 0. The division truncates towards zero, so with an odd difference the extra pixel is
  // padded or cut at the right and bottom: widths 399 and 401 both give left = 0.
  const int top = (kReaderSide - picture.height) / 2;
  // The frame columns the picture covers, and the picture column of the first.
  const int x0 = std::max(0, left), x1 = std::min(kReaderSide, left + picture.width);
  // A picture of width 0 covers no column and leaves a plain canvas.
  if (x1 <= x0) return rows;
  for (int y = std::max(0, top); y < std::min(kReaderSide, top + picture.height); ++y) {
    const auto from = picture.pixels.begin() +
                      static_cast<std::ptrdiff_t>(y - top) * picture.width + (x0 - left);
    // Stored bottom row first.
    std::copy(from, from + (x1 - x0),
              rows.begin() + static_cast<std::ptrdiff_t>(kReaderSide - 1 - y) * kReaderSide + x0);
  }
  return rows;
}

bool IsReaderFile(const std::vector<std::uint8_t>& bytes) {
  // Must come first: it keeps the fixed header offsets below within the data. Extra bytes after
  // the pixels are accepted, as LoadPicture copies exactly kReaderPixels of them.
  if (bytes.size() < static_cast<std::size_t>(kHeaderSize + kReaderPixels)) return false;
  const std::uint8_t* h = bytes.data();
  // The height must be +400, which in a bitmap means bottom row first. A top-down bitmap has a
  // negative height, fails here and goes through DecodeImage instead.
  return h[0] == 'B' && h[1] == 'M' && Get32(h + 10) == kHeaderSize && Get32(h + 14) == 40 &&
         Get32(h + 18) == kReaderSide && Get32(h + 22) == kReaderSide && Get16(h + 28) == 8 &&
         Get32(h + 30) == 0;
}

std::vector<std::uint8_t> ReaderFile(const std::vector<std::uint8_t>& storedRows) {
  // storedRows must hold kReaderPixels bytes, because the sizes written below are constants. The
  // zero fill supplies the fields not written, among them the compression at offset 30, which
  // IsReaderFile requires to be 0.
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
  Put32(h + 38, 19685);  // 500 dpi in pixels a metre
  Put32(h + 42, 19685);
  Put32(h + 46, 256);
  for (int i = 0; i < 256; ++i) {
    // The palette follows the 54 bytes of the two headers. Equal blue, green and red make index i
    // the grey level i; the fourth byte stays 0.
    std::uint8_t* entry = h + 54 + 4 * i;
    entry[0] = entry[1] = entry[2] = static_cast<std::uint8_t>(i);
  }
  std::copy(storedRows.begin(), storedRows.end(), file.begin() + kHeaderSize);
  return file;
}

namespace {

// The frame of a reader's file as a picture, top row first, without the
// margins that are white from edge to edge (the canvas of an earlier
// conversion); left and top give where the picture lies on the frame.
GreyPicture PictureWithoutMargins(const std::uint8_t* storedRows, int& left, int& top) {
  auto at = [&](int x, int y) { return storedRows[(kReaderSide - 1 - y) * kReaderSide + x]; };
  auto whiteRow = [&](int y) {
    for (int x = 0; x < kReaderSide; ++x)
      if (at(x, y) != 255) return false;
    return true;
  };
  // Tests just the rows kept so far. The rows already removed are white, so the answer is the same
  // as for the full column.
  auto whiteColumn = [&](int x, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      if (at(x, y) != 255) return false;
    return true;
  };
  // Half-open bounds, shrunk from each side while the edge is white. On an entirely white frame
  // they meet, and the size check below restores the full frame.
  int y0 = 0, y1 = kReaderSide, x0 = 0, x1 = kReaderSide;
  while (y0 < y1 && whiteRow(y0)) ++y0;
  while (y1 > y0 && whiteRow(y1 - 1)) --y1;
  while (x0 < x1 && whiteColumn(x0, y0, y1)) ++x0;
  while (x1 > x0 && whiteColumn(x1 - 1, y0, y1)) --x1;
  // What is left is too small to be taken for a picture, so the whole frame is used, margins
  // included.
  if (x1 - x0 < kMinPictureSide || y1 - y0 < kMinPictureSide) {
    x0 = y0 = 0;
    x1 = y1 = kReaderSide;
  }
  GreyPicture picture{x1 - x0, y1 - y0, {}};
  picture.pixels.reserve(static_cast<std::size_t>(picture.width) * picture.height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) picture.pixels.push_back(at(x, y));
  left = x0;
  top = y0;
  return picture;
}

// A reader's file conditioned as a picture: its canvas margins taken off, so
// that the conditioning measures the picture alone and the padding can follow
// it.
std::vector<std::uint8_t> ConditionedReaderRows(const std::vector<std::uint8_t>& storedRows,
                                                const ImageOptions& options) {
  int left = 0, top = 0;
  GreyPicture picture = PictureWithoutMargins(storedRows.data(), left, top);
  // Changes the picture in place and returns the grey level for the canvas around it.
  const std::uint8_t pad = ConditionContrast(picture, options.contrast);
  // The former margins take the pad level, and the picture goes back to the spot it was taken
  // from, so frame positions stay valid.
  std::vector<std::uint8_t> conditioned(kReaderPixels, pad);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      conditioned[static_cast<std::size_t>(kReaderSide - 1 - (top + y)) * kReaderSide + left + x] =
          picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
  return conditioned;
}

// The reader's pixels as a picture, top row first.
GreyPicture ReaderPicture(const std::vector<std::uint8_t>& storedRows) {
  GreyPicture picture{kReaderSide, kReaderSide, std::vector<std::uint8_t>(kReaderPixels)};
  for (int y = 0; y < kReaderSide; ++y)
    std::copy_n(storedRows.begin() + static_cast<std::ptrdiff_t>(kReaderSide - 1 - y) * kReaderSide,
                kReaderSide, picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * kReaderSide);
  return picture;
}

}  // namespace

bool LoadPicture(const std::string& path, double dpi, LoadedPicture& loaded, std::string& error) {
  std::vector<std::uint8_t> bytes;
  if (!ReadFile(path, bytes, error)) return false;
  // Clears what an earlier load left in the object. When the file cannot be read, loaded is not
  // touched; when decoding fails, it has already been reset.
  loaded = LoadedPicture{};
  // A given dpi sends even a reader's file through decoding, since it has to be rescaled. On this
  // path asGiven and picture stay empty and placement keeps its defaults, which map the frame onto
  // itself.
  if (dpi <= 0 && IsReaderFile(bytes)) {
    loaded.readerFile = true;
    loaded.readerRows.assign(bytes.begin() + kHeaderSize,
                             bytes.begin() + kHeaderSize + kReaderPixels);
    return true;
  }
  if (!DecodeImage(bytes, loaded.asGiven, error, kMinPictureSide)) {
    error = DisplayName(path) + ": " + error;
    return false;
  }
  loaded.placement.imageWidth = loaded.asGiven.width;
  loaded.placement.imageHeight = loaded.asGiven.height;
  if (dpi > 0) {
    loaded.placement.dpi = dpi;
    loaded.picture = RescaleToReader(loaded.asGiven, dpi);
    // The exact ratio, not the one between the rounded sizes, because RescaleToReader samples with
    // this same value.
    loaded.placement.scale = kReaderDpi / dpi;
  } else {
    loaded.picture = loaded.asGiven;
  }
  // A side longer than the frame keeps the band that holds the finger, not
  // its middle: a finger placed high or low on a tall sensor stays whole.
  int cropLeft = 0, cropTop = 0;
  loaded.picture = CropAroundFinger(loaded.picture, kReaderSide, &cropLeft, &cropTop);
  // The centring of FitToReader less the part cut off, so the two must change together. For
  // 296x560 cut from row 100, left is 52 and top is 0 - 100 = -100: picture row 100 lies on frame
  // row 0.
  loaded.placement.left = (kReaderSide - loaded.picture.width) / 2 - cropLeft;
  loaded.placement.top = (kReaderSide - loaded.picture.height) / 2 - cropTop;
  return true;
}

std::vector<std::uint8_t> PlaceOnReader(const LoadedPicture& loaded, Contrast contrast) {
  if (loaded.readerFile) {
    if (contrast == Contrast::kNone) return loaded.readerRows;
    // The 0 is the dpi, which ConditionedReaderRows does not read.
    return ConditionedReaderRows(loaded.readerRows, {0, contrast});
  }
  // A copy, since conditioning writes into the picture and loaded must stay fit for another
  // contrast.
  GreyPicture picture = loaded.picture;
  const std::uint8_t pad = ConditionContrast(picture, contrast);
  return FitToReader(picture, pad);
}

GreyPicture PictureAsGiven(const LoadedPicture& loaded, Contrast contrast) {
  if (loaded.readerFile) {
    const std::vector<std::uint8_t> rows = contrast == Contrast::kNone
                                               ? loaded.readerRows
                                               : ConditionedReaderRows(loaded.readerRows, {0, contrast});
    return ReaderPicture(rows);
  }
  // Conditions the full picture before rescaling and cropping, so the contrast is measured on
  // other pixels than in PlaceOnReader. The returned pad level is dropped, as there is no canvas
  // to fill.
  GreyPicture picture = loaded.asGiven;
  ConditionContrast(picture, contrast);
  return picture;
}

bool LoadReaderPixels(const std::string& path, const ImageOptions& options,
                      std::vector<std::uint8_t>& storedRows, Placement& placement,
                      std::string& error, GreyPicture* asGiven) {
  LoadedPicture loaded;
  // The load goes into a local object, so on failure the outputs other than error keep their
  // values.
  if (!LoadPicture(path, options.dpi, loaded, error)) return false;
  placement = loaded.placement;
  storedRows = PlaceOnReader(loaded, options.contrast);
  // Conditions a second time, so it is done only when the caller asks for it.
  if (asGiven) *asGiven = PictureAsGiven(loaded, options.contrast);
  return true;
}

}  // namespace ridgekit::imaging
