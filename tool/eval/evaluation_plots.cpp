/*
 * Draws the results of an evaluation as SVG files: a score histogram for each matcher that ran,
 * and one DET and one CMC plot shared by the matchers. WritePlots is the entry: it builds the
 * drawings as strings and writes them into one directory. ScoresSvg bins both enrollment modes of
 * one matcher on common edges, while DetSvg and CmcSvg take their lines from Curves, which picks
 * the runs and gives each its label and colour. The scores, rates and curves must already be in
 * the Evaluation, which is only read here.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cli/command.h"
#include "eval/evaluation.h"
#include "eval/svg_plot.h"
#include "file_access.h"
#include "library/score_scale.h"

namespace ridgekit::tool {

namespace {

constexpr const char* kGenuineColour = "#1f77b4";
constexpr const char* kImpostorColour = "#d62728";
constexpr const char* kModeColours[2] = {"#1f77b4", "#ff7f0e"};

// Edges of the score histogram's bars on a logarithmic axis: one bar from 1
// to 10 for the scores 0 to 9 (the failed comparisons' 0 among them), then
// five bars a decade up to a whole decade above the highest score.
std::vector<double> ScoreBinEdges(const ModeRun (&runs)[2], const std::array<MatchLevel, 8>& levels) {
  int highest = 0;
  for (const ModeRun& run : runs)
    for (const std::vector<int>* scores : {&run.scores.genuine, &run.scores.impostor})
      for (int s : *scores) highest = std::max(highest, s);
  // The axis reaches past the loosest threshold at least, so that every
  // level's line is drawn.
  const int reach = std::max(highest, levels[0].threshold);
  // fifths is the exponent in fifths of a decade, and fifths % 5 == 1 means the last edge pushed
  // was a whole power of ten. The loop stops once that edge also lies above reach: 48 gives 1, 10,
  // 15.8, 25.1, 39.8, 63.1, 100, and a reach of 100 goes on to 1000.
  std::vector<double> edges = {1};
  for (int fifths = 5; edges.back() <= reach || fifths % 5 != 1; ++fifths)
    edges.push_back(std::pow(10.0, fifths / 5.0));
  return edges;
}

// Bar heights are shares of this list's own comparisons, so genuine and impostor bars can be
// compared even when their counts differ widely. tallest is raised, not reset, and so gathers the
// maximum over several calls.
PlotSeries Histogram(const std::string& label, const char* colour, const std::vector<int>& scores,
                     const std::vector<double>& edges, double& tallest) {
  PlotSeries series{label, colour, SeriesStyle::Bars, {}, {}, {}, {}};
  const std::size_t bins = edges.size() - 1;
  std::vector<double> counts(bins, 0);
  for (int s : scores) {
    // Scores below edges[1] stay in the first bar, 0 included although the axis starts at 1, and
    // the last bar has no upper check. With edges 1, 10, 15.8, 25.1 a score of 20 passes 10 and
    // 15.8 and lands in bar 2, counted from 0.
    std::size_t bin = 0;
    while (bin + 1 < bins && s >= edges[bin + 1]) ++bin;
    counts[bin] += 1;
  }
  for (std::size_t b = 0; b < bins; ++b) {
    series.x.push_back(edges[b]);
    series.barEnds.push_back(edges[b + 1]);
    // An empty list gives bars of height 0 instead of 0 / 0.
    series.y.push_back(scores.empty() ? 0 : counts[b] / static_cast<double>(scores.size()));
    tallest = std::max(tallest, series.y.back());
  }
  return series;
}

std::string ScoresSvg(const Evaluation& ev, bool templates) {
  const ModeRun(&runs)[2] = templates ? ev.templateModes : ev.modes;
  const auto& levels = templates ? kTemplateLevels : kMatchLevels;
  const std::vector<double> edges = ScoreBinEdges(runs, levels);
  std::vector<PlotPanel> panels;
  for (const ModeRun& run : runs) {
    PlotPanel panel;
    // run is a reference into runs, so the pointer difference is the mode's index; a loop over
    // copies would break it.
    panel.title = std::string("Enrolled from the ") +
                  (templates ? kTemplateModeDescriptions[&run - runs] : run.mode->description);
    double tallest = 0;
    panel.series.push_back(Histogram("genuine (" + std::to_string(run.scores.genuine.size()) + ")",
                                     kGenuineColour, run.scores.genuine, edges, tallest));
    panel.series.push_back(
        Histogram("impostor (" + std::to_string(run.scores.impostor.size()) + ")", kImpostorColour,
                  run.scores.impostor, edges, tallest));
    panel.x = {templates ? "template score in tenths (100 = 10.0); the first bar holds 0 to 0.9, "
                           "failed comparisons among them"
                         : "score; the first bar holds 0 to 9, failed comparisons among them",
               1, edges.back(), true, false};
    // Rounded up to the next tenth, with 0.1 as the least: a tallest bar of 0.34 gives an axis to
    // 0.4. Both histograms must be built before this.
    panel.y = {"share of comparisons", 0, std::max(0.1, std::ceil(tallest * 10) / 10), false, true};
    for (const MatchLevel& level : levels)
      panel.guides.push_back(
          {static_cast<double>(level.threshold), "L" + std::to_string(level.level)});
    panels.push_back(panel);
  }
  return RenderSvg(std::string(templates ? "Template score distributions: " : "Score distributions: ") +
                       ev.name + " (dashed: thresholds of match levels 1 to 8)",
                   panels, 640, 460);
}

// The curves a plot holds: the codes' two modes, the templates' two, or all
// four (each then named by its matcher).
struct Curve {
  // Points into the Evaluation given to Curves, which must outlive the curve.
  const ModeRun* run;
  std::string label;  // "enrolled from the ...", with the matcher when both run
  const char* colour;
  bool notesOnLeft;
};

constexpr const char* kTemplateColours[2] = {"#2ca02c", "#9467bd"};

// Codes come before templates and, within a matcher, the first mode before the second, so the DET
// and CMC plots list their curves in the same order.
std::vector<Curve> Curves(const Evaluation& ev) {
  std::vector<Curve> curves;
  const bool both = RunsCodes(ev) && RunsTemplates(ev);
  for (int m = 0; m < 2; ++m) {
    if (RunsCodes(ev))
      curves.push_back({&ev.modes[m],
                        std::string(both ? "codes, " : "") + "enrolled from the " +
                            ev.modes[m].mode->description,
                        kModeColours[m], m == 1});
  }
  for (int m = 0; m < 2; ++m) {
    if (RunsTemplates(ev))
      curves.push_back({&ev.templateModes[m],
                        std::string(both ? "templates, " : "") + "enrolled from the " +
                            kTemplateModeDescriptions[m],
                        kTemplateColours[m], m == 1});
  }
  return curves;
}

std::string DetSvg(const Evaluation& ev) {
  PlotPanel panel;
  // Starting at 1 keeps the division and logarithm below defined when no comparison was made. With
  // 2000 as the largest count, log10(1 / 2000) is about -3.3, its floor -4, and the axis starts at
  // 1e-5.
  std::size_t largest = 1;
  const std::vector<Curve> curves = Curves(ev);
  for (const Curve& c : curves)
    largest = std::max({largest, c.run->scores.genuine.size(), c.run->scores.impostor.size()});
  // One decade below the finest step of either rate, so that the points
  // with a rate of 0 stand apart on the axis edge.
  const double lowest = std::pow(10.0, std::floor(std::log10(1.0 / largest)) - 1);
  panel.title = "DET curve: " + ev.name;
  panel.legend = LegendCorner::BottomLeft;  // the corner a curve never reaches
  panel.x = {"false match rate (FMR); 0 on the left edge", lowest, 1, true, true};
  panel.y = {"false non-match rate (FNMR); 0 on the bottom edge", lowest, 1, true, true};
  panel.series.push_back(
      {"FMR = FNMR", "#999", SeriesStyle::DashedLine, {lowest, 1}, {lowest, 1}, {}, {}});
  for (std::size_t m = 0; m < curves.size(); ++m) {
    const ModeRun& run = *curves[m].run;
    PlotSeries curve{curves[m].label + ", EER " + Percent(run.summary.eer.eer),
                     curves[m].colour,
                     SeriesStyle::Line,
                     {},
                     {},
                     {},
                     {}};
    for (const OperatingPoint& p : run.det) {
      curve.x.push_back(p.fmr);
      curve.y.push_back(p.fnmr);
    }
    // Only the first curve's markers carry a label, as the same text would hold for the others.
    PlotSeries levels{
        m == 0 ? "match levels 1 to 8" : "", curves[m].colour, SeriesStyle::Markers, {}, {}, {}, {}};
    levels.notesOnLeft = curves[m].notesOnLeft;  // the two modes' numbers apart where their points meet
    // Entry l of run.levels belongs to match level entry l; the level numbers of kMatchLevels
    // serve template runs too.
    for (std::size_t l = 0; l < run.levels.size(); ++l) {
      levels.x.push_back(run.levels[l].fmr);
      levels.y.push_back(run.levels[l].fnmr);
      levels.notes.push_back(std::to_string(kMatchLevels[l].level));
    }
    panel.series.push_back(curve);
    panel.series.push_back(levels);
  }
  return RenderSvg("", {panel}, 680, 620);
}

// Rank-k identification rates of both modes, ranks 1 to kCmcRanks.
std::string CmcSvg(const Evaluation& ev) {
  PlotPanel panel;
  panel.title = "CMC curve: " + ev.name;
  panel.legend = LegendCorner::BottomLeft;
  panel.x = {"rank", 1, static_cast<double>(kCmcRanks), false, false};
  panel.y = {"identification rate (closed set)", 0, 1, false, true};
  for (const Curve& c : Curves(ev)) {
    const ModeRun& run = *c.run;
    // A run without a curve gives NaN, which Percent shows as a dash.
    PlotSeries curve{c.label + " (" + std::to_string(run.searches.size()) +
                         " searches), rank 1 " + Percent(run.cmc.empty() ? NAN : run.cmc[0]),
                     c.colour,
                     SeriesStyle::Line,
                     {},
                     {},
                     {},
                     {}};
    PlotSeries points{"", c.colour, SeriesStyle::Markers, {}, {}, {}, {}};
    for (std::size_t k = 0; k < run.cmc.size(); ++k) {
      curve.x.push_back(static_cast<double>(k + 1));
      curve.y.push_back(run.cmc[k]);
    }
    points.x = curve.x;
    points.y = curve.y;
    panel.series.push_back(curve);
    panel.series.push_back(points);
  }
  return RenderSvg("", {panel}, 680, 480);
}

}  // namespace

bool WritePlots(const Evaluation& ev, const std::string& dir, std::string& error) {
  std::error_code failure;
  // The error_code overload reports a failure without throwing; the return value rests on the
  // writes below.
  std::filesystem::create_directories(dir, failure);
  const std::string det = DetSvg(ev), cmc = CmcSvg(ev);
  // The first write that fails ends the function with its error; files written before it stay.
  if (RunsCodes(ev)) {
    const std::string scores = ScoresSvg(ev, false);
    if (!imaging::WriteFile(dir + "/scores.svg", {scores.begin(), scores.end()}, error))
      return false;
  }
  if (RunsTemplates(ev)) {
    const std::string scores = ScoresSvg(ev, true);
    if (!imaging::WriteFile(dir + "/template-scores.svg", {scores.begin(), scores.end()}, error))
      return false;
  }
  return imaging::WriteFile(dir + "/det.svg", {det.begin(), det.end()}, error) &&
         imaging::WriteFile(dir + "/cmc.svg", {cmc.begin(), cmc.end()}, error);
}

// The extraction writes "center.bmp" into the working directory; the run
// takes place in a directory of its own, removed afterwards.
}  // namespace ridgekit::tool
