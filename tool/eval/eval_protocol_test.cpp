/*
 * Checks the evaluation from file names to decisions: how names are parsed, ordered and grouped,
 * which comparisons are planned, and how scores and match levels relate. The directory tests write
 * one-byte files into a working directory, since listing looks at names and not at content. The
 * other tests use tables of cases held in memory.
 */
#include "eval/eval_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "library/score_scale.h"
#include "testing/working_dir.h"

namespace ridgekit::tool {
namespace {

using ridgekit::testing::WorkingDirTest;
using ridgekit::testing::WriteBytes;

TEST(ParseImpressionName, TakesFingerAndImpressionAroundTheLastUnderscore) {
  struct Case {
    const char* name;
    bool ok;
    const char* finger;
    int impression;
  };
  // The split is at the last underscore, so "left_thumb_12" keeps its first one in the finger, and
  // "101_2_16bit" fails because "16bit" is not a number. "01" is read as 1.
  const Case cases[] = {
      {"101_3.bmp", true, "101", 3}, {"left_thumb_12.png", true, "left_thumb", 12},
      {"7_01.tif", true, "7", 1},    {"101_3", false, "", 0},
      {"_3.bmp", false, "", 0},      {"101_.bmp", false, "", 0},
      {"101_3a.bmp", false, "", 0},  {"101_2_16bit.tif", false, "", 0},
      {"101-3.bmp", false, "", 0},   {"101_3.", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string finger;
    int impression = 0;
    ASSERT_EQ(ParseImpressionName(c.name, finger, impression), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(finger, c.finger);
    EXPECT_EQ(impression, c.impression);
  }
}

class ListImpressionsTest : public WorkingDirTest {};

TEST_F(ListImpressionsTest, OrdersFingersNumericallyAndSkipsOtherFiles) {
  // By bytes "10" would come before "9", and "9_10" before "9_2"; the expected order below holds
  // only if both parts are compared as numbers.
  for (const char* name : {"10_2.bmp", "9_1.png", "10_1.bmp", "b_1.bmp", "9_10.bmp", "9_2.bmp",
                           "README.md", "notes_x.txt"})
    WriteBytes(name, {1});
  std::vector<ImpressionFile> images;
  std::vector<std::string> skipped;
  std::string error;
  ASSERT_TRUE(ListImpressions(".", images, skipped, error)) << error;
  std::vector<std::string> names;
  for (const ImpressionFile& f : images) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"9_1.png", "9_2.bmp", "9_10.bmp", "10_1.bmp",
                                             "10_2.bmp", "b_1.bmp"}));
  EXPECT_EQ(skipped, (std::vector<std::string>{"README.md", "notes_x.txt"}));

  const std::vector<Finger> fingers = GroupFingers(images);
  ASSERT_EQ(fingers.size(), 3u);
  EXPECT_EQ(fingers[0].name, "9");
  EXPECT_EQ(fingers[0].images, (std::vector<std::uint32_t>{0, 1, 2}));
  // Finger "b" has a single image, the last of the six, hence index 5.
  EXPECT_EQ(fingers[2].images, (std::vector<std::uint32_t>{5}));
}

TEST_F(ListImpressionsTest, RefusesTwoFilesOfOneImpression) {
  // The two names differ only in their extension, which is not part of the finger or the
  // impression.
  WriteBytes("4_1.bmp", {1});
  WriteBytes("4_1.png", {1});
  std::vector<ImpressionFile> images;
  std::vector<std::string> skipped;
  std::string error;
  EXPECT_FALSE(ListImpressions(".", images, skipped, error));
  EXPECT_EQ(error, "two images of finger 4 impression 1: 4_1.bmp and 4_1.png");
  EXPECT_FALSE(ListImpressions("missing", images, skipped, error));
  EXPECT_EQ(error, "missing: cannot read the directory");
}

TEST(PlanComparisons, GenuineAfterTheEnrolledImpressionsImpostorFromFirstImpressions) {
  // Finger 0 has images 0..3, finger 1 images 4..5, finger 2 image 6 alone.
  const std::vector<Finger> fingers = {{"a", {0, 1, 2, 3}}, {"b", {4, 5}}, {"c", {6}}};
  struct Case {
    int enrolled;
    std::vector<Comparison> genuine;
  };
  // With three impressions enrolled only finger "a" has an image left, number 3. Finger "c" has
  // just one image and gives no genuine comparison in either case.
  const Case cases[] = {
      {1, {{1, 0, true}, {2, 0, true}, {3, 0, true}, {5, 1, true}}},
      {3, {{3, 0, true}}},
  };
  // The first images are 0, 4 and 6, each against the two other fingers. The number enrolled does
  // not change this list.
  const std::vector<Comparison> impostor = {{0, 1, false}, {0, 2, false}, {4, 0, false},
                                            {4, 2, false}, {6, 0, false}, {6, 1, false}};
  for (const Case& c : cases) {
    const std::vector<Comparison> plan = PlanComparisons(fingers, c.enrolled);
    ASSERT_EQ(plan.size(), c.genuine.size() + impostor.size()) << c.enrolled;
    for (std::size_t i = 0; i < plan.size(); ++i) {
      // Genuine comparisons come first in the plan. With one impression enrolled there are four of
      // them, so entry 4 is compared with impostor[0].
      const Comparison& want = i < c.genuine.size() ? c.genuine[i] : impostor[i - c.genuine.size()];
      EXPECT_EQ(plan[i].probe, want.probe) << i;
      EXPECT_EQ(plan[i].finger, want.finger) << i;
      EXPECT_EQ(plan[i].genuine, want.genuine) << i;
    }
  }
}

TEST(RawScore, UndoesTheTransformationOfAMatch) {
  struct Case {
    int result, reported, raw;
  };
  // A match is reported as (raw + 100) * 10, so 26000 must come back as 2500. For the other
  // results listed, the reported score is already the raw one.
  const Case cases[] = {
      {0, (2500 + 100) * 10, 2500},
      {0, (100000 + 100) * 10, 100000},
      {-1, 2499, 2499},
      {-1, 0, 0},
      {-2, 0, 0},
      {-1311, 0, 0},
      {-23, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RawScore(c.result, c.reported), c.raw) << c.result;
}

TEST(MatchLevels, AreStrictestFirstAndAcceptAtTheirThreshold) {
  for (std::size_t l = 0; l < std::size(kMatchLevels); ++l) {
    EXPECT_EQ(kMatchLevels[l].level, static_cast<int>(l) + 1);
    // The first level has no stricter one before it to compare with.
    if (l) {
      EXPECT_LT(kMatchLevels[l].threshold, kMatchLevels[l - 1].threshold);
    }
    // The threshold itself is accepted and one less is not: at level 1, 2500 passes and 2499
    // fails.
    EXPECT_TRUE(AcceptedAtLevel(kMatchLevels[l].threshold, kMatchLevels[l]));
    EXPECT_FALSE(AcceptedAtLevel(kMatchLevels[l].threshold - 1, kMatchLevels[l]));
  }
  EXPECT_EQ(kMatchLevels[0].threshold, 2500);
  EXPECT_EQ(kMatchLevels[7].threshold, 230);
}

}  // namespace
}  // namespace ridgekit::tool
