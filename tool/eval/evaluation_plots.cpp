#include <algorithm>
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
std::vector<double> ScoreBinEdges(const Evaluation& ev) {
  int highest = 0;
  for (const ModeRun& run : ev.modes)
    for (const std::vector<int>* scores : {&run.scores.genuine, &run.scores.impostor})
      for (int s : *scores) highest = std::max(highest, s);
  // The axis reaches past the loosest threshold at least, so that every
  // level's line is drawn.
  const int reach = std::max(highest, kMatchLevels[0].threshold);
  std::vector<double> edges = {1};
  for (int fifths = 5; edges.back() <= reach || fifths % 5 != 1; ++fifths)
    edges.push_back(std::pow(10.0, fifths / 5.0));
  return edges;
}

PlotSeries Histogram(const std::string& label, const char* colour, const std::vector<int>& scores,
                     const std::vector<double>& edges, double& tallest) {
  PlotSeries series{label, colour, SeriesStyle::Bars, {}, {}, {}, {}};
  const std::size_t bins = edges.size() - 1;
  std::vector<double> counts(bins, 0);
  for (int s : scores) {
    std::size_t bin = 0;
    while (bin + 1 < bins && s >= edges[bin + 1]) ++bin;
    counts[bin] += 1;
  }
  for (std::size_t b = 0; b < bins; ++b) {
    series.x.push_back(edges[b]);
    series.barEnds.push_back(edges[b + 1]);
    series.y.push_back(scores.empty() ? 0 : counts[b] / static_cast<double>(scores.size()));
    tallest = std::max(tallest, series.y.back());
  }
  return series;
}

std::string ScoresSvg(const Evaluation& ev) {
  const std::vector<double> edges = ScoreBinEdges(ev);
  std::vector<PlotPanel> panels;
  for (const ModeRun& run : ev.modes) {
    PlotPanel panel;
    panel.title = std::string("Enrolled from the ") + run.mode->description;
    double tallest = 0;
    panel.series.push_back(Histogram("genuine (" + std::to_string(run.scores.genuine.size()) + ")",
                                     kGenuineColour, run.scores.genuine, edges, tallest));
    panel.series.push_back(
        Histogram("impostor (" + std::to_string(run.scores.impostor.size()) + ")", kImpostorColour,
                  run.scores.impostor, edges, tallest));
    panel.x = {"score; the first bar holds 0 to 9, failed comparisons among them", 1, edges.back(),
               true, false};
    panel.y = {"share of comparisons", 0, std::max(0.1, std::ceil(tallest * 10) / 10), false, true};
    for (const MatchLevel& level : kMatchLevels)
      panel.guides.push_back(
          {static_cast<double>(level.threshold), "L" + std::to_string(level.level)});
    panels.push_back(panel);
  }
  return RenderSvg(
      "Score distributions: " + ev.name + " (dashed: thresholds of match levels 1 to 8)", panels,
      640, 460);
}

std::string DetSvg(const Evaluation& ev) {
  PlotPanel panel;
  std::size_t largest = 1;
  for (const ModeRun& run : ev.modes)
    largest = std::max({largest, run.scores.genuine.size(), run.scores.impostor.size()});
  // One decade below the finest step of either rate, so that the points
  // with a rate of 0 stand apart on the axis edge.
  const double lowest = std::pow(10.0, std::floor(std::log10(1.0 / largest)) - 1);
  panel.title = "DET curve: " + ev.name;
  panel.legend = LegendCorner::BottomLeft;  // the corner a curve never reaches
  panel.x = {"false match rate (FMR); 0 on the left edge", lowest, 1, true, true};
  panel.y = {"false non-match rate (FNMR); 0 on the bottom edge", lowest, 1, true, true};
  panel.series.push_back(
      {"FMR = FNMR", "#999", SeriesStyle::DashedLine, {lowest, 1}, {lowest, 1}, {}, {}});
  for (int m = 0; m < 2; ++m) {
    const ModeRun& run = ev.modes[m];
    PlotSeries curve{std::string("enrolled from the ") + run.mode->description + ", EER " +
                         Percent(run.summary.eer.eer),
                     kModeColours[m],
                     SeriesStyle::Line,
                     {},
                     {},
                     {},
                     {}};
    for (const OperatingPoint& p : run.det) {
      curve.x.push_back(p.fmr);
      curve.y.push_back(p.fnmr);
    }
    PlotSeries levels{
        m == 0 ? "match levels 1 to 8" : "", kModeColours[m], SeriesStyle::Markers, {}, {}, {}, {}};
    levels.notesOnLeft = m == 1;  // the two modes' numbers apart where their points meet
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
  for (int m = 0; m < 2; ++m) {
    const ModeRun& run = ev.modes[m];
    PlotSeries curve{std::string("enrolled from the ") + run.mode->description + " (" +
                         std::to_string(run.searches.size()) + " searches), rank 1 " +
                         Percent(run.cmc.empty() ? NAN : run.cmc[0]),
                     kModeColours[m],
                     SeriesStyle::Line,
                     {},
                     {},
                     {},
                     {}};
    PlotSeries points{"", kModeColours[m], SeriesStyle::Markers, {}, {}, {}, {}};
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
  std::filesystem::create_directories(dir, failure);
  const std::string scores = ScoresSvg(ev), det = DetSvg(ev), cmc = CmcSvg(ev);
  return imaging::WriteFile(dir + "/scores.svg", {scores.begin(), scores.end()}, error) &&
         imaging::WriteFile(dir + "/det.svg", {det.begin(), det.end()}, error) &&
         imaging::WriteFile(dir + "/cmc.svg", {cmc.begin(), cmc.end()}, error);
}

// The extraction writes "center.bmp" into the working directory; the run
// takes place in a directory of its own, removed afterwards.
}  // namespace ridgekit::tool
