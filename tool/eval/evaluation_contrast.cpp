// What --contrast auto chose in a run of eval: the conditioning each image
// took, the measures it was chosen by and the time the choices took.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "eval/evaluation.h"
#include "library/contrast_choice.h"

namespace ridgekit::tool {

namespace {

// A candidate's place in kAutoCandidates, counted from 0, is the index for counts and autoScores.
// autoChoice counts from 1, with 0 for no choice made, so each lookup by it subtracts 1.
constexpr std::size_t kCandidates = std::size(kAutoCandidates);

bool Chosen(const Evaluation& ev) { return ev.image.contrast == imaging::Contrast::kAuto; }

// Ascending, since the median is read from the middle and the maximum from back(). Extractions
// without a choice are left out so that they do not shift the median.
std::vector<std::int64_t> ChoiceNanoseconds(const Evaluation& ev) {
  std::vector<std::int64_t> times;
  for (const ExtractionRecord& e : ev.extractions)
    if (e.autoChoice) times.push_back(e.autoNanoseconds);
  std::sort(times.begin(), times.end());
  return times;
}

// The input must be sorted. An even count takes the mean of the middle two: 2000000 and 4000000 ns
// give 3.0 ms. An empty list gives NaN, so mid - 1 is never taken from 0.
double MedianMilliseconds(const std::vector<std::int64_t>& sorted) {
  if (sorted.empty()) return NAN;
  const std::size_t mid = sorted.size() / 2;
  return (sorted.size() % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2.0) / 1e6;
}

// perUnit is a power of ten that sets the decimals kept: 1.23456 with 1e3 becomes 1235 / 1000 =
// 1.235.
double Rounded(double value, double perUnit) { return std::round(value * perUnit) / perUnit; }

}  // namespace

void PrintContrastChoices(const Evaluation& ev) {
  if (!Chosen(ev)) return;
  std::size_t counts[kCandidates] = {};
  for (const ExtractionRecord& e : ev.extractions)
    if (e.autoChoice) ++counts[e.autoChoice - 1];
  std::FILE* out = ReportStream();
  std::fprintf(out, "Contrast auto chose");
  for (std::size_t k = 0; k < kCandidates; ++k)
    std::fprintf(out, "%s %s for %zu", k ? "," : "", imaging::ContrastName(kAutoCandidates[k]),
                 counts[k]);
  std::fprintf(out, " images\n");
}

std::string ContrastChoiceTime(const Evaluation& ev) {
  if (!Chosen(ev)) return "";
  const std::vector<std::int64_t> times = ChoiceNanoseconds(ev);
  if (times.empty()) return "";
  char text[96];
  std::snprintf(text, sizeof text, ", contrast choice %.3f ms (%.3f ms at most)",
                MedianMilliseconds(times), times.back() / 1e6);
  return text;
}

Json ContrastChoiceTiming(const Evaluation& ev) {
  const std::vector<std::int64_t> times = ChoiceNanoseconds(ev);
  if (!Chosen(ev) || times.empty()) return nullptr;
  return {{"median_ms", Rounded(MedianMilliseconds(times), 1e3)},
          {"max_ms", Rounded(times.back() / 1e6, 1e3)}};
}

Json ContrastChoicesJson(const Evaluation& ev) {
  Json counts = Json::object();
  // Candidates start at 0 so that those no image took still appear in the result.
  for (imaging::Contrast c : kAutoCandidates) counts[imaging::ContrastName(c)] = 0;
  Json images = Json::array();
  for (std::size_t i = 0; i < ev.extractions.size(); ++i) {
    const ExtractionRecord& e = ev.extractions[i];
    if (!e.autoChoice) continue;
    const char* chosen = imaging::ContrastName(kAutoCandidates[e.autoChoice - 1]);
    counts[chosen] = counts[chosen].get<int>() + 1;
    Json scores = Json::object();
    for (std::size_t k = 0; k < kCandidates; ++k)
      scores[imaging::ContrastName(kAutoCandidates[k])] = Rounded(e.autoScores[k], 1e4);
    // extractions and images run in parallel, so i finds the name of the image the scores belong
    // to.
    images.push_back({{"image", ev.images[i].name}, {"chosen", chosen}, {"scores", scores}});
  }
  return {{"chosen", counts}, {"images", images}};
}

}  // namespace ridgekit::tool
