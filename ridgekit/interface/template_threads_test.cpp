// Template contexts on many threads: eight threads, each with a context of
// its own, extract real images round after round and get the sequential
// results bit for bit, while two threads share one context (every call
// either works or is refused as busy) and another thread runs the
// single-threaded capture and code path. Labelled "threads"; run it under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "ridgekit.h"
#include "testing/working_dir.h"

namespace ridgekit {
namespace {

constexpr int kOwnContextThreads = 8;
constexpr int kRounds = 2;
const char* const kImages[] = {"101_1.bmp", "102_1.bmp", "104_3.bmp",
                               "106_1.bmp", "108_5.bmp", "110_1.bmp"};

struct Outcome {
  int32_t result = 0;
  std::vector<FP_TemplateMinutia> minutiae;
  bool operator==(const Outcome& o) const {
    return result == o.result && minutiae.size() == o.minutiae.size() &&
           (minutiae.empty() || std::memcmp(minutiae.data(), o.minutiae.data(),
                                            minutiae.size() * sizeof minutiae[0]) == 0);
  }
};

Outcome Extract(int32_t context, const std::vector<std::uint8_t>& stored) {
  Outcome o;
  o.result = FP_ExtractTemplate(context, stored.data(), static_cast<int32_t>(stored.size()), 400,
                                400, 0, 500, FP_FRAME_ROWS_BOTTOM_UP);
  if (o.result != FP_OK) return o;
  o.minutiae.resize(FP_MAX_TEMPLATE_MINUTIAE);
  int32_t count = 0;
  o.result = FP_GetTemplateMinutiae(context, o.minutiae.data(), FP_MAX_TEMPLATE_MINUTIAE, &count);
  o.minutiae.resize(static_cast<std::size_t>(count));
  return o;
}

TEST(TemplateThreads, ContextsOnManyThreadsGiveTheSequentialResults) {
  testing::ScopedWorkingDir dir;
  testing::WriteBytes("200.bmp", testing::ReadBytes(testing::TestDataPath("200.bmp")));
  std::vector<std::vector<std::uint8_t>> images;
  std::vector<Outcome> expected;
  const int32_t reference = FP_OpenTemplateContext();
  for (const char* name : kImages) {
    images.push_back(testing::LoadPixels(name));
    expected.push_back(Extract(reference, images.back()));
    ASSERT_EQ(expected.back().result, FP_OK) << name;
  }
  ASSERT_EQ(FP_CloseTemplateContext(reference), FP_OK);
  std::uint8_t expectedCode[FP_CODE_SIZE];
  ASSERT_EQ(
      FP_ExtractFrame(images[0].data(), FP_FRAME_ROWS_BOTTOM_UP, expectedCode, nullptr, nullptr),
      FP_OK);

  std::atomic<int> mismatches{0}, extractions{0}, shared{0}, refused{0}, codeMismatches{0};
  const int32_t sharedContext = FP_OpenTemplateContext();
  std::latch start(kOwnContextThreads + 3);
  std::vector<std::thread> threads;
  for (int t = 0; t < kOwnContextThreads; ++t) {
    threads.emplace_back([&, t] {
      const int32_t context = FP_OpenTemplateContext();
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t k = 0; k < images.size(); ++k) {
          const std::size_t i = (k + static_cast<std::size_t>(t)) % images.size();
          if (!(Extract(context, images[i]) == expected[i])) ++mismatches;
          ++extractions;
        }
      }
      FP_CloseTemplateContext(context);
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int k = 0; k < 4; ++k) {
        const Outcome got = Extract(sharedContext, images[1]);
        if (got.result == FP_ERR_CONTEXT_BUSY) {
          ++refused;
        } else if (got.result != FP_OK || !(got == expected[1])) {
          // Another thread's extraction of the same image may have come in
          // between; its template is the same.
          ++mismatches;
        }
        ++shared;
      }
    });
  }
  // Meanwhile the single-threaded exports capture and extract a code.
  threads.emplace_back([&] {
    testing::WriteInputFile(images[0]);
    start.arrive_and_wait();
    for (int k = 0; k < 3; ++k) {
      FP_CatchBlank();
      std::uint8_t code[FP_CODE_SIZE];
      if (FP_GetPrimaryCode(code) != FP_OK || std::memcmp(code, expectedCode, FP_CODE_SIZE) != 0)
        ++codeMismatches;
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(FP_CloseTemplateContext(sharedContext), FP_OK);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(codeMismatches.load(), 0);
  EXPECT_EQ(extractions.load(), kOwnContextThreads * kRounds * static_cast<int>(images.size()));
  EXPECT_EQ(shared.load(), 8);
  EXPECT_LE(refused.load(), 8);
}

TEST(TemplateThreads, AContextClosedWhileAnotherThreadUsesItIsRefusedFromThenOn) {
  const std::vector<std::uint8_t> image = testing::LoadPixels("103_1.bmp");
  const int32_t context = FP_OpenTemplateContext();
  ASSERT_NE(context, 0);
  std::atomic<int> done{0};
  std::vector<int32_t> results;
  std::thread worker([&] {
    for (;;) {
      const int32_t result = Extract(context, image).result;
      results.push_back(result);
      ++done;
      if (result == FP_ERR_TEMPLATE_CONTEXT) return;
    }
  });
  while (done.load() < 2) std::this_thread::yield();
  // Whether the worker is inside a call or between two, the context goes;
  // a call still running on it finishes with the storage it holds.
  EXPECT_EQ(FP_CloseTemplateContext(context), FP_OK);
  worker.join();
  ASSERT_GE(results.size(), 3u);
  EXPECT_EQ(results.back(), FP_ERR_TEMPLATE_CONTEXT);
  for (std::size_t i = 0; i + 1 < results.size(); ++i) EXPECT_EQ(results[i], FP_OK) << i;
  EXPECT_EQ(FP_CloseTemplateContext(context), FP_ERR_TEMPLATE_CONTEXT);
}

}  // namespace
}  // namespace ridgekit
