// The eval command as a user runs it on testdata/eval (three fingers: 101
// with four impressions in three formats, 102 with three, 103 with two), and
// the level decisions it derives from one call checked against calls at
// every level.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "eval/eval_protocol.h"
#include "eval/evaluation.h"
#include "extract/feature_code.h"
#include "library/score_scale.h"
#include "ridgekit.h"
#include "testing/minutia_sets.h"
#include "testing/tool_runner.h"
#include "testing/working_dir.h"

namespace ridgekit::tool {
namespace {

using namespace ridgekit::tool::testing;

// Appends what the run printed, standard error after standard output, instead of replacing it, so
// a string passed to several runs holds the text of all of them.
int RunTool(const std::string& arguments, std::string& out) {
  // From inside ridgekit::tool the name testing means ridgekit::tool::testing, not GoogleTest's
  // namespace, which is also why the minutia helpers further down are spelled ridgekit::testing in
  // full.
  const testing::ToolRun run = testing::RunTool(arguments);
  out += run.out + run.err;
  return run.status;
}

// Goes through bytes, so the text is compared exactly as the tool wrote it. A relative path is
// looked up in the test's current directory, where the tool's output files are expected too.
std::string Text(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

// Malformed text throws, which fails the calling test unless the call is wrapped, as in the
// piped-output test.
nlohmann::json Parse(const std::string& text) { return nlohmann::json::parse(text); }

// A rate that JSON gives as null when it is undefined.
double Number(const nlohmann::json& value) { return value.is_null() ? NAN : value.get<double>(); }

// Takes its argument by value, so the caller's document keeps its "timing" for later checks.
// Erasing a key that is absent does nothing.
nlohmann::json WithoutTiming(nlohmann::json report) {
  report.erase("timing");
  return report;
}

// The text report without its line of times, which differ from run to run.
std::string WithoutTimes(const std::string& report) {
  // Cuts everything from that line to the end, not the one line alone. Without such a line find
  // gives npos and the whole report comes back.
  return report.substr(0, report.find("\nMedian time: "));
}

// The tests of this fixture name their output files by relative paths and create folders such as
// "empty" and "copies" in the current directory.
class EvalRun : public WorkingDirTest {};

// The number of comparisons each enrollment mode must plan for testdata/eval. These depend only on
// which impressions exist, so they are exact, while the failed enrollments have only a lower
// bound.
struct ModeExpectation {
  const char* key;
  long genuine, impostor;
  long notEnrolledAtLeast;  // fingers that cannot be enrolled whatever the library does
};

// Runs the same evaluation on one worker and on four, then recounts the figures of the JSON
// document from the scores that the document itself lists, mode by mode.
TEST_F(EvalRun, CountsTheProtocolsComparisonsAndReportsRatesThatAgreeWithTheScores) {
  const std::string dir = TestDataPath("eval").string();
  std::string one, four;
  ASSERT_EQ(RunTool("eval " + dir + " --jobs 1 --check-levels --json one.json --plots plots", one),
            0)
      << one;
  ASSERT_EQ(RunTool("eval " + dir + " --jobs 4 --check-levels --json four.json", four), 0) << four;
  const nlohmann::json json = Parse(Text("one.json"));
  // Whole documents are compared, so any score, count or order that depended on the number of
  // workers would show up here. Only the times may differ.
  EXPECT_EQ(WithoutTiming(json), WithoutTiming(Parse(Text("four.json"))));
  EXPECT_TRUE(json["timing"].contains("median_extraction_ms"));
  EXPECT_NE(one.find("eval: 9 images of 3 fingers"), std::string::npos) << one;

  EXPECT_EQ(json["images"], 9);
  EXPECT_EQ(json["fingers"], 3);
  const long failedExtractions = json["extraction"]["failed"];
  EXPECT_GE(failedExtractions, 0);
  // FTX is the share of the nine images that gave no code: one failure would make it 0.1111.
  EXPECT_NEAR(Number(json["extraction"]["ftx"]), failedExtractions / 9.0, 1e-9);

  // 101 has 3 impressions after its first and 1 after its first three, 102
  // has 2 and 0, 103 has 1 and none enrolled; every finger's first
  // impression meets the two other fingers.
  const ModeExpectation modes[] = {{"first_impression", 6, 6, 0}, {"first_three", 1, 6, 1}};
  // Stops the test here if a mode is missing, since the loop below indexes both.
  ASSERT_EQ(json["modes"].size(), 2u);
  for (std::size_t index = 0; index < 2; ++index) {
    const ModeExpectation& m = modes[index];
    const nlohmann::json& mode = json["modes"][index];
    SCOPED_TRACE(m.key);
    ASSERT_EQ(mode["mode"], m.key);
    const long failedEnrollments = mode["enrollment"]["failed"];
    // A lower bound, because a finger whose impression fails to extract is not enrolled either.
    // Finger 103 has two impressions, so the mode that needs three must lose at least that one, an
    // FTE of 1/3 or more.
    EXPECT_GE(failedEnrollments, m.notEnrolledAtLeast);
    EXPECT_NEAR(Number(mode["enrollment"]["fte"]), failedEnrollments / 3.0, 1e-9);

    const std::vector<int> genuine = mode["genuine_scores"];
    const std::vector<int> impostor = mode["impostor_scores"];
    ASSERT_EQ(static_cast<long>(genuine.size()), m.genuine);
    ASSERT_EQ(static_cast<long>(impostor.size()), m.impostor);
    for (const char* kind : {"genuine", "impostor"}) {
      const nlohmann::json& c = mode[kind];
      // The plan is counted whatever came of each comparison, so failed extractions and
      // enrollments do not lower these totals.
      EXPECT_EQ(c["comparisons"], std::string(kind) == "genuine" ? m.genuine : m.impostor);
      // The four outcomes exclude each other and together cover the plan. An outcome counted twice
      // or dropped breaks this sum.
      EXPECT_EQ(c["compared"].get<long>() + c["probe_not_extracted"].get<long>() +
                    c["not_enrolled"].get<long>() + c["comparison_failed"].get<long>(),
                c["comparisons"].get<long>());
      // Has meaning only because the runs were given --check-levels: without it no calls at the
      // other levels are made and the count stays 0.
      EXPECT_EQ(c["level_decisions_differing"], 0);
    }

    ASSERT_EQ(mode["levels"].size(), kMatchLevels.size());
    for (std::size_t i = 0; i < kMatchLevels.size(); ++i) {
      const MatchLevel& l = kMatchLevels[i];
      const nlohmann::json& level = mode["levels"][i];
      ASSERT_EQ(level["threshold"], l.threshold);
      long falseMatches = 0, falseNonMatches = 0;
      // A score equal to the threshold is a match, so the two counts use >= and < and no score
      // falls into both or neither. The impostor list includes the zeros of comparisons that could
      // not be made.
      for (int s : impostor) falseMatches += s >= l.threshold;
      for (int s : genuine) falseNonMatches += s < l.threshold;
      EXPECT_EQ(level["false_matches"], falseMatches) << l.level;
      EXPECT_EQ(level["false_non_matches"], falseNonMatches) << l.level;
      const double fmr = Number(level["fmr"]), fnmr = Number(level["fnmr"]);
      // A null rate becomes NAN in Number and fails these checks, so the rates must be defined as
      // well as right. In first_three the single genuine comparison allows an FNMR of 0 or 1 only.
      EXPECT_NEAR(fmr, falseMatches / static_cast<double>(m.impostor), 1e-9);
      EXPECT_NEAR(fnmr, falseNonMatches / static_cast<double>(m.genuine), 1e-9);
      EXPECT_TRUE(fmr >= 0 && fmr <= 1 && fnmr >= 0 && fnmr <= 1);
    }
    for (const char* rate : {"eer", "fmr100", "fmr1000", "zero_fmr", "zero_fnmr"}) {
      const double value = Number(mode[rate]);
      EXPECT_TRUE(value >= 0 && value <= 1) << rate << " " << value;
    }
    EXPECT_LE(Number(mode["eer_low"]), Number(mode["eer_high"]));
    // Allowing no false match at all is stricter than allowing one in a hundred, so it can only
    // cost the same or more false non-matches.
    EXPECT_LE(Number(mode["fmr100"]), Number(mode["zero_fmr"]));

    // The identification searches are the genuine probes, on the engine: each
    // one's score against its own finger is the genuine comparison's.
    const nlohmann::json& id = mode["identification"];
    // Gives the finger at each position of a search's "scores", which is how a mate's name is
    // turned into an index below.
    const std::vector<std::string> order = id["gallery_order"];
    ASSERT_EQ(id["search_scores"].size(), genuine.size());
    // Indexed by the rank itself, hence one slot more than there are ranks. Slot 0 stays unused,
    // since rank 0 means the mate was not found at any rank.
    std::vector<long> atRank(kCmcRanks + 1, 0);
    for (std::size_t i = 0; i < genuine.size(); ++i) {
      const nlohmann::json& search = id["search_scores"][i];
      ASSERT_EQ(search["scores"].size(), order.size());
      const int rank = search["rank"];
      // A search without a mate must go with a genuine score of 0 and rank 0. It adds to no rank
      // but stays in the divisor of the curve below, so it lowers the rate at every rank.
      if (search["mate"].is_null()) {
        EXPECT_EQ(genuine[i], 0) << i;
        EXPECT_EQ(rank, 0) << i;
        continue;
      }
      const auto mate = std::find(order.begin(), order.end(), search["mate"].get<std::string>());
      ASSERT_NE(mate, order.end());
      // Ties the two halves of the report together: the engine's search and the one-to-one
      // comparison of the same probe and finger must give the same raw score.
      EXPECT_EQ(search["scores"][static_cast<std::size_t>(mate - order.begin())], genuine[i]) << i;
      ASSERT_GE(rank, 1);
      ASSERT_LE(rank, static_cast<int>(order.size()));
      ++atRank[static_cast<std::size_t>(rank)];
    }
    ASSERT_EQ(id["cmc"].size(), static_cast<std::size_t>(kCmcRanks));
    long within = 0;
    // The curve is cumulative, and rank k is at index k - 1. With six searches, five mates at rank
    // 1 and one at rank 2 give 0.8333 and then 1 for all later ranks.
    for (int k = 1; k <= kCmcRanks; ++k) {
      within += atRank[static_cast<std::size_t>(k)];
      EXPECT_NEAR(Number(id["cmc"][k - 1]["rate"]), within / static_cast<double>(m.genuine), 1e-9);
    }
    ASSERT_EQ(id["levels"].size(), kMatchLevels.size());
    for (const nlohmann::json& level : id["levels"])
      EXPECT_LE(Number(level["fnir_best"]), Number(level["fnir_first"]));
  }

  // The closing tag shows that each plot was written to its end.
  for (const char* plot : {"plots/scores.svg", "plots/det.svg", "plots/cmc.svg"}) {
    const std::string svg = Text(plot);
    EXPECT_NE(svg.find("</svg>"), std::string::npos) << plot;
    EXPECT_NE(svg.find("eval"), std::string::npos) << plot;  // the data set's name in the title
  }
  EXPECT_FALSE(std::filesystem::exists("center.bmp"));  // the run kept its files to itself
}

// "--json -" puts the document alone on standard output, to be piped; the
// text report moves to standard error.
TEST_F(EvalRun, JsonToStandardOutputIsTheDocumentAlone) {
  const std::string dir = TestDataPath("eval").string();
  // Calls the helper that keeps the two streams apart, because which stream gets what is the point
  // of this test.
  const testing::ToolRun file = testing::RunTool("eval " + dir + " --jobs 2 --json report.json");
  ASSERT_EQ(file.status, 0) << file.err;
  const testing::ToolRun piped = testing::RunTool("eval " + dir + " --jobs 2 --json -");
  ASSERT_EQ(piped.status, 0) << piped.err;
  nlohmann::json document;
  // Any line of the text report on standard output would make the parse throw, so success means
  // the document is alone there.
  ASSERT_NO_THROW(document = Parse(piped.out)) << piped.out;
  EXPECT_EQ(WithoutTiming(document), WithoutTiming(Parse(Text("report.json"))));
  // A search backwards limited to position 0 finds the text only at the very start, so nothing may
  // precede the report on standard error.
  EXPECT_EQ(piped.err.rfind("eval: 9 images of 3 fingers", 0), 0u) << piped.err;
  // The same report must appear in both runs, on standard output when the JSON goes to a file and
  // on standard error when it is piped.
  EXPECT_EQ(WithoutTimes(piped.err), WithoutTimes(file.out));
}

// Each refusal must end with status 2 and a message that starts with the command's name and says
// what was wrong.
TEST_F(EvalRun, RefusesBadArguments) {
  std::filesystem::create_directory("empty");
  struct Case {
    std::string arguments, message;
  };
  // The last case has two faults, no images and no workers. Expecting the message about --jobs
  // fixes the order: options are checked before the directory's images are looked for.
  const Case cases[] = {
      {"eval", "want one DIR"},
      {"eval missing", "missing: cannot read the directory"},
      {"eval empty", "empty: no images named FINGER_IMPRESSION.EXT"},
      {"eval empty --jobs 0", "--jobs wants a number of workers from 1 to 1024"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(RunTool(c.arguments, out), 2) << c.arguments;
    EXPECT_NE(out.find("ridgekit eval: " + c.message), std::string::npos) << out;
  }
  std::string usage;
  EXPECT_EQ(RunTool("--help", usage), 0);
  EXPECT_NE(usage.find("  eval DIR"), std::string::npos) << usage;
  std::string help;
  EXPECT_EQ(RunTool("eval --help", help), 0);
  // The report uses these abbreviations, so the help has to mention each of them.
  for (const char* term : {"FMR100", "FMR1000", "ZeroFMR", "EER", "FTE", "FTX"})
    EXPECT_NE(help.find(term), std::string::npos) << term;
}

// Codes of one synthetic finger, turned and shifted, and of an unrelated one.
std::array<std::uint8_t, 256> Code(const ridgekit::testing::MinutiaSet& set, std::uint32_t key,
                                   std::uint8_t grade) {
  // Starts from zeros, so bytes not set below are the same in every code and the results do not
  // vary between runs.
  std::array<std::uint8_t, 256> code{};
  code[kCodeCount] = static_cast<std::uint8_t>(set.count());
  // Minutia i takes three bytes, x, y and direction, from kCodeTriples + 3 * i: minutia 2 fills
  // offsets 6 to 8. The casts keep only the low byte, so the values must fit in 0 to 255.
  for (int i = 0; i < set.count(); ++i) {
    code[kCodeTriples + 3 * i] = static_cast<std::uint8_t>(set.x[i]);
    code[kCodeTriples + 3 * i + 1] = static_cast<std::uint8_t>(set.y[i]);
    code[kCodeTriples + 3 * i + 2] = static_cast<std::uint8_t>(set.direction[i]);
  }
  // Only a probe's code carries the kind marks. An enrolled code has a grade letter instead, and
  // probes are built with grade 0.
  if (key == PrimaryCodeKey) {
    code[kCodeKindMarkA] = 1;
    code[kCodeKindMarkB] = 2;
  }
  code[kCodeGradeLetter] = grade;
  // Encodes the buffer in place, so it comes last, after every field has been filled in.
  EXPECT_EQ(EncodeFeatureCode(code.data(), key, kCodeWindowSize, kCodeWindowSize), 0);
  return code;
}

// Checks the shortcut the evaluation rests on: one call at level 1 yields a raw score, and
// comparing that score with a level's threshold must give the same decision as a call at that
// level.
TEST(LevelDecisions, FromTheLevelOneScoreAgreeWithCallsAtEachLevel) {
  const ridgekit::testing::MinutiaSet finger = ridgekit::testing::RandomMinutiaSet(24, 11);
  const auto enrolled = Code(finger, EnrolledCodeKey, 'A');
  std::vector<std::array<std::uint8_t, 256>> probes;
  // MovedCopy wants somewhere to write this. The test does not read it.
  std::vector<int> source;
  struct Move {
    double degrees;
    int dx, dy;
  };
  // From an exact copy to a turn of 25 degrees with a shift of 12 in both directions, so the
  // genuine scores spread instead of all being at the top.
  for (const Move& m :
       {Move{0, 0, 0}, Move{3, 2, -1}, Move{-8, 6, 4}, Move{15, -10, 7}, Move{25, 12, 12}})
    probes.push_back(
        Code(ridgekit::testing::MovedCopy(finger, m.degrees, m.dx, m.dy, &source), PrimaryCodeKey, 0));
  // Part of the finger among unrelated points: scores from low to high.
  const ridgekit::testing::MinutiaSet other = ridgekit::testing::RandomMinutiaSet(24, 12);
  // Nine mixtures of 20 points each. The first kept points come from the finger and the rest from
  // the other set: with kept = 4, points 0 to 3 are the finger's and 4 to 19 are not.
  for (int kept = 0; kept <= 16; kept += 2) {
    ridgekit::testing::MinutiaSet mixed;
    for (int i = 0; i < 20; ++i) {
      const ridgekit::testing::MinutiaSet& from = i < kept ? finger : other;
      mixed.Add(from.x[i], from.y[i], from.direction[i]);
    }
    probes.push_back(Code(mixed, PrimaryCodeKey, 0));
  }

  std::int32_t score = 0;
  // A build without matching answers every comparison this way, so the test is skipped rather than
  // failed.
  if (FP_CodeMatch(probes[0].data(), enrolled.data(), 1, &score) == FP_ERR_NOT_AVAILABLE)
    GTEST_SKIP() << "this build has no matching yet";
  bool acceptedSomewhere = false, rejectedSomewhere = false;
  for (const auto& probe : probes) {
    const int levelOne = FP_CodeMatch(probe.data(), enrolled.data(), 1, &score);
    const int raw = RawScore(levelOne, score);
    for (const MatchLevel& level : kMatchLevels) {
      std::int32_t levelScore = 0;
      const int result = FP_CodeMatch(probe.data(), enrolled.data(), level.level, &levelScore);
      // Any result other than 0 (match) and -1 (no match) is an error, which has no score to
      // decide from. It must then be the same error at every level.
      if (levelOne != 0 && levelOne != -1) {
        EXPECT_EQ(result, levelOne);
        continue;
      }
      EXPECT_EQ(result == 0, AcceptedAtLevel(raw, level))
          << "raw " << raw << " level " << level.level;
      // The raw score must come out the same from any level's result and score, not just the
      // decision.
      EXPECT_EQ(RawScore(result, levelScore), raw);
      (result == 0 ? acceptedSomewhere : rejectedSomewhere) = true;
    }
  }
  // Guards against a loop that proved nothing: if every call failed or every decision fell on one
  // side, the checks above would pass without testing a threshold.
  EXPECT_TRUE(acceptedSomewhere);  // the moved copies
  EXPECT_TRUE(rejectedSomewhere);  // the mixtures with few of the finger's points
}

// Both matchers on the optical images: the codes' figures as eval gives them
// alone, the templates' beside them, each consistent with its own scores,
// and the templates ahead on these images (both curves on each plot).
TEST_F(EvalRun, BothMatchersSideBySideOnTheSampleImages) {
  const std::string dir = RIDGEKIT_FINGERPRINT_IMAGES;
  // The images' folder is set when the test is built and may be absent on this machine, in which
  // case there is nothing to measure.
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << dir << " is not here";
  std::string both, codes, templates;
  ASSERT_EQ(RunTool("eval " + dir + " --matcher both --json both.json --plots plots", both), 0)
      << both;
  // Names no matcher, so this also checks that the codes are the default: its "modes" must equal
  // those of the run with both.
  ASSERT_EQ(RunTool("eval " + dir + " --json codes.json", codes), 0) << codes;
  ASSERT_EQ(RunTool("eval " + dir + " --matcher templates --json templates.json", templates), 0)
      << templates;
  const nlohmann::json json = Parse(Text("both.json"));
  const nlohmann::json alone = Parse(Text("codes.json"));
  const nlohmann::json templatesAlone = Parse(Text("templates.json"));
  EXPECT_EQ(json["matcher"], "both");
  EXPECT_EQ(json["modes"], alone["modes"]);  // the codes' run is the same run
  ASSERT_TRUE(json.contains("templates"));
  // Two copies, so the measured times can be erased from each before they are compared. All that
  // remains must be equal, which means that running the codes too does not alter the templates'
  // figures.
  nlohmann::json side = json["templates"], own = templatesAlone["templates"];
  side.erase("median_comparison_ms");
  side.erase("wall_s");
  own.erase("median_comparison_ms");
  own.erase("wall_s");
  EXPECT_EQ(side, own);
  EXPECT_FALSE(templatesAlone.contains("modes"));

  const nlohmann::json& levels = json["templates"]["match_levels"];
  ASSERT_EQ(levels.size(), 8u);
  // Levels count from 1 and the JSON array from 0.
  for (int l = 1; l <= 8; ++l) {
    float threshold = 0;
    ASSERT_EQ(FP_TemplateLevelThreshold(l, &threshold), FP_OK);
    // The threshold takes the same route through tenths as the scores do. The library's float
    // compared directly with the document's double could differ in the last digits.
    EXPECT_EQ(levels[l - 1]["threshold"], TenthsValue(TemplateTenths(threshold)));
  }
  for (std::size_t m = 0; m < 2; ++m) {
    const nlohmann::json& code = json["modes"][m];
    const nlohmann::json& finger = json["templates"]["modes"][m];
    SCOPED_TRACE(finger["mode"].get<std::string>());
    EXPECT_EQ(finger["mode"], code["mode"]);
    const std::vector<double> genuine = finger["genuine_scores"];
    const std::vector<double> impostor = finger["impostor_scores"];
    EXPECT_EQ(genuine.size(), finger["genuine"]["comparisons"].get<std::size_t>());
    EXPECT_EQ(impostor.size(), finger["impostor"]["comparisons"].get<std::size_t>());
    for (std::size_t l = 0; l < 8; ++l) {
      // Taken from the document, so the counts are checked against the very threshold that is
      // printed beside them.
      const double t = finger["levels"][l]["threshold"];
      long falseMatches = 0, falseNonMatches = 0;
      for (double s : impostor) falseMatches += s >= t;
      for (double s : genuine) falseNonMatches += s < t;
      EXPECT_EQ(finger["levels"][l]["false_matches"], falseMatches) << l;
      EXPECT_EQ(finger["levels"][l]["false_non_matches"], falseNonMatches) << l;
    }
    for (const char* rate : {"eer", "fmr100", "fmr1000", "zero_fmr"}) {
      const double value = Number(finger[rate]);
      EXPECT_GE(value, 0) << rate;
      EXPECT_LE(value, 1) << rate;
      EXPECT_LE(Number(finger["eer_low"]), Number(finger["eer"]));
      EXPECT_LE(Number(finger["eer"]), Number(finger["eer_high"]));
    }
    // The templates do better than the codes on these images, for verification and identification.
    EXPECT_LT(Number(finger["eer"]), Number(code["eer"]));
    EXPECT_LT(Number(finger["fmr1000"]), Number(code["fmr1000"]));
    // Index 0 of the curve is rank 1, the share of probes whose own finger came first.
    const double templateRankOne = Number(finger["identification"]["cmc"][0]["rate"]);
    EXPECT_GT(templateRankOne, Number(code["identification"]["cmc"][0]["rate"]));
    // Each probe's own finger's score in its search is its genuine comparison's.
    const nlohmann::json& searches = finger["identification"]["search_scores"];
    const std::vector<std::string> order = finger["identification"]["gallery_order"];
    ASSERT_EQ(searches.size(), genuine.size());
    for (std::size_t i = 0; i < searches.size(); ++i) {
      // Unlike the codes' test, this one does not allow for a missing mate: a null here makes get
      // throw, so every probe's finger has to be in the gallery.
      const auto mate = std::find(order.begin(), order.end(), searches[i]["mate"].get<std::string>());
      ASSERT_NE(mate, order.end());
      EXPECT_EQ(searches[i]["scores"][mate - order.begin()].get<double>(), genuine[i]) << i;
    }
  }
  EXPECT_NE(both.find("Side by side"), std::string::npos) << both;
  // The DET and CMC plots hold the curves of both matchers. The templates' scores get a plot of
  // their own, checked below.
  for (const char* plot : {"plots/det.svg", "plots/cmc.svg"}) {
    const std::string svg = Text(plot);
    EXPECT_NE(svg.find("codes, enrolled from the first impression"), std::string::npos) << plot;
    EXPECT_NE(svg.find("templates, enrolled from the first impression"), std::string::npos)
        << plot;
  }
  EXPECT_TRUE(std::filesystem::exists("plots/template-scores.svg"));
}

// Probes from another folder: the enrollments stay those of DIR, so probing
// with DIR's own images again gives the same figures.
TEST_F(EvalRun, ProbesFromAnotherFolderKeepTheEnrollments) {
  // The string out gathers the output of all three runs, so a failure message also shows the
  // earlier ones.
  const std::string dir = TestDataPath("eval").string();
  std::filesystem::create_directory("copies");
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    std::filesystem::copy_file(entry.path(), "copies" / entry.path().filename());
  std::string out;
  ASSERT_EQ(RunTool("eval " + dir + " --matcher both --json plain.json", out), 0) << out;
  ASSERT_EQ(RunTool("eval " + dir + " --matcher both --probes copies --json probed.json", out), 0)
      << out;
  nlohmann::json plain = WithoutTiming(Parse(Text("plain.json")));
  nlohmann::json probed = WithoutTiming(Parse(Text("probed.json")));
  EXPECT_EQ(probed["probes"]["paired"], 9);
  // Only the modes are compared, since the second document also has a "probes" part that the first
  // lacks.
  EXPECT_EQ(plain["modes"], probed["modes"]);
  EXPECT_EQ(plain["templates"]["modes"], probed["templates"]["modes"]);
  // A probe folder without one image: that probe is not extracted.
  std::filesystem::remove("copies/101_3.bmp");
  // The image 101_3 is still in DIR, so finger 101 is enrolled from three impressions as before
  // and only its probe is lost.
  ASSERT_EQ(RunTool("eval " + dir + " --probes copies --json fewer.json", out), 0) << out;
  const nlohmann::json fewer = Parse(Text("fewer.json"));
  EXPECT_EQ(fewer["probes"]["paired"], 8);
  // With enrollment from the first impression, 101_3 is the probe of exactly one genuine
  // comparison, so the count rises by one. This holds only if that image was extracted in the
  // plain run.
  EXPECT_EQ(fewer["modes"][0]["genuine"]["probe_not_extracted"],
            plain["modes"][0]["genuine"]["probe_not_extracted"].get<int>() + 1);
}

}  // namespace
}  // namespace ridgekit::tool
