// The library's exports, bound by name at run time. The library
// (libridgekit.so beside the program) is loaded at the first call; when it or
// one of its exports cannot be found, the failure reporter is told why and
// every call returns a failure (a null handle, or FP_ERR_NOT_AVAILABLE) until
// a later call finds it.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace printdesk::fpdll {

using FailureReporter = std::function<void(const QString& text)>;
using WarningSink = std::function<void(const QString& caption, const QString& text)>;

// Where the library is looked for; default: libridgekit.so in the program's
// directory. Setting it forgets the library bound so far.
void SetLibraryPath(const QString& path);
QString LibraryPath();

void SetFailureReporter(FailureReporter reporter);
// Receives the warnings the library raises during extraction, when the library
// offers FP_SetWarningHandler; otherwise the library shows them itself.
void SetWarningSink(WarningSink sink);

bool IsBound();

std::int32_t FP_OpenCapture();
std::int32_t FP_CloseCapture(std::int32_t handle);
std::int32_t FP_CatchFinger(std::int32_t handle);
std::int32_t FP_CatchBlank();
std::int32_t FP_GetPrimaryCode(std::uint8_t* code);
std::int32_t FP_OpenEnroll(std::int32_t setting);
std::int32_t FP_CloseEnroll(std::int32_t handle);
std::int32_t FP_Enroll(std::int32_t handle, const std::uint8_t* primaryCode,
                       std::uint8_t* enrolledCode);
std::int32_t FP_CodeMatch(const std::uint8_t* primaryCode, const std::uint8_t* enrolledCode,
                          std::int32_t level, std::int32_t* score);

}  // namespace printdesk::fpdll
