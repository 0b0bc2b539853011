/*
 * Runs the library's template extraction on a picture and gathers what the context then holds:
 * info, minutiae and the record in two formats. The calls depend on order, since the reads take
 * their data from the context that FP_ExtractTemplate has just filled. The first failing step ends
 * the work and leaves its code in result.
 */
#include "library/template_extraction.h"

namespace ridgekit::tool {

namespace {

// A template context of this thread's own, opened at its first extraction
// and closed when the thread ends; 0 while one cannot be opened.
class ThreadContext {
 public:
  ~ThreadContext() {
    if (handle_) FP_CloseTemplateContext(handle_);
  }
  std::int32_t Get() {
    // A failed open leaves the handle 0, so the thread's next extraction tries again.
    if (!handle_) handle_ = FP_OpenTemplateContext();
    return handle_;
  }

 private:
  std::int32_t handle_ = 0;
};

// Writes into a buffer of the largest record size and cuts it to the length written, or to nothing
// on failure.
std::vector<std::uint8_t> Record(std::int32_t context, std::int32_t format, int& result) {
  std::vector<std::uint8_t> record(FP_MAX_RECORD_SIZE);
  std::int32_t length = 0;
  result = FP_WriteTemplateRecord(context, format, record.data(),
                                  static_cast<std::int32_t>(record.size()), &length);
  record.resize(result == FP_OK ? static_cast<std::size_t>(length) : 0);
  return record;
}

}  // namespace

FingerTemplate ExtractFingerTemplate(const imaging::GreyPicture& picture, int dpi) {
  thread_local ThreadContext thread;
  FingerTemplate finger;
  const std::int32_t context = thread.Get();
  if (!context) {
    finger.result = FP_ERR_NO_MEMORY;
    return finger;
  }
  finger.result = FP_ExtractTemplate(context, picture.pixels.data(),
                                     static_cast<std::int32_t>(picture.pixels.size()),
                                     picture.width, picture.height, 0, dpi, 0);
  if (finger.result != FP_OK) return finger;
  std::int32_t count = 0;
  // Sized for the largest count, then cut to the real one. An early return keeps the full size, so
  // the list means something only when result is 0.
  finger.minutiae.resize(FP_MAX_TEMPLATE_MINUTIAE);
  if ((finger.result = FP_GetTemplateInfo(context, &finger.info)) != FP_OK ||
      (finger.result = FP_GetTemplateMinutiae(context, finger.minutiae.data(),
                                              FP_MAX_TEMPLATE_MINUTIAE, &count)) != FP_OK)
    return finger;
  finger.minutiae.resize(static_cast<std::size_t>(count));
  finger.record = Record(context, FP_RECORD_ISO, finger.result);
  if (finger.result == FP_OK) finger.ansiRecord = Record(context, FP_RECORD_ANSI, finger.result);
  return finger;
}

const char* TemplateTypeName(std::int32_t type) {
  switch (type) {
    case FP_MINUTIA_ENDING:
      return "ending";
    case FP_MINUTIA_BIFURCATION:
      return "bifurcation";
    default:
      return "other";
  }
}

}  // namespace ridgekit::tool
