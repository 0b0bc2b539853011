/*
 * Loads the fingerprint library when one of its functions is first called and passes each call on
 * through a table of resolved function pointers. One process-wide Binding holds the path, the
 * loaded library, the table and the two callbacks. Each FP_ wrapper calls Bind first, which
 * returns at once when a library is bound and otherwise tries to load it, so a failed load is
 * retried and reported again at the next call. SetLibraryPath drops the binding, and the next
 * wrapper call loads from the new path.
 */
#include "fpdll.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QStringList>

#include <cstring>
#include <memory>

#include "ridgekit.h"

namespace printdesk::fpdll {
namespace {

using OpenCaptureFn = std::int32_t (*)();
using HandleFn = std::int32_t (*)(std::int32_t);
using CatchBlankFn = std::int32_t (*)();
using GetPrimaryCodeFn = std::int32_t (*)(std::uint8_t*);
using EnrollFn = std::int32_t (*)(std::int32_t, const std::uint8_t*, std::uint8_t*);
using CodeMatchFn = std::int32_t (*)(const std::uint8_t*, const std::uint8_t*, std::int32_t,
                                     std::int32_t*);
using WarningHandler = void (*)(const char* caption, const char* text);
using SetWarningHandlerFn = void (*)(WarningHandler);

// Indices into the export table below.
enum Export {
  // The order must match kExports, since Bind resolves entry i into functions[i]; kExportCount
  // stays last because it sizes both arrays.
  kOpenCapture, kCloseCapture, kCatchFinger, kCatchBlank, kGetPrimaryCode,
  kOpenEnroll, kCloseEnroll, kEnroll, kCodeMatch, kSetWarningHandler, kExportCount
};

struct ExportEntry {
  const char* name;
  bool required;
};

constexpr ExportEntry kExports[kExportCount] = {
    {"FP_OpenCapture", true},    {"FP_CloseCapture", true}, {"FP_CatchFinger", true},
    {"FP_CatchBlank", true},     {"FP_GetPrimaryCode", true}, {"FP_OpenEnroll", true},
    {"FP_CloseEnroll", true},    {"FP_Enroll", true},       {"FP_CodeMatch", true},
    {"FP_SetWarningHandler", false},
};

struct Binding {
  QString path;
  std::unique_ptr<QLibrary> library;
  QFunctionPointer functions[kExportCount] = {};
  bool bound = false;
  FailureReporter reporter;
  WarningSink warningSink;
};

Binding& State() {
  static Binding binding;
  return binding;
}

QString DefaultLibraryPath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libridgekit.so"));
}

void Report(const QString& text) {
  if (State().reporter) State().reporter(text);
}

// The library takes a plain function pointer, which can carry no state, so the sink is looked up
// here at each warning and can be replaced without registering again. A null caption or text
// becomes an empty string; without a sink the warning goes no further.
void ForwardWarning(const char* caption, const char* text) {
  const WarningSink& sink = State().warningSink;
  if (sink) sink(QString::fromUtf8(caption ? caption : ""), QString::fromUtf8(text ? text : ""));
}

// Clears the table along with the unload, as its pointers lead into the library's code. The path
// and both callbacks stay.
void Forget() {
  Binding& state = State();
  state.bound = false;
  std::memset(state.functions, 0, sizeof state.functions);
  if (state.library) state.library->unload();
  state.library.reset();
}

// Loads the library and resolves every export; all of them or none.
bool Bind() {
  Binding& state = State();
  if (state.bound) return true;
  Forget();
  const QString path = state.path.isEmpty() ? DefaultLibraryPath() : state.path;
  auto library = std::make_unique<QLibrary>(path);
  if (!library->load()) {
    Report(QStringLiteral("Cannot load the fingerprint library %1: %2")
               .arg(path, library->errorString()));
    return false;
  }
  QStringList missing;
  for (int i = 0; i < kExportCount; ++i) {
    // An optional export may stay null, which is how FP_SetWarningHandler can be absent; required
    // ones are gathered so that one report names all that are missing.
    state.functions[i] = library->resolve(kExports[i].name);
    if (!state.functions[i] && kExports[i].required) {
      missing << QString::fromLatin1(kExports[i].name);
    }
  }
  if (!missing.isEmpty()) {
    std::memset(state.functions, 0, sizeof state.functions);
    // QLibrary's destructor does not unload, so dropping the local object would leave the refused
    // library mapped.
    library->unload();
    Report(QStringLiteral("The fingerprint library %1 lacks %2")
               .arg(path, missing.join(QStringLiteral(", "))));
    return false;
  }
  state.library = std::move(library);
  state.bound = true;
  if (auto setHandler = reinterpret_cast<SetWarningHandlerFn>(state.functions[kSetWarningHandler])) {
    setHandler(&ForwardWarning);
  }
  return true;
}

template <class Fn>
Fn Function(Export which) {
  // Nothing is checked here: call it only after Bind returned true, with an Fn that matches the
  // export's C signature.
  return reinterpret_cast<Fn>(State().functions[which]);
}

}  // namespace

void SetLibraryPath(const QString& path) {
  Forget();
  State().path = path;
}

QString LibraryPath() { return State().path.isEmpty() ? DefaultLibraryPath() : State().path; }

void SetFailureReporter(FailureReporter reporter) { State().reporter = std::move(reporter); }

void SetWarningSink(WarningSink sink) { State().warningSink = std::move(sink); }

bool IsBound() { return State().bound; }

std::int32_t FP_OpenCapture() {
  return Bind() ? Function<OpenCaptureFn>(kOpenCapture)() : 0;
}

std::int32_t FP_CloseCapture(std::int32_t handle) {
  return Bind() ? Function<HandleFn>(kCloseCapture)(handle) : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_CatchFinger(std::int32_t handle) {
  return Bind() ? Function<HandleFn>(kCatchFinger)(handle) : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_CatchBlank() {
  return Bind() ? Function<CatchBlankFn>(kCatchBlank)() : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_GetPrimaryCode(std::uint8_t* code) {
  if (Bind()) return Function<GetPrimaryCodeFn>(kGetPrimaryCode)(code);
  // The caller gets zeros instead of what the buffer held before, so it needs room for
  // FP_CODE_SIZE bytes even when no library is found.
  if (code) std::memset(code, 0, FP_CODE_SIZE);
  return FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_OpenEnroll(std::int32_t setting) {
  return Bind() ? Function<HandleFn>(kOpenEnroll)(setting) : 0;
}

std::int32_t FP_CloseEnroll(std::int32_t handle) {
  return Bind() ? Function<HandleFn>(kCloseEnroll)(handle) : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_Enroll(std::int32_t handle, const std::uint8_t* primaryCode,
                       std::uint8_t* enrolledCode) {
  return Bind() ? Function<EnrollFn>(kEnroll)(handle, primaryCode, enrolledCode)
                : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_CodeMatch(const std::uint8_t* primaryCode, const std::uint8_t* enrolledCode,
                          std::int32_t level, std::int32_t* score) {
  return Bind() ? Function<CodeMatchFn>(kCodeMatch)(primaryCode, enrolledCode, level, score)
                : FP_ERR_NOT_AVAILABLE;
}

}  // namespace printdesk::fpdll
