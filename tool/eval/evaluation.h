// One run of the verification test (see the eval command's help): its
// records, the run itself, the counts the report is made of, and the report
// as a terminal table, JSON and plots.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "eval/eval_protocol.h"
#include "eval/identification_metrics.h"
#include "eval/verification_metrics.h"
#include "cli/command.h"
#include "image_import.h"
#include "library/score_scale.h"
#include "library/template_comparison.h"
#include "library/template_files.h"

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

// An image's whole-finger template, prepared (empty when it gave none).
struct ImageTemplate {
  std::int32_t result = 0;  // the template extraction's (or -1: the image could not be read)
  FingerRecord record;
  std::shared_ptr<PreparedFinger> prepared;
  std::int64_t nanoseconds = 0;  // FP_ExtractTemplate's
};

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

  // Which matchers run: the codes' (modes), the templates' (templateModes),
  // or both side by side on the same images.
  Matcher matcher = Matcher::kCodes;
  std::vector<ImageTemplate> templates;  // per image, with templates
  // Template runs: the comparisons' rawScore is the template score in tenths
  // (TemplateTenths), and the levels are those of kTemplateLevels.
  ModeRun templateModes[2];
  double templateSeconds = 0;  // templates: preparing, comparing, searching

  // With probes from a folder of their own (--probes): every probe of a
  // comparison or search is that folder's image of the same finger and
  // impression instead; enrollment keeps the images of directory.
  std::string probeDirectory;
  std::vector<ImpressionFile> probeImages;
  std::vector<std::int32_t> probeOf;  // per image: its probe's index, -1 none
  std::vector<ExtractionRecord> probeExtractions;
  std::vector<ImageTemplate> probeTemplates;
};

bool RunsCodes(const Evaluation& ev);
// How the template runs enroll, in words, by mode.
extern const char* const kTemplateModeDescriptions[2];
bool RunsTemplates(const Evaluation& ev);

// The extraction and the template a comparison probes with for image i.
const ExtractionRecord& ProbeExtraction(const Evaluation& ev, std::uint32_t image);
const ImageTemplate& ProbeTemplate(const Evaluation& ev, std::uint32_t image);

// The template runs: enrollment from the templates of the same impressions as
// the codes' (one view each, compared by the best pair), comparisons of the
// same plan, and the identification searches, on jobs threads.
bool RunTemplateEvaluation(Evaluation& ev, int jobs, std::string& error);
std::size_t FailedTemplateExtractions(const Evaluation& ev);

// Extracts every image, enrolls every finger in both modes and makes the
// comparisons and the identification searches, each on jobs threads; the
// figures do not depend on jobs.
bool RunEvaluation(Evaluation& ev, int jobs, std::string& error);

// The identification searches of every mode, on the engine's galleries of
// threads threads: each search's raw score against every finger (0 for a
// finger not enrolled or a failed comparison), and its rates.
bool RunIdentification(Evaluation& ev, int threads, std::string& error);

// A run's score sets, its rates at each of levels, its DET curve and summary,
// from its comparisons.
void MeasureRun(ModeRun& run, const std::array<MatchLevel, 8>& levels);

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
