/*
 * Shares the parts of a job out among the caller and the pool's workers through one atomic counter
 * per job. Run queues the job, wakes the workers, drains it alongside them, then sleeps until the
 * finished count reaches the number of parts. Workers take the front job until its parts are all
 * handed out, so later jobs wait behind it.
 */
#include "engine/worker_pool.h"

#include <atomic>
#include <new>

namespace ridgekit {

// Held by shared_ptr because a worker may still hold the job after Run has returned. The function
// behind part belongs to the caller, but such a late worker finds next at or past parts and never
// calls it.
struct WorkerPool::Job {
  const std::function<void(std::size_t)>* part;
  std::size_t parts;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
  std::mutex mutex;
  std::condition_variable done;
};

WorkerPool::WorkerPool(unsigned threads) {
  if (threads == 0) threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  try {
    workers_.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t)
      workers_.emplace_back([this](std::stop_token stop) { Work(stop); });
  } catch (...) {
    // Fewer workers than asked for: the pool still works, more slowly.
  }
}

WorkerPool::~WorkerPool() {
  for (std::jthread& worker : workers_) worker.request_stop();
  {
    std::lock_guard lock(mutex_);
  }
  wake_.notify_all();
  workers_.clear();  // joins
}

void WorkerPool::Drain(Job& job) {
  for (;;) {
    const std::size_t k = job.next.fetch_add(1, std::memory_order_relaxed);
    if (k >= job.parts) return;
    (*job.part)(k);
    if (job.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == job.parts) {
      // Taking the mutex keeps this notice from falling between the caller's check of finished and
      // its going to sleep, which would leave Run waiting for good.
      std::lock_guard lock(job.mutex);
      job.done.notify_all();
    }
  }
}

void WorkerPool::Work(std::stop_token stop) {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      // Jobs whose parts are all taken leave the queue.
      for (;;) {
        while (!jobs_.empty() &&
               jobs_.front()->next.load(std::memory_order_relaxed) >= jobs_.front()->parts)
          jobs_.pop_front();
        if (!jobs_.empty()) break;
        if (stop.stop_requested()) return;
        wake_.wait(lock, stop, [this] { return !jobs_.empty(); });
        if (stop.stop_requested() && jobs_.empty()) return;
      }
      job = jobs_.front();
    }
    Drain(*job);
  }
}

bool WorkerPool::Run(std::size_t parts, const std::function<void(std::size_t)>& part) noexcept {
  if (parts == 0) return true;
  if (workers_.empty() || parts == 1) {
    for (std::size_t k = 0; k < parts; ++k) part(k);
    return true;
  }
  std::shared_ptr<Job> job;
  try {
    job = std::make_shared<Job>();
    job->part = &part;
    job->parts = parts;
    std::lock_guard lock(mutex_);
    jobs_.push_back(job);
  } catch (...) {
    return false;
  }
  wake_.notify_all();
  Drain(*job);
  std::unique_lock lock(job->mutex);
  // The acquire load pairs with the acq_rel increments in Drain, so the caller sees everything the
  // parts wrote.
  job->done.wait(lock, [&] { return job->finished.load(std::memory_order_acquire) == parts; });
  return true;
}

}  // namespace ridgekit
