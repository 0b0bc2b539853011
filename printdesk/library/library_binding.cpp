/*
 * Loads the fingerprint library on demand and forwards calls to it through one table of function
 * pointers, in three tiers: the basic capture, enrolment and match calls, which a library must
 * have to be bound at all, the gallery engine, and the whole-finger templates. Bind fills the
 * shared Binding and decides which tiers are usable; BindEngine and BindTemplates put that answer
 * in front of the wrappers of their tier. A wrapper whose tier is absent returns a failure value
 * without reaching the library. Galleries made here are recorded, so that Forget can destroy them
 * before another library takes over.
 */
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
using OpenTemplateContextFn = std::int32_t (*)();
using GetTemplateInfoFn = std::int32_t (*)(std::int32_t, FP_TemplateInfo*);
using WriteTemplateRecordFn = std::int32_t (*)(std::int32_t, std::int32_t, std::uint8_t*,
                                               std::int32_t, std::int32_t*);
using ReadTemplateRecordFn = std::int32_t (*)(const std::uint8_t*, std::int32_t, std::int32_t,
                                              FP_RecordInfo*, FP_TemplateMinutia*, std::int32_t,
                                              std::int32_t*);
using PrepareTemplateFn = std::int32_t (*)(std::int32_t, std::int32_t*);
using PrepareTemplateRecordFn = std::int32_t (*)(const std::uint8_t*, std::int32_t, std::int32_t,
                                                 std::int32_t*);
using TemplateLevelThresholdFn = std::int32_t (*)(std::int32_t, float*);
using TemplateGalleryAddRecordsFn = std::int32_t (*)(std::int32_t, std::int32_t,
                                                     const std::uint64_t*, const std::uint8_t*,
                                                     const std::int32_t*, std::int32_t*);
using TemplateGalleryAddFn = std::int32_t (*)(std::int32_t, std::uint64_t, std::int32_t);
using IdentifyTemplateFn = std::int32_t (*)(std::int32_t, std::int32_t, float, std::int32_t,
                                            FP_TemplateCandidate*, std::int32_t, std::int32_t*);
using IdentifyTemplateRecordsFn = std::int32_t (*)(std::int32_t, const std::uint8_t*,
                                                   const std::int32_t*, std::int32_t, float,
                                                   std::int32_t, FP_TemplateCandidate*,
                                                   std::int32_t, std::int32_t*);

// Indices into the export table below.
enum Export {
  // The position of a name here is its index in kExports and in Binding::functions, so a new
  // export goes into both lists at the same place. Position also sets the tier: the engine and
  // template checks scan a range of indices, so an export put inside a range becomes a condition
  // for that whole tier.
  kOpenCapture, kCloseCapture, kCatchFinger, kCatchBlank, kGetPrimaryCode,
  kOpenEnroll, kCloseEnroll, kEnroll, kCodeMatch, kSetWarningHandler,
  kCreateGallery, kDestroyGallery, kGalleryAdd, kGalleryRemove, kGalleryCount,
  kPrepareProbe, kReleaseProbe, kIdentify, kGalleryAddMany,
  kOpenTemplateContext, kCloseTemplateContext, kExtractCapturedTemplate, kGetTemplateInfo,
  kWriteTemplateRecord, kReadTemplateRecord, kPrepareTemplate, kPrepareTemplateRecord,
  kReleaseTemplate, kTemplateLevelThreshold, kCreateTemplateGallery, kDestroyTemplateGallery,
  kTemplateGalleryAdd, kTemplateGalleryAddRecords, kTemplateGalleryRemove, kTemplateGalleryCount,
  kIdentifyTemplate, kIdentifyTemplateRecords, kExportCount
};

// The engine's exports: used only when the library has every one of them.
constexpr Export kFirstEngineExport = kCreateGallery;
// The end is exclusive: the range runs from kCreateGallery at 10 to kIdentify at 17, eight
// exports, and leaves out kGalleryAddMany at 18.
constexpr Export kEngineExportsEnd = kGalleryAddMany;
// FP_GalleryAddMany came later (1.2): used when there, the engine works without.
// The whole-finger templates (1.3): used only when the library has all of them.
constexpr Export kFirstTemplateExport = kOpenTemplateContext;
// Exclusive too, so the range covers indices 19 to 36. As it reaches to kExportCount, an export
// appended to the enum joins the template tier, and a library lacking it would lose all templates.
constexpr Export kTemplateExportsEnd = kExportCount;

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
    {"FP_OpenTemplateContext", false},      {"FP_CloseTemplateContext", false},
    {"FP_ExtractCapturedTemplate", false},  {"FP_GetTemplateInfo", false},
    {"FP_WriteTemplateRecord", false},      {"FP_ReadTemplateRecord", false},
    {"FP_PrepareTemplate", false},          {"FP_PrepareTemplateRecord", false},
    {"FP_ReleaseTemplate", false},          {"FP_TemplateLevelThreshold", false},
    {"FP_CreateTemplateGallery", false},    {"FP_DestroyTemplateGallery", false},
    {"FP_TemplateGalleryAdd", false},       {"FP_TemplateGalleryAddRecords", false},
    {"FP_TemplateGalleryRemove", false},    {"FP_TemplateGalleryCount", false},
    {"FP_IdentifyTemplate", false},         {"FP_IdentifyTemplateRecords", false},
};

struct Binding {
  QString path;
  std::unique_ptr<QLibrary> library;
  QFunctionPointer functions[kExportCount] = {};
  bool bound = false;
  bool engine = false;
  bool templates = false;
  // Goes up by one at each successful Bind and survives Forget; 0 means that no library has been
  // bound yet.
  std::uint64_t generation = 0;
  std::set<std::int32_t> galleries;  // made through this binding, not yet destroyed
  // Kept apart from galleries, as each kind has its own destroy export.
  std::set<std::int32_t> templateGalleries;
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
  // The bare name has no directory, so the search is left to the system's loader. The choice is
  // made anew at each call, so a library put beside the program later is found by the next attempt
  // to bind.
  return QFile::exists(beside) ? beside : QStringLiteral("libridgekit.so.1");
}

void Report(const QString& text) {
  if (State().reporter) State().reporter(text);
}

// The library calls back through a bare function pointer, which can carry no state, so the sink is
// fetched from the shared Binding at each warning. One installed later therefore works without
// registering again. Null strings arrive as empty ones; with no sink set the warning goes no
// further.
void ForwardWarning(const char* caption, const char* text) {
  const WarningSink& sink = State().warningSink;
  if (sink) sink(QString::fromUtf8(caption ? caption : ""), QString::fromUtf8(text ? text : ""));
}

// Gives up the current binding in an order that matters: galleries are destroyed while the table
// still points at the library, the unload decision reads the tier flags, and only then are flags
// and table cleared. With nothing bound it changes nothing, so Bind and SetLibraryPath call it
// without a test. The path, the callbacks and the generation stay.
void Forget() {
  Binding& state = State();
  if (state.bound && state.engine) {
    const auto destroy = reinterpret_cast<HandleFn>(state.functions[kDestroyGallery]);
    // Calls the export directly, since FP_DestroyGallery would erase from the set this loop is
    // walking.
    for (std::int32_t gallery : state.galleries) destroy(gallery);
  }
  if (state.bound && state.templates) {
    const auto destroy = reinterpret_cast<HandleFn>(state.functions[kDestroyTemplateGallery]);
    for (std::int32_t gallery : state.templateGalleries) destroy(gallery);
  }
  state.galleries.clear();
  state.templateGalleries.clear();
  // A library with the engine stays mapped: the engine keeps its handle
  // tables for the life of the process (worker threads may finish after
  // their caller), and unmapping them would strand that memory.
  if (state.library && !state.engine && !state.templates) state.library->unload();
  state.bound = false;
  state.engine = false;
  state.templates = false;
  std::memset(state.functions, 0, sizeof state.functions);
  // This frees the QLibrary object only; its destructor does not unload, which is what lets a
  // library with the engine stay mapped.
  state.library.reset();
}

// Loads the library and resolves every export; all of them or none.
bool Bind() {
  Binding& state = State();
  // A bound library is kept without looking at the path again, so a wrapper normally costs just
  // this test. After a failure bound stays false, and the next call tries and reports again.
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
    // One pass fills the whole table, with null for an export the library lacks. Only required
    // names are collected, so one report lists them all, while an absent engine or template export
    // passes without a report.
    state.functions[i] = library->resolve(kExports[i].name);
    if (!state.functions[i] && kExports[i].required) {
      missing << QString::fromLatin1(kExports[i].name);
    }
  }
  if (!missing.isEmpty()) {
    // The table may already hold pointers into the library that the next line unloads, so they are
    // cleared first. The unload must be explicit, as QLibrary's destructor would leave the refused
    // library mapped.
    std::memset(state.functions, 0, sizeof state.functions);
    library->unload();
    Report(QStringLiteral("The fingerprint library %1 lacks %2")
               .arg(path, missing.join(QStringLiteral(", "))));
    return false;
  }
  state.library = std::move(library);
  state.bound = true;
  // Counted only after success, so failed attempts do not change it: a bind, a failed attempt and
  // another bind give 1 and then 2.
  ++state.generation;
  // One null among the eight pointers turns the whole engine off. A library without
  // FP_GalleryCount, for example, is bound with engine false, although FP_CreateGallery was
  // resolved.
  state.engine = std::all_of(state.functions + kFirstEngineExport,
                             state.functions + kEngineExportsEnd,
                             [](QFunctionPointer function) { return function != nullptr; });
  state.templates = std::all_of(state.functions + kFirstTemplateExport,
                                state.functions + kTemplateExportsEnd,
                                [](QFunctionPointer function) { return function != nullptr; });
  if (auto setHandler = reinterpret_cast<SetWarningHandlerFn>(state.functions[kSetWarningHandler])) {
    setHandler(&ForwardWarning);
  }
  return true;
}

template <class Fn>
Fn Function(Export which) {
  // Neither the pointer nor Fn is checked. Call it after the Bind variant for the export's tier
  // returned true, with the signature the library uses; kGalleryAddMany and kSetWarningHandler
  // need a null test of their own, because no tier vouches for them.
  return reinterpret_cast<Fn>(State().functions[which]);
}

// A library without the engine yields false here without being loaded again, since Bind itself
// succeeds.
bool BindEngine() { return Bind() && State().engine; }
bool BindTemplates() { return Bind() && State().templates; }

}  // namespace

// Loads nothing itself; the next wrapper call binds from the new path, and an empty path brings
// back the default. Galleries made so far are destroyed, so handles kept by callers are void from
// here on.
void SetLibraryPath(const QString& path) {
  Forget();
  State().path = path;
}

QString LibraryPath() { return State().path.isEmpty() ? DefaultLibraryPath() : State().path; }

void SetFailureReporter(FailureReporter reporter) { State().reporter = std::move(reporter); }

void SetWarningSink(WarningSink sink) { State().warningSink = std::move(sink); }

// Just looks: unlike HasEngine and HasTemplates, it does not try to load the library.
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
  // Clears the buffer, so a caller that misses the error finds zeros and not the code of an
  // earlier capture; it needs room for FP_CODE_SIZE bytes.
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

// May load the library and call the failure reporter, as the question can only be answered by
// binding.
bool HasEngine() { return BindEngine(); }

// Lets callers that hold gallery handles see that a library was bound anew. It does not bind, so
// after SetLibraryPath it keeps the old value until the next call binds: 1 stays 1, then becomes
// 2.
std::uint64_t BindingGeneration() { return State().generation; }

std::int32_t FP_CreateGallery(std::int32_t threads) {
  if (!BindEngine()) return 0;
  const std::int32_t gallery = Function<CreateGalleryFn>(kCreateGallery)(threads);
  // Recorded so that Forget can destroy it; 0 means the library made none.
  if (gallery != 0) State().galleries.insert(gallery);
  return gallery;
}

std::int32_t FP_DestroyGallery(std::int32_t gallery) {
  if (!BindEngine()) return FP_ERR_NOT_AVAILABLE;
  // Taken out first, whatever the library answers, so that Forget does not destroy the same
  // gallery a second time.
  State().galleries.erase(gallery);
  return Function<HandleFn>(kDestroyGallery)(gallery);
}

std::int32_t FP_GalleryAdd(std::int32_t gallery, std::uint64_t key,
                           const std::uint8_t* enrolledCode) {
  return BindEngine() ? Function<GalleryAddFn>(kGalleryAdd)(gallery, key, enrolledCode)
                      : FP_ERR_NOT_AVAILABLE;
}

// The engine flag does not cover this export, so its pointer is tested by itself. A caller can
// fall back on FP_GalleryAdd when this is false.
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
  // Done before binding, so the output is 0 even when the engine is missing and the library never
  // gets to write it. The other wrappers that hand out a handle, count or length through a pointer
  // do the same.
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

bool HasTemplates() { return BindTemplates(); }

std::int32_t FP_OpenTemplateContext() {
  return BindTemplates() ? Function<OpenTemplateContextFn>(kOpenTemplateContext)() : 0;
}

std::int32_t FP_CloseTemplateContext(std::int32_t context) {
  return BindTemplates() ? Function<HandleFn>(kCloseTemplateContext)(context)
                         : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_ExtractCapturedTemplate(std::int32_t context) {
  return BindTemplates() ? Function<HandleFn>(kExtractCapturedTemplate)(context)
                         : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_GetTemplateInfo(std::int32_t context, FP_TemplateInfo* info) {
  // Without templates info is not written, so the caller must go by the return value or initialise
  // it beforehand.
  return BindTemplates() ? Function<GetTemplateInfoFn>(kGetTemplateInfo)(context, info)
                         : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_WriteTemplateRecord(std::int32_t context, std::int32_t format,
                                    std::uint8_t* record, std::int32_t capacity,
                                    std::int32_t* length) {
  if (length) *length = 0;
  return BindTemplates() ? Function<WriteTemplateRecordFn>(kWriteTemplateRecord)(
                               context, format, record, capacity, length)
                         : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_ReadTemplateRecord(const std::uint8_t* record, std::int32_t length,
                                   std::int32_t view, FP_RecordInfo* info,
                                   FP_TemplateMinutia* minutiae, std::int32_t capacity,
                                   std::int32_t* count) {
  if (count) *count = 0;
  return BindTemplates() ? Function<ReadTemplateRecordFn>(kReadTemplateRecord)(
                               record, length, view, info, minutiae, capacity, count)
                         : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_PrepareTemplate(std::int32_t context, std::int32_t* prepared) {
  if (prepared) *prepared = 0;
  return BindTemplates() ? Function<PrepareTemplateFn>(kPrepareTemplate)(context, prepared)
                         : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_PrepareTemplateRecord(const std::uint8_t* record, std::int32_t length,
                                      std::int32_t view, std::int32_t* prepared) {
  if (prepared) *prepared = 0;
  return BindTemplates() ? Function<PrepareTemplateRecordFn>(kPrepareTemplateRecord)(
                               record, length, view, prepared)
                         : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_ReleaseTemplate(std::int32_t prepared) {
  return BindTemplates() ? Function<HandleFn>(kReleaseTemplate)(prepared) : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_TemplateLevelThreshold(std::int32_t level, float* threshold) {
  // The threshold, too, is left as it was when the library has no templates.
  return BindTemplates()
             ? Function<TemplateLevelThresholdFn>(kTemplateLevelThreshold)(level, threshold)
             : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_CreateTemplateGallery(std::int32_t threads) {
  if (!BindTemplates()) return 0;
  // HandleFn fits because this export too takes one 32-bit integer and returns one; the number
  // passed here is a thread count, not a handle.
  const std::int32_t gallery = Function<HandleFn>(kCreateTemplateGallery)(threads);
  if (gallery != 0) State().templateGalleries.insert(gallery);
  return gallery;
}

std::int32_t FP_DestroyTemplateGallery(std::int32_t gallery) {
  if (!BindTemplates()) return FP_ERR_NOT_AVAILABLE;
  // As in FP_DestroyGallery, the number leaves its set before the call, so Forget does not destroy
  // it again.
  State().templateGalleries.erase(gallery);
  return Function<HandleFn>(kDestroyTemplateGallery)(gallery);
}

std::int32_t FP_TemplateGalleryAdd(std::int32_t gallery, std::uint64_t key,
                                   std::int32_t prepared) {
  return BindTemplates()
             ? Function<TemplateGalleryAddFn>(kTemplateGalleryAdd)(gallery, key, prepared)
             : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_TemplateGalleryAddRecords(std::int32_t gallery, std::int32_t count,
                                          const std::uint64_t* keys, const std::uint8_t* records,
                                          const std::int32_t* lengths, std::int32_t* results) {
  return BindTemplates() ? Function<TemplateGalleryAddRecordsFn>(kTemplateGalleryAddRecords)(
                               gallery, count, keys, records, lengths, results)
                         : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_TemplateGalleryRemove(std::int32_t gallery, std::uint64_t key) {
  return BindTemplates() ? Function<GalleryRemoveFn>(kTemplateGalleryRemove)(gallery, key)
                         : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_TemplateGalleryCount(std::int32_t gallery) {
  return BindTemplates() ? Function<HandleFn>(kTemplateGalleryCount)(gallery)
                         : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_IdentifyTemplate(std::int32_t gallery, std::int32_t probe, float threshold,
                                 std::int32_t mode, FP_TemplateCandidate* candidates,
                                 std::int32_t capacity, std::int32_t* count) {
  if (count) *count = 0;
  return BindTemplates() ? Function<IdentifyTemplateFn>(kIdentifyTemplate)(
                               gallery, probe, threshold, mode, candidates, capacity, count)
                         : FP_ERR_NOT_AVAILABLE;
}

std::int32_t FP_IdentifyTemplateRecords(std::int32_t probe, const std::uint8_t* records,
                                        const std::int32_t* lengths, std::int32_t count,
                                        float threshold, std::int32_t mode,
                                        FP_TemplateCandidate* candidates, std::int32_t capacity,
                                        std::int32_t* found) {
  // The output here is found; count is the number of records handed in, so it is passed on
  // unchanged.
  if (found) *found = 0;
  return BindTemplates() ? Function<IdentifyTemplateRecordsFn>(kIdentifyTemplateRecords)(
                               probe, records, lengths, count, threshold, mode, candidates,
                               capacity, found)
                         : FP_ERR_NOT_AVAILABLE;
}

}  // namespace printdesk::fpdll
