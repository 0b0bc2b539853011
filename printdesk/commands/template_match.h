// The decision of the match command with match=templates: the best-scoring
// selected record whose whole-finger template scores at least the level's
// template threshold (FP_TemplateLevelThreshold) against the probe's
// template. The records the templates cannot decide (no template stored,
// or one the library cannot read) are then compared by code, in the scan's
// order, the first the library accepts at the level winning, as the code
// match decides. A probe without a template (the library found no finger
// area) is compared by code with every selected record, as with
// match=codes. Two roads give it: the plain one, over the selected records
// one by one, and the library's template gallery of every record.
#pragma once

#include <QString>

#include <cstdint>

#include "commands/first_match.h"
#include "library/feature_code.h"
#include "library/finger_template.h"
#include "store/record_scan.h"

namespace printdesk {

class TemplateGallery;

struct TemplateMatch {
  ScannedRecord record;
  bool byTemplate = false;  // decided by its template (else by its code)
  float score = 0;          // the template score when byTemplate
};

// The plain road: the records of the name in `selText` (all of them when it
// holds only blanks), read and compared one by one. Touches no program state.
ScanOutcome ScanForBestTemplateMatch(const QString& selText, std::int32_t level,
                                     const FingerTemplate& probe, const FeatureCode& primaryCode,
                                     TemplateMatch* matched, QString* error);

// The same decision; without a name through `gallery` (the search runs on a
// thread of its own while the window handles its events). Touches no
// program state.
ScanOutcome FindBestTemplateMatch(TemplateGallery* gallery, const QString& selText,
                                  std::int32_t level, const FingerTemplate& probe,
                                  const FeatureCode& primaryCode, TemplateMatch* matched,
                                  QString* error);

}  // namespace printdesk
