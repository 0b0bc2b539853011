// The exported C interface: handles and raw buffers in, result codes out.
// Nothing algorithmic lives here, and no exception leaves these functions.
#include "ridgekit.h"

#include <memory>
#include <new>

#include "capture/capture.h"
#include "handle_table.h"

namespace ridgekit {
namespace {

// The slot owns the pixels and record.buffer only points at them, so both end together. Moving the
// slot's unique_ptr into the table leaves that pointer valid.
struct CaptureSlot {
  CaptureRecord record;
  std::unique_ptr<std::uint8_t[]> buffer;
};

HandleTable<CaptureSlot, HandleKind::kCapture>& CaptureHandles() {
  static HandleTable<CaptureSlot, HandleKind::kCapture> table;
  return table;
}

}  // namespace
}  // namespace ridgekit

using namespace ridgekit;

extern "C" {

FP_API int32_t FP_OpenCapture(void) {
  // Non-throwing allocation turns lack of memory into the return value 0 instead of an exception
  // crossing the C boundary. The buffer starts zeroed.
  std::unique_ptr<CaptureSlot> slot(new (std::nothrow) CaptureSlot);
  if (!slot) return 0;
  slot->buffer.reset(new (std::nothrow) std::uint8_t[kCaptureBufferSize]());
  if (!slot->buffer) return 0;
  slot->record.buffer = slot->buffer.get();
  slot->record.state = 0;
  return static_cast<int32_t>(CaptureHandles().Insert(std::move(slot)));
}

FP_API int32_t FP_CloseCapture(int32_t handle) {
  // A handle that cannot be removed gives FP_BAD_CAPTURE_HANDLE, a different constant from the one
  // FP_CatchFinger returns.
  return CaptureHandles().Remove(static_cast<std::uint32_t>(handle)) ? FP_OK
                                                                     : FP_BAD_CAPTURE_HANDLE;
}

FP_API int32_t FP_CatchFinger(int32_t handle) {
  CaptureSlot* slot = CaptureHandles().Resolve(static_cast<std::uint32_t>(handle));
  if (!slot) return FP_ERR_CAPTURE_HANDLE;
  // Only the low 16 bits reach Widen: a result of -1 arrives as 65535.
  return Widen(static_cast<std::uint16_t>(CatchFinger(slot->record)));
}

FP_API int32_t FP_CatchBlank(void) { return Widen(static_cast<std::uint16_t>(CatchBlank())); }

}  // extern "C"
