#include "extract/thinning.h"

#include <bit>
#include <cstring>
#include <utility>

#include "extract/extraction_context.h"
#include "extract/skeleton_image.h"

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

inline int CodeAt(const std::uint8_t* image, int p, int width) {
  const std::uint8_t* up = image + p - width;
  const std::uint8_t* row = image + p;
  const std::uint8_t* down = image + p + width;
  return (up[-1] != 0) << 7 | (up[0] != 0) << 6 | (up[1] != 0) << 5 | (row[1] != 0) << 4 |
         (down[1] != 0) << 3 | (down[0] != 0) << 2 | (down[-1] != 0) << 1 | (row[-1] != 0);
}

// ThinImage decides in each pass only for pixels that can change: at first
// the set pixels of the examined area, each pass the survivors of the last.
// From the third pass on, a pixel whose 3x3 neighbourhood lost nothing in the
// last two passes meets the same table on the same neighbourhood as two
// passes ago, when it was kept, and is kept again without a look; once that
// pays, a pass looks only at the set neighbours of the pixels the last two
// passes deleted (on a large blob, which sheds one ring a pass, its outer
// ring). The output
// of a pass still holds the image of two passes ago, so the pass first clears
// there the pixels that the pass before it deleted. Indices fit 16 bits for
// the 224x224 window.
constexpr int kMaxListed = ThinningScratch::kMaxListed;
// kNeverActive in activeIn marks the pixels outside the examined area.
constexpr std::uint16_t kNeverActive = 0xFFFF;

struct PixelList {
  std::uint16_t* at;
  int count;
};

// The code of a pixel of an image holding only 0 and 1. On little-endian
// machines the three pixels above and the three below are each read as one
// word and their bits gathered by a multiplication whose partial products
// never overlap; the bytes read lie within the pixel's row of the window.
inline int BinaryCodeAt(const std::uint8_t* image, int p, int width) {
  const std::uint8_t* up = image + p - width;
  const std::uint8_t* row = image + p;
  const std::uint8_t* down = image + p + width;
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t above, below;
    std::memcpy(&above, up - 1, sizeof above);
    std::memcpy(&below, down - 1, sizeof below);
    // NW, N, NE to bits 23, 22, 21; SW, S, SE to bits 14, 15, 16.
    const std::uint64_t upper =
        (static_cast<std::uint64_t>(above & 0x010101u) * ((1ull << 23) | (1ull << 14) | (1ull << 5))) >> 21 & 7;
    const std::uint64_t lower =
        (static_cast<std::uint64_t>(below & 0x010101u) * ((1ull << 14) | (1ull << 7) | 1ull)) >> 14 & 7;
    return static_cast<int>(upper << 5 | lower << 1) | row[1] << 4 | row[-1];
  } else {
    return up[-1] << 7 | up[0] << 6 | up[1] << 5 | row[1] << 4 | down[1] << 3 | down[0] << 2 |
           down[-1] << 1 | row[-1];
  }
}

// One pass over the active pixels of an image holding only 0 and 1: their
// new values into output, the deleted ones into deleted, and with kept given
// the survivors into kept.
void ActivePass(const std::uint8_t* input, std::uint8_t* output, int width,
                const ThinningTable& table, const PixelList& active, const PixelList& deletedBefore,
                PixelList* kept, PixelList& deleted) {
  for (int i = 0; i < deletedBefore.count; ++i) output[deletedBefore.at[i]] = 0;
  int keptCount = 0;
  int deletedCount = 0;
  for (int i = 0; i < active.count; ++i) {
    // Without branches: whether a ridge pixel goes is close to a coin toss.
    const std::uint16_t p = active.at[i];
    const std::uint8_t keep = table[BinaryCodeAt(input, p, width)];
    deleted.at[deletedCount] = p;
    deletedCount += keep ^ 1;
    output[p] = keep;
    if (kept) {
      kept->at[keptCount] = p;
      keptCount += keep;
    }
  }
  if (kept) kept->count = keptCount;
  deleted.count = deletedCount;
}

// The set pixels of image next to the deleted ones: the active list of pass.
// activeIn is the scratch's own table, which no other pointer reaches.
void ActivateNeighbours(std::uint16_t* __restrict__ activeIn, const std::uint8_t* image,
                        int width, const PixelList& deleted, int pass, PixelList& active) {
  const int offsets[8] = {-width - 1, -width, -width + 1, -1, 1, width - 1, width, width + 1};
  const std::uint16_t number = static_cast<std::uint16_t>(pass);
  int count = active.count;
  for (int i = 0; i < deleted.count; ++i) {
    for (int offset : offsets) {
      const int p = deleted.at[i] + offset;
      // Listed already for this pass, or never: kNeverActive lies above every
      // pass number, and the earlier passes below this one. Without branches,
      // as for the passes: whether a neighbour is taken is hard to foresee;
      // the next free slot is written either way.
      const int take = (image[p] != 0) & (activeIn[p] < number);
      activeIn[p] = take ? number : activeIn[p];
      active.at[count] = static_cast<std::uint16_t>(p);
      count += take;
    }
  }
  active.count = count;
}

// The thinning by whole passes, for windows too large for the pixel lists.
void ThinByPasses(std::uint8_t* source, std::uint8_t* destination, int width, int height) {
  const std::size_t size = static_cast<std::size_t>(width) * height;
  for (;;) {
    if (!ThinningPass(source, destination, width, height, DeleteTableA)) return;
    if (!ThinningPass(destination, source, width, height, DeleteTableB)) {
      std::memcpy(destination, source, size);
      return;
    }
  }
}

}  // namespace

const ThinningTable DeleteTableA = TableDeleting(kDeleteCodesA);
const ThinningTable DeleteTableB = TableDeleting(kDeleteCodesB);

bool ThinningPass(const std::uint8_t* input, std::uint8_t* output, int width, int height,
                  const ThinningTable& table) {
  bool deleted = false;
  for (int y = 2; y < height - 2; ++y) {
    for (int x = 2; x < width - 2; ++x) {
      const int p = y * width + x;
      if (input[p] == 0) {
        output[p] = 0;
      } else if (table[CodeAt(input, p, width)] == 0) {
        output[p] = 0;
        deleted = true;
      } else {
        output[p] = input[p];
      }
    }
  }
  return deleted;
}

ResultCode ThinImage(std::uint8_t* source, std::uint8_t* destination, int width, int height) {
  return ThinImage(ProcessExtraction.thinning, source, destination, width, height);
}

ResultCode ThinImage(ThinningScratch& scratch, std::uint8_t* source, std::uint8_t* destination,
                     int width, int height) {
  std::uint16_t* const activeIn = scratch.activeIn;
  const std::size_t size = static_cast<std::size_t>(width) * height;
  ClearEdges(source, width, height);
  if (size > static_cast<std::size_t>(kMaxListed)) {
    std::memcpy(destination, source, size);
    ThinByPasses(source, destination, width, height);
    ClearEdges(destination, width, height);
    return kOk;
  }

  // The binary image holds 0 and 1; any other non-zero value counts as 1.
  NormaliseToBits(source, size);
  std::memcpy(destination, source, size);
  PixelList active{scratch.activeA, 0}, next{scratch.activeB, 0};
  PixelList deletedBefore{scratch.deletedA, 0}, deleted{scratch.deletedB, 0};
  std::memset(activeIn, 0xFF, size * sizeof activeIn[0]);  // kNeverActive
  int count = 0;
  for (int y = 2; y < height - 2; ++y) {
    const std::uint8_t* row = source + y * width;
    std::memset(activeIn + y * width + 2, 0, (width - 4) * sizeof activeIn[0]);
    for (int x = 2; x < width - 2; ++x) {
      active.at[count] = static_cast<std::uint16_t>(y * width + x);
      count += row[x];
    }
  }
  active.count = count;
  // While the passes delete much, the survivors of a pass are the next
  // pass's list; once the deletions of two passes have few neighbours
  // compared with the survivors, only those neighbours are looked at.
  bool activating = false;
  for (int pass = 0;; ++pass) {
    const bool passA = pass % 2 == 0;
    const std::uint8_t* input = passA ? source : destination;
    std::uint8_t* output = passA ? destination : source;
    next.count = 0;
    ActivePass(input, output, width, passA ? DeleteTableA : DeleteTableB, active, deletedBefore,
               activating ? nullptr : &next, deleted);
    if (deleted.count == 0) {
      // After pass B the skeleton is in source.
      if (!passA) std::memcpy(destination, source, size);
      break;
    }
    if (pass > 0 && !activating) activating = 2 * (deleted.count + deletedBefore.count) < next.count;
    if (activating) {
      next.count = 0;
      ActivateNeighbours(activeIn, output, width, deleted, pass + 1, next);
      ActivateNeighbours(activeIn, output, width, deletedBefore, pass + 1, next);
    }
    std::swap(active, next);
    std::swap(deletedBefore, deleted);
  }
  ClearEdges(destination, width, height);
  return kOk;
}

}  // namespace ridgekit
