// BMP files. Palette pictures (1, 4 and 8 bits a pixel, uncompressed or RLE8
// and RLE4 compressed) are decoded here: stb_image reads no RLE and takes an
// index beyond a short palette from memory it never wrote. 16, 24 and 32-bit
// pictures go to stb_image once their header has been checked against the
// file's length.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "decoders.h"

namespace ridgekit::imaging {
namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kUncompressed = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

std::uint32_t Get16(const std::uint8_t* at) { return at[0] | (at[1] << 8); }
std::uint32_t Get32(const std::uint8_t* at) { return Get16(at) | (Get16(at + 2) << 16); }

bool KnownInfoHeader(std::uint32_t size) {
  return size == 12 || size == 40 || size == 56 || size == 108 || size == 124;
}

struct BitmapHeader {
  std::size_t pixelOffset = 0;  // where the pixels begin
  std::size_t infoSize = 0;     // of the information header
  long width = 0, height = 0;   // height > 0: stored bottom row first
  int bitsPerPixel = 0;
  std::uint32_t compression = kUncompressed;

  long Rows() const { return std::labs(height); }
  // Bytes of one stored row of an uncompressed picture, padded to 4.
  std::size_t Stride() const {
    return (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4;
  }
};

bool ReadHeader(const std::vector<std::uint8_t>& bytes, BitmapHeader& header, std::string& error) {
  const std::uint8_t* b = bytes.data();
  header.pixelOffset = Get32(b + 10);
  header.infoSize = Get32(b + 14);
  if (bytes.size() < kFileHeader + header.infoSize) {
    error = TruncatedReason(bytes.size(), kFileHeader + header.infoSize);
    return false;
  }
  const std::uint8_t* info = b + kFileHeader;
  const bool core = header.infoSize == 12;  // the oldest header: 16-bit sides, no compression
  // Signed in the Windows headers: a negative height is stored top row first.
  auto side = [&](int coreAt, int windowsAt) -> long {
    if (core) return Get16(info + coreAt);
    return static_cast<std::int32_t>(Get32(info + windowsAt));
  };
  header.width = side(4, 4);
  header.height = side(6, 8);
  const std::uint8_t* planes = info + (core ? 8 : 12);
  header.bitsPerPixel = static_cast<int>(Get16(planes + 2));
  header.compression = core ? kUncompressed : Get32(info + 16);
  if (Get16(planes) != 1) {
    error = "damaged BMP: " + std::to_string(Get16(planes)) + " planes";
    return false;
  }
  return true;
}

// Where the pixels begin and end is checked against the file before any is read.
bool CheckLength(const std::vector<std::uint8_t>& bytes, const BitmapHeader& header,
                 std::size_t headerEnd, std::string& error) {
  if (header.pixelOffset < headerEnd) {
    error = "damaged BMP: its pixels would begin inside its header";
    return false;
  }
  const bool runs = header.compression == kRle8 || header.compression == kRle4;
  // Run-length data has no length of its own; the decoder checks each run.
  const std::size_t needed =
      header.pixelOffset + (runs ? 2 : header.Stride() * static_cast<std::size_t>(header.Rows()));
  if (bytes.size() >= needed) return true;
  error = TruncatedReason(bytes.size(), needed);
  return false;
}

// The grey of every palette index; indices beyond the palette are black.
std::array<std::uint8_t, 256> PaletteGreys(const std::vector<std::uint8_t>& bytes,
                                           const BitmapHeader& header, std::size_t entries) {
  std::array<std::uint8_t, 256> greys{};
  const std::size_t entrySize = header.infoSize == 12 ? 3 : 4;
  const std::uint8_t* palette = bytes.data() + kFileHeader + header.infoSize;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint8_t* bgr = palette + i * entrySize;
    greys[i] = Grey(bgr[2], bgr[1], bgr[0]);
  }
  return greys;
}

// Index i of a stored row of 1, 4 or 8 bits a pixel, the first pixel in the
// highest bits.
std::uint8_t IndexInRow(const std::uint8_t* row, long i, int bits) {
  const long bit = i * bits;
  const int shift = 8 - bits - static_cast<int>(bit % 8);
  return static_cast<std::uint8_t>((row[bit / 8] >> shift) & ((1 << bits) - 1));
}

// Palette indices of the picture, bottom row first, from RLE8 or RLE4 data:
// pairs of a count and an index (RLE4: two indices, alternating), and escapes
// for the end of a row, the end of the picture, a jump (pixels jumped over
// keep index 0) and a literal run. Every run is checked against the row and
// every read against the bytes present.
class RunDecoder {
 public:
  RunDecoder(const std::uint8_t* data, std::size_t size, long width, long height, int bits)
      : data_(data),
        size_(size),
        width_(width),
        height_(height),
        bits_(bits),
        indices_(static_cast<std::size_t>(width) * height, 0) {}

  bool Decode(std::string& error) {
    while (at_ + 2 <= size_) {
      const int count = data_[at_], value = data_[at_ + 1];
      at_ += 2;
      if (count > 0) {
        if (!Fill(
                count, [&](int i) { return Nibble(value, i); }, error))
          return false;
      } else if (value == 0) {  // end of the row
        x_ = 0;
        if (++y_ > height_) return Damaged("rows beyond the picture", error);
      } else if (value == 1) {  // end of the picture
        return true;
      } else if (value == 2) {  // a jump right and up
        if (at_ + 2 > size_) break;
        x_ += data_[at_];
        y_ += data_[at_ + 1];
        at_ += 2;
        if (x_ > width_ || y_ > height_) return Damaged("a jump out of the picture", error);
      } else if (!Literal(value, error)) {
        return false;
      }
    }
    // Data that ends with the last row filled lacks only its end marker.
    if (y_ >= height_ || (y_ == height_ - 1 && x_ == width_)) return true;
    error = "truncated: the compressed pixels end at row " + std::to_string(y_ + 1) + " of " +
            std::to_string(height_);
    return false;
  }

  std::vector<std::uint8_t> TakeIndices() { return std::move(indices_); }

 private:
  // Index i of a run of value: RLE4 alternates its high and low nibbles.
  std::uint8_t Nibble(int value, int i) const {
    if (bits_ == 8) return static_cast<std::uint8_t>(value);
    return static_cast<std::uint8_t>(i % 2 ? value & 15 : value >> 4);
  }

  template <typename IndexOf>
  bool Fill(int count, IndexOf indexOf, std::string& error) {
    if (y_ >= height_) return Damaged("a run beyond the last row", error);
    if (x_ + count > width_) return Damaged("a run beyond the end of its row", error);
    std::uint8_t* row = indices_.data() + static_cast<std::size_t>(y_) * width_;
    for (int i = 0; i < count; ++i) row[x_ + i] = indexOf(i);
    x_ += count;
    return true;
  }

  // count indices given one by one, padded to an even number of bytes.
  bool Literal(int count, std::string& error) {
    const std::size_t length = bits_ == 8 ? count : (count + 1) / 2;
    const std::size_t padded = (length + 1) / 2 * 2;
    if (at_ + padded > size_) {
      error = "truncated: the compressed pixels end inside a run";
      return false;
    }
    const std::uint8_t* literal = data_ + at_;
    at_ += padded;
    return Fill(
        count, [&](int i) { return IndexInRow(literal, i, bits_); }, error);
  }

  static bool Damaged(const char* what, std::string& error) {
    error = std::string("damaged RLE data: ") + what;
    return false;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  long width_, height_;
  int bits_;
  long x_ = 0, y_ = 0;  // y counts rows from the bottom
  std::vector<std::uint8_t> indices_;
};

bool DecodePalette(const std::vector<std::uint8_t>& bytes, const BitmapHeader& header,
                   GreyPicture& picture, std::string& error) {
  const int bits = header.bitsPerPixel;
  const bool runs = header.compression == kRle8 || header.compression == kRle4;
  const bool fitting = header.compression == kUncompressed ||
                       (header.compression == kRle8 && bits == 8) ||
                       (header.compression == kRle4 && bits == 4);
  if (!fitting) {
    error = "unsupported BMP: compression " + std::to_string(header.compression) + " with " +
            std::to_string(bits) + " bits a pixel";
    return false;
  }
  if (runs && header.height < 0) {
    error = "damaged BMP: compressed pixels stored top row first";
    return false;
  }
  const std::size_t entrySize = header.infoSize == 12 ? 3 : 4;
  const std::size_t paletteStart = kFileHeader + header.infoSize;
  if (header.pixelOffset < paletteStart + entrySize) {
    error = "damaged BMP: no palette before its pixels";
    return false;
  }
  if (!CheckLength(bytes, header, paletteStart + entrySize, error)) return false;
  const std::size_t entries =
      std::min<std::size_t>((header.pixelOffset - paletteStart) / entrySize, 1u << bits);
  const std::array<std::uint8_t, 256> greys = PaletteGreys(bytes, header, entries);

  const long width = header.width, rows = header.Rows();
  const std::uint8_t* data = bytes.data() + header.pixelOffset;
  // Indices in the file's order of rows.
  std::vector<std::uint8_t> indices;
  if (runs) {
    RunDecoder decoder(data, bytes.size() - header.pixelOffset, width, rows, bits);
    if (!decoder.Decode(error)) return false;
    indices = decoder.TakeIndices();
  } else {
    indices.resize(static_cast<std::size_t>(width) * rows);
    for (long r = 0; r < rows; ++r) {
      const std::uint8_t* row = data + static_cast<std::size_t>(r) * header.Stride();
      for (long x = 0; x < width; ++x)
        indices[static_cast<std::size_t>(r) * width + x] = IndexInRow(row, x, bits);
    }
  }
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(rows);
  picture.pixels.resize(indices.size());
  for (long r = 0; r < rows; ++r) {
    // Row r of the file is row r of the picture when stored top row first.
    const long y = header.height < 0 ? r : rows - 1 - r;
    for (long x = 0; x < width; ++x)
      picture.pixels[static_cast<std::size_t>(y) * width + x] =
          greys[indices[static_cast<std::size_t>(r) * width + x]];
  }
  return true;
}

bool CheckDirectColour(const std::vector<std::uint8_t>& bytes, const BitmapHeader& header,
                       std::string& error) {
  const int bits = header.bitsPerPixel;
  const bool masks = header.compression == kBitFields;
  if (header.compression != kUncompressed && !(masks && (bits == 16 || bits == 32))) {
    error = "unsupported BMP: compression " + std::to_string(header.compression) + " with " +
            std::to_string(bits) + " bits a pixel";
    return false;
  }
  // The three masks of bit fields follow the shortest Windows header.
  const std::size_t headerEnd =
      kFileHeader + header.infoSize + (masks && header.infoSize == 40 ? 12 : 0);
  return CheckLength(bytes, header, headerEnd, error);
}

}  // namespace

bool IsBitmap(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  return bytes.size() < kFileHeader + 4 || KnownInfoHeader(Get32(bytes.data() + kFileHeader));
}

bool DecodeBitmap(const std::vector<std::uint8_t>& bytes, int minSide, GreyPicture& picture,
                  std::string& error) {
  constexpr std::size_t kLeast = kFileHeader + 4;  // the information header's size
  if (bytes.size() < kLeast) {
    error = TruncatedReason(bytes.size(), kLeast);
    return false;
  }
  BitmapHeader header;
  if (!ReadHeader(bytes, header, error)) return false;
  if (!CheckPictureSize(header.width, header.Rows(), minSide, error)) return false;
  switch (header.bitsPerPixel) {
    case 1:
    case 4:
    case 8:
      return DecodePalette(bytes, header, picture, error);
    case 16:
    case 24:
    case 32:
      return CheckDirectColour(bytes, header, error) && DecodeBitmapWithStb(bytes, picture, error);
    default:
      error = "unsupported BMP: " + std::to_string(header.bitsPerPixel) + " bits a pixel";
      return false;
  }
}

}  // namespace ridgekit::imaging
