// A small pool of worker threads (std::jthread) that runs the parts of a job
// in parallel: the caller hands over a function of a part number and waits
// until every part has run. Several callers may run jobs at once from
// different threads; their parts are interleaved, first job first. The
// calling thread works on its own job too, so a job always makes progress,
// even on a pool of no workers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ridgekit {

class WorkerPool {
 public:
  // threads: how many threads work on a job, the caller's included; 0 means
  // one per core (std::thread::hardware_concurrency). A pool of 1 starts no
  // thread: the caller does everything.
  explicit WorkerPool(unsigned threads = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Runs part(0) .. part(parts - 1), each once, on the pool and the calling
  // thread; returns when all have returned. part must not throw. Returns
  // false (nothing run) only when the job cannot be queued for lack of
  // memory.
  bool Run(std::size_t parts, const std::function<void(std::size_t)>& part) noexcept;

 private:
  struct Job;
  void Work(std::stop_token stop);
  // Runs parts of job until none is left to take; true when it ran the last.
  static void Drain(Job& job);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::shared_ptr<Job>> jobs_;
  std::vector<std::jthread> workers_;
};

}  // namespace ridgekit
