#include "commands/first_match.h"

#include <optional>

#include "commands/capture_loop.h"
#include "library/library_binding.h"
#include "state/program_state.h"
#include "store/record_gallery.h"
#include "store/server_identify.h"
#include "store/store_location.h"

namespace printdesk {

ScanOutcome ScanForFirstMatch(const QString& selText, std::int32_t level, ScannedRecord* matched,
                              QString* error) {
  RecordScan scan(mymodule1.databasePath);
  StoreResult result = scan.Start(selText);
  if (!result.ok()) {
    *error = result.error;
    return ScanOutcome::kFailed;
  }
  if (!scan.HasRecords()) return ScanOutcome::kNoRecords;
  while (scan.Next(matched)) {
    CopyStoredCode(matched->finger, &mymodule1.enrolledCodeBuffer);
    std::int32_t score = 0;  // the decision rests on the result alone
    if (fpdll::FP_CodeMatch(mymodule1.primaryCodeBuffer.data(),
                            mymodule1.enrolledCodeBuffer.data(), level, &score) == 0) {
      return ScanOutcome::kMatch;
    }
  }
  result = scan.result();
  if (!result.ok()) {
    *error = result.error;
    return ScanOutcome::kFailed;
  }
  return ScanOutcome::kNoMatch;
}

namespace {

// The server's own search on a server store with the extension; nothing
// when the desk searches instead (a file, or a server without it, noted
// once in the log).
std::optional<ScanOutcome> MatchOnServer(std::int32_t level, ScannedRecord* matched,
                                         QString* error) {
  ServerIdentifyOutcome outcome = ServerIdentifyOutcome::kNoExtension;
  const QString store = mymodule1.databasePath;
  const FeatureCode probe = mymodule1.primaryCodeBuffer;
  RunWhileEventsFlow([&] { outcome = IdentifyOnServer(store, probe, level, matched, error); });
  switch (outcome) {
    case ServerIdentifyOutcome::kNoExtension: {
      static bool noted = false;
      if (IsServerStore(store) && !noted) {
        qInfo("printdesk: note: the server has no extension ridgekit; F2 searches the records here");
        noted = true;
      }
      return std::nullopt;
    }
    case ServerIdentifyOutcome::kNoRecords:
      return ScanOutcome::kNoRecords;
    case ServerIdentifyOutcome::kNoMatch:
      return ScanOutcome::kNoMatch;
    case ServerIdentifyOutcome::kMatch:
      CopyStoredCode(matched->finger, &mymodule1.enrolledCodeBuffer);
      return ScanOutcome::kMatch;
    case ServerIdentifyOutcome::kFailed:
      break;
  }
  return ScanOutcome::kFailed;
}

}  // namespace

// While the engine works the window handles its events; Esc then ends
// nothing, as during extraction: the search runs to its end and its result
// is shown.
ScanOutcome FindFirstMatch(RecordGallery* gallery, const QString& selText, std::int32_t level,
                           ScannedRecord* matched, QString* error) {
  if (!TrimBlanks(selText).isEmpty()) return ScanForFirstMatch(selText, level, matched, error);
  // A server with the extension searches itself; the desk builds no gallery.
  if (const std::optional<ScanOutcome> onServer = MatchOnServer(level, matched, error))
    return *onServer;
  if (!fpdll::HasEngine()) return ScanForFirstMatch(selText, level, matched, error);
  const StoreResult read = gallery->ReadChanges(mymodule1.databasePath);
  if (!read.ok()) {
    *error = read.error;
    return ScanOutcome::kFailed;
  }
  RecordGallery::Outcome outcome = RecordGallery::Outcome::kUnavailable;
  RecordGallery::Found found;
  RunWhileEventsFlow([gallery, level, &outcome, &found] {
    outcome = gallery->Search(mymodule1.primaryCodeBuffer, level, &found);
  });
  switch (outcome) {
    case RecordGallery::Outcome::kUnavailable:
      return ScanForFirstMatch(selText, level, matched, error);
    case RecordGallery::Outcome::kNoRecords:
      return ScanOutcome::kNoRecords;
    case RecordGallery::Outcome::kNoMatch:
      // The scan leaves the last record's code in the buffer.
      mymodule1.enrolledCodeBuffer = gallery->LastCode();
      return ScanOutcome::kNoMatch;
    case RecordGallery::Outcome::kMatch:
      break;
  }
  bool exists = false;
  const StoreResult details = ReadRecord(mymodule1.databasePath, found.id, matched, &exists);
  if (!details.ok()) {
    *error = details.error;
    return ScanOutcome::kFailed;
  }
  // Deleted by another program since it was read: the scan decides.
  if (!exists) return ScanForFirstMatch(selText, level, matched, error);
  CopyStoredCode(matched->finger, &mymodule1.enrolledCodeBuffer);
  return ScanOutcome::kMatch;
}

}  // namespace printdesk
