/*
 * Forwards the test's calls to the Script_* exports of a library loaded at run time. Objects hold
 * just its path and handle; the script and the log live in the library, so objects opened on one
 * file share them. A failed load is kept as a null handle, which ends the program at the first
 * export needed, so check isLoaded() first.
 */
#include "testing/scripted_library.h"

#include <QFile>

#include <dlfcn.h>

namespace printdesk::testing {

// The binding unloads what it forgets between tests; the stand-in stays
// resident, so that its state outlives that.
ScriptedLibrary::ScriptedLibrary(const QString& path)
    : path_(path), handle_(dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NODELETE)) {}

template <class Fn>
Fn ScriptedLibrary::Resolve(const char* name) const {
  // dlsym checks no types: Fn must match the export's C signature exactly, or the call is
  // undefined.
  auto function = handle_ ? reinterpret_cast<Fn>(dlsym(handle_, name)) : nullptr;
  if (!function) qFatal("the stand-in library %s lacks %s", qPrintable(path_), name);
  return function;
}

// Clears the script and the log, but an installed warning handler stays.
void ScriptedLibrary::Reset() { Resolve<void (*)()>("Script_Reset")(); }

void ScriptedLibrary::FailOpens(bool enroll, bool capture) {
  Resolve<void (*)(int, int)>("Script_FailOpens")(enroll, capture);
}

void ScriptedLibrary::SetSamplesPerCapture(int samples) {
  Resolve<void (*)(int)>("Script_SetSamplesPerCapture")(samples);
}

void ScriptedLibrary::SetExtractResults(std::initializer_list<std::int32_t> results) {
  // The export copies the results, so the list may end with this call.
  Resolve<void (*)(const std::int32_t*, int)>("Script_SetExtractResults")(
      results.begin(), static_cast<int>(results.size()));
}

void ScriptedLibrary::SetGrades(std::initializer_list<std::int32_t> grades) {
  SetGrades(std::vector<std::int32_t>(grades));
}

void ScriptedLibrary::SetGrades(const std::vector<std::int32_t>& grades) {
  Resolve<void (*)(const std::int32_t*, int)>("Script_SetGrades")(
      grades.data(), static_cast<int>(grades.size()));
}

void ScriptedLibrary::SetFinger(int finger) { Resolve<void (*)(int)>("Script_SetFinger")(finger); }

void ScriptedLibrary::WarnOnExtract(bool warn) {
  Resolve<void (*)(int)>("Script_WarnOnExtract")(warn);
}

void ScriptedLibrary::RemoveReaderOnCapture(bool remove) {
  Resolve<void (*)(int)>("Script_RemoveReaderOnCapture")(remove);
}

void ScriptedLibrary::SetNoFingerSamples(int samples) {
  // Counted from the reset, not from here: 5 set after three samples leaves two without a finger.
  Resolve<void (*)(int)>("Script_SetNoFingerSamples")(samples);
}

FeatureCode ScriptedLibrary::CodeOf(int finger) const {
  FeatureCode code{};
  // Writes 256 bytes, each finger * 7 + i cut to a byte: finger 1 gives 7, 8, 9 and so on.
  Resolve<void (*)(int, std::uint8_t*)>("Script_WriteCode")(finger, code.data());
  return code;
}

QStringList ScriptedLibrary::Calls() const {
  // With an empty log, SkipEmptyParts gives an empty list instead of one empty string.
  return QString::fromLatin1(Resolve<const char* (*)()>("Script_Calls")())
      .split(u' ', Qt::SkipEmptyParts);
}

int ScriptedLibrary::OpenHandles() const { return Resolve<int (*)()>("Script_OpenHandles")(); }
int ScriptedLibrary::DirtyBuffers() const { return Resolve<int (*)()>("Script_DirtyBuffers")(); }
int ScriptedLibrary::WrongCodes() const { return Resolve<int (*)()>("Script_WrongCodes")(); }
int ScriptedLibrary::UnknownHandles() const {
  return Resolve<int (*)()>("Script_UnknownHandles")();
}

}  // namespace printdesk::testing
