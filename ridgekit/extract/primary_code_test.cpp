/*
 * Tests the whole extraction from an acquired frame to the encoded code, on real finger images and
 * on forced failures. Each test acquires pixels into the shared frame, calls GetPrimaryCode and
 * examines the code, the recorded stages or the picture center.bmp. The fixture supplies 200.bmp
 * and restores the heap allocator afterwards, as both the frame and the allocator outlive a single
 * test.
 */
#include "extract/primary_code.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "capture/frame_source.h"
#include "extract/feature_code.h"
#include "extract/pipeline.h"
#include "testing/working_dir.h"

namespace ridgekit {
namespace {

using testing::LoadPixels;
using testing::ReadBytes;
using testing::TestDataPath;
using testing::WorkingDirTest;

using Code = std::array<std::uint8_t, kCodeSize>;

// A nonzero start value shows whether the call really clears the code: a byte left at 0xAB makes
// the comparison with zero fail.
Code Garbage() {
  Code code;
  code.fill(0xAB);
  return code;
}

class PrimaryCodeTest : public WorkingDirTest {
 protected:
  void SetUp() override { std::filesystem::copy_file(TestDataPath("200.bmp"), "200.bmp"); }
  // Runs after a failed assertion as well, so a failing allocator cannot leak into the next test.
  void TearDown() override { SetBufferAllocator(nullptr); }
  void Acquire(const std::string& name) { AcquireFrameFromPixels(LoadPixels(name).data()); }
};

TEST_F(PrimaryCodeTest, ARealFingerGivesACodeOfItsFinalMinutiae) {
  Acquire("101_1.bmp");
  auto stages = std::make_unique<MinutiaeStages>();
  Code code = Garbage();
  ASSERT_EQ(GetPrimaryCode(code.data(), stages.get()), 0);
  Code plain = code;
  ASSERT_EQ(DecodeFeatureCode(plain.data(), PrimaryCodeKey, 224, 224), 0);
  ASSERT_EQ(plain[0], stages->selected.count);
  EXPECT_GE(plain[0], 4);
  EXPECT_LE(plain[0], 30);
  for (int i = 0; i < plain[0]; ++i) {
    EXPECT_EQ(plain[1 + 3 * i], stages->selected.xs[i]);
    EXPECT_EQ(plain[2 + 3 * i], stages->selected.ys[i]);
    EXPECT_EQ(plain[3 + 3 * i], stages->selected.directions[i]);
  }
  // Whatever follows the last triple must be zero. With 30 minutiae the triples end at byte 90, so
  // bytes 91 to 251 are checked.
  for (int i = 1 + 3 * plain[0]; i < 252; ++i) EXPECT_EQ(plain[i], 0) << i;
  EXPECT_EQ(ReadBytes("center.bmp").size(), 1078u + 40000u);
}

TEST_F(PrimaryCodeTest, TwoCallsOnTheSameFrameGiveTheSameCode) {
  for (const char* name : {"101_1.bmp", "102_1.bmp", "103_1.bmp"}) {
    Acquire(name);
    // One buffer starts as garbage and the other as zeros, so equal codes also show that the old
    // content has no influence.
    Code first = Garbage(), second{};
    const ResultCode r1 = GetPrimaryCode(first.data());
    // The picture has to be read before the second call, which writes to the same file name.
    const std::vector<std::uint8_t> picture = ReadBytes("center.bmp");
    const ResultCode r2 = GetPrimaryCode(second.data());
    EXPECT_EQ(r1, r2) << name;
    EXPECT_EQ(first, second) << name;
    EXPECT_EQ(ReadBytes("center.bmp"), picture) << name;
  }
}

TEST_F(PrimaryCodeTest, AStageOneFailureIsReturnedAsItIsAndLeavesTheCodeZero) {
  // A frame without ridges anywhere: the core search finds nothing usable.
  AcquireFrameFromPixels(std::vector<std::uint8_t>(kFrameSize, 0).data());
  std::vector<std::uint8_t> window(kWindowBufferSize), work(kWorkBufferSize),
      field(kFieldBufferSize), mask(kMaskBufferSize);
  // Stage 1 is run directly to learn its error code, so the test needs no fixed number and checks
  // that GetPrimaryCode passes it on unchanged.
  const ResultCode stageOne = LocateCentre(window.data(), work.data(), mask.data(), field.data());
  ASSERT_LT(stageOne, 0);
  Code code = Garbage();
  EXPECT_EQ(GetPrimaryCode(code.data()), stageOne);
  EXPECT_EQ(code, Code{});
  EXPECT_FALSE(std::filesystem::exists("center.bmp"));
}

// The number of allocations still to be granted; the allocator is a plain function pointer and
// cannot carry state of its own.
int AllocationsLeft = 0;
std::uint8_t* FailingAfter(std::size_t size) {
  if (AllocationsLeft-- <= 0) return nullptr;
  // Must come from new[], because the working buffers are released with delete[].
  return new std::uint8_t[size];
}

TEST_F(PrimaryCodeTest, AnAllocationFailureReturnsMinus3WithTheCodeZero) {
  Acquire("101_1.bmp");
  // Makes each of the four allocations fail in turn. With granted = 2, window and work succeed and
  // field gets a null pointer, so two buffers have to be freed on the way out.
  for (int granted = 0; granted < 4; ++granted) {
    AllocationsLeft = granted;
    SetBufferAllocator(FailingAfter);
    Code code = Garbage();
    EXPECT_EQ(GetPrimaryCode(code.data()), -3) << granted;
    EXPECT_EQ(code, Code{}) << granted;
  }
  SetBufferAllocator(nullptr);
  Code code{};
  // The heap is back, so the same frame now succeeds; the earlier failures left nothing behind
  // that blocks a later call.
  EXPECT_EQ(GetPrimaryCode(code.data()), 0);
}

TEST_F(PrimaryCodeTest, WithoutTheHeaderFileTheCodeIsTheSame) {
  Acquire("102_1.bmp");
  Code withPicture{};
  const ResultCode r1 = GetPrimaryCode(withPicture.data());
  std::filesystem::remove("200.bmp");
  // The first call may have written the picture, so it is removed too; otherwise the last check
  // would find the old file.
  std::filesystem::remove("center.bmp");
  Code without{};
  EXPECT_EQ(GetPrimaryCode(without.data()), r1);
  EXPECT_EQ(without, withPicture);
  EXPECT_FALSE(std::filesystem::exists("center.bmp"));
}

// FNV-1a, to pin whole codes and pictures in a few digits.
std::uint32_t Digest(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t digest = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) digest = (digest ^ bytes[i]) * 16777619u;
  return digest;
}

// Looks for an exact coordinate match, regardless of direction or position in the list; an empty
// list gives false.
bool Listed(const MinutiaSnapshot& list, int x, int y) {
  for (int i = 0; i < list.count; ++i) {
    if (list.xs[i] == x && list.ys[i] == y) return true;
  }
  return false;
}

// Points expected in and missing from the list after repair, plus digests of the encoded code and
// of the whole picture file. Where both point lists are empty, the digests alone pin the outcome.
struct RealFinger {
  const char* name;
  std::vector<Point> listed, notListed;  // after the skeleton repair
  std::uint32_t code, picture;
};

// Real fingers whose skeleton repairs turn on fractions of a degree: a bridge
// whose closest branch pair is 40.24 to 40.60 degrees apart is removed
// (107_3, 108_5, 108_8), and two angles equal in exact arithmetic stay a tie
// (103_5: two partners of an ending; 110_3: a mirror-symmetric fork).
TEST_F(PrimaryCodeTest, RealFingersRepairedWithRealAngles) {
  const RealFinger fingers[] = {
      {"107_3.bmp", {}, {{56, 165}}, 0xe8d20831u, 0x1b04e106u},
      {"108_5.bmp", {{139, 136}}, {{145, 127}}, 0x6a04b73du, 0x060d7cceu},
      {"108_8.bmp", {}, {{68, 117}}, 0xbadc621du, 0x323405e4u},
      {"103_5.bmp", {}, {}, 0x4aeb14bdu, 0xb6f2a0eeu},
      {"110_3.bmp", {}, {}, 0xe614f085u, 0x8e159d76u},
  };
  for (const RealFinger& finger : fingers) {
    // Adds the image name to a failure message, since the loop shares its assertions between the
    // fingers.
    SCOPED_TRACE(finger.name);
    Acquire(finger.name);
    auto stages = std::make_unique<MinutiaeStages>();
    Code code{};
    ASSERT_EQ(GetPrimaryCode(code.data(), stages.get()), 0);
    // Without this check an untaken snapshot would make the comparisons below read a list that was
    // not filled in this run.
    ASSERT_TRUE(stages->afterRepair.taken);
    for (Point p : finger.listed) EXPECT_TRUE(Listed(stages->afterRepair, p.x, p.y)) << p.x << "," << p.y;
    for (Point p : finger.notListed) EXPECT_FALSE(Listed(stages->afterRepair, p.x, p.y)) << p.x << "," << p.y;
    EXPECT_EQ(Digest(code.data(), code.size()), finger.code);
    const std::vector<std::uint8_t> picture = ReadBytes("center.bmp");
    EXPECT_EQ(Digest(picture.data(), picture.size()), finger.picture);
  }
}

}  // namespace
}  // namespace ridgekit
