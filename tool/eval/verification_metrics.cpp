#include "eval/verification_metrics.h"

#include <algorithm>
#include <cmath>

namespace ridgekit::tool {

namespace {

double Share(std::size_t part, std::size_t whole) {
  return whole ? static_cast<double>(part) / static_cast<double>(whole)
               : std::numeric_limits<double>::quiet_NaN();
}

OperatingPoint Point(int threshold, std::size_t falseMatches, std::size_t falseNonMatches,
                     const ScoreSets& scores) {
  OperatingPoint point;
  point.threshold = threshold;
  point.falseMatches = falseMatches;
  point.falseNonMatches = falseNonMatches;
  point.fmr = Share(falseMatches, scores.impostor.size());
  point.fnmr = Share(falseNonMatches, scores.genuine.size());
  return point;
}

// Sign of FNMR - FMR.
int CompareFnmrWithFmr(const OperatingPoint& p, std::size_t genuine, std::size_t impostors) {
  const std::size_t left = p.falseNonMatches * impostors, right = p.falseMatches * genuine;
  return left < right ? -1 : left > right ? 1 : 0;
}

}  // namespace

OperatingPoint RatesAt(const ScoreSets& scores, int threshold) {
  const auto falseMatches = std::count_if(scores.impostor.begin(), scores.impostor.end(),
                                          [threshold](int s) { return s >= threshold; });
  const auto falseNonMatches = std::count_if(scores.genuine.begin(), scores.genuine.end(),
                                             [threshold](int s) { return s < threshold; });
  return Point(threshold, static_cast<std::size_t>(falseMatches),
               static_cast<std::size_t>(falseNonMatches), scores);
}

std::vector<OperatingPoint> DetCurve(const ScoreSets& scores) {
  std::vector<OperatingPoint> curve;
  if (scores.genuine.empty() || scores.impostor.empty()) return curve;
  std::vector<int> genuine = scores.genuine, impostor = scores.impostor;
  std::sort(genuine.begin(), genuine.end());
  std::sort(impostor.begin(), impostor.end());

  std::vector<int> thresholds = genuine;
  thresholds.insert(thresholds.end(), impostor.begin(), impostor.end());
  std::sort(thresholds.begin(), thresholds.end());
  thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
  // One above the highest score rejects everything (scores are far below INT_MAX).
  thresholds.push_back(thresholds.back() + 1);

  // Both sorted lists are walked once: below[g] genuine scores lie under the
  // threshold, below[i] impostor scores.
  std::size_t genuineBelow = 0, impostorBelow = 0;
  for (int t : thresholds) {
    while (genuineBelow < genuine.size() && genuine[genuineBelow] < t) ++genuineBelow;
    while (impostorBelow < impostor.size() && impostor[impostorBelow] < t) ++impostorBelow;
    curve.push_back(Point(t, impostor.size() - impostorBelow, genuineBelow, scores));
  }
  return curve;
}

EqualErrorRate ComputeEqualErrorRate(const std::vector<OperatingPoint>& curve) {
  EqualErrorRate result;
  if (curve.empty()) return result;
  // The first point accepts every comparison and the last rejects every one,
  // so they hold the sizes of the two sets.
  const std::size_t impostors = curve.front().falseMatches;
  const std::size_t genuine = curve.back().falseNonMatches;
  // FNMR rises and FMR falls along the curve, so t1 is the last point with
  // FNMR <= FMR and t2 the first with FNMR >= FMR; the two ends make sure
  // both exist.
  // The rates are compared as cross products of their counts, which is exact.
  const OperatingPoint* at1 = &curve.front();
  for (const OperatingPoint& p : curve)
    if (CompareFnmrWithFmr(p, genuine, impostors) <= 0) at1 = &p;
  const OperatingPoint* at2 = &curve.back();
  for (auto p = curve.rbegin(); p != curve.rend(); ++p)
    if (CompareFnmrWithFmr(*p, genuine, impostors) >= 0) at2 = &*p;
  result.t1 = at1->threshold;
  result.t2 = at2->threshold;
  const auto sumOfRates = [&](const OperatingPoint& p) {  // in units of 1 / (genuine * impostors)
    return p.falseNonMatches * impostors + p.falseMatches * genuine;
  };
  if (sumOfRates(*at1) <= sumOfRates(*at2)) {
    result.low = at1->fnmr;
    result.high = at1->fmr;
  } else {
    result.low = at2->fmr;
    result.high = at2->fnmr;
  }
  result.eer = (result.low + result.high) / 2;
  return result;
}

double LowestFnmrAtFmr(const std::vector<OperatingPoint>& curve, std::size_t impostors,
                       std::size_t numerator, std::size_t denominator) {
  double lowest = std::numeric_limits<double>::quiet_NaN();
  for (const OperatingPoint& p : curve) {
    if (p.falseMatches * denominator > numerator * impostors) continue;
    if (std::isnan(lowest) || p.fnmr < lowest) lowest = p.fnmr;
  }
  return lowest;
}

double LowestFmrAtZeroFnmr(const std::vector<OperatingPoint>& curve) {
  double lowest = std::numeric_limits<double>::quiet_NaN();
  for (const OperatingPoint& p : curve) {
    if (p.falseNonMatches != 0) continue;
    if (std::isnan(lowest) || p.fmr < lowest) lowest = p.fmr;
  }
  return lowest;
}

VerificationSummary Summarise(const ScoreSets& scores) {
  const std::vector<OperatingPoint> curve = DetCurve(scores);
  const std::size_t impostors = scores.impostor.size();
  VerificationSummary summary;
  summary.eer = ComputeEqualErrorRate(curve);
  summary.fmr100 = LowestFnmrAtFmr(curve, impostors, 1, 100);
  summary.fmr1000 = LowestFnmrAtFmr(curve, impostors, 1, 1000);
  summary.zeroFmr = LowestFnmrAtFmr(curve, impostors, 0, 1);
  summary.zeroFnmr = LowestFmrAtZeroFnmr(curve);
  return summary;
}

}  // namespace ridgekit::tool
