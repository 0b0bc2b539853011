/*
 * Turns a directory of pictures into the list of comparisons for an evaluation. ListImpressions
 * parses and sorts the file names, GroupFingers gathers neighbouring entries into fingers, and
 * PlanComparisons pairs probes with enrolled fingers. Images and fingers are passed on as indices,
 * so the lists must keep their order between the steps.
 */
#include "eval/eval_protocol.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace ridgekit::tool {

const EnrollMode kEnrollModes[2] = {
    {"first_impression", "first impression, given three times", 1},
    {"first_three", "first three impressions", 3},
};

namespace {

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Numbers by value (leading zeros aside), everything else by its bytes;
// numbers come first.
bool FingerBefore(const std::string& a, const std::string& b) {
  const bool na = AllDigits(a), nb = AllDigits(b);
  if (na != nb) return na;
  if (!na) return a < b;
  // Drops leading zeros: "007" becomes "7". For "000" the search finds nothing, and the minimum
  // keeps the last digit, "0".
  const std::string sa = a.substr(std::min(a.find_first_not_of('0'), a.size() - 1));
  const std::string sb = b.substr(std::min(b.find_first_not_of('0'), b.size() - 1));
  // With the zeros gone, the longer number is the larger, so "9" precedes "10". Nothing is
  // converted, so long names cannot overflow. Names of equal value, such as "07" and "7", fall
  // back to their bytes and stay distinct.
  if (sa.size() != sb.size()) return sa.size() < sb.size();
  return sa != sb ? sa < sb : a < b;
}

}  // namespace

bool ParseImpressionName(const std::string& fileName, std::string& finger, int& impression) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || dot + 1 == fileName.size()) return false;
  const std::string stem = fileName.substr(0, dot);
  const std::size_t bar = stem.rfind('_');
  if (bar == std::string::npos || bar == 0) return false;
  const std::string number = stem.substr(bar + 1);
  // At most six digits keeps the number within the range of std::stoi, which would throw on
  // overflow.
  if (!AllDigits(number) || number.size() > 6) return false;
  finger = stem.substr(0, bar);
  impression = std::stoi(number);
  return true;
}

bool ListImpressions(const std::string& dir, std::vector<ImpressionFile>& images,
                     std::vector<std::string>& skipped, std::string& error) {
  std::error_code failure;
  std::filesystem::directory_iterator entries(dir, failure);
  if (failure) {
    error = dir + ": cannot read the directory";
    return false;
  }
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    ImpressionFile file{entry.path().string(), name, "", 0};
    if (!entry.is_regular_file(failure) ||
        !ParseImpressionName(name, file.finger, file.impression)) {
      skipped.push_back(name);
      continue;
    }
    images.push_back(file);
  }
  std::sort(skipped.begin(), skipped.end());
  std::sort(images.begin(), images.end(), [](const ImpressionFile& a, const ImpressionFile& b) {
    if (a.finger != b.finger) return FingerBefore(a.finger, b.finger);
    return a.impression != b.impression ? a.impression < b.impression : a.name < b.name;
  });
  // Sorting has put files of the same finger and impression next to each other, so comparing
  // neighbours finds every duplicate.
  for (std::size_t i = 1; i < images.size(); ++i) {
    if (images[i].finger == images[i - 1].finger &&
        images[i].impression == images[i - 1].impression) {
      error = "two images of finger " + images[i].finger + " impression " +
              std::to_string(images[i].impression) + ": " + images[i - 1].name + " and " +
              images[i].name;
      return false;
    }
  }
  return true;
}

std::vector<Finger> GroupFingers(const std::vector<ImpressionFile>& images) {
  std::vector<Finger> fingers;
  for (std::uint32_t i = 0; i < images.size(); ++i) {
    // Only the last group is looked at, so the images must arrive sorted by finger; a name that
    // came back later would start a second group.
    if (fingers.empty() || fingers.back().name != images[i].finger)
      fingers.push_back({images[i].finger, {}});
    fingers.back().images.push_back(i);
  }
  return fingers;
}

std::vector<Comparison> PlanComparisons(const std::vector<Finger>& fingers,
                                        int enrolledImpressions) {
  std::vector<Comparison> plan;
  const auto used = static_cast<std::size_t>(enrolledImpressions);
  // A finger with images 0 to 3 and three used for enrollment gives one genuine comparison, image
  // 3. One with no images beyond those used gives none.
  for (std::uint32_t f = 0; f < fingers.size(); ++f)
    for (std::size_t k = used; k < fingers[f].images.size(); ++k)
      plan.push_back({fingers[f].images[k], f, true});
  // Each finger needs at least one image for front(), which GroupFingers ensures. Three fingers
  // give 3 x 2 = 6 impostor comparisons.
  for (std::uint32_t p = 0; p < fingers.size(); ++p)
    for (std::uint32_t f = 0; f < fingers.size(); ++f)
      if (f != p) plan.push_back({fingers[p].images.front(), f, false});
  return plan;
}

}  // namespace ridgekit::tool
