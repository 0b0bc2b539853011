#include "extract/thinning.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "capture/frame_source.h"
#include "extract/pipeline.h"
#include "extract/skeleton_canvas.h"
#include "testing/working_dir.h"

namespace ridgekit {
namespace {

using testing::Canvas;
using testing::kSide;

// The classification code with the neighbourhood turned half a turn:
// N<->S, NE<->SW, E<->W, SE<->NW.
int HalfTurn(int code) {
  // Each pair holds two opposite neighbours' bits and is swapped in both directions. Code 3 (SW 2,
  // W 1) turns into 32 + 16 = 48, so DeleteTableB[3] must equal DeleteTableA[48], and both are 0.
  constexpr int kPairs[4][2] = {{64, 4}, {32, 2}, {16, 1}, {8, 128}};
  int turned = 0;
  for (const auto& pair : kPairs) {
    if (code & pair[0]) turned |= pair[1];
    if (code & pair[1]) turned |= pair[0];
  }
  return turned;
}

TEST(DeleteTables, EachDeletes47CodesAndBIsATurnedHalfATurn) {
  int deletesA = 0, deletesB = 0;
  for (int code = 0; code < 256; ++code) {
    EXPECT_LE(DeleteTableA[code], 1);
    deletesA += DeleteTableA[code] == 0;
    deletesB += DeleteTableB[code] == 0;
    EXPECT_EQ(DeleteTableB[code], DeleteTableA[HalfTurn(code)]) << "code " << code;
  }
  EXPECT_EQ(deletesA, 47);
  EXPECT_EQ(deletesB, 47);
  EXPECT_EQ(DeleteTableA[0], 0);
  EXPECT_EQ(DeleteTableB[0], 0);
}

// Every classification code as one pixel of four 64-bit planes: the bit-wise
// decisions of the passes must be the tables' own, code by code.
TEST(DeleteTables, TheBitwiseDecisionsOfBothPassesAreTheTables) {
  for (int word = 0; word < 4; ++word) {
    NeighbourPlanes planes{};
    std::uint64_t* const plane[8] = {&planes.w, &planes.sw, &planes.s, &planes.se,
                                     &planes.e, &planes.ne, &planes.n, &planes.nw};
    for (int i = 0; i < 64; ++i) {
      const int code = 64 * word + i;
      for (int b = 0; b < 8; ++b) *plane[b] |= static_cast<std::uint64_t>(code >> b & 1) << i;
    }
    const std::uint64_t a = DeletedByTableA(planes), b = DeletedByTableB(planes);
    for (int i = 0; i < 64; ++i) {
      const int code = 64 * word + i;
      EXPECT_EQ(a >> i & 1, DeleteTableA[code] == 0u) << "A, code " << code;
      EXPECT_EQ(b >> i & 1, DeleteTableB[code] == 0u) << "B, code " << code;
    }
  }
}

std::vector<std::uint8_t> Thin(Canvas& binary) {
  std::vector<std::uint8_t> skeleton(kSide * kSide, 0xEE);
  EXPECT_EQ(ThinImage(binary.Data(), skeleton.data(), kSide, kSide), 0);
  return skeleton;
}

TEST(ThinImage, ARidgeTwoPixelsThickBecomesOnePixelThick) {
  Canvas binary;
  binary.Run({20, 100}, 1, 0, 181);
  binary.Run({20, 101}, 1, 0, 181);
  const std::vector<std::uint8_t> skeleton = Thin(binary);
  // The ends of the ridge are left out, as they may erode differently from its middle. The second
  // loop then demands that the surviving pixel lies in one of the two original rows.
  for (int x = 22; x <= 198; ++x) {
    int set = 0;
    for (int y = 96; y <= 105; ++y) set += skeleton[y * kSide + x] != 0;
    EXPECT_EQ(set, 1) << "column " << x;
  }
  for (int y = 0; y < kSide; ++y) {
    if (y == 100 || y == 101) continue;
    for (int x = 0; x < kSide; ++x) ASSERT_EQ(skeleton[y * kSide + x], 0) << x << "," << y;
  }
}

TEST(ThinImage, ADiagonalRidgeTwoPixelsThickStaysConnectedAndThin) {
  Canvas binary;
  for (int k = 0; k < 120; ++k) {
    binary.Set(50 + k, 40 + k);
    binary.Set(51 + k, 40 + k);
  }
  const std::vector<std::uint8_t> skeleton = Thin(binary);
  // Row y starts with columns y + 10 and y + 11 set, for rows 40 to 159; four rows at each end are
  // not judged.
  for (int y = 44; y <= 155; ++y) {
    int set = 0;
    for (int x = 0; x < kSide; ++x) set += skeleton[y * kSide + x] != 0;
    EXPECT_EQ(set, 1) << "row " << y;
  }
}

TEST(ThinImage, AnIsolatedPixelVanishesInTheFirstPass) {
  Canvas binary;
  binary.Set(50, 60);
  std::vector<std::uint8_t> out(kSide * kSide, 0);
  // Set beforehand so that the 0 expected below proves that the pass wrote the pixel. The pass
  // takes its input as const, so the canvas can still be thinned afterwards.
  out[60 * kSide + 50] = 1;
  EXPECT_TRUE(ThinningPass(binary.Data(), out.data(), kSide, kSide, DeleteTableA));
  EXPECT_EQ(out[60 * kSide + 50], 0);
  EXPECT_EQ(Thin(binary)[60 * kSide + 50], 0);
}

TEST(ThinImage, TheWindowEdgeIsClearedAndTheResultDependsOnTheBinaryImageAlone) {
  Canvas binary;
  for (int x = 0; x < kSide; ++x) binary.Set(x, 0);  // never part of a skeleton
  binary.Run({30, 30}, 1, 0, 60);
  binary.Run({30, 31}, 1, 0, 60);
  binary.Run({30, 32}, 1, 0, 60);
  // Copied before the first thinning, because ThinImage uses its source as scratch.
  Canvas copy = binary;
  const std::vector<std::uint8_t> first = Thin(binary);
  // A destination holding anything at all gives the same skeleton.
  std::vector<std::uint8_t> second(kSide * kSide, 1);
  ThinImage(copy.Data(), second.data(), kSide, kSide);
  EXPECT_EQ(first, second);
  for (int x = 0; x < kSide; ++x) EXPECT_EQ(first[x], 0);
  EXPECT_EQ(first[31 * kSide + 60], 1);
}

// The thinning by alternating passes over the whole image, as the tables
// define it: what ThinImage must give, however it gets there.
std::vector<std::uint8_t> ThinByWholePasses(std::vector<std::uint8_t> a, int width, int height,
                                            int& passes) {
  for (int x = 0; x < width; ++x) a[x] = a[(height - 1) * width + x] = 0;
  for (int y = 0; y < height; ++y) a[y * width] = a[y * width + width - 1] = 0;
  for (auto& p : a) p = p != 0;
  std::vector<std::uint8_t> b = a;
  passes = 0;
  for (;;) {
    ++passes;
    if (!ThinningPass(a.data(), b.data(), width, height, DeleteTableA)) return b;
    ++passes;
    if (!ThinningPass(b.data(), a.data(), width, height, DeleteTableB)) return a;
  }
}

std::vector<std::uint8_t> ThinByWholePasses(const std::vector<std::uint8_t>& a, int& passes) {
  return ThinByWholePasses(a, kSide, kSide, passes);
}

void ExpectSameAsWholePasses(const std::vector<std::uint8_t>& binary, int width, int height,
                             int minPasses, const std::string& what) {
  int passes = 0;
  const std::vector<std::uint8_t> expected = ThinByWholePasses(binary, width, height, passes);
  EXPECT_GE(passes, minPasses) << what;
  std::vector<std::uint8_t> source = binary;
  std::vector<std::uint8_t> thinned(binary.size(), 0x77);
  ThinImage(source.data(), thinned.data(), width, height);
  EXPECT_EQ(thinned, expected) << what;
}

void ExpectSameAsWholePasses(const std::vector<std::uint8_t>& binary, int minPasses, const char* what) {
  ExpectSameAsWholePasses(binary, kSide, kSide, minPasses, what);
}

// ThinImage works on the image as bits, 64 pixels a word, and skips the
// words whose neighbourhood has settled; on real ridges it must give what the passes over
// the whole window give. 101_3 holds a large blob that takes many passes.
TEST(ThinImage, GivesWhatAlternatingWholePassesGiveOnRealRidges) {
  for (const char* name : {"101_1.bmp", "101_3.bmp", "102_1.bmp", "103_1.bmp"}) {
    const std::vector<std::uint8_t> file = testing::ReadBytes(testing::TestDataPath(name));
    AcquireFrameFromPixels(file.data() + kBitmapHeaderSize);
    std::vector<std::uint8_t> window(kWindowBufferSize), work(kWorkBufferSize),
        field(kFieldBufferSize), mask(kMaskBufferSize);
    ASSERT_EQ(LocateCentre(window.data(), work.data(), mask.data(), field.data()), 0) << name;
    ASSERT_EQ(EnhanceRidges(window.data(), work.data(), mask.data(), field.data()), 0) << name;
    ExpectSameAsWholePasses({work.begin(), work.begin() + kSide * kSide}, 4, name);
  }
}

TEST(ThinImage, GivesWhatAlternatingWholePassesGiveOnBlobsAndNoise) {
  Canvas blob;
  for (int y = 20; y < 200; ++y) blob.Run({30, y}, 1, 0, 150);
  for (int y = 90; y < 110; ++y) blob.Run({0, y}, 1, 0, 224);  // out to the window's edge
  ExpectSameAsWholePasses(blob.Pixels(), 40, "blob");

  std::vector<std::uint8_t> noise(kSide * kSide);
  unsigned state = 12345;
  for (auto& p : noise) {
    // A fixed seed and wrapping unsigned arithmetic repeat the same image in each run; about two
    // thirds of the pixels are set.
    state = state * 1103515245u + 12345u;
    p = (state >> 16) % 3 != 0;
  }
  ExpectSameAsWholePasses(noise, 3, "noise");
}

// Random pictures of every density, as dots, as short strokes of every
// thickness and as blobs, on windows of several sizes, the largest the
// scratch holds (256) and one beyond it, which the whole passes thin.
TEST(ThinImage, GivesWhatAlternatingWholePassesGiveOnRandomPictures) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{224, 224}, {64, 64}, {65, 130}, {200, 37}, {256, 256}, {5, 9}, {257, 40}};
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 random(seed);
    const Size size = sizes[seed % (sizeof sizes / sizeof sizes[0])];
    const int w = size.width, h = size.height;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(w) * h, 0);
    const int density = 1 + static_cast<int>(random() % 95);  // per cent
    switch (seed % 3) {
      case 0:  // dots
        for (auto& p : picture) p = static_cast<int>(random() % 100) < density;
        break;
      case 1:  // strokes: rectangles of random thickness
        for (int n = 0; n < density * 2; ++n) {
          const int x0 = static_cast<int>(random() % w), y0 = static_cast<int>(random() % h);
          const int sw = 1 + static_cast<int>(random() % 6), sh = 1 + static_cast<int>(random() % 30);
          const bool across = random() % 2;
          for (int dy = 0; dy < (across ? sw : sh); ++dy)
            for (int dx = 0; dx < (across ? sh : sw); ++dx)
              if (x0 + dx < w && y0 + dy < h) picture[(y0 + dy) * w + x0 + dx] = 1;
        }
        break;
      default:  // blobs with holes, values other than 1 among the set pixels
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const int cx = (x / 23) % 2, cy = (y / 17) % 2;
            const bool in = (cx ^ cy) || static_cast<int>(random() % 100) < density / 4;
            picture[y * w + x] = in && random() % 41 != 0 ? static_cast<std::uint8_t>(1 + random() % 3) : 0;
          }
        break;
    }
    ExpectSameAsWholePasses(picture, w, h, 1,
                            "seed " + std::to_string(seed) + ", " + std::to_string(w) + "x" +
                                std::to_string(h) + ", density " + std::to_string(density));
  }
}

}  // namespace
}  // namespace ridgekit
