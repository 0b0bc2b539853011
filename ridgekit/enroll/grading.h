// Grading of an enrollment: similarities fall into levels, the levels seen so
// far form a histogram, and the histogram gives a grade letter.
#pragma once

#include <cstdint>

#include "enroll/enrollment_record.h"

namespace ridgekit {

// 0..5 by the similarity floors 300, 600, 1200, 2500 and 5000.
int SimilarityLevel(double similarity);

// Adds similarity to the histogram and grades it: 0 (no grade) to 5 (best).
int GradeFromHistogram(std::uint8_t levelCounts[kLevelCount], double similarity);

// The result that reports grade g: the letter code 70 - g ("A" 65 for 5,
// "E" 69 for 1), or -32 for no grade.
std::int16_t GradeLetterOf(int grade);

// 0 when equal, -1 when newGrade is better than oldGrade, 1 when worse; -32
// (no grade) is below every letter.
int CompareGrades(std::int16_t oldGrade, std::int16_t newGrade);

}  // namespace ridgekit
