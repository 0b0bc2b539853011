// Batches of the tool's work on the library's thread pool (WorkerPool of
// ridgekit/engine): the extraction, the enrollment and the comparisons the
// commands call work in storage of each call's own, so one process runs them
// on every core. Each record is stored at its index, so what a batch gives
// does not depend on the number of threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/worker_pool.h"

namespace ridgekit::tool {

// The threads a batch uses when the user names none: one a processor.
int ProcessorCount();

// Record i of [0, count) is work(i), made on one of the pool's threads (the
// calling thread among them); arrived is called once a record as it is made,
// one call at a time. An exception that work throws is thrown again here,
// once every record has been tried (the lowest index's first).
template <typename Record>
std::vector<Record> ParallelMap(WorkerPool& pool, std::size_t count,
                                const std::function<Record(std::size_t)>& work,
                                const std::function<void()>& arrived = {}) {
  std::vector<Record> records(count);
  std::vector<std::exception_ptr> failures(count);
  std::mutex arrivedMutex;
  const std::function<void(std::size_t)> part = [&](std::size_t i) {
    try {
      records[i] = work(i);
    } catch (...) {
      failures[i] = std::current_exception();
    }
    if (arrived) {
      std::lock_guard lock(arrivedMutex);
      arrived();
    }
  };
  // A pool that cannot queue the job (no memory for it) runs nothing: the
  // calling thread then does the whole batch.
  if (!pool.Run(count, part))
    for (std::size_t i = 0; i < count; ++i) part(i);
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  return records;
}

// For a batch whose records are used in order as they come (a listing):
// work(i) is made on the pool at most `ahead` records before use(i, record)
// takes it on the calling thread, in index order, so that a long batch holds
// no more than that many records at once.
template <typename Record>
void OrderedMap(WorkerPool& pool, std::size_t count, std::size_t ahead,
                const std::function<Record(std::size_t)>& work,
                const std::function<void(std::size_t, Record&)>& use) {
  if (ahead == 0) ahead = 1;
  for (std::size_t first = 0; first < count; first += ahead) {
    const std::size_t size = std::min(ahead, count - first);
    std::vector<Record> records = ParallelMap<Record>(
        pool, size, [&](std::size_t k) { return work(first + k); });
    for (std::size_t k = 0; k < size; ++k) use(first + k, records[k]);
  }
}

}  // namespace ridgekit::tool
