// Plots written as SVG text: panels of axes with ticks, labels, a title and a
// legend, holding bar, line and marker series. Enough for the evaluation's
// score histograms and DET curves, with nothing to install.
#pragma once

#include <string>
#include <vector>

namespace ridgekit::tool {

struct PlotAxis {
  std::string label;
  double min = 0, max = 1;
  bool logarithmic = false;  // decades; values at or below 0 are drawn on the lower edge
  bool percent = false;      // tick labels show value x 100 with "%"
};

enum class SeriesStyle { Bars, Line, DashedLine, Markers };

struct PlotSeries {
  std::string label;   // in the legend; empty keeps it out
  std::string colour;  // an SVG colour
  SeriesStyle style = SeriesStyle::Line;
  std::vector<double> x, y;        // bars: x is the left edge of each bar
  std::vector<double> barEnds;     // bars: the right edge of each bar
  std::vector<std::string> notes;  // markers: a short text beside each point; the texts
                                   // of points that lie close together are joined
  bool notesOnLeft = false;        // markers: texts to the left of the points
};

// A vertical reference line across the panel, labelled at its top.
struct PlotGuide {
  double x = 0;
  std::string label;
};

enum class LegendCorner { TopRight, BottomLeft };

struct PlotPanel {
  std::string title;
  PlotAxis x, y;
  std::vector<PlotSeries> series;
  std::vector<PlotGuide> guides;  // labels of guides that lie close together are joined
  LegendCorner legend = LegendCorner::TopRight;
};

// The panels side by side under a common title; each panel is width x height
// pixels.
std::string RenderSvg(const std::string& title, const std::vector<PlotPanel>& panels,
                      int width = 640, int height = 480);

// Tick positions: steps of 1, 2 or 5 times a power of ten for a linear axis
// (about target ticks), the powers of ten for a logarithmic one.
std::vector<double> AxisTicks(const PlotAxis& axis, int target = 6);

// "&", "<", ">" and quotes as XML entities.
std::string XmlText(const std::string& text);

}  // namespace ridgekit::tool
