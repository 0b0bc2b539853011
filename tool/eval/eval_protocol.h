// The verification protocol of the eval command: which images there are,
// which enroll each finger and which comparisons are made. How a score
// becomes a decision at each level is the tool's score scale
// (library/score_scale.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ridgekit::tool {

struct ImpressionFile {
  std::string path;    // as found in the directory
  std::string name;    // the file name alone
  std::string finger;  // the part before the last '_'
  int impression = 0;
};

// "<finger>_<impression>.<ext>" with a non-empty finger, a decimal impression
// and any extension.
bool ParseImpressionName(const std::string& fileName, std::string& finger, int& impression);

// The images of dir ordered by finger (numerically when both names are
// numbers) and impression; other files are listed in skipped. Two files of the
// same finger and impression are an error.
bool ListImpressions(const std::string& dir, std::vector<ImpressionFile>& images,
                     std::vector<std::string>& skipped, std::string& error);

struct Finger {
  std::string name;
  std::vector<std::uint32_t> images;  // indices into the image list, impression order
};

std::vector<Finger> GroupFingers(const std::vector<ImpressionFile>& images);

// How a finger is enrolled: from its first impression (given three times, as
// the desk program does) or from its first three impressions.
struct EnrollMode {
  const char* key;
  const char* description;
  int impressions;
};
extern const EnrollMode kEnrollModes[2];

struct Comparison {
  std::uint32_t probe;   // image index
  std::uint32_t finger;  // index of the finger whose enrolled code is compared
  bool genuine;
};

// Genuine: every impression of a finger not used for its enrollment against
// that finger's enrolled code. Impostor: the first impression of every finger
// against the enrolled code of every other finger.
std::vector<Comparison> PlanComparisons(const std::vector<Finger>& fingers,
                                        int enrolledImpressions);

}  // namespace ridgekit::tool
