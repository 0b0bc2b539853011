// A map over [0, count) on threads of this process, for work that calls only
// the library's thread-safe exports. Each record is stored at its index, so
// the result is the same whatever the number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ridgekit::tool {

// work(i) makes record i on one of min(threads, count) threads (the calling
// thread among them); arrived is called once a record, one call at a time.
template <typename Record>
void ThreadMap(std::size_t count, int threads, const std::function<Record(std::size_t)>& work,
               const std::function<void()>& arrived, std::vector<Record>& records) {
  records.assign(count, Record{});
  std::atomic<std::size_t> next{0};
  std::mutex arrivedMutex;
  const auto run = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      records[i] = work(i);
      std::lock_guard lock(arrivedMutex);
      arrived();
    }
  };
  const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), count);
  std::vector<std::jthread> pool;
  for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(run);
  run();
}

}  // namespace ridgekit::tool
