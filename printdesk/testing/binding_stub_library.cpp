// Stands in for the fingerprint library in the binding's tests: fixed answers
// that tell which export was called. Built once with every export and once
// without FP_Enroll (and without the optional warning hook).
#include <cstdint>
#include <cstring>

namespace {

using WarningHandler = void (*)(const char* caption, const char* text);
WarningHandler warningHandler = nullptr;

}  // namespace

extern "C" {

std::int32_t FP_OpenCapture() { return 0x5151; }
std::int32_t FP_CloseCapture(std::int32_t handle) { return handle == 0x5151 ? 0 : -1; }
std::int32_t FP_CatchFinger(std::int32_t) { return -1; }
std::int32_t FP_CatchBlank() { return 0; }

// Raises the extraction warning the way the library does, then writes a code
// whose bytes count up.
std::int32_t FP_GetPrimaryCode(std::uint8_t* code) {
  if (warningHandler) warningHandler("stub caption", "stub warning \xE4\xB8\xAD");
  for (int i = 0; i < 256; ++i) code[i] = static_cast<std::uint8_t>(i);
  return 0;
}

std::int32_t FP_OpenEnroll(std::int32_t setting) { return 0x6000 + setting; }
std::int32_t FP_CloseEnroll(std::int32_t) { return 0; }

std::int32_t FP_CodeMatch(const std::uint8_t* primaryCode, const std::uint8_t* enrolledCode,
                          std::int32_t level, std::int32_t* score) {
  *score = level;
  return std::memcmp(primaryCode, enrolledCode, 256) == 0 ? 0 : -1;
}

#ifndef STUB_WITHOUT_ENROLL
std::int32_t FP_Enroll(std::int32_t, const std::uint8_t* primaryCode,
                       std::uint8_t* enrolledCode) {
  std::memcpy(enrolledCode, primaryCode, 256);
  return 65;
}

void FP_SetWarningHandler(WarningHandler handler) { warningHandler = handler; }
#endif

}  // extern "C"
