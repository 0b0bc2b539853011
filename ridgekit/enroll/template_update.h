// The update of a consolidated enrollment: each further sample is aligned
// with the template, graded and merged into the accumulator.
#pragma once

#include "enroll/enrollment_record.h"
#include "result_code.h"

namespace ridgekit {

// Aligns the sample in the update slot with the selected template points,
// keeps the better of the old and the new grade in record.result and, while
// there is a grade, merges the sample into the accumulator. 0, -32 when the
// sample's frame cannot be fitted, or the alignment's failure.
ResultCode UpdateTemplate(EnrollmentRecord& record);

}  // namespace ridgekit
