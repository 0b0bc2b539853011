// The whole-finger template the desk keeps beside a record's code: the ISO
// finger minutiae record the library writes of a capture, stored byte for
// byte and handed back to the library to be compared.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace printdesk {

struct FingerTemplate {
  QByteArray record;              // ISO/IEC 19794-2:2005 record; empty when there is none
  std::int32_t fingerQuality = -1;  // 0..100 as the library grades the finger; -1 without a record

  bool empty() const { return record.isEmpty(); }
};

// The template of the frame the last FP_CatchFinger captured. Call it on the
// window's thread right after FP_GetPrimaryCode, before the next capture
// call, so that code and template come from one placement. Empty when the
// library has no templates or found no finger area in the frame.
FingerTemplate TakeCapturedTemplate();

// Whether `record` is a finger minutiae record the library reads (not cut
// short or damaged). Thread-safe.
bool IsReadableTemplate(const QByteArray& record);

// The template score a match level asks for (FP_TemplateLevelThreshold);
// false for a level without one.
bool TemplateThreshold(std::int32_t level, float* threshold);

// A prepared template (FP_PrepareTemplateRecord), released when it goes.
class PreparedTemplate {
 public:
  explicit PreparedTemplate(const QByteArray& record);
  ~PreparedTemplate();
  PreparedTemplate(const PreparedTemplate&) = delete;
  PreparedTemplate& operator=(const PreparedTemplate&) = delete;

  // 0 when the record could not be prepared.
  std::int32_t handle() const { return handle_; }

 private:
  std::int32_t handle_ = 0;
};

}  // namespace printdesk
