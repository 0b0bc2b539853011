// The template comparison's exports on many threads: threads comparing the
// same prepared templates get the sequential scores bit for bit; searches
// of one template gallery run while other threads add to it, remove from
// it and finally destroy it, and every search either answers as one of the
// gallery's states would or is refused once the handle is gone; a prepared
// template released while others use it. Labelled "threads"; run it under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "ridgekit.h"
#include "testing/working_dir.h"

namespace ridgekit {
namespace {

const char* const kImages[] = {"101_1.bmp", "101_2.bmp", "102_1.bmp", "104_3.bmp",
                               "106_1.bmp", "108_5.bmp", "110_1.bmp", "110_3.bmp"};
constexpr int kImageCount = sizeof kImages / sizeof kImages[0];

std::vector<int32_t> PrepareAll() {
  std::vector<int32_t> prepared;
  const int32_t context = FP_OpenTemplateContext();
  for (const char* name : kImages) {
    const std::vector<std::uint8_t> pixels = testing::LoadPixels(name);
    EXPECT_EQ(FP_ExtractTemplate(context, pixels.data(), static_cast<int32_t>(pixels.size()), 400,
                                 400, 0, 500, FP_FRAME_ROWS_BOTTOM_UP),
              FP_OK);
    int32_t handle = 0;
    EXPECT_EQ(FP_PrepareTemplate(context, &handle), FP_OK);
    prepared.push_back(handle);
  }
  FP_CloseTemplateContext(context);
  return prepared;
}

TEST(TemplateMatchThreads, SharedTemplatesGiveTheSequentialScores) {
  const std::vector<int32_t> prepared = PrepareAll();
  std::vector<float> expected(kImageCount * kImageCount);
  for (int a = 0; a < kImageCount; ++a)
    for (int b = 0; b < kImageCount; ++b)
      ASSERT_EQ(FP_CompareTemplates(prepared[a], prepared[b], &expected[a * kImageCount + b]),
                FP_OK);
  std::atomic<int> wrong{0};
  std::latch start(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < 3; ++round)
        for (int i = 0; i < kImageCount * kImageCount; ++i) {
          const int pair = (i + t * 7) % (kImageCount * kImageCount);
          float score = -1;
          if (FP_CompareTemplates(prepared[pair / kImageCount], prepared[pair % kImageCount],
                                  &score) != FP_OK ||
              score != expected[pair])
            ++wrong;
        }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int32_t handle : prepared) EXPECT_EQ(FP_ReleaseTemplate(handle), FP_OK);
}

TEST(TemplateMatchThreads, SearchesWhileTheGalleryChangesAndGoes) {
  const std::vector<int32_t> prepared = PrepareAll();
  const int32_t gallery = FP_CreateTemplateGallery(3);
  ASSERT_NE(gallery, 0);
  for (int i = 0; i < kImageCount; ++i)
    ASSERT_EQ(FP_TemplateGalleryAdd(gallery, static_cast<uint64_t>(i), prepared[i]), FP_OK);
  std::atomic<bool> destroyed{false};
  std::atomic<int> wrong{0}, refused{0};
  std::latch start(5);
  std::vector<std::thread> searchers;
  for (int t = 0; t < 4; ++t)
    searchers.emplace_back([&, t] {
      start.arrive_and_wait();
      const int32_t probe = prepared[t % 2];  // 101_1 or 101_2
      for (int round = 0; round < 200; ++round) {
        FP_TemplateCandidate best;
        int32_t count = -1;
        const bool gone = destroyed.load();
        const int32_t result =
            FP_IdentifyTemplate(gallery, probe, 40, FP_IDENTIFY_BEST, &best, 1, &count);
        if (result == FP_ERR_TEMPLATE_GALLERY) {
          ++refused;
          continue;
        }
        // The probe's own entry or its mate's (keys 0 and 1) ranks first;
        // the entries coming and going are of other fingers.
        if (gone || result != FP_OK || count != 1 || best.key > 1) ++wrong;
      }
    });
  start.arrive_and_wait();
  for (int round = 0; round < 30; ++round) {
    const uint64_t key = 100 + static_cast<uint64_t>(round);
    EXPECT_EQ(FP_TemplateGalleryAdd(gallery, key, prepared[2 + round % 6]), FP_OK);
    if (round % 3 == 2) {
      EXPECT_EQ(FP_TemplateGalleryRemove(gallery, key - 1), FP_OK);
    }
  }
  EXPECT_EQ(FP_DestroyTemplateGallery(gallery), FP_OK);
  destroyed.store(true);
  for (std::thread& t : searchers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int32_t handle : prepared) EXPECT_EQ(FP_ReleaseTemplate(handle), FP_OK);
}

TEST(TemplateMatchThreads, AReleasedTemplateIsRefusedAndOthersGoOn) {
  const std::vector<int32_t> prepared = PrepareAll();
  float expected = 0;
  ASSERT_EQ(FP_CompareTemplates(prepared[0], prepared[1], &expected), FP_OK);
  std::atomic<bool> releasing{false}, released{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < 100; ++round) {
        // Refused only once the release has begun; answered only before it
        // has ended.
        const bool gone = released.load();
        float score = -1;
        const int32_t result = FP_CompareTemplates(prepared[0], prepared[2], &score);
        const bool begun = releasing.load();
        if (result == FP_ERR_PREPARED_TEMPLATE ? !begun : (gone || result != FP_OK)) ++wrong;
        if (FP_CompareTemplates(prepared[0], prepared[1], &score) != FP_OK || score != expected)
          ++wrong;
      }
    });
  releasing.store(true);
  EXPECT_EQ(FP_ReleaseTemplate(prepared[2]), FP_OK);
  released.store(true);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int i = 0; i < kImageCount; ++i) {
    if (i != 2) {
      EXPECT_EQ(FP_ReleaseTemplate(prepared[i]), FP_OK);
    }
  }
}

}  // namespace
}  // namespace ridgekit
