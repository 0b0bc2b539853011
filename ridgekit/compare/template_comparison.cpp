/*
 * Turns inputs into reusable templates and scores them in pairs. Prepare builds the local
 * structures; CompareTemplates fills a similarity table with a row for each structure of a and a
 * column for each of b, SelectBestPairs picks from it, FillCompatibility relates the picks and
 * RelaxedScore gives the result. Each step reads what earlier ones left in work, so their order is
 * fixed and two threads must not use one work at once.
 */
#include "compare/template_comparison.h"

#include <algorithm>
#include <memory>
#include <new>

#include "compare/local_similarity.h"

namespace ridgekit::compare {

namespace {

// The relaxation's pairs: the count of the best local similarities, in
// their order, kept in a heap whose top is the least of them so far (most
// pairs are turned away by one comparison with it).
void SelectBestPairs(const std::vector<std::uint16_t>& similarities, std::size_t columns,
                     std::size_t count, ConsolidationWork& work) {
  work.keys.clear();
  if (count == 0) return;
  const std::uint16_t* similarity = similarities.data();
  for (std::size_t place = 0; place < similarities.size(); ++place) {
    if (similarity[place] == 0) continue;
    // The similarity takes the high bits and the inverted place the low ones, so one integer
    // comparison ranks by similarity, then by earlier place: at equal similarity, place 3 beats
    // place 7. A place beyond kLastPlace would wrap the subtraction.
    const std::uint32_t key = (std::uint32_t{similarity[place]} << kPlaceBits) |
                              (kLastPlace - static_cast<std::uint32_t>(place));
    if (work.keys.size() < count) {
      work.keys.push_back(key);
      std::push_heap(work.keys.begin(), work.keys.end(), std::greater<>());
    } else if (key > work.keys.front()) {
      // std::greater keeps the least key in front; pop_heap moves it to the back, where the new
      // key overwrites it.
      std::pop_heap(work.keys.begin(), work.keys.end(), std::greater<>());
      work.keys.back() = key;
      std::push_heap(work.keys.begin(), work.keys.end(), std::greater<>());
    }
  }
  std::sort(work.keys.begin(), work.keys.end(), std::greater<>());
  work.pairs.clear();
  for (std::uint32_t key : work.keys) {
    // Undoes the inversion; with 5 columns, place 17 is row 3, column 2.
    const std::size_t place = kLastPlace - (key & kLastPlace);
    work.pairs.push_back({static_cast<std::uint16_t>(place / columns),
                          static_cast<std::uint16_t>(place % columns), key >> kPlaceBits});
  }
}

// Compatibility is symmetric: each pair of pairs is worked out once.
void FillCompatibility(const MatchTables& tables, const PreparedTemplate& a,
                       const PreparedTemplate& b, ConsolidationWork& work) {
  const std::size_t n = work.pairs.size();
  // Also clears what an earlier comparison left, so the diagonal, which the loops skip, is zero.
  work.compatibility.assign(n * n, 0.0f);
  for (std::size_t t = 0; t < n; ++t) {
    for (std::size_t k = t + 1; k < n; ++k) {
      const float value =
          PairCompatibility(tables, a.structures(), b.structures(), work.pairs[t], work.pairs[k]);
      work.compatibility[t * n + k] = value;
      work.compatibility[k * n + t] = value;
    }
  }
}

}  // namespace

ResultCode PreparedTemplate::Prepare(const MatchInput& input, const MatchTables& tables) {
  // Cleared first, so that a refused input leaves no structures of an earlier one.
  structures_.clear();
  fingerQuality_ = input.fingerQuality;
  minutiaCount_ = static_cast<int>(input.minutiae.size());
  std::vector<MatchMinutia> minutiae;
  if (!NormaliseMinutiae(input, minutiae)) return kNoResolution;
  BuildLocalStructures(tables, minutiae, structures_);
  structures_.shrink_to_fit();
  return kOk;
}

std::size_t PreparedTemplate::MemoryBytes() const {
  return sizeof(*this) + structures_.capacity() * sizeof(LocalStructure);
}

ComparisonWork* ThreadComparisonWork() {
  thread_local std::unique_ptr<ComparisonWork> work;
  // A failed allocation leaves the pointer null, so the next call tries again. The thread keeps
  // ownership of the storage.
  if (!work) work.reset(new (std::nothrow) ComparisonWork());
  return work.get();
}

float CompareTemplates(const MatchTables& tables, const PreparedTemplate& a,
                       const PreparedTemplate& b, ComparisonWork& work) {
  const std::size_t countA = a.structures().size(), countB = b.structures().size();
  if (countA == 0 || countB == 0) return 0;
  LocalSimilarities(tables, a.structures(), b.structures(), work.similarities);
  SelectBestPairs(work.similarities, countB, RelaxedPairCount(tables, countA, countB),
                  work.consolidation);
  FillCompatibility(tables, a, b, work.consolidation);
  return RelaxedScore(tables, a.structures(), b.structures(), work.consolidation);
}

}  // namespace ridgekit::compare
