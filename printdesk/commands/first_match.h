// The decision of the match command: the first selected record, in the scan's
// order, whose code the library accepts for primaryCodeBuffer. Two roads give
// it: the plain scan, one FP_CodeMatch after another, and the library's
// identification engine over a gallery of every record.
#pragma once

#include <QString>

#include <cstdint>

#include "store/record_scan.h"

namespace printdesk {

class RecordGallery;

enum class ScanOutcome { kNoRecords, kNoMatch, kMatch, kFailed };

// The level the desk matches at: the strictest score threshold of the
// library (for templates, its template threshold, FP_TemplateLevelThreshold).
inline constexpr std::int32_t kDeskMatchLevel = 1;

// Walks the selected records (all, or those of the name in `selText`) in
// their order and stops at the first whose code the library accepts at
// `level`; later records are not compared. enrolledCodeBuffer holds the code
// compared last.
ScanOutcome ScanForFirstMatch(const QString& selText, std::int32_t level, ScannedRecord* matched,
                              QString* error);

// The same decision; without a name, through `gallery` when the library has
// the engine (the search runs on a thread of its own while the window handles
// its events). A name selects a person's few records, which the scan
// compares at once, and so does a library without the engine.
ScanOutcome FindFirstMatch(RecordGallery* gallery, const QString& selText, std::int32_t level,
                           ScannedRecord* matched, QString* error);

}  // namespace printdesk
