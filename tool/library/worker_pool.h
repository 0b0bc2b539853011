// A map over [0, count) in forked worker processes. The library keeps its
// working state in process-wide storage, so two computations may not run in
// one process at once; separate processes give each its own copy. Each worker
// takes a contiguous slice of the indices and sends its fixed-size records
// back through a pipe; the parent puts them in index order, so the result is
// the same whatever the number of workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace ridgekit::tool {

// work(i, record) fills the recordSize bytes of record i. jobs <= 1 (or a
// single index) runs in this process; otherwise min(jobs, count) workers.
// arrived is called in the parent once for every record received. False with
// a reason when a worker fails (dies, or sends fewer records than its slice).
bool ForkedMap(std::size_t count, std::size_t recordSize, int jobs,
               const std::function<void(std::size_t, void*)>& work,
               const std::function<void()>& arrived, std::vector<std::uint8_t>& records,
               std::string& error);

// The contiguous slice [first, end) of worker w of workers.
void WorkerSlice(std::size_t count, int workers, int w, std::size_t& first, std::size_t& end);

template <typename Record>
bool ForkedMap(std::size_t count, int jobs, const std::function<Record(std::size_t)>& work,
               const std::function<void()>& arrived, std::vector<Record>& records,
               std::string& error) {
  static_assert(std::is_trivially_copyable_v<Record>, "records travel as bytes");
  std::vector<std::uint8_t> bytes;
  const bool ok = ForkedMap(
      count, sizeof(Record), jobs,
      [&work](std::size_t i, void* out) {
        const Record record = work(i);
        std::memcpy(out, &record, sizeof record);
      },
      arrived, bytes, error);
  records.assign(ok ? count : 0, Record{});
  if (ok && count) std::memcpy(records.data(), bytes.data(), bytes.size());
  return ok;
}

// Number of processors online, at least 1.
int ProcessorCount();

}  // namespace ridgekit::tool
