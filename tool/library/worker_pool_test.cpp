/*
 * Runs the forked map over several sizes and worker counts, makes one worker die, and checks the
 * slice arithmetic by itself. Work stamps each record with its index and process id and bumps a
 * global counter. The parent later reads these to tell which process did the work and whether
 * order held.
 */
#include "library/worker_pool.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace ridgekit::tool {
namespace {

struct Record {
  std::uint64_t index;
  std::uint64_t square;
  std::int32_t pid;
  std::uint8_t padding[236];  // large records fill the pipes before the parent reads
};

int sideEffects = 0;  // written by the work; a worker's writes stay in the worker

Record Work(std::size_t i) {
  ++sideEffects;
  Record r{};
  r.index = i;
  r.square = static_cast<std::uint64_t>(i) * i;
  r.pid = getpid();
  return r;
}

TEST(ForkedMap, GivesTheSameRecordsInOrderWithAnyNumberOfWorkers) {
  for (std::size_t count : {0u, 1u, 7u, 2000u}) {
    for (int jobs : {1, 3, 16}) {
      SCOPED_TRACE(std::to_string(count) + " items, " + std::to_string(jobs) + " jobs");
      // Reset before the map runs, since in-process cases add to the parent's counter and forked
      // workers inherit its value.
      sideEffects = 0;
      std::size_t arrived = 0;
      std::vector<Record> records;
      std::string error;
      ASSERT_TRUE(ForkedMap<Record>(
          count, jobs, Work, [&] { ++arrived; }, records, error))
          << error;
      ASSERT_EQ(records.size(), count);
      EXPECT_EQ(arrived, count);
      std::vector<std::int32_t> pids;
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(records[i].index, i);
        EXPECT_EQ(records[i].square, i * i);
        // Notes a pid only where it changes, so interleaved slices would give more entries than
        // workers.
        if (pids.empty() || pids.back() != records[i].pid) pids.push_back(records[i].pid);
      }
      const bool forked = jobs > 1 && count > 1;
      // 7 items with 16 jobs expect 7 workers, none idle.
      const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(jobs), count);
      if (forked) {
        EXPECT_EQ(pids.size(), workers);  // one contiguous slice a worker
        for (std::int32_t pid : pids) EXPECT_NE(pid, getpid());
        EXPECT_EQ(sideEffects, 0);
      } else {
        EXPECT_EQ(sideEffects, static_cast<int>(count));
      }
    }
  }
}

TEST(ForkedMap, ReportsAWorkerThatDies) {
  std::vector<Record> records;
  std::string error;
  // Two workers split 10 items into 0 to 4 and 5 to 9, so the second dies on its first item.
  const auto dies = [](std::size_t i) {
    if (i == 5) _exit(7);
    return Work(i);
  };
  EXPECT_FALSE(ForkedMap<Record>(10, 2, dies, nullptr, records, error));
  EXPECT_NE(error.find("items 5 to 9 failed"), std::string::npos) << error;
  EXPECT_TRUE(records.empty());
}

TEST(WorkerSlice, CoversEveryIndexOnce) {
  for (std::size_t count : {0u, 5u, 80u, 81u}) {
    std::size_t next = 0;
    for (int w = 0; w < 6; ++w) {
      std::size_t first, end;
      WorkerSlice(count, 6, w, first, end);
      EXPECT_EQ(first, next);
      // For 80 items the limit is 80 / 6 + 1 = 14. The difference is unsigned, so an end before
      // first wraps and fails too.
      EXPECT_LE(end - first, count / 6 + 1);
      next = end;
    }
    EXPECT_EQ(next, count);
  }
}

}  // namespace
}  // namespace ridgekit::tool
