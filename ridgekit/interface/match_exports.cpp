// The exported C interface: handles and raw buffers in, result codes out.
// Nothing algorithmic lives here, and no exception leaves these functions.
#include "ridgekit.h"

extern "C" {

FP_API int32_t FP_CodeMatch(const uint8_t*, const uint8_t*, int32_t, int32_t* score) {
  if (score) *score = 0;
  return FP_ERR_NOT_AVAILABLE;
}

}  // extern "C"
