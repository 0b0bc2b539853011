// The exported C interface: handles and raw buffers in, result codes out.
// Nothing algorithmic lives here, and no exception leaves these functions.
#include "ridgekit.h"

#include <cstring>

extern "C" {

FP_API int32_t FP_GetPrimaryCode(uint8_t* code) {
  if (code) std::memset(code, 0, FP_CODE_SIZE);
  return FP_ERR_NOT_AVAILABLE;
}

}  // extern "C"
