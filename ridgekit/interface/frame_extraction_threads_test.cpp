// FP_ExtractFrame from 16 threads at once, on different images, while the
// process-wide path runs on another thread: every result equals the
// sequential one. Labelled "threads"; run it under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "frame_extraction_cases.h"

namespace ridgekit {
namespace {

using testing::ExtractionOutcome;
using testing::FrameCase;

constexpr int kThreads = 16;
constexpr int kRounds = 3;

TEST(FrameExtractionThreads, SixteenThreadsEachGetTheSequentialResult) {
  testing::ScopedWorkingDir dir;
  std::vector<FrameCase> frames = testing::RealFrames();
  for (FrameCase& odd : testing::OddFrames()) frames.push_back(std::move(odd));

  // Sequential references, checked against the process-wide path once more.
  std::vector<ExtractionOutcome> expected;
  for (const FrameCase& frame : frames) {
    expected.push_back(testing::ThroughExtractFrame(frame, true));
    const ExtractionOutcome process = testing::ThroughProcessPath(frame, false);
    ASSERT_EQ(process.result, expected.back().result) << frame.name;
    ASSERT_EQ(process.code, expected.back().code) << frame.name;
  }

  std::atomic<int> mismatches{0}, extractions{0};
  std::atomic<bool> processMismatch{false};
  std::latch start(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t k = 0; k < frames.size(); ++k) {
          // Every thread starts at a different image and alternates the row order.
          const std::size_t i = (k + static_cast<std::size_t>(t) * 7) % frames.size();
          const bool bottomUp = (t + round + static_cast<int>(k)) % 2 == 0;
          if (!(testing::ThroughExtractFrame(frames[i], bottomUp) == expected[i])) ++mismatches;
          ++extractions;
        }
      }
    });
  }
  // Meanwhile the single-threaded exports work on their own frame and files.
  std::thread process([&] {
    start.arrive_and_wait();
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < frames.size(); i += 3) {
        const ExtractionOutcome got = testing::ThroughProcessPath(frames[i], false);
        if (got.result != expected[i].result || got.code != expected[i].code ||
            got.picture != expected[i].picture) {
          processMismatch = true;
        }
      }
    }
  });
  for (std::thread& th : threads) th.join();
  process.join();
  EXPECT_EQ(extractions.load(), kThreads * kRounds * static_cast<int>(frames.size()));
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_FALSE(processMismatch.load());
}

}  // namespace
}  // namespace ridgekit
