// Error rates of an identification test: every probe searched against a
// gallery of enrolled fingers, each search giving one raw score an entry
// (a failed extraction, enrollment or comparison scored 0 by the caller).
//
//   closed set  the probe's finger is in the gallery; the rank of a search is
//               1 + the number of other entries scoring at least as high as
//               the probe's own (ties count against the search); CMC(k) is
//               the share of searches of rank k or better. A probe whose
//               finger is not enrolled, or that gave no code, has no mate
//               (the caller gives it mate -1) and misses at every rank.
//   open set    at a threshold t an entry is accepted when its score >= t.
//               A mated search (its finger enrolled) misses when the entry
//               it returns is not its finger's or it returns none:
//                 first  the first accepted entry in gallery order (what a
//                        sequential scan that stops at a match returns)
//                 best   the accepted entry with the highest score, the
//                        earliest on ties
//               FNIR(t) = missed mated searches / mated searches. A non-mated
//               search is the same probe against the gallery without its
//               finger; it is a false positive when it returns any entry,
//               so FPIR(t) is the same for first and best.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

namespace ridgekit::tool {

// One probe's search: the raw score against each gallery entry, in gallery
// order, and the entry of the probe's own finger (-1: not in the gallery).
struct Search {
  int mate = -1;
  std::vector<int> scores;
};

enum class SearchMode { First, Best };

// The entry a search returns at threshold t in mode, -1 for none; skip is an
// entry left out of the gallery (-1 leaves none out).
int ReturnedEntry(const Search& search, int threshold, SearchMode mode, int skip = -1);

// The rank of the mate's score (1 = best), 0 when the search has no mate.
int MateRank(const Search& search);

// CMC(1..maxRank) over the searches; NaN when there are none.
std::vector<double> CumulativeMatchCurve(const std::vector<Search>& searches, int maxRank);

struct OpenSetRates {
  int threshold = 0;
  double fpir = std::numeric_limits<double>::quiet_NaN();
  double fnirFirst = std::numeric_limits<double>::quiet_NaN();
  double fnirBest = std::numeric_limits<double>::quiet_NaN();
  std::size_t falsePositives = 0, missedFirst = 0, missedBest = 0;
  std::size_t mated = 0, nonMated = 0;
};

// Every search counts as a mated search (a search without a mate misses) and
// as a non-mated one (against the gallery without its mate).
OpenSetRates OpenSetRatesAt(const std::vector<Search>& searches, int threshold);

}  // namespace ridgekit::tool
