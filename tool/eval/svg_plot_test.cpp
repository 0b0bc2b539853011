/*
 * Checks tick positions as numbers and drawings as text: the rendering tests build a small panel
 * by hand, call RenderSvg and search the returned string for the elements it should hold. Nothing
 * parses the SVG, so the tests also pin the exact spelling of attributes, the two decimals of the
 * coordinates and the closing newline. AxisTicks is called directly, with its default target. No
 * state passes between tests, as each builds its own input.
 */
#include "eval/svg_plot.h"

#include <gtest/gtest.h>

namespace ridgekit::tool {
namespace {

TEST(AxisTicks, StepsOfOneTwoOrFiveAndDecades) {
  struct Case {
    PlotAxis axis;
    std::vector<double> ticks;
  };
  // The span 30 to 95 ends between two steps, so its last tick is 90; 0.005 to 0.5 starts and ends
  // between powers of ten, which leaves 0.01 and 0.1. An axis whose ends are equal has no ticks.
  const Case cases[] = {
      {{"", 0, 1, false, false}, {0, 0.2, 0.4, 0.6, 0.8, 1}},
      {{"", 0, 5000, false, false}, {0, 1000, 2000, 3000, 4000, 5000}},
      {{"", 30, 95, false, false}, {30, 40, 50, 60, 70, 80, 90}},
      {{"", 0.001, 1, true, false}, {0.001, 0.01, 0.1, 1}},
      {{"", 0.005, 0.5, true, false}, {0.01, 0.1}},
      {{"", 1, 1, false, false}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<double> ticks = AxisTicks(c.axis);
    ASSERT_EQ(ticks.size(), c.ticks.size()) << c.axis.min << ".." << c.axis.max;
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-9);
  }
}

TEST(RenderSvg, DrawsTitlesLabelsTicksLegendAndEscapesText) {
  PlotPanel panel;
  panel.title = "Scores <A & B>";
  panel.x = {"score", 0, 1000, false, false};
  panel.y = {"share", 0, 0.5, false, true};
  panel.series.push_back(
      {"genuine", "#00f", SeriesStyle::Bars, {0, 500}, {0.25, 0.5}, {500, 1000}, {}});
  panel.series.push_back({"", "#f00", SeriesStyle::Line, {0, 1000}, {0, 0.5}, {}, {}});
  panel.guides.push_back({500, "L5"});
  const std::string svg = RenderSvg("Figure", {panel, panel}, 400, 300);
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("width=\"800\""), std::string::npos);  // two panels side by side
  EXPECT_NE(svg.find(">Scores &lt;A &amp; B&gt;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Figure</text>"), std::string::npos);
  EXPECT_NE(svg.find(">score</text>"), std::string::npos);
  EXPECT_NE(svg.find(">50%</text>"), std::string::npos);  // percent tick of the y axis
  EXPECT_NE(svg.find(">1000</text>"), std::string::npos);
  EXPECT_NE(svg.find(">genuine</text>"), std::string::npos);
  EXPECT_NE(svg.find(">L5</text>"), std::string::npos);
  EXPECT_NE(svg.find("<polyline"), std::string::npos);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  // Only the labelled series is in the legend: its swatch and two bars, twice.
  std::size_t rects = 0;
  for (std::size_t at = svg.find("fill=\"#00f\""); at != std::string::npos;
       at = svg.find("fill=\"#00f\"", at + 1))
    ++rects;
  EXPECT_EQ(rects, 6u);
}

TEST(RenderSvg, PutsLogarithmicZerosOnTheAxisEdge) {
  PlotPanel panel;
  panel.x = {"FMR", 0.01, 1, true, true};
  panel.y = {"FNMR", 0.01, 1, true, true};
  // Each point has a 0 in one coordinate, and 0 has no logarithm. (0, 1) must land at the top of
  // the left edge and (1, 0) at the right end of the bottom edge.
  panel.series.push_back({"curve", "#000", SeriesStyle::Line, {0, 1}, {1, 0}, {}, {}});
  const std::string svg = RenderSvg("", {panel}, 400, 300);
  // The plotting area runs from x 78 to 378 and from y 242 (bottom) to 56.
  EXPECT_NE(svg.find("points=\"78.00,56.00 378.00,242.00 \""), std::string::npos) << svg;
  EXPECT_NE(svg.find(">1%</text>"), std::string::npos);
  EXPECT_NE(svg.find(">100%</text>"), std::string::npos);
}

TEST(RenderSvg, JoinsTheNotesOfMarkersThatLieTogether) {
  PlotPanel panel;
  panel.x = {"x", 0, 1, false, false};
  panel.y = {"y", 0, 1, false, false};
  // The first two points differ by 0.01 in y, under 3 pixels on a panel 300 high, so their texts
  // become "1,2"; the third lies far to the right and keeps its own. Texts are joined, points are
  // not.
  panel.series.push_back({"levels",
                          "#0a0",
                          SeriesStyle::Markers,
                          {0.1, 0.1, 0.9},
                          {0.5, 0.51, 0.5},
                          {},
                          {"1", "2", "3"}});
  const std::string svg = RenderSvg("", {panel}, 400, 300);
  EXPECT_NE(svg.find(">1,2</text>"), std::string::npos);
  EXPECT_NE(svg.find(">3</text>"), std::string::npos);
  std::size_t circles = 0;
  for (std::size_t at = svg.find("<circle"); at != std::string::npos;
       at = svg.find("<circle", at + 1))
    ++circles;
  EXPECT_EQ(circles, 4u);  // three points and the legend's swatch
}

}  // namespace
}  // namespace ridgekit::tool
