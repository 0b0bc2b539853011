// The library's exports, bound by name at run time. The library
// (libridgekit.so beside the program) is loaded at the first call; when it or
// one of its exports cannot be found, the failure reporter is told why and
// every call returns a failure (a null handle, or FP_ERR_NOT_AVAILABLE) until
// a later call finds it.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

#include "ridgekit.h"

namespace printdesk::fpdll {

using FailureReporter = std::function<void(const QString& text)>;
using WarningSink = std::function<void(const QString& caption, const QString& text)>;

// Where the library is looked for; default: libridgekit.so in the program's
// directory. Setting it forgets the library bound so far (one with the
// engine stays loaded, see Forget in library_binding.cpp).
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

// The identification engine, when the bound library offers all of its
// exports (an older library, or a stand-in, may not: the program then works
// with the nine alone). Each call binds the library as the nine do; without
// the engine it fails (0 or FP_ERR_NOT_AVAILABLE) and touches nothing.
// Once HasEngine() has said yes on the window's thread, these calls may run
// on one other thread (the engine is thread-safe), as long as the window's
// thread neither calls them nor changes the binding meanwhile.
bool HasEngine();
// Changes whenever the library is bound anew: handles of the engine made
// before belong to a library that has been let go.
std::uint64_t BindingGeneration();
// Galleries made here are destroyed before their library is let go, so that
// no worker thread of theirs outlives its code.
std::int32_t FP_CreateGallery(std::int32_t threads);
std::int32_t FP_DestroyGallery(std::int32_t gallery);
std::int32_t FP_GalleryAdd(std::int32_t gallery, std::uint64_t key,
                           const std::uint8_t* enrolledCode);
// FP_GalleryAddMany is newer than the rest of the engine: a library may have
// the engine without it. HasGalleryAddMany() says whether the bound one has
// it; without it the call fails (FP_ERR_NOT_AVAILABLE) and touches nothing,
// and the codes are to be added one by one.
bool HasGalleryAddMany();
std::int32_t FP_GalleryAddMany(std::int32_t gallery, std::int32_t count, const std::uint64_t* keys,
                               const std::uint8_t* enrolledCodes, std::int32_t* results);
std::int32_t FP_GalleryRemove(std::int32_t gallery, std::uint64_t key);
std::int32_t FP_GalleryCount(std::int32_t gallery);
std::int32_t FP_PrepareProbe(const std::uint8_t* primaryCode, std::int32_t* probe);
std::int32_t FP_ReleaseProbe(std::int32_t probe);
std::int32_t FP_Identify(std::int32_t gallery, std::int32_t probe, std::int32_t level,
                         std::int32_t mode, FP_Candidate* candidates, std::int32_t capacity,
                         std::int32_t* count);

// The whole-finger templates and their galleries, when the bound library
// offers every one of these exports (a library older than 1.3, or a
// stand-in, may not: the desk then matches by code alone). Each call binds
// the library as the nine do; without them it fails (0 or
// FP_ERR_NOT_AVAILABLE) and touches nothing. The thread rules are the
// engine's (above); FP_ExtractCapturedTemplate reads the capture's frame and
// belongs on the window's thread with the nine.
bool HasTemplates();
std::int32_t FP_OpenTemplateContext();
std::int32_t FP_CloseTemplateContext(std::int32_t context);
std::int32_t FP_ExtractCapturedTemplate(std::int32_t context);
std::int32_t FP_GetTemplateInfo(std::int32_t context, FP_TemplateInfo* info);
std::int32_t FP_WriteTemplateRecord(std::int32_t context, std::int32_t format,
                                    std::uint8_t* record, std::int32_t capacity,
                                    std::int32_t* length);
std::int32_t FP_ReadTemplateRecord(const std::uint8_t* record, std::int32_t length,
                                   std::int32_t view, FP_RecordInfo* info,
                                   FP_TemplateMinutia* minutiae, std::int32_t capacity,
                                   std::int32_t* count);
std::int32_t FP_PrepareTemplate(std::int32_t context, std::int32_t* prepared);
std::int32_t FP_PrepareTemplateRecord(const std::uint8_t* record, std::int32_t length,
                                      std::int32_t view, std::int32_t* prepared);
std::int32_t FP_ReleaseTemplate(std::int32_t prepared);
std::int32_t FP_TemplateLevelThreshold(std::int32_t level, float* threshold);
// Template galleries made here are destroyed before their library is let go.
std::int32_t FP_CreateTemplateGallery(std::int32_t threads);
std::int32_t FP_DestroyTemplateGallery(std::int32_t gallery);
std::int32_t FP_TemplateGalleryAdd(std::int32_t gallery, std::uint64_t key,
                                   std::int32_t prepared);
std::int32_t FP_TemplateGalleryAddRecords(std::int32_t gallery, std::int32_t count,
                                          const std::uint64_t* keys, const std::uint8_t* records,
                                          const std::int32_t* lengths, std::int32_t* results);
std::int32_t FP_TemplateGalleryRemove(std::int32_t gallery, std::uint64_t key);
std::int32_t FP_TemplateGalleryCount(std::int32_t gallery);
std::int32_t FP_IdentifyTemplate(std::int32_t gallery, std::int32_t probe, float threshold,
                                 std::int32_t mode, FP_TemplateCandidate* candidates,
                                 std::int32_t capacity, std::int32_t* count);
std::int32_t FP_IdentifyTemplateRecords(std::int32_t probe, const std::uint8_t* records,
                                        const std::int32_t* lengths, std::int32_t count,
                                        float threshold, std::int32_t mode,
                                        FP_TemplateCandidate* candidates, std::int32_t capacity,
                                        std::int32_t* found);

}  // namespace printdesk::fpdll
