/*
 * Runs the three extraction stages in order and leaves the result in a code buffer of kCodeSize
 * bytes. GetPrimaryCode works on the process-wide context with four heap buffers; ExtractFrame
 * allocates a FrameExtractionArea, which PrepareFrameExtraction must fill before
 * ExtractPreparedFrame runs. Both ways meet in RunExtraction, whose stages hand their results on
 * through the shared buffers and the context.
 */
#include "extract/primary_code.h"

#include <cstring>
#include <memory>
#include <new>

#include "extract/feature_code.h"
#include "extract/pipeline.h"

namespace ridgekit {

namespace {

std::uint8_t* HeapBuffer(std::size_t size) { return new (std::nothrow) std::uint8_t[size]; }

// A replacement must hand out memory from new[], since WorkingBuffers releases it with delete[],
// and must report failure by returning null.
BufferAllocator Allocate = HeapBuffer;

// The four buffers of one call, freed on every path.
class WorkingBuffers {
 public:
  // Stops at the first failure. If the second request fails, slots 1 to 3 are still null, which
  // delete[] ignores, and complete() stays false.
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

ResultCode RunExtraction(ExtractionContext& context, std::uint8_t* window, std::uint8_t* work,
                         std::uint8_t* field, std::uint8_t* mask, std::uint8_t* code,
                         MinutiaeStages* stages) {
  std::memset(code, 0, kCodeSize);
  // A context can serve several runs, so the marks of the previous one are cleared before the
  // stages start.
  context.centreWarning = false;
  context.picture.written = false;
  // The stages take mask before field, the reverse of this function's own order; all are byte
  // pointers, so a swap would still compile.
  if (const ResultCode r = LocateCentre(context, window, work, mask, field)) return r;
  if (const ResultCode r = EnhanceRidges(context, window, work, mask, field)) return r;
  // Stage 2 left the binary image in work, so window can now serve as the working image.
  return ExtractMinutiaeTraced(context, work, window, field, code, stages);
}

ResultCode GetPrimaryCode(std::uint8_t* code, MinutiaeStages* stages) {
  // Cleared before the allocation, so that running out of memory also leaves an all-zero code.
  std::memset(code, 0, kCodeSize);
  WorkingBuffers buffers;
  if (!buffers.complete()) return kOutOfMemory;
  return RunExtraction(ProcessExtraction, buffers.window(), buffers.work(), buffers.field(),
                       buffers.mask(), code, stages);
}

void PrepareFrameExtraction(FrameExtractionArea& area, const std::uint8_t* pixels,
                            bool rowsBottomUp, std::uint8_t* picture) {
  ConditionFrame(area.conditioning, pixels, rowsBottomUp, area.frame);
  ExtractionContext& context = area.context;
  context.frame = area.frame;
  context.recordWarningOnly = true;
  context.picture.kind =
      picture ? SkeletonPictureTarget::Kind::kMemory : SkeletonPictureTarget::Kind::kNone;
  // Only the address is stored, so the picture must stay valid until ExtractPreparedFrame has
  // returned.
  context.picture.pixels = picture;
  context.picture.rowsBottomUp = rowsBottomUp;
}

ResultCode ExtractPreparedFrame(FrameExtractionArea& area, std::uint8_t* code,
                                FrameExtractionReport* report, MinutiaeStages* stages) {
  if (report) *report = {};
  ExtractionContext& context = area.context;
  const ResultCode result =
      RunExtraction(context, area.window, area.work, area.field, area.mask, code, stages);
  // Filled after a failed run too, with whatever the context holds by then.
  if (report) {
    report->centreX = context.centreX;
    report->centreY = context.centreY;
    report->centreWarning = context.centreWarning;
    report->pictureWritten = context.picture.written;
  }
  return result;
}

ResultCode ExtractFrame(const std::uint8_t* pixels, bool rowsBottomUp, std::uint8_t* code,
                        std::uint8_t* picture, FrameExtractionReport* report) {
  std::memset(code, 0, kCodeSize);
  if (report) *report = {};
  // Default-initialised: the scratch is written before it is read, and
  // clearing its half megabyte would only cost time.
  const std::unique_ptr<FrameExtractionArea> area(new (std::nothrow) FrameExtractionArea);
  if (!area) return kOutOfMemory;
  PrepareFrameExtraction(*area, pixels, rowsBottomUp, picture);
  return ExtractPreparedFrame(*area, code, report);
}

}  // namespace ridgekit
