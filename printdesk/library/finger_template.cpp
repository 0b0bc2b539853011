/*
 * Takes the whole-finger template of the last capture out of the library, and checks or prepares
 * stored records, all through the fpdll wrappers. Library handles are held by small owning objects
 * whose destructors give them back, with 0 standing for no handle. A library without templates
 * shows up as an empty result, false or handle 0.
 */
#include "library/finger_template.h"

#include <array>

#include "library/library_binding.h"

namespace printdesk {
namespace {

// Closes a template context on every way out.
class TemplateContext {
 public:
  TemplateContext() : handle_(fpdll::FP_OpenTemplateContext()) {}
  ~TemplateContext() {
    if (handle_ != 0) fpdll::FP_CloseTemplateContext(handle_);
  }
  TemplateContext(const TemplateContext&) = delete;
  TemplateContext& operator=(const TemplateContext&) = delete;
  std::int32_t handle() const { return handle_; }

 private:
  std::int32_t handle_;
};

}  // namespace

FingerTemplate TakeCapturedTemplate() {
  // Each early return hands back this untouched value, with an empty record and quality -1; both
  // fields are filled together once every call has succeeded.
  FingerTemplate taken;
  if (!fpdll::HasTemplates()) return taken;
  const TemplateContext context;
  if (context.handle() == 0 || fpdll::FP_ExtractCapturedTemplate(context.handle()) != FP_OK) {
    return taken;
  }
  FP_TemplateInfo info{};
  std::array<std::uint8_t, FP_MAX_RECORD_SIZE> record{};
  std::int32_t length = 0;
  if (fpdll::FP_GetTemplateInfo(context.handle(), &info) != FP_OK ||
      fpdll::FP_WriteTemplateRecord(context.handle(), FP_RECORD_ISO, record.data(),
                                    static_cast<std::int32_t>(record.size()), &length) != FP_OK ||
      length <= 0) {
    return taken;
  }
  taken.record = QByteArray(reinterpret_cast<const char*>(record.data()), length);
  taken.fingerQuality = info.fingerQuality;
  return taken;
}

bool IsReadableTemplate(const QByteArray& record) {
  std::array<FP_TemplateMinutia, FP_MAX_TEMPLATE_MINUTIAE> minutiae{};
  std::int32_t count = 0;
  const std::int32_t result = fpdll::FP_ReadTemplateRecord(
      reinterpret_cast<const std::uint8_t*>(record.constData()),
      static_cast<std::int32_t>(record.size()), 0, nullptr, minutiae.data(),
      static_cast<std::int32_t>(minutiae.size()), &count);
  // The decoded minutiae are thrown away. False can also mean that the library offers no
  // templates, so it does not prove the record damaged.
  return result == FP_OK;
}

bool TemplateThreshold(std::int32_t level, float* threshold) {
  return fpdll::FP_TemplateLevelThreshold(level, threshold) == FP_OK;
}

PreparedTemplate::PreparedTemplate(const QByteArray& record) {
  if (fpdll::FP_PrepareTemplateRecord(reinterpret_cast<const std::uint8_t*>(record.constData()),
                                      static_cast<std::int32_t>(record.size()), 0,
                                      &handle_) != FP_OK) {
    // Whatever the failed call left in the handle is dropped, so the destructor releases nothing.
    handle_ = 0;
  }
}

PreparedTemplate::~PreparedTemplate() {
  if (handle_ != 0) fpdll::FP_ReleaseTemplate(handle_);
}

}  // namespace printdesk
