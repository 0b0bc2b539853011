/*
 * Decides which stored record a scanned finger belongs to, first by template score and then by
 * code. FindBestTemplateMatch searches the gallery when no name is given and the probe can be
 * searched by template; otherwise, or when the gallery is unavailable or names a record that has
 * since been deleted, it hands the whole decision to ScanForBestTemplateMatch, which reads the
 * selected records itself. Store failures end either road with kFailed and the error text.
 */
#include "commands/template_match.h"

#include <optional>
#include <vector>

#include "commands/capture_loop.h"
#include "library/library_binding.h"
#include "state/program_state.h"
#include "store/template_gallery.h"

namespace printdesk {
namespace {

// The first of `codes`, in their order, whose code the library accepts for
// `primaryCode` at `level`.
std::optional<std::size_t> FirstByCode(const std::vector<StoredCode>& codes,
                                       const FeatureCode& primaryCode, std::int32_t level) {
  for (std::size_t i = 0; i < codes.size(); ++i) {
    FeatureCode stored = codes[i].code;
    std::int32_t score = 0;  // the decision rests on the result alone
    // A result of 0 means accepted. The index returned is a position in `codes`, not a record
    // number, so callers must translate it.
    if (fpdll::FP_CodeMatch(primaryCode.data(), stored.data(), level, &score) == 0) return i;
  }
  return std::nullopt;
}

ScanOutcome Failed(const StoreResult& result, QString* error) {
  *error = result.error;
  return ScanOutcome::kFailed;
}

// The selected records, read whole, in the scan's order.
StoreResult ReadSelected(const QString& selText, std::vector<ScannedRecord>* records) {
  RecordScan scan(mymodule1.databasePath);
  StoreResult result = scan.Start(selText);
  if (!result.ok()) return result;
  ScannedRecord record;
  while (scan.Next(&record)) records->push_back(record);
  // Next ends the loop without saying why, so the scan's own result goes back to the caller, who
  // must check it before using the records.
  return scan.result();
}

// The record `id` as the window shows it; *exists false when another
// program deleted it since the gallery read it.
ScanOutcome ReadMatched(std::int32_t id, TemplateMatch* matched, bool* exists, QString* error) {
  const StoreResult details = ReadRecord(mymodule1.databasePath, id, &matched->record, exists);
  if (!details.ok()) return Failed(details, error);
  // kMatch here means only that the read succeeded; callers must test *exists before they use the
  // record.
  return ScanOutcome::kMatch;
}

}  // namespace

ScanOutcome ScanForBestTemplateMatch(const QString& selText, std::int32_t level,
                                     const FingerTemplate& probe, const FeatureCode& primaryCode,
                                     TemplateMatch* matched, QString* error) {
  std::vector<ScannedRecord> records;
  StoreResult result = ReadSelected(selText, &records);
  if (!result.ok()) return Failed(result, error);
  // An empty selection is told apart from a selection in which nothing matched (kNoMatch).
  if (records.empty()) return ScanOutcome::kNoRecords;
  std::vector<std::int32_t> ids;
  // The ids keep the order of `records`, because templates[i] is used below as the template of
  // records[i].
  for (const ScannedRecord& record : records) ids.push_back(record.id);
  std::vector<QByteArray> templates;
  result = ReadTemplatesOf(mymodule1.databasePath, ids, &templates);
  if (!result.ok()) return Failed(result, error);

  float threshold = 0;
  const PreparedTemplate prepared(probe.record);
  if (!probe.empty() && prepared.handle() != 0 && TemplateThreshold(level, &threshold)) {
    QByteArray laid;
    std::vector<std::int32_t> lengths;
    // Maps a position in the search back to `records`: if records 0 and 2 are laid out and 1 is
    // skipped, places is {0, 2} and a candidate with key 1 means records[2].
    std::vector<std::size_t> places;  // of the records searched by template
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (templates[i].isEmpty() || !IsReadableTemplate(templates[i])) continue;
      // Templates lie end to end with no separator, so each needs its entry in `lengths`: with
      // lengths 300 and 420, the second starts at byte 300.
      laid.append(templates[i]);
      lengths.push_back(static_cast<std::int32_t>(templates[i].size()));
      places.push_back(i);
    }
    FP_TemplateCandidate candidate{};
    std::int32_t found = 0;
    if (!places.empty() &&
        fpdll::FP_IdentifyTemplateRecords(
            prepared.handle(), reinterpret_cast<const std::uint8_t*>(laid.constData()),
            lengths.data(), static_cast<std::int32_t>(places.size()), threshold,
            FP_IDENTIFY_BEST, &candidate, 1, &found) == FP_OK &&
        found == 1) {
      matched->record = records[places[candidate.key]];
      matched->byTemplate = true;
      matched->score = candidate.score;
      return ScanOutcome::kMatch;
    }
    // The records with a readable template are decided: not these.
    for (std::size_t place : places) templates[place].clear();
  } else {
    // Without a usable probe template or a threshold for the level, every template is emptied so
    // that every selected record is compared by code.
    templates.assign(records.size(), QByteArray());
  }

  std::vector<StoredCode> codes;
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!templates[i].isEmpty()) continue;
    StoredCode& code = codes.emplace_back();
    code.id = records[i].id;
    CopyStoredCode(records[i].finger, &code.code);
    places.push_back(i);
  }
  const std::optional<std::size_t> first = FirstByCode(codes, primaryCode, level);
  if (!first) return ScanOutcome::kNoMatch;
  matched->record = records[places[*first]];
  // The score is left untouched here, so it has meaning only when byTemplate is true.
  matched->byTemplate = false;
  return ScanOutcome::kMatch;
}

ScanOutcome FindBestTemplateMatch(TemplateGallery* gallery, const QString& selText,
                                  std::int32_t level, const FingerTemplate& probe,
                                  const FeatureCode& primaryCode, TemplateMatch* matched,
                                  QString* error) {
  float threshold = 0;
  // A name forces the plain road, since the gallery covers every record; a name of blanks only
  // counts as none.
  if (!TrimBlanks(selText).isEmpty() || probe.empty() || !TemplateThreshold(level, &threshold)) {
    return ScanForBestTemplateMatch(selText, level, probe, primaryCode, matched, error);
  }
  const PreparedTemplate prepared(probe.record);
  if (prepared.handle() == 0) {
    return ScanForBestTemplateMatch(selText, level, probe, primaryCode, matched, error);
  }
  // The gallery is brought up to date with the store before each search, so records added or
  // deleted since the last one count.
  const StoreResult read = gallery->ReadChanges(mymodule1.databasePath);
  if (!read.ok()) return Failed(read, error);
  TemplateGallery::Outcome outcome = TemplateGallery::Outcome::kUnavailable;
  TemplateGallery::Found found;
  const std::int32_t probeHandle = prepared.handle();
  // The search writes `outcome` and `found` through references, so both must outlive it and are
  // read only after this call returns; `prepared` likewise stays in scope while its handle is in
  // use.
  RunWhileEventsFlow([gallery, probeHandle, threshold, &outcome, &found] {
    outcome = gallery->Search(probeHandle, threshold, &found);
  });
  switch (outcome) {
    case TemplateGallery::Outcome::kUnavailable:
      return ScanForBestTemplateMatch(selText, level, probe, primaryCode, matched, error);
    case TemplateGallery::Outcome::kNoRecords:
      return ScanOutcome::kNoRecords;
    case TemplateGallery::Outcome::kSearched:
      break;
  }
  bool exists = false;
  // The gallery yields just a number and a score, so the record to show is read from the store
  // now.
  if (found.matched) {
    if (ReadMatched(found.id, matched, &exists, error) == ScanOutcome::kFailed) {
      return ScanOutcome::kFailed;
    }
    // Deleted by another program since it was read: the plain road decides.
    if (!exists) {
      return ScanForBestTemplateMatch(selText, level, probe, primaryCode, matched, error);
    }
    matched->byTemplate = true;
    matched->score = found.score;
    return ScanOutcome::kMatch;
  }
  // No template scored high enough, so the records the gallery lists as code-only get their turn.
  const std::vector<StoredCode> codes = gallery->CodeOnly();
  const std::optional<std::size_t> first = FirstByCode(codes, primaryCode, level);
  if (!first) return ScanOutcome::kNoMatch;
  if (ReadMatched(codes[*first].id, matched, &exists, error) == ScanOutcome::kFailed) {
    return ScanOutcome::kFailed;
  }
  // The accepted record is gone, but a later one might still match, so the decision is made afresh
  // from the store.
  if (!exists) return ScanForBestTemplateMatch(selText, level, probe, primaryCode, matched, error);
  matched->byTemplate = false;
  return ScanOutcome::kMatch;
}

}  // namespace printdesk
