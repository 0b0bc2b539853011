// The exported C interface: handles and raw buffers in, result codes out.
// Nothing algorithmic lives here, and no exception leaves these functions.
#include "ridgekit.h"

#include "match/code_match.h"
#include "result_code.h"

extern "C" {

FP_API int32_t FP_CodeMatch(const uint8_t* primaryCode, const uint8_t* enrolledCode, int32_t level,
                            int32_t* score) {
  return ridgekit::Widen(static_cast<std::uint16_t>(
      ridgekit::CodeMatch(primaryCode, enrolledCode, level, score)));
}

}  // extern "C"
