// The comparison of two templates. A template is prepared once (its
// minutiae in the comparison's frame, the hull, every usable cylinder) and
// then compared with any number of others: the local similarity of every
// pair of cylinders by population counts, the best pairs relaxed against
// each other, the score of the strongest. The result depends on neither
// template's position nor rotation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compare/consolidation.h"
#include "compare/cylinder.h"
#include "compare/match_minutiae.h"
#include "compare/match_parameters.h"
#include "result_code.h"

namespace ridgekit::compare {

constexpr ResultCode kNoResolution = -55;

class PreparedTemplate {
 public:
  // Prepares a template. Returns 0, or kNoResolution when the input has no
  // resolution (the template is then empty and matches nothing). Throws
  // std::bad_alloc when memory runs out.
  ResultCode Prepare(const MatchInput& input, const MatchTables& tables = DefaultTables());

  const std::vector<LocalStructure>& structures() const { return structures_; }
  int fingerQuality() const { return fingerQuality_; }
  // Minutiae in the input (before the bound of kMaxMatchMinutiae).
  int minutiaCount() const { return minutiaCount_; }
  // Bytes this template holds.
  std::size_t MemoryBytes() const;

 private:
  std::vector<LocalStructure> structures_;
  int fingerQuality_ = 0;
  int minutiaCount_ = 0;
};

// Working storage of comparisons, reused from one to the next.
struct ComparisonWork {
  std::vector<std::uint16_t> similarities;
  ConsolidationWork consolidation;
};

// The working storage of the calling thread, made at its first use (null
// when memory runs out).
ComparisonWork* ThreadComparisonWork();

// The similarity of two prepared templates, 0..1. Throws std::bad_alloc
// when memory runs out.
float CompareTemplates(const MatchTables& tables, const PreparedTemplate& a,
                       const PreparedTemplate& b, ComparisonWork& work);

}  // namespace ridgekit::compare
