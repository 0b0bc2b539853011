// The batch maps on the library's thread pool: every record at its index
// whatever the number of threads, a failure thrown again after the batch, and
// an ordered batch that runs no further ahead of its use than it may.
#include "library/parallel_map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace ridgekit::tool {
namespace {

// Some work whose time depends on the index, so that threads finish out of
// order.
std::uint64_t Work(std::size_t i) {
  std::uint64_t x = i + 1;
  for (std::size_t k = 0; k < (i % 7) * 2000; ++k)
    x = x * 6364136223846793005u + 1442695040888963407u;
  return x ^ (i << 32);
}

TEST(ParallelMap, GivesEveryRecordAtItsIndexWithAnyNumberOfThreads) {
  for (std::size_t count : {0u, 1u, 5u, 300u}) {
    std::vector<std::uint64_t> expected;
    for (std::size_t i = 0; i < count; ++i) expected.push_back(Work(i));
    for (unsigned threads : {1u, 3u, 16u}) {
      SCOPED_TRACE(std::to_string(count) + " records, " + std::to_string(threads) + " threads");
      WorkerPool pool(threads);
      std::size_t arrived = 0;
      const std::vector<std::uint64_t> records =
          ParallelMap<std::uint64_t>(pool, count, Work, [&] { ++arrived; });
      EXPECT_EQ(records, expected);
      EXPECT_EQ(arrived, count);
    }
  }
}

TEST(ParallelMap, ThrowsTheLowestFailureOnceEveryRecordWasTried) {
  WorkerPool pool(4);
  std::atomic<std::size_t> tried{0};
  try {
    ParallelMap<int>(pool, 64, [&](std::size_t i) -> int {
      ++tried;
      if (i == 40 || i == 17) throw std::runtime_error("record " + std::to_string(i));
      return static_cast<int>(i);
    });
    ADD_FAILURE() << "no failure came back";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "record 17");
  }
  EXPECT_EQ(tried.load(), 64u);
}

TEST(OrderedMap, UsesRecordsInOrderAndWorksAtMostAheadOfTheirUse) {
  for (unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    WorkerPool pool(threads);
    constexpr std::size_t kCount = 103, kAhead = 10;
    std::atomic<std::size_t> furthest{0};
    std::vector<std::size_t> used;
    bool withinReach = true;
    OrderedMap<std::uint64_t>(
        pool, kCount, kAhead,
        [&](std::size_t i) {
          std::size_t seen = furthest.load();
          while (i > seen && !furthest.compare_exchange_weak(seen, i)) {
          }
          return Work(i);
        },
        [&](std::size_t i, std::uint64_t& record) {
          EXPECT_EQ(record, Work(i));
          if (furthest.load() >= i + kAhead) withinReach = false;
          used.push_back(i);
        });
    ASSERT_EQ(used.size(), kCount);
    for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(used[i], i);
    EXPECT_TRUE(withinReach);
  }
}

}  // namespace
}  // namespace ridgekit::tool
