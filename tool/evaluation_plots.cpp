/*
 * Draws an evaluation as two SVG files: score histograms with one panel per mode, and a DET chart
 * that lays two modes over each other. WritePlots is the way in; it renders both charts to strings
 * before it writes either. ScoresSvg settles the end of the score axis first, because Histogram
 * derives its bar width from it. Nothing is kept between calls, and the evaluation is only read.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cli.h"
#include "evaluation.h"
#include "svg_plot.h"

namespace ridgekit::tool {

namespace {

constexpr const char* kGenuineColour = "#1f77b4";
constexpr const char* kImpostorColour = "#d62728";
constexpr const char* kModeColours[2] = {"#1f77b4", "#ff7f0e"};

// The score axis ends at a round value that holds nearly all genuine
// scores; the last bar gathers everything above it.
double HistogramEnd(const Evaluation& ev) {
  // Genuine and impostor scores of all modes are pooled, so the panels get the same axis and can
  // be compared by eye.
  std::vector<int> all;
  for (const ModeRun& run : ev.modes) {
    all.insert(all.end(), run.scores.genuine.begin(), run.scores.genuine.end());
    all.insert(all.end(), run.scores.impostor.begin(), run.scores.impostor.end());
  }
  std::sort(all.begin(), all.end());
  // This is the 95 % point with the index rounded down: 11 scores give 9.5 and so element 9. The
  // empty test has to guard it, because size() - 1 is unsigned and would wrap around.
  const int high = all.empty() ? 0 : all[static_cast<std::size_t>(0.95 * (all.size() - 1))];
  // The test is strict: a 95 % point of exactly 1000 moves on to 2000. Without scores the end is
  // 1000.
  for (double end : {1000.0, 2000.0, 3000.0, 5000.0, 8000.0, 10000.0, 20000.0, 50000.0})
    if (high < end) return end;
  return 100001.0;
}

// Bars are shares of their own series, so a few genuine scores stay comparable with many impostor
// ones. tallest is raised but never reset here, which lets a caller carry it across several calls.
PlotSeries Histogram(const std::string& label, const char* colour, const std::vector<int>& scores,
                     double end, int bins, double& tallest) {
  PlotSeries series{label, colour, SeriesStyle::Bars, {}, {}, end / bins, {}};
  std::vector<double> counts(static_cast<std::size_t>(bins), 0);
  for (int s : scores) {
    // With an end of 1000 and 40 bins a bar is 25 wide: 60 falls in bin 2, while 1000 would give
    // bin 40 and is held in 39. The lower clamp below keeps a negative score from becoming a huge
    // unsigned index.
    const int bin = std::min(bins - 1, static_cast<int>(s / series.barWidth));
    counts[static_cast<std::size_t>(std::max(0, bin))] += 1;
  }
  for (int b = 0; b < bins; ++b) {
    series.x.push_back(b * series.barWidth);
    // An empty series gets bars of height 0, since 0 / 0 would put NaN into the plot.
    series.y.push_back(scores.empty() ? 0 : counts[static_cast<std::size_t>(b)] / scores.size());
    tallest = std::max(tallest, series.y.back());
  }
  return series;
}

std::string ScoresSvg(const Evaluation& ev) {
  const double end = HistogramEnd(ev);
  constexpr int kBins = 40;
  std::vector<PlotPanel> panels;
  for (const ModeRun& run : ev.modes) {
    PlotPanel panel;
    panel.title = std::string("Enrolled from the ") + run.mode->description;
    // Both histograms of a panel raise this value, and it starts anew for the next panel, so each
    // y axis fits its own bars.
    double tallest = 0;
    panel.series.push_back(Histogram("genuine (" + std::to_string(run.scores.genuine.size()) + ")",
                                     kGenuineColour, run.scores.genuine, end, kBins, tallest));
    panel.series.push_back(
        Histogram("impostor (" + std::to_string(run.scores.impostor.size()) + ")", kImpostorColour,
                  run.scores.impostor, end, kBins, tallest));
    char xLabel[96];
    std::snprintf(xLabel, sizeof xLabel, "score (last bar: %g and above; failures score 0)",
                  end - end / kBins);
    panel.x = {xLabel, 0, end, false, false};
    // The top is rounded up to a step of 0.05 with at least half a step to spare: 0.32 gives
    // ceil(6.9) / 20 = 0.35, but 0.34 gives ceil(7.3) / 20 = 0.40.
    panel.y = {"share of comparisons", 0, std::max(0.05, std::ceil(tallest * 20 + 0.5) / 20), false,
               true};
    for (const MatchLevel& level : kMatchLevels)
      panel.guides.push_back(
          {static_cast<double>(level.threshold), "L" + std::to_string(level.level)});
    panels.push_back(panel);
  }
  return RenderSvg("Score distributions: " + ev.name, panels, 640, 460);
}

std::string DetSvg(const Evaluation& ev) {
  PlotPanel panel;
  // Starting at 1 keeps the division below finite when there are no scores.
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
  // A curve crosses this diagonal at its equal error rate.
  panel.series.push_back(
      {"FMR = FNMR", "#999", SeriesStyle::DashedLine, {lowest, 1}, {lowest, 1}, 0, {}});
  for (int m = 0; m < 2; ++m) {
    const ModeRun& run = ev.modes[m];
    PlotSeries curve{std::string("enrolled from the ") + run.mode->description + ", EER " +
                         Percent(run.summary.eer.eer),
                     kModeColours[m],
                     SeriesStyle::Line,
                     {},
                     {},
                     0,
                     {}};
    for (const OperatingPoint& p : run.det) {
      curve.x.push_back(p.fmr);
      curve.y.push_back(p.fnmr);
    }
    PlotSeries levels{
        m == 0 ? "match levels 1 to 8" : "", kModeColours[m], SeriesStyle::Markers, {}, {}, 0, {}};
    // Levels are matched to kMatchLevels by index, so both must keep the same order.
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

}  // namespace

bool WritePlots(const Evaluation& ev, const std::string& dir, std::string& error) {
  std::error_code failure;
  // The error_code overload does not throw. Its result is not looked at; success is judged by the
  // writes alone, and det.svg is not attempted once scores.svg has failed.
  std::filesystem::create_directories(dir, failure);
  const std::string scores = ScoresSvg(ev), det = DetSvg(ev);
  return WriteFile(dir + "/scores.svg", {scores.begin(), scores.end()}, error) &&
         WriteFile(dir + "/det.svg", {det.begin(), det.end()}, error);
}

// The extraction writes "center.bmp" into the working directory; the run
// takes place in a directory of its own, removed afterwards.
}  // namespace ridgekit::tool
