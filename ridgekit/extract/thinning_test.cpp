/*
 * Checks the thinning tables and ThinImage, partly on small drawn shapes whose skeleton is known
 * and partly against a plain reference. The shape tests go through Thin, which lets ThinImage
 * overwrite the canvas it is given and returns the destination. The comparison tests go through
 * ExpectSameAsWholePasses, which runs ThinByWholePasses on one copy of the input and ThinImage on
 * another and wants equal bytes. Destinations start with filler values, so a pixel ThinImage
 * failed to write would show up.
 */
#include "extract/thinning.h"

#include <gtest/gtest.h>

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

// The thinning by alternating passes over the whole window, as the tables
// define it: what ThinImage must give, however it gets there.
std::vector<std::uint8_t> ThinByWholePasses(std::vector<std::uint8_t> a, int& passes) {
  for (int i = 0; i < kSide; ++i) a[i] = a[(kSide - 1) * kSide + i] = a[i * kSide] = a[i * kSide + kSide - 1] = 0;
  // A full copy is needed: ThinningPass writes only rows and columns 2..size-3, so the ring just
  // inside the edge would otherwise differ between the two images.
  std::vector<std::uint8_t> b = a;
  passes = 0;
  for (;;) {
    ++passes;
    // A pass that deletes nothing has still written its whole output, so either image could be
    // returned here. That last pass is counted too.
    if (!ThinningPass(a.data(), b.data(), kSide, kSide, DeleteTableA)) return b;
    ++passes;
    if (!ThinningPass(b.data(), a.data(), kSide, kSide, DeleteTableB)) return a;
  }
}

void ExpectSameAsWholePasses(const std::vector<std::uint8_t>& binary, int minPasses, const char* what) {
  int passes = 0;
  // The input may hold only 0 and 1: ThinningPass copies a kept pixel's value unchanged, while
  // ThinImage turns any non-zero value into 1.
  const std::vector<std::uint8_t> expected = ThinByWholePasses(binary, passes);
  // Guards the test itself: ThinImage can narrow its lists from the third pass on, so an image
  // that settles sooner would not exercise that.
  EXPECT_GE(passes, minPasses) << what;
  std::vector<std::uint8_t> source = binary;
  std::vector<std::uint8_t> thinned(kSide * kSide, 0x77);
  ThinImage(source.data(), thinned.data(), kSide, kSide);
  EXPECT_EQ(thinned, expected) << what;
}

// ThinImage works on lists of ridge pixels and skips those whose
// neighbourhood has settled; on real ridges it must give what the passes over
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

}  // namespace
}  // namespace ridgekit
