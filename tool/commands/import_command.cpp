// ridgekit import: a finger minutiae record of another program as a primary
// code that match and identify accept.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "cli/command.h"
#include "extract/feature_code.h"
#include "extract/minutia_directions.h"
#include "extract/skeleton_image.h"
#include "file_access.h"
#include "records/minutia_record.h"

namespace ridgekit::tool {

namespace {

constexpr const char* kDescription =
    "Reads an ISO/IEC 19794-2:2005 or ANSI/INCITS 378-2004 finger minutiae record\n"
    "(told apart by its length fields; the first finger view is taken) and writes the\n"
    "256-byte primary code of its minutiae. Positions are rescaled from the record's\n"
    "resolution to 500 dpi and laid in a 224x224 window placed as the extraction placed\n"
    "it, on the core point that ridgekit keeps in the record's extended data; a record\n"
    "without one is laid around the centre of its minutiae. As the extractor does, the\n"
    "30 minutiae nearest the window's centre are kept. Minutia types and qualities are\n"
    "not part of a primary code. With --template FILE the record is also written as a\n"
    "template: an ISO/IEC 19794-2:2005 record of its first view with every minutia, its\n"
    "type and quality and the finger quality, whatever the record's format (an ANSI\n"
    "record's angles turned into ISO's unit), as extract --template writes one.\n"
    "TEMPLATE, CODE or FILE '-' is standard input or output.\n"
    "Exit status 0 written, 2 a damaged, truncated or unusable record.";

constexpr int kWindow = kCodeWindowSize;  // 224
constexpr int kWindowCentre = kWindow / 2;
constexpr int kCoreWindowPixel = kWindowCentre - 1;  // where the extraction puts the core point

struct ImportOptions {
  std::string input, output, templateOutput;
  bool json = false;
};

// Degrees counter-clockwise to the nearest of the code's 16 levels clockwise.
std::uint8_t DirectionLevel(double degrees) {
  return static_cast<std::uint8_t>(std::lround((360 - degrees) / 22.5) % 16);
}

// A point of the record, rescaled to 500 dpi, and the window pixel (on both
// axes) it takes.
struct WindowPlace {
  double x, y;
  int windowPixel;
};

// The extraction's own placement when the record keeps its core point, so
// that ridgekit's record gives back the image's code; otherwise the middle of
// the minutiae's bounding box, in whole pixels so that a record at 500 dpi
// keeps its minutiae's spacing exactly.
WindowPlace PlaceWindow(const MinutiaRecord& record, double sx, double sy) {
  if (record.core) return {record.core->x * sx, record.core->y * sy, kCoreWindowPixel};
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const RecordMinutia& m : record.minutiae) {
    minX = std::min(minX, m.x * sx);
    maxX = std::max(maxX, m.x * sx);
    minY = std::min(minY, m.y * sy);
    maxY = std::max(maxY, m.y * sy);
  }
  return {std::floor((minX + maxX) / 2), std::floor((minY + maxY) / 2), kWindowCentre};
}

// The record's minutiae as the plain triples of a primary code; false when
// fewer than the least a code holds are left.
bool CodeOfRecord(const MinutiaRecord& record, std::uint8_t code[256], int& kept,
                  std::string& error) {
  const double sx = 500.0 / DotsPerInch(record.xResolution);
  const double sy = 500.0 / DotsPerInch(record.yResolution);
  if (record.minutiae.empty()) {
    error = "the record holds no minutiae";
    return false;
  }
  const WindowPlace place = PlaceWindow(record, sx, sy);
  std::uint8_t xs[kMaxMinutiae], ys[kMaxMinutiae], directions[kMaxMinutiae];
  std::int16_t count = 0;
  for (const RecordMinutia& m : record.minutiae) {
    const long x = std::lround(m.x * sx - place.x) + place.windowPixel;
    const long y = std::lround(m.y * sy - place.y) + place.windowPixel;
    if (x < 1 || y < 1 || x > kWindow - 2 || y > kWindow - 2) continue;
    xs[count] = static_cast<std::uint8_t>(x);
    ys[count] = static_cast<std::uint8_t>(y);
    directions[count] = DirectionLevel(m.degrees);
    ++count;
  }
  if (count < kMinCodeMinutiae) {
    error = "too few minutiae for a code: " + std::to_string(count) + " in the window, at least " +
            std::to_string(kMinCodeMinutiae) + " needed";
    return false;
  }
  std::memset(code, 0, kCodeSize);
  if (KeepCentralMinutiae(count, xs, ys, directions, kMaxCodeMinutiae, kWindow, kWindow) != 0 ||
      WritePrimaryCode(code, count, xs, ys, directions, kWindow, kWindow) != 0 ||
      EncodeFeatureCode(code, PrimaryCodeKey, kWindow, kWindow) != 0) {
    error = "the minutiae do not make a valid code";
    return false;
  }
  kept = count;
  return true;
}

// The record as a template: its first view, every minutia with its type and
// quality, in ISO's layout; the core point, which only the code's window
// needs, stays out.
std::vector<std::uint8_t> TemplateOfRecord(MinutiaRecord record) {
  record.core.reset();
  return WriteMinutiaRecord(record, RecordFormat::kIso);
}

int Import(const ImportOptions& o) {
  RunReport report("import", o.json);
  report["file"] = o.input;
  if (!o.output.empty()) report["output"] = o.output;
  if (!o.templateOutput.empty()) report["template"] = o.templateOutput;
  if (o.output == "-" || o.templateOutput == "-") SendReportToStandardError();
  if (o.input.empty() || (o.output.empty() && o.templateOutput.empty()))
    return report.Finish(kExitError, "want one TEMPLATE and -o CODE, --template FILE or both");
  if (o.output == "-" && o.templateOutput == "-")
    return report.Finish(kExitError, "only one of -o and --template can be standard output");
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!imaging::ReadFile(o.input, bytes, error)) return report.Finish(kExitError, error);
  MinutiaRecord record;
  RecordFormat format;
  if (!ReadMinutiaRecord(bytes, record, format, error))
    return report.Finish(kExitError, imaging::DisplayName(o.input) + ": " + error);
  report["format"] = FormatName(format);
  report["image"] = {{"width", record.width},
                     {"height", record.height},
                     {"dpi", std::round(DotsPerInch(record.xResolution))}};
  report["minutiae"] = record.minutiae.size();
  if (record.core) report["core"] = {{"x", record.core->x}, {"y", record.core->y}};
  if (!o.templateOutput.empty() &&
      !imaging::WriteFile(o.templateOutput, TemplateOfRecord(record), error))
    return report.Finish(kExitError, error);
  if (!o.output.empty()) {
    std::uint8_t code[256];
    int kept = 0;
    if (!CodeOfRecord(record, code, kept, error))
      return report.Finish(kExitError, imaging::DisplayName(o.input) + ": " + error);
    if (!imaging::WriteFile(o.output, {code, code + kCodeSize}, error))
      return report.Finish(kExitError, error);
    report["kept"] = kept;
    if (!o.json)
      std::fprintf(ReportStream(),
                   "%s: %s record, %zu minutiae, %d kept, window on %s, primary code written to "
                   "%s\n",
                   imaging::DisplayName(o.input).c_str(), FormatName(format),
                   record.minutiae.size(), kept,
                   record.core ? "its core point" : "the minutiae's centre", o.output.c_str());
  }
  if (!o.templateOutput.empty() && !o.json)
    std::fprintf(ReportStream(), "%s: %s record, %zu minutiae, template written to %s\n",
                 imaging::DisplayName(o.input).c_str(), FormatName(format),
                 record.minutiae.size(), o.templateOutput.c_str());
  return report.Finish(kExitOk);
}

}  // namespace

Command AddImportCommand(CLI::App& parent) {
  auto o = std::make_shared<ImportOptions>();
  CLI::App* app =
      parent.add_subcommand("import", "ISO or ANSI finger minutiae record to a primary code");
  app->footer(kDescription);
  app->add_option("TEMPLATE", o->input, "the record to read");
  app->add_option("-o,--output", o->output, "the primary code to write")->type_name("CODE");
  app->add_option("--template", o->templateOutput,
                  "also write the record as a template: ISO, every minutia kept")
      ->type_name("FILE");
  app->add_flag("--json", o->json, "report as one JSON document");
  return {app, [o] { return Import(*o); }};
}

}  // namespace ridgekit::tool
