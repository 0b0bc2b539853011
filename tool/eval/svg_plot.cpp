/*
 * Builds an SVG document in one string, with the panels side by side. RenderSvg gives each panel
 * two Scale objects that turn axis values into pixels, then draws axes, guides, series and legend
 * in that order, so that later shapes cover earlier ones. The helpers share no state but the
 * string they append to. Labels and titles are escaped in Text, while colours and extra attributes
 * go in as given.
 */
#include "eval/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ridgekit::tool {

namespace {

// Margins of a panel's plotting area, pixels.
constexpr double kLeft = 78, kRight = 22, kTop = 56, kBottom = 58;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// A percent axis shows 0.05 as "5%". Values next to zero are printed as plain 0, which hides
// rounding residue and the "-0" that a negative zero from AxisTicks would give.
std::string TickLabel(const PlotAxis& axis, double value) {
  const double shown = axis.percent ? value * 100 : value;
  char text[32];
  std::snprintf(text, sizeof text, "%g%s", std::fabs(shown) < 1e-12 ? 0.0 : shown,
                axis.percent ? "%" : "");
  return text;
}

// Maps axis values to pixels along one direction of the plotting area.
struct Scale {
  // Held by reference, so the axis must outlive the scale.
  const PlotAxis& axis;
  double from, to;  // pixels of axis.min and axis.max

  double operator()(double value) const {
    double low = axis.min, high = axis.max;
    if (axis.logarithmic) {
      // Zero has no logarithm, so values at or below the minimum are drawn at the minimum. This
      // relies on a logarithmic axis having a minimum above zero.
      value = value <= axis.min ? axis.min : value;
      value = std::log10(value);
      low = std::log10(low);
      high = std::log10(high);
    }
    // An axis without extent puts every value at from, which avoids a division by zero.
    const double t = high > low ? (value - low) / (high - low) : 0;
    // Values off the axis may overshoot by 2% of its length and no more: on an axis of 0 to 1
    // drawn from pixel 100 to 300, the value 5 lands at 304. It also works when from is the larger
    // pixel, as on the y axis.
    return from + std::clamp(t, -0.02, 1.02) * (to - from);
  }
};

// The text is escaped here, but extra is pasted into the tag unescaped and must start with a
// space.
void Text(std::string& svg, double x, double y, const std::string& text, const char* anchor,
          int size, const char* extra = "") {
  svg += "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + anchor +
         "\" font-size=\"" + std::to_string(size) + "\"" + extra + ">" + XmlText(text) +
         "</text>\n";
}

void Line(std::string& svg, double x1, double y1, double x2, double y2, const std::string& colour,
          const char* extra = "") {
  svg += "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) +
         "\" y2=\"" + Number(y2) + "\" stroke=\"" + colour + "\"" + extra + "/>\n";
}

// Reads the corners of the plotting area back from the scales, whose from and to are its edges;
// sy.from is the bottom because pixels grow downward.
void Axes(std::string& svg, const PlotPanel& panel, const Scale& sx, const Scale& sy) {
  const double left = sx.from, right = sx.to, bottom = sy.from, top = sy.to;
  for (double tick : AxisTicks(panel.x)) {
    const double px = sx(tick);
    Line(svg, px, top, px, bottom, "#e4e4e4");
    Line(svg, px, bottom, px, bottom + 5, "#000");
    Text(svg, px, bottom + 19, TickLabel(panel.x, tick), "middle", 12);
  }
  for (double tick : AxisTicks(panel.y)) {
    const double py = sy(tick);
    Line(svg, left, py, right, py, "#e4e4e4");
    Line(svg, left - 5, py, left, py, "#000");
    Text(svg, left - 8, py + 4, TickLabel(panel.y, tick), "end", 12);
  }
  svg += "<rect x=\"" + Number(left) + "\" y=\"" + Number(top) + "\" width=\"" +
         Number(right - left) + "\" height=\"" + Number(bottom - top) +
         "\" fill=\"none\" stroke=\"#000\"/>\n";
  Text(svg, (left + right) / 2, bottom + 44, panel.x.label, "middle", 14);
  const double midY = (top + bottom) / 2;
  // Turned about its own anchor point, so the label stays centred on midY and reads upward.
  Text(svg, left - 58, midY, panel.y.label, "middle", 14,
       (" transform=\"rotate(-90 " + Number(left - 58) + " " + Number(midY) + ")\"").c_str());
  Text(svg, (left + right) / 2, top - 30, panel.title, "middle", 15, " font-weight=\"bold\"");
}

void Series(std::string& svg, const PlotSeries& series, const Scale& sx, const Scale& sy) {
  // Lists of unequal length are cut to the shorter one.
  const std::size_t n = std::min(series.x.size(), series.y.size());
  if (series.style == SeriesStyle::Bars) {
    // A bar runs from x to its barEnds value and stands on the bottom edge, so a value of zero or
    // less draws nothing.
    for (std::size_t i = 0; i < n && i < series.barEnds.size(); ++i) {
      if (series.y[i] <= 0) continue;
      const double x0 = sx(series.x[i]), x1 = sx(series.barEnds[i]);
      const double y0 = sy(series.y[i]), y1 = sy.from;
      // A very narrow bar keeps half a pixel of width so that it stays visible.
      svg += "<rect x=\"" + Number(x0) + "\" y=\"" + Number(y0) + "\" width=\"" +
             Number(std::max(0.5, x1 - x0)) + "\" height=\"" + Number(y1 - y0) + "\" fill=\"" +
             series.colour + "\" fill-opacity=\"0.45\" stroke=\"" + series.colour + "\"/>\n";
    }
    return;
  }
  if (series.style == SeriesStyle::Markers) {
    struct Note {
      double x, y;
      std::string text;
    };
    std::vector<Note> notes;
    for (std::size_t i = 0; i < n; ++i) {
      const double px = sx(series.x[i]), py = sy(series.y[i]);
      svg += "<circle cx=\"" + Number(px) + "\" cy=\"" + Number(py) + "\" r=\"3.5\" fill=\"" +
             series.colour + "\"/>\n";
      if (i >= series.notes.size()) continue;
      // Notes that would overlap are joined at the first point's place. With points at (100, 50),
      // (110, 55) and (120, 50), the second joins the first as "A,B", while the third is 20 pixels
      // from the first and starts a note of its own.
      auto near = std::find_if(notes.begin(), notes.end(), [&](const Note& note) {
        return std::fabs(note.x - px) < 16 && std::fabs(note.y - py) < 11;
      });
      if (near != notes.end()) {
        near->text += "," + series.notes[i];
      } else {
        notes.push_back({px, py, series.notes[i]});
      }
    }
    // Written after all the circles, so that no marker covers a note.
    for (const Note& note : notes)
      Text(svg, note.x + (series.notesOnLeft ? -6 : 6), note.y - 5, note.text,
           series.notesOnLeft ? "end" : "start", 10, (" fill=\"" + series.colour + "\"").c_str());
    return;
  }
  std::string points;
  for (std::size_t i = 0; i < n; ++i)
    points += Number(sx(series.x[i])) + "," + Number(sy(series.y[i])) + " ";
  svg += "<polyline fill=\"none\" stroke=\"" + series.colour + "\" stroke-width=\"2\"" +
         (series.style == SeriesStyle::DashedLine ? " stroke-dasharray=\"6 4\"" : "") +
         " points=\"" + points + "\"/>\n";
}

void Guides(std::string& svg, const PlotPanel& panel, const Scale& sx, const Scale& sy) {
  constexpr double kLabelRoom = 22;  // pixels between labels that stand alone
  std::vector<std::pair<double, std::string>> shown;
  // Guides outside the axis are dropped here, because the scale would otherwise draw them at the
  // edge as if they belonged there.
  for (const PlotGuide& guide : panel.guides)
    if (guide.x >= panel.x.min && guide.x <= panel.x.max)
      shown.push_back({sx(guide.x), guide.label});
  // The grouping below compares neighbours only, so it needs the guides in pixel order.
  std::sort(shown.begin(), shown.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < shown.size();) {
    std::size_t end = i + 1;
    std::string label = shown[i].second;
    // The gap is measured from the previous guide, not from the first of the group, so close
    // guides chain: pixels 100, 115, 130 and 160 give one label centred at 115 for the first three
    // and a separate one at 160.
    while (end < shown.size() && shown[end].first - shown[end - 1].first < kLabelRoom)
      label += " " + shown[end++].second;
    for (std::size_t k = i; k < end; ++k)
      Line(svg, shown[k].first, sy.to, shown[k].first, sy.from, "#777",
           " stroke-dasharray=\"3 3\"");
    Text(svg, (shown[i].first + shown[end - 1].first) / 2, sy.to - 4, label, "middle", 10,
         " fill=\"#555\"");
    i = end;
  }
}

void Legend(std::string& svg, const PlotPanel& panel, const Scale& sx, const Scale& sy) {
  std::vector<const PlotSeries*> shown;
  std::size_t longest = 0;
  for (const PlotSeries& s : panel.series)
    if (!s.label.empty()) {
      shown.push_back(&s);
      longest = std::max(longest, s.label.size());
    }
  if (shown.empty()) return;
  // The text is not measured; the width assumes 6.6 pixels a byte of the longest label. A label of
  // 10 bytes gives a box 106 pixels wide, and two rows make it 44 high.
  const double width = 40 + 6.6 * static_cast<double>(longest), rowHeight = 18;
  const double height = rowHeight * static_cast<double>(shown.size()) + 8;
  const bool topRight = panel.legend == LegendCorner::TopRight;
  const double left = topRight ? sx.to - width - 8 : sx.from + 8;
  // Both corners keep 8 pixels from the frame; at the bottom the box is placed upward from sy.from
  // by its own height.
  const double y0 = topRight ? sy.to + 8 : sy.from - height - 8;
  svg += "<rect x=\"" + Number(left) + "\" y=\"" + Number(y0) + "\" width=\"" + Number(width) +
         "\" height=\"" + Number(height) +
         "\" fill=\"#fff\" fill-opacity=\"0.9\" stroke=\"#999\"/>\n";
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const PlotSeries& s = *shown[i];
    const double cy = y0 + 13 + rowHeight * static_cast<double>(i);
    if (s.style == SeriesStyle::Bars) {
      svg += "<rect x=\"" + Number(left + 8) + "\" y=\"" + Number(cy - 6) +
             "\" width=\"20\" height=\"10\" fill=\"" + s.colour +
             "\" fill-opacity=\"0.45\" stroke=\"" + s.colour + "\"/>\n";
    } else if (s.style == SeriesStyle::Markers) {
      svg += "<circle cx=\"" + Number(left + 18) + "\" cy=\"" + Number(cy - 1) +
             "\" r=\"3.5\" fill=\"" + s.colour + "\"/>\n";
    } else {
      Line(svg, left + 8, cy - 1, left + 28, cy - 1, s.colour,
           s.style == SeriesStyle::DashedLine ? " stroke-width=\"2\" stroke-dasharray=\"6 4\""
                                              : " stroke-width=\"2\"");
    }
    Text(svg, left + 34, cy + 3, s.label, "start", 12);
  }
}

}  // namespace

// Covers element text and attributes in double quotes; apostrophes are left alone, so the result
// does not suit an attribute in single quotes. Other bytes pass unchanged, which keeps UTF-8
// sequences whole.
std::string XmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<double> AxisTicks(const PlotAxis& axis, int target) {
  std::vector<double> ticks;
  // Written as a negation so that a NaN limit also yields no ticks.
  if (!(axis.max > axis.min)) return ticks;
  if (axis.logarithmic) {
    if (axis.min <= 0) return ticks;
    // The small tolerances keep a rounding error in log10 from losing a decade at either end, and
    // the test inside drops decades off the axis: 0.002 to 1 starts at exponent -3, rejects 0.001
    // and keeps 0.01, 0.1 and 1.
    for (int e = static_cast<int>(std::floor(std::log10(axis.min) + 1e-9));
         e <= static_cast<int>(std::ceil(std::log10(axis.max) - 1e-9)); ++e) {
      const double tick = std::pow(10.0, e);
      if (tick >= axis.min * (1 - 1e-9) && tick <= axis.max * (1 + 1e-9)) ticks.push_back(tick);
    }
    return ticks;
  }
  const double rough = (axis.max - axis.min) / std::max(1, target);
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  // Picks the step of 1, 2, 5 or 10 times the power of ten that lies nearest the rough one, the
  // smaller on a tie. For 0 to 90 with target 5 the rough step is 18, so the step is 20 and the
  // ticks are 0, 20, 40, 60 and 80.
  for (double factor : {2.0, 5.0, 10.0})
    if (std::fabs(factor * power - rough) < std::fabs(step - rough)) step = factor * power;
  // Each tick is a whole multiple of the step rather than a running sum, so errors do not build
  // up; the slack keeps a tick that rounding puts just past a limit.
  for (double k = std::ceil(axis.min / step - 1e-9); k * step <= axis.max + step * 1e-9; k += 1)
    ticks.push_back(k * step);
  return ticks;
}

std::string RenderSvg(const std::string& title, const std::vector<PlotPanel>& panels, int width,
                      int height) {
  const double titleHeight = title.empty() ? 0 : 34;
  // An empty panel list still gives a page one panel wide.
  const int totalWidth = width * static_cast<int>(std::max<std::size_t>(1, panels.size()));
  const double totalHeight = height + titleHeight;
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(totalWidth) +
         "\" height=\"" + Number(totalHeight) + "\" viewBox=\"0 0 " + std::to_string(totalWidth) +
         " " + Number(totalHeight) + "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  if (!title.empty()) Text(svg, totalWidth / 2.0, 24, title, "middle", 17, " font-weight=\"bold\"");
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const PlotPanel& panel = panels[p];
    const double x0 = static_cast<double>(p) * width, y0 = titleHeight;
    const Scale sx{panel.x, x0 + kLeft, x0 + width - kRight};
    // The y scale runs from the bottom pixel to the top one, so larger values are drawn higher:
    // with a height of 400 and no title, axis.min is at 342 and axis.max at 56.
    const Scale sy{panel.y, y0 + height - kBottom, y0 + kTop};
    svg += "<g>\n";
    Axes(svg, panel, sx, sy);
    Guides(svg, panel, sx, sy);
    for (const PlotSeries& series : panel.series) Series(svg, series, sx, sy);
    Legend(svg, panel, sx, sy);
    svg += "</g>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace ridgekit::tool
