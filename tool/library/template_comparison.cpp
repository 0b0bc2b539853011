/*
 * Holds the library's handles for a finger's prepared views and compares two fingers view by view.
 * The handles have one owner at a time: moving hands them over, and Release gives each back once.
 */
#include "library/template_comparison.h"

#include <algorithm>

#include "ridgekit.h"

namespace ridgekit::tool {

// The self check matters because Release would otherwise drop the very handles about to be moved.
PreparedFinger& PreparedFinger::operator=(PreparedFinger&& other) noexcept {
  if (this != &other) {
    Release();
    views_ = std::move(other.views_);
    other.views_.clear();
  }
  return *this;
}

void PreparedFinger::Release() {
  for (std::int32_t view : views_) FP_ReleaseTemplate(view);
  views_.clear();
}

int PreparedFinger::Prepare(const FingerRecord& finger) {
  Release();
  views_.reserve(static_cast<std::size_t>(finger.views));
  for (int v = 0; v < finger.views; ++v) {
    std::int32_t prepared = 0;
    const int result =
        FP_PrepareTemplateRecord(finger.bytes.data(), static_cast<std::int32_t>(finger.bytes.size()),
                                 v, &prepared);
    if (result != FP_OK) {
      Release();
      return result;
    }
    // Only successful handles enter the list, so Release on a later failure frees exactly those.
    views_.push_back(prepared);
  }
  return FP_OK;
}

int CompareFingers(const PreparedFinger& probe, const PreparedFinger& enrolled, float& score) {
  score = 0;
  float best = 0;
  // A finger without views leaves the loops unrun and gives FP_OK with score 0.
  for (std::int32_t a : probe.views())
    for (std::int32_t b : enrolled.views()) {
      float one = 0;
      const int result = FP_CompareTemplates(a, b, &one);
      if (result != FP_OK) return result;
      best = std::max(best, one);
    }
  score = best;
  return FP_OK;
}

}  // namespace ridgekit::tool
