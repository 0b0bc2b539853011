// Binary PGM and PPM, read here rather than by stb_image, which reads a
// 16-bit file's samples as if they were 8-bit ones (beyond the memory it
// allocated) and makes pixels of memory it never wrote when the file ends
// early.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decoders.h"

namespace ridgekit::imaging {
namespace {

struct PnmHeader {
  int channels = 1;  // 1 grey (P5), 3 colour (P6)
  long width = 0, height = 0, maxValue = 0;
  std::size_t dataOffset = 0;

  int SampleBytes() const { return maxValue > 255 ? 2 : 1; }
  std::size_t DataBytes() const {
    return static_cast<std::size_t>(width) * height * channels * SampleBytes();
  }
};

bool IsSpace(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next number of the header, after white space and comments; false when
// there is none. Values are capped far above any limit, so that they cannot
// overflow.
bool ReadNumber(const std::vector<std::uint8_t>& bytes, std::size_t& at, long& value) {
  for (;;) {
    while (at < bytes.size() && IsSpace(bytes[at])) ++at;
    if (at >= bytes.size() || bytes[at] != '#') break;
    while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
  }
  if (at >= bytes.size() || !std::isdigit(bytes[at])) return false;
  value = 0;
  for (; at < bytes.size() && std::isdigit(bytes[at]); ++at)
    value = std::min<long>(value * 10 + (bytes[at] - '0'), 1L << 30);
  return true;
}

bool ReadHeader(const std::vector<std::uint8_t>& bytes, PnmHeader& header, std::string& error) {
  header.channels = bytes[1] == '5' ? 1 : 3;
  std::size_t at = 2;
  if (!ReadNumber(bytes, at, header.width) || !ReadNumber(bytes, at, header.height) ||
      !ReadNumber(bytes, at, header.maxValue) || at >= bytes.size() || !IsSpace(bytes[at])) {
    error = at >= bytes.size() ? "truncated: the file ends inside its header"
                               : "damaged PGM/PPM header";
    return false;
  }
  if (header.maxValue < 1 || header.maxValue > 65535) {
    error = "damaged PGM/PPM header: the largest sample value " + std::to_string(header.maxValue) +
            " is not 1 to 65535";
    return false;
  }
  // One white space character separates the header from the samples.
  header.dataOffset = at + 1;
  return true;
}

// An 8-bit sample is taken as it is, as earlier conversions took it; a 16-bit
// one is brought from 0..maxValue to 0..255.
std::uint8_t Sample(const std::uint8_t* at, const PnmHeader& header) {
  if (header.SampleBytes() == 1) return at[0];
  const long value = std::min<long>(at[0] << 8 | at[1], header.maxValue);
  return static_cast<std::uint8_t>((value * 255 + header.maxValue / 2) / header.maxValue);
}

}  // namespace

bool IsPnm(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6');
}

bool DecodePnm(const std::vector<std::uint8_t>& bytes, int minSide, GreyPicture& picture,
               std::string& error) {
  PnmHeader header;
  if (!ReadHeader(bytes, header, error)) return false;
  if (!CheckPictureSize(header.width, header.height, minSide, error)) return false;
  const std::size_t needed = header.dataOffset + header.DataBytes();
  if (bytes.size() < needed) {
    error = TruncatedReason(bytes.size(), needed);
    return false;
  }
  picture.width = static_cast<int>(header.width);
  picture.height = static_cast<int>(header.height);
  picture.pixels.resize(static_cast<std::size_t>(header.width) * header.height);
  const std::uint8_t* sample = bytes.data() + header.dataOffset;
  const int step = header.SampleBytes();
  for (std::uint8_t& pixel : picture.pixels) {
    if (header.channels == 1) {
      pixel = Sample(sample, header);
    } else {
      pixel = Grey(Sample(sample, header), Sample(sample + step, header),
                   Sample(sample + 2 * step, header));
    }
    sample += header.channels * step;
  }
  return true;
}

}  // namespace ridgekit::imaging
