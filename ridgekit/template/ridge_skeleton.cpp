#include "template/ridge_skeleton.h"

#include <algorithm>
#include <cstring>

#include "extract/thinning.h"

namespace ridgekit::templates {

namespace {

// The classification code of the thinning tables: NW, N, NE, E, SE, S, SW, W
// from the highest bit down.
int ClassificationCode(const std::uint8_t* image, std::size_t p, int width) {
  const std::uint8_t* up = image + p - width;
  const std::uint8_t* row = image + p;
  const std::uint8_t* down = image + p + width;
  return up[-1] << 7 | up[0] << 6 | up[1] << 5 | row[1] << 4 | down[1] << 3 | down[0] << 2 |
         down[-1] << 1 | row[-1];
}

const ThinningTable& PassTable(int pass) { return pass % 2 == 0 ? DeleteTableA : DeleteTableB; }

// The thinning leaves the two outermost rings of pixels alone, as the code
// extraction's does; ridges never reach them, since the mask's blocks that
// touch them are cleared first.
void ClearOuterRings(BinaryPicture& picture) {
  const int w = picture.width, h = picture.height;
  std::uint8_t* pixels = picture.pixels.data();
  const int rings = std::min({2, w, h});
  for (int r = 0; r < rings; ++r) {
    std::memset(pixels + static_cast<std::size_t>(r) * w, 0, w);
    std::memset(pixels + static_cast<std::size_t>(h - 1 - r) * w, 0, w);
  }
  for (int y = 0; y < h; ++y) {
    for (int r = 0; r < rings; ++r) {
      pixels[static_cast<std::size_t>(y) * w + r] = 0;
      pixels[static_cast<std::size_t>(y) * w + w - 1 - r] = 0;
    }
  }
}

}  // namespace

void BinariseRidges(const RidgeResponse& response, const ForegroundMask& mask,
                    BinaryPicture& ridges) {
  ridges.width = response.width;
  ridges.height = response.height;
  ridges.pixels.assign(response.values.size(), 0);
  for (int y = 0; y < ridges.height; ++y) {
    const std::uint8_t* maskRow = mask.cells.data() + (y / kBlockSide) * mask.columns;
    const float* values = response.values.data() + static_cast<std::size_t>(y) * ridges.width;
    std::uint8_t* out = ridges.pixels.data() + static_cast<std::size_t>(y) * ridges.width;
    for (int x = 0; x < ridges.width; ++x) out[x] = maskRow[x / kBlockSide] & (values[x] < 0);
  }
  ClearOuterRings(ridges);
}

void ThinRidges(const BinaryPicture& ridges, ThinningLists& lists, BinaryPicture& skeleton) {
  skeleton = ridges;
  ClearOuterRings(skeleton);
  const int width = skeleton.width;
  std::uint8_t* image = skeleton.pixels.data();
  lists.active.clear();
  for (std::size_t p = 0; p < skeleton.pixels.size(); ++p)
    if (image[p]) lists.active.push_back(static_cast<std::uint32_t>(p));
  lists.listedIn.assign(skeleton.pixels.size(), 0);
  lists.deletedBefore.clear();
  const std::ptrdiff_t offsets[8] = {-width - 1, -width,    -width + 1, -1,
                                     1,          width - 1, width,      width + 1};
  // While the passes delete much, the survivors of a pass are the next
  // pass's list. A pixel whose neighbourhood lost nothing in the last two
  // passes meets the same table on the same neighbourhood as two passes ago,
  // when it was kept; so once the deletions of two passes are few beside the
  // survivors, only their set neighbours are looked at.
  bool activating = false;
  for (int pass = 0, quiet = 0; quiet < 2; ++pass) {
    const ThinningTable& table = PassTable(pass);
    lists.deleted.clear();
    lists.next.clear();
    for (std::uint32_t p : lists.active) {
      if (table[ClassificationCode(image, p, width)] == 0) {
        lists.deleted.push_back(p);
      } else if (!activating) {
        lists.next.push_back(p);
      }
    }
    for (std::uint32_t p : lists.deleted) image[p] = 0;
    quiet = lists.deleted.empty() ? quiet + 1 : 0;
    if (pass > 0 && !activating) {
      activating = 2 * (lists.deleted.size() + lists.deletedBefore.size()) < lists.next.size();
    }
    if (activating) {
      lists.next.clear();
      const std::uint32_t stamp = static_cast<std::uint32_t>(pass) + 1;
      for (const std::vector<std::uint32_t>* deleted : {&lists.deleted, &lists.deletedBefore}) {
        for (std::uint32_t p : *deleted) {
          for (std::ptrdiff_t offset : offsets) {
            const std::uint32_t q = static_cast<std::uint32_t>(p + offset);
            if (!image[q] || lists.listedIn[q] == stamp) continue;
            lists.listedIn[q] = stamp;
            lists.next.push_back(q);
          }
        }
      }
    }
    lists.active.swap(lists.next);
    lists.deletedBefore.swap(lists.deleted);
  }
  RemoveStaircases(skeleton);
}

void ThinRidgesPlain(const BinaryPicture& ridges, BinaryPicture& skeleton) {
  skeleton = ridges;
  ClearOuterRings(skeleton);
  std::vector<std::uint8_t> before;
  for (int pass = 0, quiet = 0; quiet < 2; ++pass) {
    before = skeleton.pixels;
    bool deleted = false;
    for (int y = 2; y < skeleton.height - 2; ++y) {
      for (int x = 2; x < skeleton.width - 2; ++x) {
        const std::size_t p = static_cast<std::size_t>(y) * skeleton.width + x;
        if (before[p] &&
            PassTable(pass)[ClassificationCode(before.data(), p, skeleton.width)] == 0) {
          skeleton.pixels[p] = 0;
          deleted = true;
        }
      }
    }
    quiet = deleted ? 0 : quiet + 1;
  }
  RemoveStaircases(skeleton);
}

void RemoveStaircases(BinaryPicture& skeleton) {
  // For each corner: the two neighbours at a right angle, then the three on
  // the opposite side that must be unset for the corner to carry nothing.
  struct Corner {
    int ax, ay, bx, by;
    int opposite[3][2];
  };
  static constexpr Corner kCorners[4] = {
      {0, -1, 1, 0, {{0, 1}, {-1, 1}, {-1, 0}}},   // N and E
      {1, 0, 0, 1, {{-1, 0}, {-1, -1}, {0, -1}}},  // E and S
      {0, 1, -1, 0, {{0, -1}, {1, -1}, {1, 0}}},   // S and W
      {-1, 0, 0, -1, {{1, 0}, {1, 1}, {0, 1}}},    // W and N
  };
  // Interior pixels only, whose neighbours all lie in the picture.
  const int w = skeleton.width;
  for (int y = 1; y < skeleton.height - 1; ++y) {
    std::uint8_t* row = skeleton.pixels.data() + static_cast<std::size_t>(y) * w;
    for (int x = 1; x < w - 1; ++x) {
      if (!row[x]) continue;
      for (const Corner& c : kCorners) {
        if (!row[c.ay * w + x + c.ax] || !row[c.by * w + x + c.bx]) continue;
        bool carries = false;
        for (const auto& o : c.opposite) carries = carries || row[o[1] * w + x + o[0]];
        if (!carries) {
          row[x] = 0;
          break;
        }
      }
    }
  }
}

int CrossingNumber(const BinaryPicture& skeleton, int x, int y) {
  static constexpr int kRing[8][2] = {{0, -1}, {1, -1}, {1, 0},  {1, 1},
                                      {0, 1},  {-1, 1}, {-1, 0}, {-1, -1}};
  int changes = 0;
  for (int i = 0; i < 8; ++i) {
    const int a = skeleton.At(x + kRing[i][0], y + kRing[i][1]);
    const int b = skeleton.At(x + kRing[(i + 1) % 8][0], y + kRing[(i + 1) % 8][1]);
    changes += a != b;
  }
  return changes / 2;
}

}  // namespace ridgekit::templates
