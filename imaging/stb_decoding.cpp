// The kit's own build of stb_image, from the packaged header: compiled here,
// it is instrumented with the rest of the kit (sanitizers, the fuzzer's
// coverage), its functions are private to this file, and its allocations go
// through a budget. Only the formats the tool promises are built in; PGM/PPM
// and palette BMPs have decoders of their own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "decoders.h"
#include "image_import.h"

namespace ridgekit::imaging {
namespace {

// What stb_image may still allocate in the decoding under way on this thread,
// and whether it asked for more. Every block is zero-filled, so that no part
// of a picture that a damaged file leaves unwritten shows earlier memory.
struct Budget {
  std::size_t left = 0;
  bool exceeded = false;
};
thread_local Budget budget;

// The size of each block sits in front of it, so that freeing gives it back.
struct alignas(std::max_align_t) BlockHeader {
  std::size_t size;
};

void* BudgetedAllocate(std::size_t size) {
  if (size > budget.left) {
    budget.exceeded = true;
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + size));
  if (!header) return nullptr;
  header->size = size;
  budget.left -= size;
  return header + 1;
}

void BudgetedFree(void* block) {
  if (!block) return;
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  budget.left += header->size;
  std::free(header);
}

void* BudgetedReallocate(void* block, std::size_t size) {
  if (!block) return BudgetedAllocate(size);
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  const std::size_t old = header->size;
  if (size > old && size - old > budget.left) {
    budget.exceeded = true;
    return nullptr;
  }
  auto* moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + size));
  if (!moved) return nullptr;
  if (size > old) std::memset(reinterpret_cast<std::uint8_t*>(moved + 1) + old, 0, size - old);
  budget.left = budget.left + old - size;
  moved->size = size;
  return moved + 1;
}

}  // namespace
}  // namespace ridgekit::imaging

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_PSD
#define STBI_NO_PIC
#define STBI_NO_PNM
#define STBI_MALLOC(size) ridgekit::imaging::BudgetedAllocate(size)
#define STBI_REALLOC(block, size) ridgekit::imaging::BudgetedReallocate(block, size)
#define STBI_FREE(block) ridgekit::imaging::BudgetedFree(block)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace ridgekit::imaging {

namespace {

// A decoding may hold twice the file (stb gathers a PNG's compressed data in a
// doubling buffer), a few MiB and this much a pixel of the picture: stb's
// largest needs, measured at 4096x4096, are 21 bytes a pixel (an interlaced
// 16-bit RGBA PNG) and 13 (a progressive JPEG). A decompression bomb that
// claims a small picture runs out of it long before the machine does.
constexpr std::size_t kBudgetPerPixel = 32;
constexpr std::size_t kBudgetBase = 4u << 20;

// stb's terse failure reasons in words.
std::string StbReason() {
  const std::string reason = stbi_failure_reason() ? stbi_failure_reason() : "";
  struct Word {
    const char* stb;
    const char* words;
  };
  static constexpr Word kWords[] = {
      {"outofdata", "the file ends early (truncated)"},
      {"unknown image type",
       "not an image of a known format (PNG, TIFF, JPEG, BMP, PGM, GIF, TGA)"},
      {"bad png sig", "not a PNG file"},
      {"no IDAT", "the PNG has no image data (truncated)"},
      {"bad huffman code", "damaged compressed data"},
      {"bad zlib header", "damaged compressed data"},
      {"bad codelengths", "damaged compressed data"},
      {"bad sizes", "damaged compressed data"},
      {"bad dist", "damaged compressed data"},
      {"corrupt", "damaged image data"},
  };
  for (const Word& w : kWords)
    if (reason == w.stb) return w.words;
  return reason.empty() ? "unknown fault" : reason;
}

bool StartsWith(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> head) {
  return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
}

// Where a JPEG's data begin after its start-of-image marker, or 0 when the
// bytes are no JPEG to stb: it takes fill bytes 0xFF before the marker too.
std::size_t JpegStart(const std::vector<std::uint8_t>& bytes) {
  std::size_t at = 0;
  if (bytes.empty() || bytes[0] != 0xFF) return 0;
  while (at < bytes.size() && bytes[at] == 0xFF) ++at;
  return at < bytes.size() && bytes[at] == 0xD8 ? at + 1 : 0;
}
bool IsJpeg(const std::vector<std::uint8_t>& bytes) { return JpegStart(bytes) != 0; }
bool IsPng(const std::vector<std::uint8_t>& bytes) {
  return StartsWith(bytes, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
}
bool IsGif(const std::vector<std::uint8_t>& bytes) {
  return StartsWith(bytes, {'G', 'I', 'F', '8', '7', 'a'}) ||
         StartsWith(bytes, {'G', 'I', 'F', '8', '9', 'a'});
}

std::size_t BigEndian16(const std::uint8_t* at) {
  return static_cast<std::size_t>(at[0] << 8 | at[1]);
}
std::size_t LittleEndian16(const std::uint8_t* at) {
  return static_cast<std::size_t>(at[0] | at[1] << 8);
}

bool IsRestartMarker(std::uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }

// Where the marker after a scan's entropy-coded data begins, read as stb
// reads the data: 0xFF, after any fill bytes 0xFF, followed by 0 is a data
// byte, followed by a restart marker a restart, followed by anything else a
// marker.
std::size_t MarkerAfterScan(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  const std::size_t size = bytes.size();
  while (at < size) {
    if (bytes[at] != 0xFF) {
      ++at;
      continue;
    }
    std::size_t next = at + 1;
    while (next < size && bytes[next] == 0xFF) ++next;
    if (next < size && bytes[next] != 0 && !IsRestartMarker(bytes[next])) return at;
    at = next + 1;
  }
  return size;
}

// This stb_image fills its Huffman tables with as many codes as a table's
// counts add up to, beyond the 256 it has room for.
bool CheckHuffmanTables(const std::uint8_t* tables, std::size_t length, std::string& error) {
  for (std::size_t at = 0; at < length;) {
    std::size_t codes = 0;
    if (at + 17 <= length)
      for (int i = 1; i <= 16; ++i) codes += tables[at + i];
    if (at + 17 > length || at + 17 + codes > length) {
      error = "damaged JPEG: a Huffman table beyond the end of its segment";
      return false;
    }
    if (codes > 256) {
      error = "damaged JPEG: a Huffman table of " + std::to_string(codes) + " codes (at most 256)";
      return false;
    }
    at += 17 + codes;
  }
  return true;
}

// stb fills what a cut JPEG lacks with grey: every marker segment must lie
// within the file, its Huffman tables must fit stb's, and the image data must
// reach the end-of-image marker. The segments are walked as stb walks them,
// bytes between two segments skipped, so that every table stb would build is
// checked.
bool CheckJpeg(const std::vector<std::uint8_t>& bytes, std::string& error) {
  const std::size_t size = bytes.size();
  std::size_t at = JpegStart(bytes);
  while (at < size) {
    if (bytes[at] != 0xFF) {
      ++at;
      continue;
    }
    while (at < size && bytes[at] == 0xFF) ++at;  // fill bytes before a marker
    if (at >= size) break;
    const std::uint8_t marker = bytes[at++];
    if (marker == 0xD9) return true;
    if (marker == 0x01 || IsRestartMarker(marker)) continue;  // no length
    if (at + 2 > size) break;
    const std::size_t length = BigEndian16(&bytes[at]);
    if (length < 2) return true;  // damaged: stb names it
    if (at + length > size) {
      error = TruncatedReason(size, at + length);
      return false;
    }
    if (marker == 0xC4 && !CheckHuffmanTables(&bytes[at + 2], length - 2, error)) return false;
    at += length;
    if (marker == 0xDA) at = MarkerAfterScan(bytes, at);
  }
  error = "truncated: the file ends before the end of its image data";
  return false;
}

// An uncompressed TGA's header gives the length of all that follows it.
bool CheckTgaLength(const std::vector<std::uint8_t>& bytes, int width, int height,
                    std::string& error) {
  constexpr std::size_t kHeader = 18;
  if (bytes.size() < kHeader) {
    error = TruncatedReason(bytes.size(), kHeader);
    return false;
  }
  const std::uint8_t* h = bytes.data();
  const int type = h[2];
  if (type != 1 && type != 2 && type != 3) return true;  // run-length data has no length
  const std::size_t palette = h[1] == 1 ? LittleEndian16(h + 5) * ((h[7] + 7u) / 8) : 0;
  const std::size_t needed =
      kHeader + h[0] + palette + static_cast<std::size_t>(width) * height * ((h[16] + 7u) / 8);
  if (bytes.size() >= needed) return true;
  error = TruncatedReason(bytes.size(), needed);
  return false;
}

// Decodes to grey under a budget set for a picture of the given size.
bool LoadWithBudget(const std::vector<std::uint8_t>& bytes, long width, long height,
                    GreyPicture& picture, std::string& error) {
  budget = {kBudgetBase + 2 * bytes.size() + kBudgetPerPixel * width * height, false};
  int w = 0, h = 0, channels = 0;
  // Grey with alpha: four channels, 16-bit samples reduced to 8 bits.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4),
      stbi_image_free);
  const bool exceeded = budget.exceeded;
  budget = {};
  if (!pixels) {
    error = exceeded ? "refused: decoding needs more memory than a " + std::to_string(width) + "x" +
                           std::to_string(height) + " picture should (a decompression bomb?)"
                     : "unsupported or damaged image: " + StbReason();
    return false;
  }
  if (w != width || h != height) {
    error = "damaged image: its header gives two sizes";
    return false;
  }
  picture.width = w;
  picture.height = h;
  picture.pixels.resize(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    const stbi_uc* p = pixels.get() + 4 * i;
    picture.pixels[i] = OverWhite(Grey(p[0], p[1], p[2]), p[3]);
  }
  return true;
}

// The sides stb reads in the header, with the little memory that takes.
bool StbSize(const std::vector<std::uint8_t>& bytes, int& width, int& height, std::string& error) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    error = "file too large";
    return false;
  }
  int channels = 0;
  budget = {kBudgetBase, false};
  const bool known = stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                           &height, &channels);
  budget = {};
  if (!known) error = "unsupported or damaged image: " + StbReason();
  return known;
}

}  // namespace

bool DecodeWithStb(const std::vector<std::uint8_t>& bytes, int minSide, GreyPicture& picture,
                   std::string& error) {
  if (IsJpeg(bytes) && !CheckJpeg(bytes, error)) return false;
  int width = 0, height = 0;
  if (!StbSize(bytes, width, height, error)) return false;
  if (!CheckPictureSize(width, height, minSide, error)) return false;
  // Of the formats built in, only TGA has no signature.
  const bool tga = !IsJpeg(bytes) && !IsPng(bytes) && !IsGif(bytes);
  if (tga && !CheckTgaLength(bytes, width, height, error)) return false;
  return LoadWithBudget(bytes, width, height, picture, error);
}

bool DecodeBitmapWithStb(const std::vector<std::uint8_t>& bytes, GreyPicture& picture,
                         std::string& error) {
  int width = 0, height = 0;
  return StbSize(bytes, width, height, error) &&
         LoadWithBudget(bytes, width, height, picture, error);
}

}  // namespace ridgekit::imaging
