#include "library/enrollment.h"

#include <cstring>
#include <memory>
#include <new>

#include "enroll/enrollment_session.h"
#include "result_code.h"
#include "ridgekit.h"

namespace ridgekit::tool {

int EnrollCodes(const std::vector<const std::uint8_t*>& codes, std::uint8_t enrolled[256]) {
  if (codes.empty()) return FP_NEED_MORE_SAMPLES;
  // The session FP_OpenEnroll and FP_Enroll run, on a record of this call's
  // own instead of one behind a handle: the handle table serves one thread,
  // and batches enroll on many.
  const std::unique_ptr<EnrollmentRecord> record(new (std::nothrow) EnrollmentRecord());
  if (!record) return FP_ERR_ENROLL_RECORD;
  OpenEnrollment(*record, 0);
  const std::size_t calls = codes.size() == 1 ? 3 : codes.size();
  std::uint8_t out[256] = {};
  int result = FP_NEED_MORE_SAMPLES;
  for (std::size_t i = 0; i < calls; ++i) {
    const std::uint8_t* code = codes[codes.size() == 1 ? 0 : i];
    // FP_Enroll refuses a missing code before the session sees it.
    result = code ? Widen(static_cast<std::uint16_t>(EnrollSample(*record, code, out)))
                  : FP_ERR_PRIMARY_CODE;
  }
  if (result >= FP_GRADE_A && result <= FP_GRADE_E) std::memcpy(enrolled, out, 256);
  return result;
}

}  // namespace ridgekit::tool
