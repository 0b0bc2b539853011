// One run of the verification test (see the eval command's help): its
// records, the run itself, the counts the report is made of, and the report
// as a terminal table, JSON and plots.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli/command.h"
#include "eval/eval_protocol.h"
#include "eval/identification_metrics.h"
#include "eval/verification_metrics.h"
#include "image_import.h"
#include "library/score_scale.h"

namespace ridgekit::tool {

struct ExtractionRecord {
  std::int32_t result;    // FP_GetPrimaryCode's
  std::int32_t readable;  // 0: the image could not be read or decoded
  std::int32_t warnings;  // warnings the extraction gave
  std::int64_t nanoseconds;
  std::uint8_t code[256];
  // --contrast auto: the conditioning chosen (1 + its index in
  // kAutoCandidates, 0 when none was chosen), each candidate's score and the
  // choice's time.
  std::int32_t autoChoice;
  float autoScores[3];
  std::int64_t autoNanoseconds;
};

enum EnrollmentOutcome : std::int32_t {
  kEnrolled,
  kTooFewImpressions,
  kImpressionNotExtracted,
  kEnrollmentRefused,  // FP_Enroll gave no grade
};

struct EnrollmentRecord {
  std::int32_t outcome;
  std::int32_t result;  // FP_Enroll's last result
  std::uint8_t code[256];
};

enum ComparisonOutcome : std::int32_t {
  kCompared,
  kProbeNotExtracted,
  kNotEnrolled,
  kComparisonFailed,  // FP_CodeMatch gave neither match nor no match
};

struct ComparisonRecord {
  std::int32_t outcome;
  std::int32_t result;  // FP_CodeMatch's at level 1
  std::int32_t rawScore;
  std::int32_t levelDisagreements;
  std::int64_t nanoseconds;
};

struct ModeRun {
  const EnrollMode* mode = nullptr;
  std::vector<EnrollmentRecord> enrollments;  // one a finger
  std::vector<Comparison> plan;
  std::vector<ComparisonRecord> comparisons;  // in plan order
  ScoreSets scores;
  std::vector<OperatingPoint> levels;  // at kMatchLevels
  std::vector<OperatingPoint> det;
  VerificationSummary summary;
  // Identification: every genuine probe of the plan searched against all
  // fingers (in finger order), with the rates taken from those searches.
  std::vector<std::uint32_t> searchProbes;  // image index of each search
  std::vector<Search> searches;
  std::vector<double> cmc;             // ranks 1 to kCmcRanks
  std::vector<OpenSetRates> openSet;   // at kMatchLevels
};

// The ranks of the cumulative match curve.
constexpr int kCmcRanks = 10;

struct Evaluation {
  std::string name, directory;
  std::vector<ImpressionFile> images;
  std::vector<std::string> skipped;
  std::vector<Finger> fingers;
  std::vector<ExtractionRecord> extractions;
  ModeRun modes[2];
  bool checkLevels = false;
  imaging::ImageOptions image;  // how every image is brought to the reader
  double extractSeconds = 0, enrollSeconds = 0, compareSeconds = 0, identifySeconds = 0;
};

// Extracts every image, enrolls every finger in both modes and makes the
// comparisons and the identification searches, each on jobs threads; the
// figures do not depend on jobs.
bool RunEvaluation(Evaluation& ev, int jobs, std::string& error);

// The identification searches of every mode, on the engine's galleries of
// threads threads: each search's raw score against every finger (0 for a
// finger not enrolled or a failed comparison), and its rates.
bool RunIdentification(Evaluation& ev, int threads, std::string& error);

bool Extracted(const ExtractionRecord& e);
double MedianExtractionSeconds(const Evaluation& ev);
double MedianComparisonSeconds(const Evaluation& ev);
// Failed extractions by result ("unreadable" for images that could not be read).
std::map<std::string, std::vector<std::string>> ExtractionFailures(const Evaluation& ev);
std::size_t FailedEnrollments(const ModeRun& run);
const char* EnrollmentCause(const EnrollmentRecord& e);

struct ComparisonCounts {
  std::size_t total = 0, compared = 0, probeNotExtracted = 0, notEnrolled = 0, failed = 0;
  std::size_t levelDisagreements = 0;
  std::map<int, std::size_t> failures;  // by FP_CodeMatch result
};
ComparisonCounts CountComparisons(const ModeRun& run, bool genuine);

// A rate as "12.34%", "-" when undefined.
std::string Percent(double rate);

void PrintReport(const Evaluation& ev);
// With --contrast auto: how many images took each conditioning (nothing
// otherwise); the same as JSON with every image's choice and scores; and the
// time the choices took, for the line of times (", contrast choice ...") and
// for "timing" (null without a choice).
void PrintContrastChoices(const Evaluation& ev);
Json ContrastChoicesJson(const Evaluation& ev);
std::string ContrastChoiceTime(const Evaluation& ev);
Json ContrastChoiceTiming(const Evaluation& ev);
std::string EvaluationJson(const Evaluation& ev);
// scores.svg, det.svg and cmc.svg in dir, which is made when missing.
bool WritePlots(const Evaluation& ev, const std::string& dir, std::string& error);

}  // namespace ridgekit::tool
