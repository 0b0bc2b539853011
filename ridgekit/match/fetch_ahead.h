// Memory that the next comparison of a search will read (the next gallery
// entry's tables), asked into the cache a few lines at a time while the
// current comparison works. Asked for at once, some hundred lines stall the
// processor until its line fill buffers drain; a few lines between the
// current comparison's steps overlap with its work instead. Results are never
// affected: a prefetch only moves memory into the cache.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ridgekit {

class FetchAhead {
 public:
  static constexpr std::size_t kLineBytes = 64;

  // Asks at once for whatever is still queued, then queues the lines that
  // hold first's firstBytes, then those that hold second's secondBytes
  // (either may be 0).
  void Queue(const void* first, std::size_t firstBytes, const void* second,
             std::size_t secondBytes) {
    FetchAll();
    Set(0, first, firstBytes);
    Set(1, second, secondBytes);
  }

  std::size_t LinesQueued() const { return lines_[0] + lines_[1]; }

  // Asks for the next lines queued, at most count of them.
  void Fetch(std::size_t count) {
    for (int r = 0; r < 2 && count != 0; ++r) {
      // In locals: the members would be written back after every line.
      const std::size_t lines = lines_[r] < count ? lines_[r] : count;
      std::uintptr_t next = next_[r];
      for (std::size_t k = 0; k < lines; ++k, next += kLineBytes)
        __builtin_prefetch(reinterpret_cast<const void*>(next));
      next_[r] = next;
      lines_[r] -= lines;
      count -= lines;
    }
  }

  void FetchAll() { Fetch(LinesQueued()); }

 private:
  void Set(int r, const void* start, std::size_t bytes) {
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    next_[r] = address / kLineBytes * kLineBytes;
    lines_[r] = bytes == 0 ? 0 : (address + bytes - 1) / kLineBytes - address / kLineBytes + 1;
  }

  // Addresses as integers: a line's start may lie before the range's first
  // byte, outside the object it belongs to.
  std::uintptr_t next_[2] = {};
  std::size_t lines_[2] = {};
};

}  // namespace ridgekit
