// Templates prepared for the library's template comparison as the commands
// compare them: a finger of one view or several (a template file of several
// impressions), each view prepared once, compared by its best pair of views.
#pragma once

#include <cstdint>
#include <vector>

#include "library/template_files.h"

namespace ridgekit::tool {

// Every view of a finger, prepared (FP_PrepareTemplateRecord), released when
// it goes. Prepared templates never change, so any number of threads may
// compare one at once.
class PreparedFinger {
 public:
  PreparedFinger() = default;
  PreparedFinger(const PreparedFinger&) = delete;
  PreparedFinger& operator=(const PreparedFinger&) = delete;
  PreparedFinger(PreparedFinger&& other) noexcept : views_(std::move(other.views_)) {
    other.views_.clear();
  }
  PreparedFinger& operator=(PreparedFinger&& other) noexcept;
  ~PreparedFinger() { Release(); }

  // Prepares every view of finger: 0, or the first failure (-55 a damaged
  // view, -3), after which it holds none.
  int Prepare(const FingerRecord& finger);
  const std::vector<std::int32_t>& views() const { return views_; }
  bool empty() const { return views_.empty(); }

 private:
  void Release();
  std::vector<std::int32_t> views_;
};

// The highest score of FP_CompareTemplates over every pair of a view of probe
// and a view of enrolled: 0 with the score, or the first failure (score 0).
// Thread-safe.
int CompareFingers(const PreparedFinger& probe, const PreparedFinger& enrolled, float& score);

}  // namespace ridgekit::tool
