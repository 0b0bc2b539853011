// The steps every search takes, whatever holds the codes it compares: the
// comparisons of a range of places in order, kept as the mode wants them,
// and the merging of the ranges' findings into the answer. A gallery
// searches its prepared entries in many ranges at once; a search of codes
// given in memory searches them as one range.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/gallery.h"
#include "result_code.h"

namespace ridgekit {

// A comparison as the search keeps it.
inline Candidate Compared(std::uint64_t key, std::size_t position, ResultCode result,
                          std::int32_t score) {
  Candidate c;
  c.key = key;
  c.position = static_cast<std::uint32_t>(position);
  c.result = result;
  c.score = score;
  c.accepted = result == kOk;
  // A match reports (Score + 100) x 10; the ranking wants Score itself.
  c.scaleScore = c.accepted ? score / 10 - 100 : score;
  return c;
}

// Compares the places begin .. end - 1 in order and keeps in mine what mode
// wants of them: first, the first accepted (then lowers *firstAccepted to its
// place; a place at or after *firstAccepted, which an earlier range may have
// lowered meanwhile, ends the range); best, the accepted one ranking first;
// top, the k ranking first, as a heap whose top ranks last. compare(i) is
// the finding of place i (a Found with its position and whether it was
// accepted), ranks(a, b) whether a ranks before b; prefetch(i) is told of
// each place before it is compared (the first one, then each next one while
// the one before it is compared). Throws only what push_back throws.
template <typename Found, typename Compare, typename Prefetch, typename Ranks>
void SearchPlaces(std::size_t begin, std::size_t end, SearchMode mode, std::size_t k,
                  const Compare& compare, const Prefetch& prefetch, const Ranks& ranks,
                  std::atomic<std::size_t>* firstAccepted, std::vector<Found>* mine) {
  if (begin >= end) return;
  if (mode == SearchMode::kTop) mine->reserve(std::min(k, end - begin) + 1);
  prefetch(begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (mode == SearchMode::kFirst && i >= firstAccepted->load(std::memory_order_relaxed))
      return;  // an earlier place already matched
    if (i + 1 < end) prefetch(i + 1);
    const Found c = compare(i);
    if (mode == SearchMode::kFirst) {
      if (!c.accepted) continue;
      mine->push_back(c);
      std::size_t seen = firstAccepted->load(std::memory_order_relaxed);
      while (i < seen && !firstAccepted->compare_exchange_weak(seen, i)) {
      }
      return;
    }
    if (mode == SearchMode::kBest) {
      if (!c.accepted) continue;
      if (mine->empty()) mine->push_back(c);
      else if (ranks(c, (*mine)[0])) (*mine)[0] = c;
      continue;
    }
    if (mine->size() < k) {
      mine->push_back(c);
      std::push_heap(mine->begin(), mine->end(), ranks);
    } else if (ranks(c, mine->front())) {
      std::pop_heap(mine->begin(), mine->end(), ranks);
      mine->back() = c;
      std::push_heap(mine->begin(), mine->end(), ranks);
    }
  }
}

// SearchPlaces over codes: compare(i, &score) is the comparison of place i
// (what FP_CodeMatch returns and writes), keyOf(i) its key.
template <typename Compare, typename KeyOf, typename Prefetch>
void SearchRange(std::size_t begin, std::size_t end, SearchMode mode, std::size_t k,
                 const Compare& compare, const KeyOf& keyOf, const Prefetch& prefetch,
                 std::atomic<std::size_t>* firstAccepted, std::vector<Candidate>* mine) {
  const auto found = [&](std::size_t i) {
    std::int32_t score;
    const ResultCode result = compare(i, &score);
    return Compared(keyOf(i), i, result, score);
  };
  SearchPlaces(begin, end, mode, k, found, prefetch, RanksBefore, firstAccepted, mine);
}

// The answer from every range's findings: first, the finding at
// firstAccepted (-1 when it is n, no place matched); best, the one ranking
// first (-1 when none); top, the k ranking first, in ranking order. Returns
// 0, -1, or -3 out of memory (found is then empty).
template <typename Found, typename Ranks>
ResultCode MergeFindingsOf(const std::vector<std::vector<Found>>& ranges, SearchMode mode,
                           std::size_t k, std::size_t n, std::size_t firstAccepted,
                           const Ranks& ranks, std::vector<Found>* found) {
  try {
    if (mode == SearchMode::kFirst) {
      if (firstAccepted >= n) return kNoMatch;
      for (const std::vector<Found>& mine : ranges)
        for (const Found& c : mine)
          if (c.position == firstAccepted) found->push_back(c);
      return kOk;
    }
    for (const std::vector<Found>& mine : ranges)
      found->insert(found->end(), mine.begin(), mine.end());
    std::sort(found->begin(), found->end(), ranks);
    if (mode == SearchMode::kBest) {
      if (found->empty()) return kNoMatch;
      found->resize(1);
      return kOk;
    }
    if (found->size() > k) found->resize(k);
  } catch (...) {
    found->clear();
    return kOutOfMemory;
  }
  return kOk;
}

inline ResultCode MergeFindings(const std::vector<std::vector<Candidate>>& ranges,
                                SearchMode mode, std::size_t k, std::size_t n,
                                std::size_t firstAccepted, std::vector<Candidate>* found) {
  return MergeFindingsOf(ranges, mode, k, n, firstAccepted, RanksBefore, found);
}

}  // namespace ridgekit
