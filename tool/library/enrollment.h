// A finger's enrollment as the desk program makes it, and the score a match
// level asks of an enrolled code.
#pragma once

#include <cstdint>
#include <vector>

namespace ridgekit::tool {

// One finger's enrollment as the desk program makes it: a single code is
// given three times, several codes once each. Returns FP_Enroll's last
// result (a grade 65..69 on success, FP_ERR_ENROLL_RECORD when no session can
// be opened); enrolled is written only on a grade.
int EnrollCodes(const std::vector<const std::uint8_t*>& codes, std::uint8_t enrolled[256]);

// The score a level needs with this enrolled code (levels 0 and 30 take it
// from the code's grade); -1 when the level is not in the table or the code is
// damaged. Scores are on the scale of RawScore (eval_protocol.h).
int LevelThreshold(int level, const std::uint8_t enrolled[256]);

}  // namespace ridgekit::tool
