#include "testing/picture_files.h"

#include <string>

namespace ridgekit::imaging::testing {
namespace {

// Deflate's bits, least significant first; Huffman codes go most
// significant bit first.
class BitWriter {
 public:
  void Put(std::uint32_t bits, int count) {
    for (int i = 0; i < count; ++i) PutBit((bits >> i) & 1);
  }
  void PutCode(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) PutBit((code >> i) & 1);
  }
  std::vector<std::uint8_t> Finish() {
    if (used_) bytes_.push_back(current_);
    return bytes_;
  }

 private:
  void PutBit(std::uint32_t bit) {
    current_ |= static_cast<std::uint8_t>(bit << used_);
    if (++used_ == 8) {
      bytes_.push_back(current_);
      current_ = 0;
      used_ = 0;
    }
  }
  std::vector<std::uint8_t> bytes_;
  std::uint8_t current_ = 0;
  int used_ = 0;
};

// A zlib stream of count zero bytes in one block of the fixed codes: a
// literal zero, then copies of 258 bytes at distance 1 (13 bits each).
std::vector<std::uint8_t> ZlibZeros(std::size_t count) {
  constexpr std::uint32_t kLiteralZero = 0x30, kLength258 = 0xC5;  // 8-bit fixed codes
  BitWriter bits;
  bits.Put(1, 1);  // the final block
  bits.Put(1, 2);  // fixed codes
  std::size_t left = count;
  if (left) {
    bits.PutCode(kLiteralZero, 8);
    --left;
  }
  for (; left >= 258; left -= 258) {
    bits.PutCode(kLength258, 8);
    bits.PutCode(0, 5);  // distance 1
  }
  for (; left; --left) bits.PutCode(kLiteralZero, 8);
  bits.PutCode(0, 7);  // end of the block
  std::vector<std::uint8_t> stream = {0x78, 0x01};
  const std::vector<std::uint8_t> deflated = bits.Finish();
  stream.insert(stream.end(), deflated.begin(), deflated.end());
  // Adler-32 of zeros: the first sum stays 1, the second counts the bytes.
  const std::uint32_t adler = static_cast<std::uint32_t>(count % 65521) << 16 | 1;
  for (int shift = 24; shift >= 0; shift -= 8)
    stream.push_back(static_cast<std::uint8_t>(adler >> shift));
  return stream;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(std::vector<std::uint8_t>& png, const char type[5],
              const std::vector<std::uint8_t>& data) {
  PutBigEndian32(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  PutBigEndian32(png, Crc32(png.data() + start, png.size() - start));
}

}  // namespace

std::vector<std::uint8_t> ZeroPng(int width, int height, std::size_t inflatedBytes) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  PutBigEndian32(header, static_cast<std::uint32_t>(width));
  PutBigEndian32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey, no interlacing
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", ZlibZeros(inflatedBytes));
  PutChunk(png, "IEND", {});
  return png;
}

std::vector<std::uint8_t> Pgm16(int width, int height, std::size_t sampleBytes) {
  const std::string header =
      "P5 " + std::to_string(width) + " " + std::to_string(height) + " 65535\n";
  std::vector<std::uint8_t> pgm(header.begin(), header.end());
  for (std::size_t i = 0; i < sampleBytes; ++i) pgm.push_back(static_cast<std::uint8_t>(i * 7));
  return pgm;
}

}  // namespace ridgekit::imaging::testing
