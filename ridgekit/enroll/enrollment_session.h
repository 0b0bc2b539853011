// The flow of an enrollment session: samples are collected into three slots
// until they consolidate into a template, and every later sample updates it.
#pragma once

#include <cstdint>

#include "enroll/enrollment_record.h"
#include "result_code.h"

namespace ridgekit {

// Prepares a zero-filled record for a new session and seals it.
void OpenEnrollment(EnrollmentRecord& record, std::uint8_t setting);

// Takes one scrambled primary code. Returns the grade letter code (65..69)
// or -32 after a successful step, with the enrolled code copied to
// enrolledCodeOut when it is not null; -32 also while samples are missing;
// -21 for a damaged record, which is then left alone; otherwise the failure,
// with the record sealed again and enrolledCodeOut untouched.
ResultCode EnrollSample(EnrollmentRecord& record, const std::uint8_t* primaryCode,
                        std::uint8_t* enrolledCodeOut);

}  // namespace ridgekit
