/*
 * Searches a caller's array of codes with one prepared probe, as a single range on the calling
 * thread. After the checks, SearchRange walks the indexes from 0 up to count, gets each score
 * through the compare lambda and puts its candidates into one list, from which MergeFindings makes
 * the result and the ranking.
 */
#include "engine/code_search.h"

#include <atomic>

#include "engine/search_steps.h"
#include "extract/feature_code.h"
#include "match/code_match.h"

namespace ridgekit {

ResultCode IdentifyCodes(const PreparedCode& probe, const std::uint8_t* codes, std::size_t count,
                         std::int32_t level, SearchMode mode, std::size_t k,
                         std::vector<Candidate>* found) {
  found->clear();
  if (probe.status() != kOk || probe.kind() != CodeKind::kPrimary) return kBadPrimaryCode;
  // The low 16 bits decide the check, so 65537 is judged as level 1.
  const std::int16_t matchLevel = static_cast<std::int16_t>(static_cast<std::uint16_t>(level));
  // Comes before the two empty cases, so a bad level is reported even when there is nothing to
  // search.
  if (MatchThreshold(matchLevel, probe.plain()) == kBadMatchLevel) return kBadMatchLevel;
  if (mode == SearchMode::kTop && k == 0) return kOk;
  if (count == 0) return mode == SearchMode::kTop ? kOk : kNoMatch;
  AlignContext* context = ThreadAlignContext();
  if (!context) return kOutOfMemory;

  std::vector<std::vector<Candidate>> findings;
  // One past the last index, which stands for no accepted code yet.
  std::atomic<std::size_t> firstAccepted{count};
  const auto compare = [&](std::size_t i, std::int32_t* score) {
    return ComparePreparedWithCode(context, probe, codes + i * kCodeSize, level, score);
  };
  // The index serves as the key, as if code i had been added to a gallery under key i.
  const auto keyOf = [](std::size_t i) { return static_cast<std::uint64_t>(i); };
  const auto prefetch = [](std::size_t) {};
  try {
    findings.resize(1);
    SearchRange(0, count, mode, k, compare, keyOf, prefetch, &firstAccepted, &findings[0]);
  } catch (...) {
    return kOutOfMemory;
  }
  return MergeFindings(findings, mode, k, count, firstAccepted.load(), found);
}

}  // namespace ridgekit
