// The records behind enrollment handles, for the library's own tests: they
// reach a record's bytes through this to see that damage is caught.
#pragma once

#include <cstdint>

#include "enroll/enrollment_record.h"

namespace ridgekit {

// The record an open enrollment handle designates, or nullptr.
EnrollmentRecord* ResolveEnrollHandle(std::int32_t handle);

}  // namespace ridgekit
