// ridgekit eval: the verification test of a directory of impressions, with
// its error rates, timings and plots.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "eval/evaluation.h"
#include "file_access.h"
#include "library/parallel_map.h"

namespace ridgekit::tool {

namespace {

// Turns the command line into one Evaluation record, has RunEvaluation fill it and then reports
// from it. Eval first settles the data set's name and lists the impressions, since the grouping
// into fingers and the run itself work on that list. The text report, the JSON document and the
// plots are then all made from the same filled record, in that order. Each step that fails ends
// the command at once with its message. The parser's options stay alive through the shared pointer
// held by the callback.
constexpr const char* kHelp =
    "Runs the verification test on the images of DIR named FINGER_IMPRESSION.EXT\n"
    "(any format the tool reads; other files are skipped):\n"
    "  1. every image is extracted (FP_GetPrimaryCode); failures are counted and\n"
    "     listed by result code;\n"
    "  2. every finger is enrolled (FP_Enroll) in two ways: from its first impression\n"
    "     given three times, as the desk program does, and from its first three\n"
    "     impressions;\n"
    "  3. genuine comparisons: every impression of a finger not used for its\n"
    "     enrollment against that finger's enrolled code; impostor comparisons: the\n"
    "     first impression of every finger against the enrolled code of every other\n"
    "     finger;\n"
    "  4. each comparison is one FP_CodeMatch call at level 1 (FP_CompareCodes, the same\n"
    "     call with storage of each thread's own); the score before the\n"
    "     transformation of a match (*score = (Score + 100) x 10) is recovered and\n"
    "     decides every level 1..8 (thresholds 2500 2000 1500 1000 500 400 300 230).\n"
    "     A failed extraction, enrollment or comparison scores 0, a rejection, and is\n"
    "     counted apart.\n"
    "\n"
    "Rates, for a score s and a threshold t (accepted when s >= t):\n"
    "  FTX       failure to extract: images without a primary code / images\n"
    "  FTE       failure to enrol: fingers without an enrolled code / fingers\n"
    "  FMR(t)    impostor comparisons with s >= t / impostor comparisons\n"
    "  FNMR(t)   genuine comparisons with s < t / genuine comparisons\n"
    "  EER       equal error rate: t1 = the highest t with FNMR(t) <= FMR(t), t2 = the\n"
    "            lowest t with FNMR(t) >= FMR(t); the EER lies in [FNMR(t1), FMR(t1)]\n"
    "            when FNMR(t1) + FMR(t1) <= FMR(t2) + FNMR(t2), otherwise in\n"
    "            [FMR(t2), FNMR(t2)]; the middle of that interval is reported\n"
    "  FMR100    the lowest FNMR at a t where FMR <= 1%\n"
    "  FMR1000   the lowest FNMR at a t where FMR <= 0.1%\n"
    "  ZeroFMR   the lowest FNMR at a t where FMR = 0\n"
    "  ZeroFNMR  the lowest FMR at a t where FNMR = 0\n"
    "t ranges over every score that occurs and one above the highest. With N impostor\n"
    "comparisons the smallest FMR above 0 is 1/N, so FMR1000 equals ZeroFMR when\n"
    "N < 1000. Times are medians over the FP_GetPrimaryCode and FP_CodeMatch calls.\n"
    "\n"
    "Identification: every probe of a genuine comparison is searched against the\n"
    "enrolled codes of all fingers, in finger order, on the identification engine\n"
    "(the scores are FP_CodeMatch's at level 1; a finger not enrolled scores 0):\n"
    "  rank      1 + the fingers other than the probe's own scoring at least as high\n"
    "            as its own (ties count against the search); a probe not extracted or\n"
    "            whose finger is not enrolled has no rank\n"
    "  rank-k    searches of rank k or better / searches (the CMC curve, k = 1..10)\n"
    "  FNIR(t)   searches that do not return the probe's own finger / searches, where\n"
    "            a search returns the first finger in order with s >= t (first, the\n"
    "            desk's rule) or the one with the highest s (best)\n"
    "  FPIR(t)   searches that return any finger once the probe's own is left out /\n"
    "            searches (the same for first and best)\n"
    "--dpi and --contrast bring every image to the reader as extract does.\n"
    "\n"
    "--matcher templates runs the same test with whole-finger templates: each image's\n"
    "template extracted as extract --template does; a finger enrolled from its first\n"
    "impression's template, or from its first three impressions' templates kept as three\n"
    "finger views (as enroll --template writes them; compared by the best pair of\n"
    "views); each comparison one FP_CompareTemplates score on the false-match scale (S\n"
    "means about one false match in 10^(S/10)), counted in whole tenths, the levels\n"
    "1..8 deciding at FP_TemplateLevelThreshold's 50 45 40 35 30 27 24 20; the\n"
    "identification ranks the probe's template scores against every enrolled finger.\n"
    "An image without a template scores 0 and is counted apart, as one without a code.\n"
    "--matcher both runs both matchers on the same images and adds a table of both side\n"
    "by side; the DET and CMC plots then hold both matchers' curves, and the JSON\n"
    "document the templates' figures under \"templates\" beside the codes' \"modes\".\n"
    "--probes DIR2 probes with DIR2's images (of the same FINGER_IMPRESSION names) while\n"
    "the fingers are enrolled from DIR: the way to measure harder probes, such as the\n"
    "copies 'template_eval --write-variants' makes (turned, shifted, cut, faded, noisy).\n"
    "\n"
    "Exit status 0 the report was made (images without a code, and those that cannot be\n"
    "read, are counted in it, not failures), 2 an error: bad usage, DIR not a directory or\n"
    "without images, a file not written.";

// An empty directory, jsonPath, plotsDir or probes means the argument was not given. A fresh
// object uses one worker per processor and the codes' matcher.
struct EvalOptions {
  std::string directory, jsonPath, plotsDir, name;
  // The parser's handle for --name. It tells whether the option was given, which the text in name
  // alone cannot show. AddEvalCommand must set it before Eval runs, because Eval follows it
  // without a null check.
  CLI::Option* named = nullptr;
  int jobs = ProcessorCount();
  bool checkLevels = false;
  imaging::ImageOptions image;
  Matcher matcher = Matcher::kCodes;
  std::string probes;
};

int Eval(const EvalOptions& o) {
  // Everything the run needs and everything it finds travels in this one record, so it must be
  // filled completely before RunEvaluation is called.
  Evaluation ev;
  std::string error;
  ev.checkLevels = o.checkLevels;
  ev.image = o.image;
  if (o.directory.empty()) return Fail("eval", "want one DIR");
  // Kept as typed, since the messages below quote it; only the derived name uses a normalised
  // path.
  ev.directory = o.directory;
  // The document alone on standard output, so that it can be piped.
  if (o.jsonPath == "-") SendReportToStandardError();
  ev.name = o.name;
  // Without --name the last part of the path serves: "data/set1" gives "set1".
  if (!o.named->count())
    ev.name = std::filesystem::path(ev.directory).lexically_normal().filename().string();
  // A path that ends in a separator has an empty filename: "data/set1/" gives nothing above. Here
  // it becomes an absolute path still ending in the separator, whose parent path drops it, and the
  // last part is then "set1".
  if (ev.name.empty())
    ev.name = std::filesystem::absolute(ev.directory)
                  .lexically_normal()
                  .parent_path()
                  .filename()
                  .string();
  // The overloads that take an error code are used so that a file system failure does not throw
  // out of the command.
  std::error_code failure;
  // Only a path that exists and is something else is turned away here. One that does not exist
  // passes on to ListImpressions, which reports through error.
  if (std::filesystem::exists(ev.directory, failure) &&
      !std::filesystem::is_directory(ev.directory, failure))
    return Fail("eval", ev.directory + ": not a directory");

  if (!ListImpressions(ev.directory, ev.images, ev.skipped, error)) return Fail("eval", error);
  // An empty list is no failure of the listing, so it is tested apart. Without it the run would go
  // on with no finger to enroll.
  if (ev.images.empty())
    return Fail("eval", ev.directory + ": no images named FINGER_IMPRESSION.EXT");
  // The fingers are formed from DIR's images alone. Images from --probes are listed later and do
  // not add fingers.
  ev.fingers = GroupFingers(ev.images);
  ev.matcher = o.matcher;
  if (!o.probes.empty()) {
    // Stricter than the test of DIR above: is_directory is false for a missing path too, so that
    // case gets this same message.
    if (!std::filesystem::is_directory(o.probes, failure))
      return Fail("eval", o.probes + ": not a directory");
    // Names passed over in the probe folder land in this local list and are dropped; ev.skipped
    // holds those of DIR only.
    std::vector<std::string> skipped;
    ev.probeDirectory = o.probes;
    if (!ListImpressions(o.probes, ev.probeImages, skipped, error)) return Fail("eval", error);
    if (ev.probeImages.empty())
      return Fail("eval", o.probes + ": no images named FINGER_IMPRESSION.EXT");
  }

  // Has to come before all three outputs, which read the results it leaves in ev. The number of
  // workers is passed beside the record and is not stored in it.
  if (!RunEvaluation(ev, o.jobs, error)) return Fail("eval", error);
  PrintReport(ev);
  // The text report is already out at this point, so a document that cannot be written still
  // leaves the figures on the screen. The plots are then not attempted.
  if (!o.jsonPath.empty()) {
    const std::string json = EvaluationJson(ev);
    // WriteFile takes bytes, so the text is copied into a byte vector without a terminating zero.
    if (!imaging::WriteFile(o.jsonPath, {json.begin(), json.end()}, error))
      return Fail("eval", error);
  }
  if (!o.plotsDir.empty() && !WritePlots(ev, o.plotsDir, error)) return Fail("eval", error);
  // Images that gave no code do not change the status here; they show up only in the figures.
  return kExitOk;
}

}  // namespace

// The references handed to the parser point into the shared options object, so it must stay at one
// address until Eval has run. The callback's copy of the pointer sees to that.
Command AddEvalCommand(CLI::App& parent) {
  auto o = std::make_shared<EvalOptions>();
  CLI::App* app = parent.add_subcommand(
      "eval", "verification test of FINGER_IMPRESSION images: FTX, FTE, FMR and FNMR per level, "
              "EER, DET and score plots, and identification rates (CMC, FPIR, FNIR)");
  app->footer(kHelp);
  app->add_option("DIR", o->directory, "the directory of images");
  app->add_option("--json", o->jsonPath,
                  "write the figures, the rates at each level and every score ('-': standard "
                  "output; the text report then goes to standard error)")
      ->type_name("FILE");
  app->add_option("--plots", o->plotsDir,
                  "write scores.svg (score histograms), det.svg (DET curves) and cmc.svg (the "
                  "identification rate at ranks 1 to 10)")
      ->type_name("DIR");
  // The check turns away 0 and anything above 1024 while parsing, so Eval hands the value on
  // untested. When the option is left out, the processor count from EvalOptions stands.
  app->add_option("--jobs", o->jobs,
                  "threads for the extraction, the enrollment, the comparisons and the "
                  "identification searches (default: one per processor); the figures do not "
                  "depend on it")
      ->check(NumberIn(1, 1024, "a number of workers"))
      ->type_name("N");
  // The returned handle is kept because Eval asks it whether the name was given. The parser owns
  // the option, so the pointer is valid only as long as the parser is.
  o->named = app->add_option("--name", o->name,
                             "the data set's name in the report and the plots (default: the name "
                             "of DIR)")
                 ->type_name("TEXT");
  app->add_flag("--check-levels", o->checkLevels,
                "also call FP_CodeMatch at each level 1..8 for every pair and count the decisions "
                "that differ from those of the recovered score");
  AddMatcherOption(app, o->matcher,
                   "the codes' comparison (default), the whole-finger templates' "
                   "(FP_CompareTemplates), or both side by side on the same images",
                   true);
  app->add_option("--probes", o->probes,
                  "take every probe (of a genuine or impostor comparison and of a search) from "
                  "this folder's image of the same finger and impression, such as a turned, "
                  "shifted or cut copy of DIR; the fingers are enrolled from DIR")
      ->type_name("DIR");
  AddImageOptions(app, o->image);
  return {app, [o] { return Eval(*o); }};
}

}  // namespace ridgekit::tool
