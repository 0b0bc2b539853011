/*
 * Checks that the pool runs each part exactly once for several pool sizes, that its default size
 * follows the core count, and that eight callers sharing one pool each get their own job complete.
 */
#include "engine/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ridgekit {
namespace {

TEST(WorkerPool, RunsEveryPartOnce) {
  for (unsigned threads : {1u, 2u, 4u, 0u}) {
    WorkerPool pool(threads);
    std::vector<std::atomic<int>> runs(1000);
    ASSERT_TRUE(pool.Run(runs.size(), [&](std::size_t k) { runs[k].fetch_add(1); }));
    for (const auto& r : runs) ASSERT_EQ(r.load(), 1);
  }
}

TEST(WorkerPool, DefaultsToOneThreadPerCore) {
  WorkerPool pool;
  EXPECT_EQ(pool.threads(), std::max(1u, std::thread::hardware_concurrency()));
}

TEST(WorkerPool, SeveralCallersAtOnce) {
  WorkerPool pool(4);
  std::vector<std::thread> callers;
  std::atomic<long> total{0};
  for (int c = 0; c < 8; ++c)
    callers.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        std::atomic<long> mine{0};
        pool.Run(64, [&](std::size_t k) { mine.fetch_add(static_cast<long>(k)); });
        // Parts 0 to 63 add up to 2016. A lower sum here would mean Run returned before its last
        // part, since mine is read straight after it.
        EXPECT_EQ(mine.load(), 63 * 64 / 2);
        total.fetch_add(mine.load());
      }
    });
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(total.load(), 8L * 20 * 63 * 64 / 2);
}

}  // namespace
}  // namespace ridgekit
