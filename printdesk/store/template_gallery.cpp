/*
 * Keeps a library-side gallery of prepared templates in step with the stored records and searches
 * it for the best match. ReadChanges fetches rows from the store into read_; the next Search takes
 * them in through BringInStep before it identifies the probe. entries_ mirrors the scan row by
 * row, and its inGallery flags tell which rows the library holds too, so both must change
 * together. When a library call fails midway the whole gallery is dropped, and a later read
 * rebuilds it.
 */
#include "store/template_gallery.h"

#include <QDebug>

#include <algorithm>
#include <climits>

#include "library/finger_template.h"
#include "library/library_binding.h"

namespace printdesk {
namespace {

// A record's template that the library cannot read matches nothing by
// template; the record is compared by its code, and the log says why.
bool UsableTemplate(const StoredTemplate& stored) {
  // A record stored without a template is normal, so it is passed over with no line in the log.
  if (stored.record.isEmpty()) return false;
  if (IsReadableTemplate(stored.record)) return true;
  qWarning().noquote() << QStringLiteral(
                              "printdesk: the template of record %1 skipped (%2 bytes, not a"
                              " readable finger minutiae record); the record is matched by its"
                              " code")
                              .arg(stored.id)
                              .arg(stored.record.size());
  return false;
}

}  // namespace

TemplateGallery::~TemplateGallery() { Drop(); }

// A handle counts only under the binding that created it. After the library is bound again the
// generation differs, and the old number could mean nothing, or something else, to the new
// binding.
bool TemplateGallery::Built() const {
  return gallery_ != 0 && generation_ == fpdll::BindingGeneration();
}

// Only a gallery of the current binding is destroyed; a handle from an earlier one is just
// forgotten. Clearing the signature with the entries keeps the two describing the same, now empty,
// state.
void TemplateGallery::Drop() {
  if (Built()) fpdll::FP_DestroyTemplateGallery(gallery_);
  gallery_ = 0;
  entries_.clear();
  signature_ = {};
}

StoreResult TemplateGallery::ReadChanges(const QString& databasePath) {
  // Entries of one store say nothing about another, so a new path starts from an empty gallery.
  if (databasePath != databasePath_) {
    Drop();
    databasePath_ = databasePath;
  }
  return read_.ReadIfMoved(databasePath, Built(), signature_, &ReadStoredTemplates);
}

// The records read from `first` on, in their order: the readable templates
// in one call, prepared on the gallery's pool.
bool TemplateGallery::AddRead(std::size_t first) {
  std::vector<std::uint64_t> keys;
  QByteArray records;
  std::vector<std::int32_t> lengths;
  for (std::size_t i = first; i < read_.rows.size(); ++i) {
    Entry& entry = entries_.emplace_back();
    entry.stored = read_.rows[i];
    entry.inGallery = UsableTemplate(entry.stored);
    if (!entry.inGallery) continue;
    keys.push_back(GalleryKeyOf(entry.stored.id));
    records.append(entry.stored.record);
    lengths.push_back(static_cast<std::int32_t>(entry.stored.record.size()));
  }
  if (keys.empty()) return true;
  // The library takes the number of records as a signed 32-bit value, so a larger count is refused
  // before the cast.
  if (keys.size() > std::size_t{INT32_MAX}) return false;
  return fpdll::FP_TemplateGalleryAddRecords(
             gallery_, static_cast<std::int32_t>(keys.size()), keys.data(),
             reinterpret_cast<const std::uint8_t*>(records.constData()), lengths.data(),
             nullptr) == FP_OK;
}

// Removes the entries from `first` on, from the end backwards.
bool TemplateGallery::RemoveFrom(std::size_t first) {
  // An entry leaves the list only after the library has let go of its template, so a failure
  // leaves the failing entry in place.
  while (entries_.size() > first) {
    const Entry& last = entries_.back();
    if (last.inGallery &&
        fpdll::FP_TemplateGalleryRemove(gallery_, GalleryKeyOf(last.stored.id)) != FP_OK) {
      return false;
    }
    entries_.pop_back();
  }
  return true;
}

// Keeps the entries up to the first that differs from what was read; the
// rest are removed and added again in the scan's order.
bool TemplateGallery::BringInStep() {
  // Without a valid gallery the old entries are worthless, and only rows still waiting from
  // ReadChanges can fill a new one. With none waiting the search is reported as unavailable.
  if (!Built()) {
    gallery_ = 0;
    entries_.clear();
    signature_ = {};
    if (!read_.pending) return false;
    gallery_ = fpdll::FP_CreateTemplateGallery(0);
    if (gallery_ == 0) return false;
    generation_ = fpdll::BindingGeneration();
  }
  if (!read_.pending) return true;
  read_.pending = false;
  // With entries 1, 2, 3, 4 and rows 1, 2, 4 the first difference is at index 2: 4 and 3 are
  // removed, then 4 is added again. Rows appended at the end cost only their own preparation, and
  // equal lists cost none.
  const auto firstDifference =
      std::mismatch(entries_.begin(), entries_.end(), read_.rows.begin(), read_.rows.end(),
                    [](const Entry& entry, const StoredTemplate& stored) {
                      return entry.stored == stored;
                    });
  const std::size_t kept = static_cast<std::size_t>(firstDifference.first - entries_.begin());
  if (!RemoveFrom(kept) || !AddRead(kept)) {
    Drop();
    return false;
  }
  read_.rows.clear();
  // The signature is taken over only once the entries match the rows, so a failed update is never
  // recorded as done.
  signature_ = read_.signature;
  return true;
}

TemplateGallery::Outcome TemplateGallery::Search(std::int32_t probe, float threshold,
                                                 Found* found) {
  *found = {};
  // The library's support is checked first, so BringInStep makes no gallery call on a library
  // without templates.
  if (!fpdll::HasTemplates() || !BringInStep()) return Outcome::kUnavailable;
  if (entries_.empty()) return Outcome::kNoRecords;
  // Records exist but none has a readable template. That is a finished search without a match, and
  // CodeOnly then returns all of them.
  if (fpdll::FP_TemplateGalleryCount(gallery_) == 0) return Outcome::kSearched;
  FP_TemplateCandidate candidate{};
  std::int32_t count = 0;
  const std::int32_t result = fpdll::FP_IdentifyTemplate(gallery_, probe, threshold,
                                                         FP_IDENTIFY_BEST, &candidate, 1, &count);
  // No match is a proper answer; any other result, or a count other than one, sends the caller to
  // the record-by-record comparison.
  if (result == FP_NO_MATCH) return Outcome::kSearched;
  if (result != FP_OK || count != 1) return Outcome::kUnavailable;
  found->matched = true;
  found->id = RecordNumberOf(candidate.key);
  found->score = candidate.score;
  return Outcome::kSearched;
}

std::vector<StoredCode> TemplateGallery::CodeOnly() const {
  std::vector<StoredCode> codes;
  for (const Entry& entry : entries_) {
    if (!entry.inGallery) codes.push_back({entry.stored.id, entry.stored.code});
  }
  return codes;
}

void TemplateGallery::NoteAdded(std::int32_t id, const FeatureCode& code,
                                const QByteArray& record) {
  // With no gallery there is nothing to follow: the record comes in with the rows of a later read.
  if (!Built()) return;
  const auto same = std::find_if(entries_.begin(), entries_.end(),
                                 [id](const Entry& entry) { return entry.stored.id == id; });
  // A number the gallery holds already: the store is read again whole.
  if (same != entries_.end()) {
    Drop();
    return;
  }
  // The entry starts as code-only and is marked only after the library has accepted its template.
  // It goes to the end of the list; should the scan place it elsewhere, the next comparison with
  // read rows puts that right.
  Entry entry{{id, code, record}, false};
  if (UsableTemplate(entry.stored)) {
    const PreparedTemplate prepared(record);
    if (prepared.handle() == 0 ||
        fpdll::FP_TemplateGalleryAdd(gallery_, GalleryKeyOf(id), prepared.handle()) != FP_OK) {
      Drop();
      return;
    }
    entry.inGallery = true;
  }
  entries_.push_back(std::move(entry));
}

void TemplateGallery::NoteRemoved(std::int32_t id) {
  if (!Built()) return;
  const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                  [id](const Entry& stored) { return stored.stored.id == id; });
  if (entry == entries_.end()) return;
  // A code-only entry has nothing in the library to remove. Erasing keeps the order of the others,
  // which the comparison by position relies on.
  if (entry->inGallery && fpdll::FP_TemplateGalleryRemove(gallery_, GalleryKeyOf(id)) != FP_OK) {
    Drop();
    return;
  }
  entries_.erase(entry);
}

std::int32_t TemplateGallery::Count() const {
  return Built() ? fpdll::FP_TemplateGalleryCount(gallery_) : -1;
}

}  // namespace printdesk
