// The template comparison's exports: prepared templates, their comparison,
// template galleries and searches of records where they lie. Handles and
// raw buffers in, result codes out; every export may be called from any
// thread, and no exception leaves these functions.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "compare/score_scale.h"
#include "compare/template_comparison.h"
#include "engine/engine_handles.h"
#include "engine/template_gallery.h"
#include "interchange/minutiae_record.h"
#include "interface/match_input.h"
#include "ridgekit.h"
#include "template/template_extraction.h"

namespace ridgekit {

namespace {

using compare::MatchInput;
using compare::PreparedTemplate;

using PreparedTable = SharedHandleTable<PreparedTemplate, EngineHandleKind::kPreparedTemplate, 11>;
using TemplateGalleryTable =
    SharedHandleTable<TemplateGallery, EngineHandleKind::kTemplateGallery, 11>;

// Never destroyed: threads may still call in while the process ends.
PreparedTable& PreparedTemplates() {
  // The language runs this initialiser once even when several threads arrive together, so every
  // caller gets the same table.
  static PreparedTable* table = new PreparedTable;
  return *table;
}
TemplateGalleryTable& TemplateGalleries() {
  static TemplateGalleryTable* table = new TemplateGalleryTable;
  return *table;
}

// The limit itself is allowed: FP_CreateTemplateGallery takes 0 to 1024, where 0 leaves the choice
// of count to the gallery.
constexpr std::int32_t kMaxThreads = 1024;

// A view of a record as the comparison reads it; false when the record is
// not one or damaged.
bool ReadInput(const uint8_t* record, int32_t length, int32_t view, MatchInput* input) {
  // The sign is tested before the cast, since -1 as a size_t would be the largest length there is.
  // *input is written only on success, so after a false return it still holds what the caller had
  // in it.
  interchange::MinutiaeRecord read;
  if (record == nullptr || length < 0 ||
      interchange::ReadRecord(record, static_cast<std::size_t>(length), view, read) !=
          interchange::RecordFault::kNone)
    return false;
  *input = MatchInputOf(read);
  return true;
}

// Gives the table its share of the template and hands out the handle. Insert signals failure with
// 0, which is therefore never a valid handle; *handle then keeps the 0 its callers stored
// beforehand.
int32_t Publish(std::shared_ptr<PreparedTemplate> prepared, int32_t* handle) {
  const std::uint32_t issued = PreparedTemplates().Insert(std::move(prepared));
  if (issued == 0) return FP_ERR_NO_MEMORY;
  *handle = static_cast<int32_t>(issued);
  return FP_OK;
}

// Must pass before a mode is cast to SearchMode, because the searches treat whatever is neither
// first nor best as top.
bool ModeKnown(int32_t mode) {
  return mode == FP_IDENTIFY_FIRST || mode == FP_IDENTIFY_BEST || mode == FP_IDENTIFY_TOP;
}

std::int32_t WriteCandidates(const std::vector<TemplateCandidate>& found,
                             FP_TemplateCandidate* candidates, std::int32_t capacity) {
  // The callers have checked that capacity is at least 1, so the cast cannot wrap. With 3 findings
  // and room for 10, three are written, 3 is returned and the other seven places stay untouched.
  const std::size_t written = std::min(found.size(), static_cast<std::size_t>(capacity));
  for (std::size_t k = 0; k < written; ++k) {
    candidates[k].key = found[k].key;
    candidates[k].position = static_cast<int32_t>(found[k].position);
    candidates[k].score = found[k].score;
    candidates[k].accepted = found[k].accepted ? 1 : 0;
  }
  return static_cast<std::int32_t>(written);
}

// CompareTemplates gives a similarity; callers receive it converted to the false match scale, the
// same scale the search thresholds use. The work space belongs to the calling thread, so
// simultaneous comparisons do not share it.
int32_t CompareWith(const PreparedTemplate& a, const PreparedTemplate& b, float* score) {
  compare::ComparisonWork* work = compare::ThreadComparisonWork();
  if (!work) return FP_ERR_NO_MEMORY;
  *score =
      compare::FalseMatchScore(compare::CompareTemplates(compare::DefaultTables(), a, b, *work));
  return FP_OK;
}

}  // namespace
}  // namespace ridgekit

using namespace ridgekit;

extern "C" {

FP_API int32_t FP_PrepareTemplate(int32_t context, int32_t* prepared) {
  if (prepared == nullptr) return FP_ERR_ARGUMENT;
  *prepared = 0;
  try {
    MatchInput input;
    // A context that yields no input ends the call with its own code, and *prepared stays 0.
    const int32_t read = TemplateInputOfContext(context, &input);
    if (read != FP_OK) return read;
    auto made = std::make_shared<PreparedTemplate>();
    made->Prepare(input);
    return Publish(std::move(made), prepared);
  } catch (...) {
    return FP_ERR_NO_MEMORY;
  }
}

FP_API int32_t FP_PrepareTemplateRecord(const uint8_t* record, int32_t length, int32_t view,
                                        int32_t* prepared) {
  // Checked before *prepared is touched, so an argument error leaves the caller's value as it was,
  // while the later failures leave 0.
  if (prepared == nullptr || record == nullptr || length < 0) return FP_ERR_ARGUMENT;
  *prepared = 0;
  try {
    MatchInput input;
    if (!ReadInput(record, length, view, &input)) return FP_ERR_RECORD;
    auto made = std::make_shared<PreparedTemplate>();
    made->Prepare(input);
    return Publish(std::move(made), prepared);
  } catch (...) {
    return FP_ERR_NO_MEMORY;
  }
}

FP_API int32_t FP_ReleaseTemplate(int32_t prepared) {
  return PreparedTemplates().Remove(static_cast<std::uint32_t>(prepared))
             ? FP_OK
             : FP_ERR_PREPARED_TEMPLATE;
}

FP_API int32_t FP_CompareTemplates(int32_t probe, int32_t other, float* score) {
  if (score) *score = 0;
  try {
    const auto a = PreparedTemplates().Resolve(static_cast<std::uint32_t>(probe));
    const auto b = PreparedTemplates().Resolve(static_cast<std::uint32_t>(other));
    // Handles are judged before the score pointer: an unknown handle together with a null score
    // reports the handle.
    if (!a || !b) return FP_ERR_PREPARED_TEMPLATE;
    if (score == nullptr) return FP_ERR_ARGUMENT;
    return CompareWith(*a, *b, score);
  } catch (...) {
    return FP_ERR_NO_MEMORY;
  }
}

FP_API int32_t FP_CompareTemplateRecords(const uint8_t* record, int32_t length,
                                         const uint8_t* other, int32_t otherLength, float* score) {
  if (score) *score = 0;
  if (score == nullptr || record == nullptr || other == nullptr || length < 0 || otherLength < 0)
    return FP_ERR_ARGUMENT;
  try {
    MatchInput a, b;
    // View 0 of both records is compared. The templates prepared from them live on this stack and
    // never get a handle, so there is nothing for the caller to release.
    if (!ReadInput(record, length, 0, &a) || !ReadInput(other, otherLength, 0, &b))
      return FP_ERR_RECORD;
    PreparedTemplate first, second;
    first.Prepare(a);
    second.Prepare(b);
    return CompareWith(first, second, score);
  } catch (...) {
    return FP_ERR_NO_MEMORY;
  }
}

FP_API int32_t FP_CreateTemplateGallery(int32_t threads) {
  // This export returns a handle rather than a result code, so a bad thread count and a lack of
  // memory both come back as 0.
  if (threads < 0 || threads > kMaxThreads) return 0;
  try {
    return static_cast<int32_t>(TemplateGalleries().Insert(
        std::make_shared<TemplateGallery>(static_cast<unsigned>(threads))));
  } catch (...) {
    return 0;
  }
}

FP_API int32_t FP_DestroyTemplateGallery(int32_t gallery) {
  return TemplateGalleries().Remove(static_cast<std::uint32_t>(gallery)) ? FP_OK
                                                                         : FP_ERR_TEMPLATE_GALLERY;
}

FP_API int32_t FP_TemplateGalleryAdd(int32_t gallery, uint64_t key, int32_t prepared) {
  try {
    const auto target = TemplateGalleries().Resolve(static_cast<std::uint32_t>(gallery));
    if (!target) return FP_ERR_TEMPLATE_GALLERY;
    const auto made = PreparedTemplates().Resolve(static_cast<std::uint32_t>(prepared));
    if (!made) return FP_ERR_PREPARED_TEMPLATE;
    // The gallery stores its own copy, so the prepared handle may be released afterwards without
    // affecting the entry.
    return target->Add(key, *made) == kOk ? FP_OK : FP_ERR_NO_MEMORY;
  } catch (...) {
    return FP_ERR_NO_MEMORY;
  }
}

FP_API int32_t FP_TemplateGalleryAddRecords(int32_t gallery, int32_t count, const uint64_t* keys,
                                            const uint8_t* records, const int32_t* lengths,
                                            int32_t* results) {
  try {
    const auto target = TemplateGalleries().Resolve(static_cast<std::uint32_t>(gallery));
    if (!target) return FP_ERR_TEMPLATE_GALLERY;
    // Null arrays are accepted when count is 0; the call then ends with FP_OK further down.
    if (count < 0 || (count > 0 && (keys == nullptr || records == nullptr || lengths == nullptr)))
      return FP_ERR_ARGUMENT;
    const std::size_t n = static_cast<std::size_t>(count);
    // All lengths are checked before the first one is used, because they are summed into offsets
    // and a negative one would throw off every record after it.
    for (std::size_t i = 0; i < n; ++i)
      if (lengths[i] < 0) return FP_ERR_ARGUMENT;
    if (n == 0) return FP_OK;
    std::vector<MatchInput> inputs(n);
    std::vector<int32_t> read(n, FP_OK);
    std::size_t at = 0;
    // The records lie end to end: lengths 100, 0 and 250 put the third at offset 100. A record
    // that cannot be read keeps its default input and its place, so keys and inputs stay aligned
    // and the offset still moves past it.
    for (std::size_t i = 0; i < n; ++i) {
      if (!ReadInput(records + at, lengths[i], 0, &inputs[i])) read[i] = FP_ERR_RECORD;
      at += static_cast<std::size_t>(lengths[i]);
    }
    if (target->AddMany(n, keys, inputs.data()) != kOk) return FP_ERR_NO_MEMORY;
    // Written only once the entries are stored; after an argument or memory error the caller's
    // results are unchanged.
    if (results) std::copy(read.begin(), read.end(), results);
    // FP_ERR_RECORD here means at least one record could not be read, not that nothing was added:
    // every key has been stored by now, and results tells which records were at fault.
    return std::find(read.begin(), read.end(), FP_ERR_RECORD) != read.end() ? FP_ERR_RECORD : FP_OK;
  } catch (...) {
    return FP_ERR_NO_MEMORY;
  }
}

FP_API int32_t FP_TemplateGalleryRemove(int32_t gallery, uint64_t key) {
  try {
    const auto target = TemplateGalleries().Resolve(static_cast<std::uint32_t>(gallery));
    if (!target) return FP_ERR_TEMPLATE_GALLERY;
    return target->Remove(key) ? FP_OK : FP_ERR_NO_KEY;
  } catch (...) {
    return FP_ERR_NO_MEMORY;
  }
}

FP_API int32_t FP_TemplateGalleryCount(int32_t gallery) {
  const auto target = TemplateGalleries().Resolve(static_cast<std::uint32_t>(gallery));
  if (!target) return FP_ERR_TEMPLATE_GALLERY;
  const std::size_t size = target->Size();
  // Capped because a larger size does not fit the return type; 0x80000000 entries would otherwise
  // come out negative.
  return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
}

FP_API int32_t FP_TemplateGalleryMemory(int32_t gallery, int64_t* bytes) {
  if (bytes) *bytes = 0;
  const auto target = TemplateGalleries().Resolve(static_cast<std::uint32_t>(gallery));
  if (!target) return FP_ERR_TEMPLATE_GALLERY;
  if (bytes == nullptr) return FP_ERR_ARGUMENT;
  *bytes = static_cast<int64_t>(target->MemoryBytes());
  return FP_OK;
}

FP_API int32_t FP_IdentifyTemplate(int32_t gallery, int32_t probe, float threshold, int32_t mode,
                                   FP_TemplateCandidate* candidates, int32_t capacity,
                                   int32_t* count) {
  if (count) *count = 0;
  try {
    const auto target = TemplateGalleries().Resolve(static_cast<std::uint32_t>(gallery));
    if (!target) return FP_ERR_TEMPLATE_GALLERY;
    const auto prepared = PreparedTemplates().Resolve(static_cast<std::uint32_t>(probe));
    if (!prepared) return FP_ERR_PREPARED_TEMPLATE;
    // threshold == threshold is false only for NaN, against which no score would ever count as
    // accepted. Infinities pass.
    if (!ModeKnown(mode) || candidates == nullptr || count == nullptr || capacity < 1 ||
        !(threshold == threshold))
      return FP_ERR_ARGUMENT;
    std::vector<TemplateCandidate> found;
    // Only a top search uses capacity as its k: with capacity 5 it keeps five, while first and
    // best have one finding at most. The result goes out unchanged, so a search without a match
    // returns its code with *count 0.
    const ResultCode result =
        target->Identify(*prepared, threshold, static_cast<SearchMode>(mode),
                         mode == FP_IDENTIFY_TOP ? static_cast<std::size_t>(capacity) : 1, &found);
    *count = WriteCandidates(found, candidates, capacity);
    return result;
  } catch (...) {
    return FP_ERR_NO_MEMORY;
  }
}

FP_API int32_t FP_IdentifyTemplateRecords(int32_t probe, const uint8_t* records,
                                          const int32_t* lengths, int32_t count, float threshold,
                                          int32_t mode, FP_TemplateCandidate* candidates,
                                          int32_t capacity, int32_t* found) {
  if (found) *found = 0;
  try {
    const auto prepared = PreparedTemplates().Resolve(static_cast<std::uint32_t>(probe));
    if (!prepared) return FP_ERR_PREPARED_TEMPLATE;
    if (!ModeKnown(mode) || candidates == nullptr || found == nullptr || capacity < 1 ||
        count < 0 || (count > 0 && (records == nullptr || lengths == nullptr)) ||
        !(threshold == threshold))
      return FP_ERR_ARGUMENT;
    const std::size_t n = static_cast<std::size_t>(count);
    // The search asks for records by index, so their offsets are summed up first: lengths 120, 80
    // and 200 start at 0, 120 and 200. A negative length ends the call before anything is
    // compared.
    std::vector<std::size_t> starts(n);
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (lengths[i] < 0) return FP_ERR_ARGUMENT;
      starts[i] = at;
      at += static_cast<std::size_t>(lengths[i]);
    }
    const auto inputOf = [&](std::size_t i, MatchInput& input) {
      // The search reuses one input for all records. Without this reset an unreadable record would
      // be compared as the one before it.
      if (!ReadInput(records + starts[i], lengths[i], 0, &input)) input = MatchInput{};
    };
    std::vector<TemplateCandidate> kept;
    // No gallery means no caller's keys: each candidate's key equals its position, the record's
    // index in the buffer.
    const ResultCode result = IdentifyTemplateInputs(
        *prepared, n, inputOf, threshold, static_cast<SearchMode>(mode),
        mode == FP_IDENTIFY_TOP ? static_cast<std::size_t>(capacity) : 1, &kept);
    *found = WriteCandidates(kept, candidates, capacity);
    return result;
  } catch (...) {
    return FP_ERR_NO_MEMORY;
  }
}

FP_API int32_t FP_TemplateLevelThreshold(int32_t level, float* threshold) {
  if (threshold == nullptr) return FP_ERR_ARGUMENT;
  // A negative score marks a level the scale does not know; *threshold is then left alone.
  const float score = compare::LevelScore(level);
  if (score < 0) return FP_ERR_MATCH_LEVEL;
  *threshold = score;
  return FP_OK;
}

}  // extern "C"
