#include "extract/thinning.h"

#include <cstring>

namespace ridgekit {

namespace {

// The classification codes each pass deletes.
constexpr std::uint8_t kDeleteCodesA[] = {
    0,   3,   5,   6,   7,   12,  14,  15,  20,  24,  28,  30,  31,  48,  56,  60,
    62,  63,  65,  67,  80,  88,  96,  97,  99,  112, 120, 124, 126, 129, 131, 135,
    143, 159, 191, 192, 193, 195, 208, 216, 224, 225, 227, 240, 248, 252, 254};
constexpr std::uint8_t kDeleteCodesB[] = {
    0,   3,   5,   6,   7,   12,  13,  14,  15,  20,  22,  24,  28,  30,  48,  52,
    54,  56,  60,  62,  65,  80,  96,  112, 120, 129, 131, 133, 135, 141, 143, 192,
    193, 195, 199, 207, 224, 225, 227, 231, 239, 240, 241, 243, 248, 249, 251};

template <std::size_t N>
constexpr ThinningTable TableDeleting(const std::uint8_t (&codes)[N]) {
  ThinningTable table{};
  table.fill(1);
  for (std::uint8_t code : codes) table[code] = 0;
  return table;
}

void ClearEdges(std::uint8_t* image, int width, int height) {
  std::memset(image, 0, width);
  std::memset(image + (height - 1) * width, 0, width);
  for (int y = 0; y < height; ++y) {
    image[y * width] = 0;
    image[y * width + width - 1] = 0;
  }
}

}  // namespace

const ThinningTable DeleteTableA = TableDeleting(kDeleteCodesA);
const ThinningTable DeleteTableB = TableDeleting(kDeleteCodesB);

bool ThinningPass(const std::uint8_t* input, std::uint8_t* output, int width, int height,
                  const ThinningTable& table) {
  bool deleted = false;
  for (int y = 2; y < height - 2; ++y) {
    const std::uint8_t* up = input + (y - 1) * width;
    const std::uint8_t* row = input + y * width;
    const std::uint8_t* down = input + (y + 1) * width;
    std::uint8_t* out = output + y * width;
    for (int x = 2; x < width - 2; ++x) {
      if (row[x] == 0) {
        out[x] = 0;
        continue;
      }
      const int code = (up[x - 1] ? 128 : 0) | (up[x] ? 64 : 0) | (up[x + 1] ? 32 : 0) |
                       (row[x + 1] ? 16 : 0) | (down[x + 1] ? 8 : 0) | (down[x] ? 4 : 0) |
                       (down[x - 1] ? 2 : 0) | (row[x - 1] ? 1 : 0);
      if (table[code] == 0) {
        out[x] = 0;
        deleted = true;
      } else {
        out[x] = row[x];
      }
    }
  }
  return deleted;
}

ResultCode ThinImage(std::uint8_t* source, std::uint8_t* destination, int width, int height) {
  const std::size_t size = static_cast<std::size_t>(width) * height;
  ClearEdges(source, width, height);
  std::memcpy(destination, source, size);
  for (;;) {
    if (!ThinningPass(source, destination, width, height, DeleteTableA)) break;
    if (!ThinningPass(destination, source, width, height, DeleteTableB)) {
      std::memcpy(destination, source, size);
      break;
    }
  }
  ClearEdges(destination, width, height);
  return kOk;
}

}  // namespace ridgekit
