/*
 * Spreads a batch over forked processes and collects fixed-size records through one pipe per
 * worker. ForkedMap gives each worker a contiguous slice, and the parent polls the pipes and reads
 * the bytes straight into that slice's place, so the order of arrival does not matter. The end of
 * a pipe marks the end of a worker's output, which is why stray copies of the pipe ends are
 * closed. Success also needs a zero exit status and a full slice from every worker.
 */
#include "library/worker_pool.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace ridgekit::tool {

namespace {

// A pipe may take only part of the data, so the loop goes on from where write stopped and retries
// after a signal.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The worker's life after fork: compute its slice and send it. It leaves with
// _exit so that nothing the parent buffered or registered runs twice.
[[noreturn]] void RunWorker(int fd, std::size_t first, std::size_t end, std::size_t recordSize,
                            const std::function<void(std::size_t, void*)>& work) {
  std::vector<std::uint8_t> record(recordSize);
  for (std::size_t i = first; i < end; ++i) {
    // Cleared for each item, so bytes that work leaves unset arrive as zeros and not as the
    // previous record's.
    std::fill(record.begin(), record.end(), 0);
    work(i, record.data());
    if (!WriteAll(fd, record.data(), recordSize)) _exit(3);
  }
  close(fd);
  _exit(0);
}

struct Worker {
  pid_t pid = -1;
  int fd = -1;
  std::size_t first = 0, end = 0;
  std::size_t received = 0;  // bytes
};

}  // namespace

// Each slice ends where the next begins, so nothing is lost or done twice: 10 items on 3 workers
// give [0, 3), [3, 6) and [6, 10).
void WorkerSlice(std::size_t count, int workers, int w, std::size_t& first, std::size_t& end) {
  const auto n = static_cast<std::size_t>(workers);
  first = count * static_cast<std::size_t>(w) / n;
  end = count * static_cast<std::size_t>(w + 1) / n;
}

int ProcessorCount() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

bool ForkedMap(std::size_t count, std::size_t recordSize, int jobs,
               const std::function<void(std::size_t, void*)>& work,
               const std::function<void()>& arrived, std::vector<std::uint8_t>& records,
               std::string& error) {
  records.assign(count * recordSize, 0);
  // Never more workers than items, so no forked worker has an empty slice. An empty batch gives 0
  // workers and returns true from the branch below.
  const int workers = static_cast<int>(std::min<std::size_t>(jobs < 1 ? 1 : jobs, count));
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      work(i, records.data() + i * recordSize);
      if (arrived) arrived();
    }
    return true;
  }

  // Whatever sits in the standard streams' buffers would be written again by
  // every worker.
  std::fflush(nullptr);
  std::vector<Worker> pool(static_cast<std::size_t>(workers));
  bool ok = true;
  for (int w = 0; w < workers && ok; ++w) {
    Worker& worker = pool[static_cast<std::size_t>(w)];
    WorkerSlice(count, workers, w, worker.first, worker.end);
    int ends[2];
    if (pipe(ends) != 0) {
      error = "cannot create a pipe for a worker";
      ok = false;
      break;
    }
    worker.pid = fork();
    if (worker.pid == 0) {
      close(ends[0]);
      // The child inherits the parent's read ends of earlier pipes. Left open, they would keep an
      // earlier worker from getting a write error once the parent has closed its end.
      for (int earlier = 0; earlier < w; ++earlier)
        close(pool[static_cast<std::size_t>(earlier)].fd);
      RunWorker(ends[1], worker.first, worker.end, recordSize, work);
    }
    // While the parent held this write end, read would never report the end of the pipe. Closing
    // it before the next fork also keeps it out of later workers.
    close(ends[1]);
    if (worker.pid < 0) {
      close(ends[0]);
      error = "cannot start a worker process";
      ok = false;
      break;
    }
    worker.fd = ends[0];
  }

  // Gather until every pipe is closed; each worker's bytes go to its slice.
  while (ok) {
    // Built anew each round, so that closed pipes drop out; the loop ends when none is left.
    std::vector<pollfd> waiting;
    std::vector<Worker*> owners;
    for (Worker& worker : pool) {
      if (worker.fd < 0) continue;
      waiting.push_back({worker.fd, POLLIN, 0});
      owners.push_back(&worker);
    }
    if (waiting.empty()) break;
    if (poll(waiting.data(), waiting.size(), -1) < 0) {
      if (errno == EINTR) continue;
      error = "cannot wait for the workers";
      ok = false;
      break;
    }
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      // Any event counts, not just POLLIN: a hang-up also has to reach read, which then returns 0.
      if (!waiting[k].revents) continue;
      Worker& worker = *owners[k];
      const std::size_t expected = (worker.end - worker.first) * recordSize;
      std::uint8_t* slice = records.data() + worker.first * recordSize;
      // Reading past the slice's end would mean a worker sent too much; one
      // byte of room shows it.
      std::uint8_t spare;
      const std::size_t room = expected - worker.received;
      const ssize_t n =
          room ? read(worker.fd, slice + worker.received, room) : read(worker.fd, &spare, 1);
      if (n < 0 && errno == EINTR) continue;
      // End of pipe and a read error both close the pipe here; a slice left short is found by the
      // completeness check after the wait.
      if (n <= 0 || room == 0) {
        if (n > 0) {
          error = "a worker sent more records than it was given";
          ok = false;
        }
        close(worker.fd);
        worker.fd = -1;
        continue;
      }
      // A read may end in the middle of a record, so only newly completed ones are counted. With
      // 8-byte records, going from 12 to 18 bytes moves from 1 whole record to 2, and arrived is
      // called once.
      const std::size_t before = worker.received / recordSize;
      worker.received += static_cast<std::size_t>(n);
      if (arrived)
        for (std::size_t r = before; r < worker.received / recordSize; ++r) arrived();
    }
  }

  // Runs after success and failure alike: it closes what is still open and waits for every worker
  // that was started, so none stays behind as a zombie. After a failure the workers are told to
  // stop first, so the wait does not last for their whole slices.
  for (Worker& worker : pool) {
    if (worker.fd >= 0) close(worker.fd);
    if (worker.pid <= 0) continue;
    if (!ok) kill(worker.pid, SIGTERM);
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    const bool complete = worker.received == (worker.end - worker.first) * recordSize;
    // Only the first failure sets the message, because ok is false from then on.
    if (ok && (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !complete)) {
      error = "worker for items " + std::to_string(worker.first) + " to " +
              std::to_string(worker.end - 1) + " failed" +
              (WIFSIGNALED(status) ? " (signal " + std::to_string(WTERMSIG(status)) + ")" : "");
      ok = false;
    }
  }
  return ok;
}

}  // namespace ridgekit::tool
