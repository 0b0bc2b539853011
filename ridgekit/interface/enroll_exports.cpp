// The exported C interface: handles and raw buffers in, result codes out.
// Nothing algorithmic lives here, and no exception leaves these functions.
#include <memory>
#include <new>

#include "enroll/enrollment_session.h"
#include "enroll_handles.h"
#include "handle_table.h"
#include "ridgekit.h"

namespace ridgekit {
namespace {

HandleTable<EnrollmentRecord, HandleKind::kEnroll>& EnrollHandles() {
  static HandleTable<EnrollmentRecord, HandleKind::kEnroll> table;
  return table;
}

}  // namespace

EnrollmentRecord* ResolveEnrollHandle(std::int32_t handle) {
  return EnrollHandles().Resolve(static_cast<std::uint32_t>(handle));
}

}  // namespace ridgekit

using namespace ridgekit;

extern "C" {

FP_API int32_t FP_OpenEnroll(int32_t setting) {
  // Value-initialised: every byte of the record starts at zero.
  std::unique_ptr<EnrollmentRecord> record(new (std::nothrow) EnrollmentRecord());
  if (!record) return 0;
  OpenEnrollment(*record, static_cast<std::uint8_t>(setting));
  return static_cast<int32_t>(EnrollHandles().Insert(std::move(record)));
}

FP_API int32_t FP_CloseEnroll(int32_t handle) {
  const EnrollmentRecord* record = ResolveEnrollHandle(handle);
  if (!record || CheckRecord(*record) != kOk) return FP_ERR_ENROLL_RECORD;
  EnrollHandles().Remove(static_cast<std::uint32_t>(handle));
  return FP_OK;
}

FP_API int32_t FP_Enroll(int32_t handle, const uint8_t* primaryCode, uint8_t* enrolledCode) {
  EnrollmentRecord* record = ResolveEnrollHandle(handle);
  if (!record) return FP_ERR_ENROLL_RECORD;
  // A missing code reads like an all-zero one: refused before it is stored.
  if (!primaryCode) return CheckRecord(*record) != kOk ? FP_ERR_ENROLL_RECORD : FP_ERR_PRIMARY_CODE;
  return Widen(static_cast<std::uint16_t>(EnrollSample(*record, primaryCode, enrolledCode)));
}

}  // extern "C"
