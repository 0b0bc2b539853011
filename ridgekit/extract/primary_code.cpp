#include "extract/primary_code.h"

#include <cstring>
#include <new>

#include "extract/feature_code.h"
#include "extract/pipeline.h"

namespace ridgekit {

namespace {

std::uint8_t* HeapBuffer(std::size_t size) { return new (std::nothrow) std::uint8_t[size]; }

BufferAllocator Allocate = HeapBuffer;

// The four buffers of one call, freed on every path.
class WorkingBuffers {
 public:
  WorkingBuffers() {
    const std::size_t sizes[4] = {kWindowBufferSize, kWorkBufferSize, kFieldBufferSize,
                                  kMaskBufferSize};
    for (int i = 0; i < 4; ++i) {
      buffers_[i] = Allocate(sizes[i]);
      if (!buffers_[i]) return;
    }
    complete_ = true;
  }
  ~WorkingBuffers() {
    for (std::uint8_t* b : buffers_) delete[] b;
  }
  WorkingBuffers(const WorkingBuffers&) = delete;
  WorkingBuffers& operator=(const WorkingBuffers&) = delete;

  bool complete() const { return complete_; }
  std::uint8_t* window() const { return buffers_[0]; }
  std::uint8_t* work() const { return buffers_[1]; }
  std::uint8_t* field() const { return buffers_[2]; }
  std::uint8_t* mask() const { return buffers_[3]; }

 private:
  std::uint8_t* buffers_[4] = {};
  bool complete_ = false;
};

}  // namespace

void SetBufferAllocator(BufferAllocator allocator) { Allocate = allocator ? allocator : HeapBuffer; }

ResultCode GetPrimaryCode(std::uint8_t* code, MinutiaeStages* stages) {
  std::memset(code, 0, kCodeSize);
  WorkingBuffers buffers;
  if (!buffers.complete()) return kOutOfMemory;

  if (const ResultCode r = LocateCentre(buffers.window(), buffers.work(), buffers.mask(), buffers.field())) {
    return r;
  }
  if (const ResultCode r = EnhanceRidges(buffers.window(), buffers.work(), buffers.mask(), buffers.field())) {
    return r;
  }
  return ExtractMinutiaeTraced(buffers.work(), buffers.window(), buffers.field(), code, stages);
}

}  // namespace ridgekit
