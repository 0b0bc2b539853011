/*
 * Turns raw search scores into rank and threshold error rates by plain linear scans. MateRank
 * feeds the cumulative curve, and ReturnedEntry feeds the open-set counts. Nothing is kept between
 * calls, and every rate goes through one division that gives NaN for an empty list.
 */
#include "eval/identification_metrics.h"

namespace ridgekit::tool {

namespace {

double Share(std::size_t part, std::size_t whole) {
  return whole ? static_cast<double>(part) / static_cast<double>(whole)
               : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

int ReturnedEntry(const Search& search, int threshold, SearchMode mode, int skip) {
  int returned = -1;
  for (int entry = 0; entry < static_cast<int>(search.scores.size()); ++entry) {
    if (entry == skip || search.scores[entry] < threshold) continue;
    if (mode == SearchMode::First) return entry;
    // The strict comparison keeps the earlier entry on a tie.
    if (returned < 0 || search.scores[entry] > search.scores[returned]) returned = entry;
  }
  return returned;
}

int MateRank(const Search& search) {
  if (search.mate < 0 || search.mate >= static_cast<int>(search.scores.size())) return 0;
  const int own = search.scores[search.mate];
  int rank = 1;
  for (int entry = 0; entry < static_cast<int>(search.scores.size()); ++entry) {
    if (entry != search.mate && search.scores[entry] >= own) ++rank;
  }
  return rank;
}

std::vector<double> CumulativeMatchCurve(const std::vector<Search>& searches, int maxRank) {
  // Slot 0 stays empty so that a rank is its own index. Searches without a mate or ranked beyond
  // maxRank are counted in no slot but stay in the denominator.
  std::vector<std::size_t> atRank(static_cast<std::size_t>(maxRank) + 1, 0);
  for (const Search& search : searches) {
    const int rank = MateRank(search);
    if (rank >= 1 && rank <= maxRank) ++atRank[rank];
  }
  std::vector<double> curve;
  std::size_t within = 0;
  for (int k = 1; k <= maxRank; ++k) {
    within += atRank[k];
    curve.push_back(Share(within, searches.size()));
  }
  return curve;
}

OpenSetRates OpenSetRatesAt(const std::vector<Search>& searches, int threshold) {
  OpenSetRates rates;
  rates.threshold = threshold;
  for (const Search& search : searches) {
    ++rates.mated;
    ++rates.nonMated;
    const bool hasMate = search.mate >= 0;
    // Without the hasMate test, a mate of -1 would equal the -1 of a search that returns nothing
    // and pass as a hit.
    if (!hasMate || ReturnedEntry(search, threshold, SearchMode::First) != search.mate)
      ++rates.missedFirst;
    if (!hasMate || ReturnedEntry(search, threshold, SearchMode::Best) != search.mate)
      ++rates.missedBest;
    // First is enough here, since only whether some entry is returned matters.
    if (ReturnedEntry(search, threshold, SearchMode::First, search.mate) >= 0) ++rates.falsePositives;
  }
  rates.fpir = Share(rates.falsePositives, rates.nonMated);
  rates.fnirFirst = Share(rates.missedFirst, rates.mated);
  rates.fnirBest = Share(rates.missedBest, rates.mated);
  return rates;
}

}  // namespace ridgekit::tool
