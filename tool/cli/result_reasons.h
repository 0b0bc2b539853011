// Plain words for every result code of the library, for messages and JSON.
#pragma once

#include <string>

namespace ridgekit::tool {

// What a call was doing when it gave the code: some codes mean different
// things to different calls.
enum class Operation { kExtract, kEnroll, kMatch };

// A short plain-English meaning of result for op, never empty.
std::string Reason(int result, Operation op);

}  // namespace ridgekit::tool
