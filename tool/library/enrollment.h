// A finger's enrollment as the desk program makes it.
#pragma once

#include <cstdint>
#include <vector>

namespace ridgekit::tool {

// One finger's enrollment as the desk program makes it: a single code is
// given three times, several codes once each. Returns FP_Enroll's last
// result (a grade 65..69 on success, FP_ERR_ENROLL_RECORD when no session can
// be opened); enrolled is written only on a grade. The codes and results are
// those of FP_OpenEnroll and FP_Enroll. Thread-safe: each call enrolls in a
// session of its own.
int EnrollCodes(const std::vector<const std::uint8_t*>& codes, std::uint8_t enrolled[256]);

}  // namespace ridgekit::tool
