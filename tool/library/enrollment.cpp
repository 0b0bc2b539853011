#include "library/enrollment.h"

#include <cstring>

#include "ridgekit.h"

namespace ridgekit::tool {

namespace {

// Closes an enrollment handle on every way out.
struct EnrollSession {
  std::int32_t handle = FP_OpenEnroll(0);
  ~EnrollSession() {
    if (handle) FP_CloseEnroll(handle);
  }
};

}  // namespace

int EnrollCodes(const std::vector<const std::uint8_t*>& codes, std::uint8_t enrolled[256]) {
  if (codes.empty()) return FP_NEED_MORE_SAMPLES;
  EnrollSession session;
  if (!session.handle) return FP_ERR_ENROLL_RECORD;
  const std::size_t calls = codes.size() == 1 ? 3 : codes.size();
  std::uint8_t out[256] = {};
  int result = FP_NEED_MORE_SAMPLES;
  for (std::size_t i = 0; i < calls; ++i)
    result = FP_Enroll(session.handle, codes[codes.size() == 1 ? 0 : i], out);
  if (result >= FP_GRADE_A && result <= FP_GRADE_E) std::memcpy(enrolled, out, 256);
  return result;
}

}  // namespace ridgekit::tool
