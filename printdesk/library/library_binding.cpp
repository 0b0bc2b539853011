#include "library/library_binding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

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
using CreateGalleryFn = std::int32_t (*)(std::int32_t);
using GalleryAddFn = std::int32_t (*)(std::int32_t, std::uint64_t, const std::uint8_t*);
using GalleryRemoveFn = std::int32_t (*)(std::int32_t, std::uint64_t);
using GalleryAddManyFn = std::int32_t (*)(std::int32_t, std::int32_t, const std::uint64_t*,
                                          const std::uint8_t*, std::int32_t*);
using PrepareProbeFn = std::int32_t (*)(const std::uint8_t*, std::int32_t*);
using IdentifyFn = std::int32_t (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                    FP_Candidate*, std::int32_t, std::int32_t*);

// Indices into the export table below.
enum Export {
  kOpenCapture, kCloseCapture, kCatchFinger, kCatchBlank, kGetPrimaryCode,
  kOpenEnroll, kCloseEnroll, kEnroll, kCodeMatch, kSetWarningHandler,
  kCreateGallery, kDestroyGallery, kGalleryAdd, kGalleryRemove, kGalleryCount,
  kPrepareProbe, kReleaseProbe, kIdentify, kGalleryAddMany, kExportCount
};

// The engine's exports: used only when the library has every one of them.
constexpr Export kFirstEngineExport = kCreateGallery;
constexpr Export kEngineExportsEnd = kGalleryAddMany;
// FP_GalleryAddMany came later (1.2): used when there, the engine works without.

struct ExportEntry {
  const char* name;
  bool required;
};

constexpr ExportEntry kExports[kExportCount] = {
    {"FP_OpenCapture", true},    {"FP_CloseCapture", true}, {"FP_CatchFinger", true},
    {"FP_CatchBlank", true},     {"FP_GetPrimaryCode", true}, {"FP_OpenEnroll", true},
    {"FP_CloseEnroll", true},    {"FP_Enroll", true},       {"FP_CodeMatch", true},
    {"FP_SetWarningHandler", false},
    {"FP_CreateGallery", false}, {"FP_DestroyGallery", false}, {"FP_GalleryAdd", false},
    {"FP_GalleryRemove", false}, {"FP_GalleryCount", false}, {"FP_PrepareProbe", false},
    {"FP_ReleaseProbe", false},  {"FP_Identify", false},       {"FP_GalleryAddMany", false},
};

struct Binding {
  QString path;
  std::unique_ptr<QLibrary> library;
  QFunctionPointer functions[kExportCount] = {};
  bool bound = false;
  bool engine = false;
  std::uint64_t generation = 0;
  std::set<std::int32_t> galleries;  // made through this binding, not yet destroyed
  FailureReporter reporter;
  WarningSink warningSink;
};

Binding& State() {
  static Binding binding;
  return binding;
}

// Beside the program (a build or a folder of its own), else the installed
// library through the system's library search.
QString DefaultLibraryPath() {
  const QString beside =
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libridgekit.so"));
  return QFile::exists(beside) ? beside : QStringLiteral("libridgekit.so.1");
}

void Report(const QString& text) {
  if (State().reporter) State().reporter(text);
}

void ForwardWarning(const char* caption, const char* text) {
  const WarningSink& sink = State().warningSink;
  if (sink) sink(QString::fromUtf8(caption ? caption : ""), QString::fromUtf8(text ? text : ""));
}

void Forget() {
  Binding& state = State();
  if (state.bound && state.engine) {
    const auto destroy = reinterpret_cast<HandleFn>(state.functions[kDestroyGallery]);
    for (std::int32_t gallery : state.galleries) destroy(gallery);
  }
  state.galleries.clear();
  // A library with the engine stays mapped: the engine keeps its handle
  // tables for the life of the process (worker threads may finish after
  // their caller), and unmapping them would strand that memory.
  if (state.library && !state.engine) state.library->unload();
  state.bound = false;
  state.engine = false;
  std::memset(state.functions, 0, sizeof state.functions);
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
    state.functions[i] = library->resolve(kExports[i].name);
    if (!state.functions[i] && kExports[i].required) {
      missing << QString::fromLatin1(kExports[i].name);
    }
  }
  if (!missing.isEmpty()) {
    std::memset(state.functions, 0, sizeof state.functions);
    library->unload();
    Report(QStringLiteral("The fingerprint library %1 lacks %2")
               .arg(path, missing.join(QStringLiteral(", "))));
    return false;
  }
  state.library = std::move(library);
  state.bound = true;
  ++state.generation;
  state.engine = std::all_of(state.functions + kFirstEngineExport,
                             state.functions + kEngineExportsEnd,
                             [](QFunctionPointer function) { return function != nullptr; });
  if (auto setHandler = reinterpret_cast<SetWarningHandlerFn>(state.functions[kSetWarningHandler])) {
    setHandler(&ForwardWarning);
  }
  return true;
}

template <class Fn>
Fn Function(Export which) {
  return reinterpret_cast<Fn>(State().functions[which]);
}

bool BindEngine() { return Bind() && State().engine; }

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

bool HasEngine() { return BindEngine(); }

std::uint64_t BindingGeneration() { return State().generation; }

std::int32_t FP_CreateGallery(std::int32_t threads) {
  if (!BindEngine()) return 0;
  const std::int32_t gallery = Function<CreateGalleryFn>(kCreateGallery)(threads);
  if (gallery != 0) State().galleries.insert(gallery);
  return gallery;
}

std::int32_t FP_DestroyGallery(std::int32_t gallery) {
  if (!BindEngine()) return FP_ERR_NOT_AVAILABLE;
  State().galleries.erase(gallery);
  return Function<HandleFn>(kDestroyGallery)(gallery);
}

std::int32_t FP_GalleryAdd(std::int32_t gallery, std::uint64_t key,
                           const std::uint8_t* enrolledCode) {
  return BindEngine() ? Function<GalleryAddFn>(kGalleryAdd)(gallery, key, enrolledCode)
                      : FP_ERR_NOT_AVAILABLE;
}

bool HasGalleryAddMany() { return BindEngine() && State().functions[kGalleryAddMany] != nullptr; }

std::int32_t FP_GalleryAddMany(std::int32_t gallery, std::int32_t count, const std::uint64_t* keys,
                               const std::uint8_t* enrolledCodes, std::int32_t* results) {
  return HasGalleryAddMany() ? Function<GalleryAddManyFn>(kGalleryAddMany)(gallery, count, keys,
                                                                           enrolledCodes, results)
                             : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_GalleryRemove(std::int32_t gallery, std::uint64_t key) {
  return BindEngine() ? Function<GalleryRemoveFn>(kGalleryRemove)(gallery, key)
                      : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_GalleryCount(std::int32_t gallery) {
  return BindEngine() ? Function<HandleFn>(kGalleryCount)(gallery) : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_PrepareProbe(const std::uint8_t* primaryCode, std::int32_t* probe) {
  if (probe) *probe = 0;
  return BindEngine() ? Function<PrepareProbeFn>(kPrepareProbe)(primaryCode, probe)
                      : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_ReleaseProbe(std::int32_t probe) {
  return BindEngine() ? Function<HandleFn>(kReleaseProbe)(probe) : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_Identify(std::int32_t gallery, std::int32_t probe, std::int32_t level,
                         std::int32_t mode, FP_Candidate* candidates, std::int32_t capacity,
                         std::int32_t* count) {
  if (count) *count = 0;
  return BindEngine() ? Function<IdentifyFn>(kIdentify)(gallery, probe, level, mode, candidates,
                                                        capacity, count)
                      : FP_ERR_NOT_AVAILABLE;
}

}  // namespace printdesk::fpdll
