// The second opinion some match levels ask for: how well the coarse ridge
// orientation maps of two codes agree under the best small shift.
#pragma once

#include <cstdint>

#include "result_code.h"

namespace ridgekit {

// The agreement each mode asks for: the largest mean class distance accepted.
enum OrientationMode { kOrientationStrict = 0, kOrientationMedium = 1, kOrientationLoose = 2 };

constexpr int kOrientationMapSide = 16;

// The orientation class 0..7 of a stored four-bit value, or
// kUndefinedOrientation for the values 8..15 that no code writer produces.
constexpr int kUndefinedOrientation = 8;
int OrientationClass(int stored);

// Circular distance of two stored values: 0..4 between classes; an undefined
// value is as far as possible (4) from anything, itself included, so that
// cells nobody measured never help two maps agree.
int OrientationDistance(int storedA, int storedB);

// Reads the 16x16 map of a plain code's orientation block, cell by cell.
void ReadOrientationMap(const std::uint8_t* plainCode,
                        std::uint8_t map[kOrientationMapSide][kOrientationMapSide]);

// 0 with value 500 when the two maps agree within the mode's threshold under
// some shift of up to 3 cells each way; -1 when they do not; -23 when either
// code carries no map. value is 0 unless they agree.
ResultCode CompareOrientation(const std::uint8_t* primaryPlain, const std::uint8_t* enrolledPlain,
                              int mode, int* value);

}  // namespace ridgekit
