// The whole-finger templates' exports: template contexts behind the handle
// table, extraction from a caller's pixels or from the capture's frame, the
// template's minutiae and its interchange record, and the record reader.
// Handles and raw buffers in, result codes out; no exception leaves these
// functions.
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>

#include "capture/frame_source.h"
#include "engine/engine_handles.h"
#include "interchange/minutiae_record.h"
#include "match_input.h"
#include "ridgekit.h"
#include "template/template_extraction.h"

namespace ridgekit {
namespace {

using templates::FingerTemplate;
using templates::ImageLayout;
using templates::TemplateWork;

// inUse guards the other members. work is scratch space kept between extractions, and result means
// something only while holdsTemplate is true, so every reader tests that flag first.
struct TemplateContext {
  std::mutex inUse;  // only ever tried: a second thread is refused, never made to wait
  TemplateWork work;
  FingerTemplate result;
  bool holdsTemplate = false;
};

using ContextTable = SharedHandleTable<TemplateContext, EngineHandleKind::kTemplateContext>;

// Never destroyed: threads may still call in while the process ends.
ContextTable& Contexts() {
  // A local static is initialised once even when several threads make the first call together, so
  // no separate set-up call is needed.
  static ContextTable* table = new ContextTable;
  return *table;
}

// Runs use on the context a handle designates, while no other thread does;
// the result of use, or the handle's refusal.
template <class Use>
int32_t WithContext(int32_t handle, Use use) {
  try {
    // This local shared_ptr keeps the context alive while use runs, even if another thread closes
    // the handle meanwhile. It is declared before the lock, so the mutex is released before the
    // last reference can go.
    const std::shared_ptr<TemplateContext> context =
        Contexts().Resolve(static_cast<std::uint32_t>(handle));
    if (!context) return FP_ERR_TEMPLATE_CONTEXT;
    std::unique_lock lock(context->inUse, std::try_to_lock);
    if (!lock.owns_lock()) return FP_ERR_CONTEXT_BUSY;
    return use(*context);
  } catch (...) {
    // Memory running out is the only failure the work can throw.
    return FP_ERR_NO_MEMORY;
  }
}

int32_t Extract(TemplateContext& context, const ImageLayout& layout) {
  // Cleared before anything can fail, so every early return leaves the context without a template.
  // After a good extraction, a refused one must not let the earlier result be read as if it were
  // the new one.
  context.holdsTemplate = false;
  if (templates::CheckLayout(layout) != templates::LayoutFault::kUsable) {
    return FP_ERR_TEMPLATE_IMAGE;
  }
  // bad_alloc is caught here, not left to WithContext, because only here can the work buffers be
  // dropped. Any other exception passes on to WithContext with holdsTemplate still false.
  try {
    if (templates::ExtractTemplate(layout, context.work, context.result) != kOk)
      return FP_ERR_NO_FINGER_AREA;
  } catch (const std::bad_alloc&) {
    // Half-grown buffers are given back rather than kept for the next call.
    context.work = TemplateWork{};
    return FP_ERR_NO_MEMORY;
  }
  // Set last, once result is completely filled. This is the one place that turns the flag on.
  context.holdsTemplate = true;
  return FP_OK;
}

// The type crosses as its bare enumerator value, so the internal enumerators and the FP_MINUTIA_
// constants must keep the same numbers.
FP_TemplateMinutia ToExport(const templates::TemplateMinutia& m) {
  return {static_cast<float>(m.x), static_cast<float>(m.y), static_cast<float>(m.angle),
          static_cast<int32_t>(m.type), m.quality};
}

FP_TemplateMinutia ToExport(const interchange::RecordMinutia& m) {
  return {static_cast<float>(m.x), static_cast<float>(m.y), static_cast<float>(m.angle),
          static_cast<int32_t>(m.type), m.quality};
}

// A null buffer is fine with capacity 0, which is how a caller asks for the size alone: (null, 0)
// is usable, (null, 1) and (p, -1) are not.
bool BufferUnusable(const void* buffer, int32_t capacity) {
  return capacity < 0 || (capacity > 0 && buffer == nullptr);
}

}  // namespace

// For the matcher's exports (engine/template_engine_exports.cpp): the
// context's template as the comparison reads it.
int32_t TemplateInputOfContext(int32_t context, compare::MatchInput* input) {
  // The input is built while the context is held, so no extraction can change the result halfway
  // through. It stays untouched when the handle is refused or no template is held.
  return WithContext(context, [&](TemplateContext& c) {
    if (!c.holdsTemplate) return static_cast<int32_t>(FP_ERR_NO_TEMPLATE);
    *input = MatchInputOf(c.result);
    return static_cast<int32_t>(FP_OK);
  });
}

}  // namespace ridgekit

using namespace ridgekit;

extern "C" {

FP_API int32_t FP_OpenTemplateContext(void) {
  try {
    // 0 is the failure value of this call, since there is no result code beside the handle. The
    // cast to signed is undone by the cast in WithContext and in the close.
    return static_cast<int32_t>(Contexts().Insert(std::make_shared<TemplateContext>()));
  } catch (...) {
    return 0;
  }
}

FP_API int32_t FP_CloseTemplateContext(int32_t context) {
  // Closing does not take inUse, so it is not refused as busy. A call already running on the
  // context finishes on its own reference, and the context is destroyed when that goes.
  return Contexts().Remove(static_cast<std::uint32_t>(context)) ? FP_OK : FP_ERR_TEMPLATE_CONTEXT;
}

FP_API int32_t FP_ExtractTemplate(int32_t context, const uint8_t* pixels, int32_t size,
                                  int32_t width, int32_t height, int32_t stride, int32_t resolution,
                                  int32_t flags) {
  return WithContext(context, [&](TemplateContext& c) {
    // Refuses any bit besides the known one. The return comes before Extract, so it has to clear
    // holdsTemplate itself to keep the rule that a failed extraction leaves no template.
    if ((flags & ~FP_FRAME_ROWS_BOTTOM_UP) != 0) {
      c.holdsTemplate = false;
      return static_cast<int32_t>(FP_ERR_TEMPLATE_IMAGE);
    }
    ImageLayout layout;
    layout.pixels = pixels;
    layout.size = size;
    layout.width = width;
    layout.height = height;
    layout.stride = stride;
    layout.resolution = resolution;
    layout.rowsBottomUp = (flags & FP_FRAME_ROWS_BOTTOM_UP) != 0;
    // The caller's numbers are copied into the layout as they came, negative or huge ones
    // included; CheckLayout in Extract judges them before any pixel is used.
    return Extract(c, layout);
  });
}

FP_API int32_t FP_ExtractCapturedTemplate(int32_t context) {
  return WithContext(context, [&](TemplateContext& c) {
    if (!FrameAcquired()) {
      c.holdsTemplate = false;
      return static_cast<int32_t>(FP_ERR_NO_CAPTURED_FRAME);
    }
    ImageLayout layout;
    layout.pixels = AcquiredPixels();
    layout.size = kFrameSize;
    layout.width = kFrameWidth;
    layout.height = kFrameHeight;
    // The stride is not set here and keeps the layout's default.
    layout.resolution = templates::kWorkingResolution;
    layout.rowsBottomUp = true;
    return Extract(c, layout);
  });
}

FP_API int32_t FP_GetTemplateInfo(int32_t context, FP_TemplateInfo* info) {
  return WithContext(context, [&](TemplateContext& c) {
    // The missing template is reported ahead of a null info, so a caller who makes both mistakes
    // gets FP_ERR_NO_TEMPLATE.
    if (!c.holdsTemplate) return static_cast<int32_t>(FP_ERR_NO_TEMPLATE);
    if (!info) return static_cast<int32_t>(FP_ERR_ARGUMENT);
    const FingerTemplate& t = c.result;
    *info = {t.width, t.height, t.resolution, t.fingerQuality,
             static_cast<int32_t>(t.minutiae.size())};
    return static_cast<int32_t>(FP_OK);
  });
}

FP_API int32_t FP_GetTemplateMinutiae(int32_t context, FP_TemplateMinutia* minutiae,
                                      int32_t capacity, int32_t* count) {
  return WithContext(context, [&](TemplateContext& c) {
    if (!c.holdsTemplate) return static_cast<int32_t>(FP_ERR_NO_TEMPLATE);
    if (!count || BufferUnusable(minutiae, capacity)) return static_cast<int32_t>(FP_ERR_ARGUMENT);
    const auto& all = c.result.minutiae;
    *count = static_cast<int32_t>(all.size());
    // The cast needs a capacity that is not negative, which BufferUnusable has ensured. With 30
    // minutiae and capacity 12, the first 12 are written, count says 30 and the result is
    // FP_ERR_CAPACITY.
    const std::size_t written = std::min(all.size(), static_cast<std::size_t>(capacity));
    for (std::size_t i = 0; i < written; ++i) minutiae[i] = ToExport(all[i]);
    return static_cast<int32_t>(written < all.size() ? FP_ERR_CAPACITY : FP_OK);
  });
}

FP_API int32_t FP_WriteTemplateRecord(int32_t context, int32_t format, uint8_t* record,
                                      int32_t capacity, int32_t* length) {
  return WithContext(context, [&](TemplateContext& c) {
    if (!c.holdsTemplate) return static_cast<int32_t>(FP_ERR_NO_TEMPLATE);
    // The format must be checked before the choice below, which would take every value other than
    // FP_RECORD_ISO for ANSI.
    if (!length || (format != FP_RECORD_ISO && format != FP_RECORD_ANSI) ||
        BufferUnusable(record, capacity)) {
      return static_cast<int32_t>(FP_ERR_ARGUMENT);
    }
    const auto kind = format == FP_RECORD_ISO ? interchange::RecordFormat::kIso
                                              : interchange::RecordFormat::kAnsi;
    // The return value is the length of the whole record even when it does not fit, so the caller
    // can come back with a large enough buffer. A capacity equal to that length is enough.
    const std::size_t needed = interchange::WriteRecord(RecordOfTemplate(c.result, kind), record,
                                                        static_cast<std::size_t>(capacity));
    *length = static_cast<int32_t>(needed);
    return static_cast<int32_t>(needed > static_cast<std::size_t>(capacity) ? FP_ERR_CAPACITY
                                                                            : FP_OK);
  });
}

FP_API int32_t FP_ReadTemplateRecord(const uint8_t* record, int32_t length, int32_t view,
                                     FP_RecordInfo* info, FP_TemplateMinutia* minutiae,
                                     int32_t capacity, int32_t* count) {
  // Both outputs are zeroed ahead of the checks, so a failed call never leaves figures of an
  // earlier record behind. info may be null; count may not, yet it can be the very argument at
  // fault, hence the test below.
  if (info) *info = FP_RecordInfo{};
  if (!record || !count || length < 0 || BufferUnusable(minutiae, capacity)) {
    if (count) *count = 0;
    return FP_ERR_ARGUMENT;
  }
  *count = 0;
  try {
    interchange::MinutiaeRecord read;
    // The record is parsed completely into a local before anything is copied out, so a damaged one
    // hands over no partial minutiae. view counts from 0.
    if (interchange::ReadRecord(record, static_cast<std::size_t>(length), view, read) !=
        interchange::RecordFault::kNone) {
      return FP_ERR_RECORD;
    }
    if (info) {
      *info = {static_cast<int32_t>(read.format),
               read.width,
               read.height,
               read.xResolution,
               read.yResolution,
               read.views,
               read.fingerPosition,
               read.viewNumber,
               read.impressionType,
               read.fingerQuality,
               static_cast<int32_t>(read.minutiae.size())};
    }
    *count = static_cast<int32_t>(read.minutiae.size());
    // info and count are already filled at this point, so a short array still gets the totals
    // along with FP_ERR_CAPACITY.
    const std::size_t written = std::min(read.minutiae.size(), static_cast<std::size_t>(capacity));
    for (std::size_t i = 0; i < written; ++i) minutiae[i] = ToExport(read.minutiae[i]);
    return written < read.minutiae.size() ? FP_ERR_CAPACITY : FP_OK;
  } catch (...) {
    return FP_ERR_NO_MEMORY;
  }
}

}  // extern "C"
