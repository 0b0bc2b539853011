// A search of the records of a desk database or a server record store by
// their whole-finger templates, on one template gallery of the library.
//
// Every row with a template (RecordSource with templates) becomes gallery
// entries, one a finger view, keyed by the row's place and the view's
// number, so that gallery order is row order; single-view templates, the
// rows enroll and the desk write, are prepared in batches on the gallery's
// own threads. A row without a template (a record enrolled before
// templates, or one whose template is damaged) is compared by its code, as
// SearchRecords compares it, when the probe has a code (an image does; a
// template file does not). The two matchers' answers are combined:
//   first  the earliest row in the table's order that its own matcher accepts;
//   best   the accepted template record with the highest template score;
//          only when no template record is accepted, the accepted record with
//          the highest code score;
//   top K  the K records ranking first in the order: accepted before not
//          accepted; among each, template records before code records; then
//          each matcher's own ranking: the gallery's by the similarity behind
//          the template score (finer than the score, which saturates at 0
//          and 99), the code search's by score; the earlier row on a tie.
// A finger of several views ranks by its best view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/record_search.h"
#include "store/record_source.h"

namespace ridgekit::tool {

struct TemplateProbe {
  std::int32_t prepared = 0;  // a prepared template (FP_PrepareTemplate*), 0: none
  std::int32_t code = 0;      // a prepared code probe (FP_PrepareProbe), 0: none
};

struct TemplateSearch {
  IdentifyMode mode = IdentifyMode::kFirst;
  int level = 1;    // the templates' threshold (FP_TemplateLevelThreshold) and the codes' level
  int top = 1;      // kTop: how many records to rank
  int threads = 0;  // the gallery's threads and the code search's; 0 means one per core
};

// One record found.
struct TemplateHit {
  std::uint64_t ordinal = 0;  // the row's place, 0 first
  std::int64_t key = 0;       // RecordSource::Details's key
  bool byTemplate = false;    // compared by template (else by code)
  bool accepted = false;
  float score = 0;            // template: the false-match score
  RecordHit code;             // code: the code comparison as SearchRecords gives it
};

struct TemplateSearchOutcome {
  std::size_t rowsRead = 0;
  std::size_t templateRows = 0;  // rows compared by template
  std::size_t codeRows = 0;      // rows without a template but with a 256-byte code
  std::size_t views = 0;         // gallery entries
  std::int64_t galleryBytes = 0; // FP_TemplateGalleryMemory
  double loadSeconds = 0;        // reading the rows and filling the gallery
  double searchSeconds = 0;      // the searches of every probe
  int engineResult = 0;          // 0, or the first failure of the gallery or the code search
  std::string readError;
  std::vector<std::vector<TemplateHit>> hits;  // per probe: as RecordSearchOutcome::hits
  std::vector<std::size_t> scanned;            // per probe: as RecordSearchOutcome::scanned
};

// Reads every row of source (opened with templates) and searches them with
// every probe.
TemplateSearchOutcome SearchTemplateRecords(RecordSource& source,
                                            const std::vector<TemplateProbe>& probes,
                                            const TemplateSearch& search);

}  // namespace ridgekit::tool
