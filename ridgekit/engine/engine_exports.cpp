// The engine's exports: galleries, prepared probes and a thread-safe
// comparison. Handles and raw buffers in, result codes out; every export may
// be called from any thread, and no exception leaves these functions.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "engine/code_search.h"
#include "engine/engine_handles.h"
#include "engine/gallery.h"
#include "engine/prepared_code.h"
#include "match/code_match.h"
#include "ridgekit.h"

namespace ridgekit {
namespace {

using GalleryTable = SharedHandleTable<Gallery, EngineHandleKind::kGallery>;
using ProbeTable = SharedHandleTable<PreparedCode, EngineHandleKind::kProbe>;

// Never destroyed: threads may still call in while the process ends.
GalleryTable& Galleries() {
  static GalleryTable* table = new GalleryTable;
  return *table;
}
ProbeTable& Probes() {
  // Kept for the life of the process for the same reason as the gallery table. The language makes
  // the first call initialise it once, even when several threads arrive together.
  static ProbeTable* table = new ProbeTable;
  return *table;
}

// Gives each thread its own context, made on its first comparison and freed when the thread ends.
// Returns null when memory runs out, without throwing; the next call then tries again, so callers
// have to check the result.
MatchContext* ThreadMatchContext() {
  thread_local std::unique_ptr<MatchContext> context;
  if (!context) context.reset(new (std::nothrow) MatchContext);
  return context.get();
}

// The largest accepted thread count: 1024 passes and 1025 is refused.
constexpr std::int32_t kMaxThreads = 1024;

// The candidates a search found, as many as the caller has room for; returns
// how many were written.
std::int32_t WriteCandidates(const std::vector<Candidate>& found, FP_Candidate* candidates,
                             std::int32_t capacity) {
  // Callers must have checked that capacity is not negative, because -1 would turn into a huge
  // size here and lift the limit on the writes.
  const std::size_t written = std::min(found.size(), static_cast<std::size_t>(capacity));
  for (std::size_t k = 0; k < written; ++k) {
    candidates[k].key = found[k].key;
    candidates[k].position = static_cast<int32_t>(found[k].position);
    candidates[k].result = found[k].result;
    candidates[k].score = found[k].score;
    candidates[k].accepted = found[k].accepted ? 1 : 0;
  }
  return static_cast<std::int32_t>(written);
}

}  // namespace
}  // namespace ridgekit

using namespace ridgekit;

extern "C" {

// Returns the new handle, or 0 for a thread count out of range as well as for lack of memory. 0 is
// thus no usable handle, and callers can test for it alone.
FP_API int32_t FP_CreateGallery(int32_t threads) {
  if (threads < 0 || threads > kMaxThreads) return 0;
  try {
    return static_cast<int32_t>(
        Galleries().Insert(std::make_shared<Gallery>(static_cast<unsigned>(threads))));
  } catch (...) {
    return 0;
  }
}

FP_API int32_t FP_DestroyGallery(int32_t gallery) {
  // This takes the handle out of the table. A call that resolved it earlier still holds a shared
  // pointer, so the gallery lives on until that call is done.
  return Galleries().Remove(static_cast<std::uint32_t>(gallery)) ? FP_OK : FP_ERR_GALLERY_HANDLE;
}

FP_API int32_t FP_GalleryAdd(int32_t gallery, uint64_t key, const uint8_t* enrolledCode) {
  try {
    // The shared pointer keeps the gallery alive through this call, even if another thread
    // destroys its handle in the meantime. The other gallery exports rely on the same thing.
    const std::shared_ptr<Gallery> target = Galleries().Resolve(static_cast<std::uint32_t>(gallery));
    if (!target) return FP_ERR_GALLERY_HANDLE;
    bool damaged = false;
    if (target->Add(key, enrolledCode, &damaged) != kOk) return FP_ERR_NO_MEMORY;
    // A damaged code is reported but has been stored all the same: it counts in FP_GalleryCount
    // and takes a position. FP_ERR_ENROLLED_CODE therefore does not mean that the key is absent.
    return damaged ? FP_ERR_ENROLLED_CODE : FP_OK;
  } catch (...) {
    return FP_ERR_NO_MEMORY;
  }
}

// Adds count codes that lie one after another, FP_CODE_SIZE bytes apart, with keys[i] belonging to
// code i. results may be null. It is written after the whole batch has been added, so a refused or
// failed call leaves it untouched.
FP_API int32_t FP_GalleryAddMany(int32_t gallery, int32_t count, const uint64_t* keys,
                                 const uint8_t* enrolledCodes, int32_t* results) {
  try {
    const std::shared_ptr<Gallery> target = Galleries().Resolve(static_cast<std::uint32_t>(gallery));
    if (!target) return FP_ERR_GALLERY_HANDLE;
    // Checked after the handle, so a wrong handle is reported first. The sign test has to precede
    // the cast to size_t below, and null buffers are accepted when count is 0.
    if (count < 0 || (count > 0 && (keys == nullptr || enrolledCodes == nullptr)))
      return FP_ERR_ARGUMENT;
    if (count == 0) return FP_OK;
    const std::size_t n = static_cast<std::size_t>(count);
    std::vector<const std::uint8_t*> codes(n);
    for (std::size_t i = 0; i < n; ++i) codes[i] = enrolledCodes + i * FP_CODE_SIZE;
    // A plain array because AddMany takes a bool pointer, which the packed std::vector<bool>
    // cannot give. Its values start out undefined and are read after AddMany has succeeded.
    const std::unique_ptr<bool[]> damaged(new bool[n]);
    if (target->AddMany(n, keys, codes.data(), damaged.get()) != kOk) return FP_ERR_NO_MEMORY;
    const bool anyDamaged = std::find(damaged.get(), damaged.get() + n, true) != damaged.get() + n;
    if (results)
      for (std::size_t i = 0; i < n; ++i) results[i] = damaged[i] ? FP_ERR_ENROLLED_CODE : FP_OK;
    return anyDamaged ? FP_ERR_ENROLLED_CODE : FP_OK;
  } catch (...) {
    return FP_ERR_NO_MEMORY;
  }
}

FP_API int32_t FP_GalleryRemove(int32_t gallery, uint64_t key) {
  try {
    const std::shared_ptr<Gallery> target = Galleries().Resolve(static_cast<std::uint32_t>(gallery));
    if (!target) return FP_ERR_GALLERY_HANDLE;
    return target->Remove(key) ? FP_OK : FP_ERR_NO_KEY;
  } catch (...) {
    return FP_ERR_NO_MEMORY;
  }
}

FP_API int32_t FP_GalleryCount(int32_t gallery) {
  const std::shared_ptr<Gallery> target = Galleries().Resolve(static_cast<std::uint32_t>(gallery));
  if (!target) return FP_ERR_GALLERY_HANDLE;
  const std::size_t size = target->Size();
  // The return value carries either a size or an error code, so a size beyond 31 bits is capped; a
  // plain cast of 0x80000000 would come out negative.
  return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
}

// Turns a primary code into a probe that later searches share by handle. The output is 0 on each
// failure after the null check, so a caller never keeps an old handle by mistake.
FP_API int32_t FP_PrepareProbe(const uint8_t* primaryCode, int32_t* probe) {
  if (probe == nullptr) return FP_ERR_ARGUMENT;
  *probe = 0;
  try {
    auto prepared = std::make_shared<PreparedCode>();
    // Two separate outcomes: the return value tells whether the preparation could run, and
    // status() whether the code was usable. A probe with a bad status is not put into the table.
    if (prepared->Prepare(primaryCode, CodeKind::kPrimary) != kOk) return FP_ERR_NO_MEMORY;
    if (prepared->status() != kOk) return FP_ERR_PRIMARY_CODE;
    const std::uint32_t handle = Probes().Insert(std::move(prepared));
    // Insert can also fail by returning 0 instead of throwing.
    if (handle == 0) return FP_ERR_NO_MEMORY;
    *probe = static_cast<int32_t>(handle);
    return FP_OK;
  } catch (...) {
    return FP_ERR_NO_MEMORY;
  }
}

FP_API int32_t FP_ReleaseProbe(int32_t probe) {
  // A search that has already resolved this probe keeps it alive until it returns.
  return Probes().Remove(static_cast<std::uint32_t>(probe)) ? FP_OK : FP_ERR_PROBE_HANDLE;
}

FP_API int32_t FP_Identify(int32_t gallery, int32_t probe, int32_t level, int32_t mode,
                           FP_Candidate* candidates, int32_t capacity, int32_t* count) {
  // Cleared before the first check, so a caller that ignores the result reads no candidates after
  // a failure.
  if (count) *count = 0;
  try {
    const std::shared_ptr<Gallery> target = Galleries().Resolve(static_cast<std::uint32_t>(gallery));
    if (!target) return FP_ERR_GALLERY_HANDLE;
    const std::shared_ptr<PreparedCode> prepared = Probes().Resolve(static_cast<std::uint32_t>(probe));
    if (!prepared) return FP_ERR_PROBE_HANDLE;
    // The mode is cast to SearchMode further down, so the FP_IDENTIFY_ values and the enumerators
    // have to stay equal. Values outside the three must stop here.
    if (mode != FP_IDENTIFY_FIRST && mode != FP_IDENTIFY_BEST && mode != FP_IDENTIFY_TOP)
      return FP_ERR_ARGUMENT;
    if (candidates == nullptr || count == nullptr || capacity < 1) return FP_ERR_ARGUMENT;
    std::vector<Candidate> found;
    // A top search asks for as many candidates as the caller has room for; the other two modes ask
    // for one. The level is checked inside Identify, after the handles and arguments.
    const ResultCode result =
        target->Identify(*prepared, level, static_cast<SearchMode>(mode),
                         mode == FP_IDENTIFY_TOP ? static_cast<std::size_t>(capacity) : 1, &found);
    *count = WriteCandidates(found, candidates, capacity);
    return result;
  } catch (...) {
    return FP_ERR_NO_MEMORY;
  }
}

// The same contract as FP_Identify without a gallery: codes holds count codes of FP_CODE_SIZE
// bytes, and a candidate's key is the index of its code. codes may be null when count is 0.
FP_API int32_t FP_IdentifyCodes(int32_t probe, const uint8_t* codes, int32_t count, int32_t level,
                                int32_t mode, FP_Candidate* candidates, int32_t capacity,
                                int32_t* found) {
  if (found) *found = 0;
  try {
    const std::shared_ptr<PreparedCode> prepared = Probes().Resolve(static_cast<std::uint32_t>(probe));
    if (!prepared) return FP_ERR_PROBE_HANDLE;
    if (mode != FP_IDENTIFY_FIRST && mode != FP_IDENTIFY_BEST && mode != FP_IDENTIFY_TOP)
      return FP_ERR_ARGUMENT;
    if (candidates == nullptr || found == nullptr || capacity < 1 || count < 0 ||
        (codes == nullptr && count > 0))
      return FP_ERR_ARGUMENT;
    std::vector<Candidate> kept;
    const ResultCode result =
        IdentifyCodes(*prepared, codes, static_cast<std::size_t>(count), level,
                      static_cast<SearchMode>(mode),
                      mode == FP_IDENTIFY_TOP ? static_cast<std::size_t>(capacity) : 1, &kept);
    *found = WriteCandidates(kept, candidates, capacity);
    return result;
  } catch (...) {
    return FP_ERR_NO_MEMORY;
  }
}

// Compares two raw codes without a handle. The working memory is the calling thread's own context,
// so several threads can compare at once without a lock. The score is cleared first and stays 0 if
// no context can be made.
FP_API int32_t FP_CompareCodes(const uint8_t* primaryCode, const uint8_t* enrolledCode,
                               int32_t level, int32_t* score) {
  if (score) *score = 0;
  MatchContext* context = ThreadMatchContext();
  if (!context) return FP_ERR_NO_MEMORY;
  return Widen(static_cast<std::uint16_t>(
      CodeMatchIn(context, primaryCode, enrolledCode, level, score)));
}

// Compares a stored code with a probe prepared earlier, which spares preparing the primary code
// again for each comparison. The shared pointer keeps the probe alive if another thread releases
// it meanwhile.
FP_API int32_t FP_CompareProbe(int32_t probe, const uint8_t* enrolledCode, int32_t level,
                               int32_t* score) {
  if (score) *score = 0;
  try {
    const std::shared_ptr<PreparedCode> prepared = Probes().Resolve(static_cast<std::uint32_t>(probe));
    if (!prepared) return FP_ERR_PROBE_HANDLE;
    AlignContext* context = ThreadAlignContext();
    if (!context) return FP_ERR_NO_MEMORY;
    return Widen(static_cast<std::uint16_t>(
        ComparePreparedWithCode(context, *prepared, enrolledCode, level, score)));
  } catch (...) {
    return FP_ERR_NO_MEMORY;
  }
}

}  // extern "C"
