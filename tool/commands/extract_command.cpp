// ridgekit extract: the primary code and the minutiae of each image, and the
// files made from them.
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "cli/command.h"
#include "extract/feature_code.h"
#include "file_access.h"
#include "library/extraction.h"
#include "library/parallel_map.h"
#include "records/minutia_record.h"

namespace ridgekit::tool {

namespace {

// Extracts images on a pool of workers, then lists each one and writes its files on the calling
// side, in the order given. CheckOutputs has to run first, since it can still add images to the
// list and decides where the report goes. The workers only fill an ImageExtraction each; JSON,
// text, files and exit status are all produced in the ordered second step. Each file format has
// its own builder that works from the finished Extraction, and WriteOutputs picks among them by
// the position of the option in one table.
constexpr const char* kDescription =
    "Runs the reader's preprocessing and the extraction on each image (converted first\n"
    "when it is not in the reader's format) and prints the result and the minutiae.\n"
    "Coordinates are frame pixels (400x400, row 0 at the top) and, as 'original', pixels\n"
    "of the image given (centring, cropping and --dpi scaling undone); directions are\n"
    "given in 16 levels of 22.5 degrees counted clockwise on the image from the +x\n"
    "direction. Each minutia is an ending or a bifurcation.\n"
    "\n"
    "Files: --code, --xyt, --overlay, --iso, --ansi and --template name a file for one\n"
    "IMAGE ('-' is standard output; the listing then goes to standard error). With\n"
    "--out-dir DIR they take no file name and write DIR/NAME.code, .xyt, .png, .iso,\n"
    ".ansi and .tpl for each image NAME.EXT.\n"
    "\n"
    "The .xyt file has one 'x y theta quality' line a minutia: pixels of the image\n"
    "given, theta in whole degrees counted counter-clockwise, quality 0 (not graded).\n"
    "--iso and --ansi write ISO/IEC 19794-2:2005 and ANSI/INCITS 378-2004 finger\n"
    "minutiae records of the image given (its size, and 500 dpi or the --dpi value),\n"
    "with the core point in an extended data area of ridgekit's own, from which import\n"
    "gives back the image's code.\n"
    "\n"
    "--template also extracts the whole finger's template from the image at its own size\n"
    "and resolution (500 dpi or the --dpi value, 250 to 1000): every reliable minutia of\n"
    "the finger, not only the code's 30 near the core, each with a real angle and a\n"
    "quality 0-100, and the finger's quality. The listing and the JSON add it (positions\n"
    "in pixels of the image given, angles in degrees counter-clockwise), --overlay draws\n"
    "its minutiae (endings as circles, bifurcations as squares, from red for the least\n"
    "clear to green for the clearest), and the .tpl file is its ISO/IEC 19794-2:2005\n"
    "record.\n"
    "\n"
    "Exit status: 0 every image gave a code (and its template, when asked for), 1 an\n"
    "image gave none, 2 an image could not be read or a file not written (the other\n"
    "images are still processed).";

// One row describes an output: its command line option, the extension used under --out-dir and the
// help text.
struct OutputKind {
  const char* option;
  const char* extension;
  const char* help;
};
// Indexed by OutputIndex, so the rows must stay in the order of that enum. The option text also
// gives the JSON key once its two dashes are skipped.
constexpr OutputKind kOutputs[] = {
    {"--code", ".code", "write the 256-byte primary code"},
    {"--xyt", ".xyt", "write the minutiae as 'x y theta quality' lines"},
    {"--overlay", ".png", "draw the minutiae and the core point over the image (PNG)"},
    {"--iso", ".iso", "write an ISO/IEC 19794-2:2005 finger minutiae record"},
    {"--ansi", ".ansi", "write an ANSI/INCITS 378-2004 finger minutiae record"},
    {"--template", ".tpl",
     "write the finger's template: an ISO/IEC 19794-2:2005 record of every minutia of the whole "
     "finger with its quality"},
};
// kOutputCount must stay last: it sizes the arrays in ExtractOptions and ends every loop over the
// outputs.
enum OutputIndex { kCode, kXyt, kOverlay, kIso, kAnsi, kTemplate, kOutputCount };

// files and given run in parallel by OutputIndex. An option may be given without a file name, so
// an empty entry in files does not mean the output is unwanted; the count of the handle in given
// decides that.
struct ExtractOptions {
  std::vector<std::string> images;
  bool json = false;
  imaging::ImageOptions image;
  std::string outDir;
  std::string files[kOutputCount];
  CLI::Option* given[kOutputCount] = {};
};

// Keeps one decimal for the JSON: 12.34 becomes 123.4, rounds to 123 and gives 12.3.
double Rounded(double v) { return std::round(v * 10) / 10; }

// Clockwise from the +x direction, in steps of a sixteenth of a turn: direction 3 is 67.5 degrees.
double Degrees(int direction) { return direction * 22.5; }

// Counter-clockwise, as the .xyt layout and the records have them.
double CounterClockwiseDegrees(int direction) {
  // The remainder brings direction 0 back from 360 to 0, so the result stays below 360. Direction
  // 4, 90 degrees clockwise, gives 270.
  return std::fmod(360.0 - Degrees(direction), 360.0);
}

// x and y are frame pixels as the code has them; "original" is the same point taken back through
// the placement to the image given.
Json MinutiaJson(const FrameMinutia& m, const imaging::Placement& p) {
  return Json{{"x", m.x},
              {"y", m.y},
              {"direction", m.direction},
              {"degrees", Degrees(m.direction)},
              {"type", TypeName(m.type)},
              {"original", {{"x", Rounded(p.OriginalX(m.x))}, {"y", Rounded(p.OriginalY(m.y))}}}};
}

Json TemplateJson(const FingerTemplate& finger) {
  Json j{{"result", finger.result}, {"reason", Reason(finger.result, Operation::kExtract)}};
  // A failed template carries only its result and reason, so a reader of the JSON must not expect
  // the keys below.
  if (finger.result != 0) return j;
  j["finger_quality"] = finger.info.fingerQuality;
  j["image"] = {{"width", finger.info.width},
                {"height", finger.info.height},
                {"dpi", finger.info.resolution}};
  Json minutiae = Json::array();
  for (const FP_TemplateMinutia& m : finger.minutiae)
    minutiae.push_back(Json{{"x", Rounded(m.x)},
                            {"y", Rounded(m.y)},
                            {"angle", Rounded(m.angle)},
                            {"type", TemplateTypeName(m.type)},
                            {"quality", m.quality}});
  j["minutiae"] = minutiae;
  return j;
}

// The code's centre and minutiae appear only for result 0. The template and the contrast choice
// stand outside that test, because an image without a code may still have them.
Json ImageJson(const std::string& file, const Extraction& e) {
  Json j{{"file", file}, {"result", e.result}, {"reason", Reason(e.result, Operation::kExtract)}};
  if (!e.warning.empty()) j["warning"] = e.warning;
  if (e.result == 0) {
    j["centre"] = {{"x", e.centreX}, {"y", e.centreY}};
    j["original_centre"] = {{"x", Rounded(e.placement.OriginalX(e.centreX))},
                            {"y", Rounded(e.placement.OriginalY(e.centreY))}};
    j["image"] = {{"width", e.placement.imageWidth},
                  {"height", e.placement.imageHeight},
                  {"dpi", e.placement.dpi}};
    Json minutiae = Json::array();
    for (const FrameMinutia& m : e.minutiae) minutiae.push_back(MinutiaJson(m, e.placement));
    j["minutiae"] = minutiae;
  }
  if (e.finger) j["template"] = TemplateJson(*e.finger);
  if (e.contrastChoice) j["contrast_choice"] = ContrastChoiceJson(*e.contrastChoice);
  return j;
}

// Prints nothing but the reason when there is no template, in step with what TemplateJson leaves
// out.
void PrintTemplateText(const FingerTemplate& finger) {
  std::FILE* out = ReportStream();
  if (finger.result != 0) {
    std::fprintf(out, "  template: result %d, none: %s\n", finger.result,
                 Reason(finger.result, Operation::kExtract).c_str());
    return;
  }
  std::fprintf(out, "  template: %zu minutiae, finger quality %d (%dx%d at %d dpi)\n",
               finger.minutiae.size(), finger.info.fingerQuality, finger.info.width,
               finger.info.height, finger.info.resolution);
  for (const FP_TemplateMinutia& m : finger.minutiae)
    std::fprintf(out, "    x %7.1f  y %7.1f  angle %5.1f degrees  %-11s  quality %3d\n", m.x, m.y,
                 m.angle, TemplateTypeName(m.type), m.quality);
}

void PrintText(const std::string& file, const Extraction& e) {
  std::FILE* out = ReportStream();
  // The failure branch returns early, since centre and minutiae mean nothing without a code. It
  // still prints the warning and the template, which do not depend on the code.
  if (e.result != 0) {
    std::fprintf(out, "%s: result %d, no code: %s\n", file.c_str(), e.result,
                 Reason(e.result, Operation::kExtract).c_str());
    if (!e.warning.empty()) std::fprintf(out, "  warning: %s\n", e.warning.c_str());
    if (e.finger) PrintTemplateText(*e.finger);
    return;
  }
  std::fprintf(out, "%s: result 0, centre (%d, %d), %zu minutiae\n", file.c_str(), e.centreX,
               e.centreY, e.minutiae.size());
  if (!e.warning.empty()) std::fprintf(out, "  warning: %s\n", e.warning.c_str());
  for (const FrameMinutia& m : e.minutiae)
    std::fprintf(out,
                 "  x %3d  y %3d  direction %2d (%5.1f degrees)  %-11s  original (%.1f, %.1f)\n",
                 m.x, m.y, m.direction, Degrees(m.direction), TypeName(m.type),
                 e.placement.OriginalX(m.x), e.placement.OriginalY(m.y));
  if (e.finger) PrintTemplateText(*e.finger);
}

// Rounds to the nearest pixel and lifts a negative place to 0: -2.4 rounds to -2 and gives 0.
// There is no upper limit here; RecordOf adds its own.
int OriginalPixel(double v) { return std::max(0, static_cast<int>(std::lround(v))); }

std::vector<std::uint8_t> Xyt(const Extraction& e) {
  std::string text;
  for (const FrameMinutia& m : e.minutiae) {
    // Three integers of at most 11 characters each, the separators, the fixed quality and the
    // terminator stay below 40 characters, so no line is cut.
    char line[64];
    // The cast drops the half degree instead of rounding it: direction 1 is 337.5 degrees
    // counter-clockwise and is written as 337.
    std::snprintf(line, sizeof line, "%d %d %d 0\n", OriginalPixel(e.placement.OriginalX(m.x)),
                  OriginalPixel(e.placement.OriginalY(m.y)),
                  static_cast<int>(CounterClockwiseDegrees(m.direction)));
    text += line;
  }
  return {text.begin(), text.end()};
}

// A type that is neither an ending nor a bifurcation still goes into the record, marked as other.
RecordMinutiaType RecordType(MinutiaType type) {
  switch (type) {
    case MinutiaType::kEnding:
      return RecordMinutiaType::kEnding;
    case MinutiaType::kBifurcation:
      return RecordMinutiaType::kBifurcation;
    default:
      return RecordMinutiaType::kOther;
  }
}

// Builds the record in pixels of the image given, not of the frame, so that size, resolution and
// positions agree with each other. WriteOutputs uses the same record for both the ISO and the ANSI
// format.
MinutiaRecord RecordOf(const Extraction& e) {
  MinutiaRecord r;
  r.width = e.placement.imageWidth;
  r.height = e.placement.imageHeight;
  r.xResolution = r.yResolution = PixelsPerCentimetre(e.placement.dpi);
  for (const FrameMinutia& m : e.minutiae) {
    RecordMinutia rm;
    // Together with the lower limit in OriginalPixel this keeps x between 0 and width - 1: in an
    // image 300 pixels wide, a place that rounds to 300 is stored as 299.
    rm.x = std::min(OriginalPixel(e.placement.OriginalX(m.x)), r.width - 1);
    rm.y = std::min(OriginalPixel(e.placement.OriginalY(m.y)), r.height - 1);
    rm.degrees = CounterClockwiseDegrees(m.direction);
    rm.type = RecordType(m.type);
    r.minutiae.push_back(rm);
  }
  // The core is rounded only; the limits put on the minutiae are not applied to it.
  r.core = RecordPoint{static_cast<int>(std::lround(e.placement.OriginalX(e.centreX))),
                       static_cast<int>(std::lround(e.placement.OriginalY(e.centreY)))};
  return r;
}

using Plot = std::function<void(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b)>;

// A stroke of the given length from (x, y) at angle radians (counted as the
// image's own axes count them: y downwards).
void Stroke(const Plot& plot, double x, double y, double angle, int from, int to, std::uint8_t r,
            std::uint8_t g, std::uint8_t b) {
  // Both ends are drawn. The callers start at 4, the radius of their circles, so the inside of the
  // mark stays open and the ridge below it visible.
  for (int s = from; s <= to; ++s)
    plot(static_cast<int>(std::lround(x + s * std::cos(angle))),
         static_cast<int>(std::lround(y + s * std::sin(angle))), r, g, b);
}

// At radius 4 the 64 points lie about 0.4 pixels apart, so the ring has no gaps. Pixels hit twice
// do no harm, because the plot sets a colour and does not blend.
void Circle(const Plot& plot, double x, double y, int radius, std::uint8_t r, std::uint8_t g,
            std::uint8_t b) {
  for (int a = 0; a < 64; ++a) {
    const double t = a * 2 * M_PI / 64;
    plot(static_cast<int>(std::lround(x + radius * std::cos(t))),
         static_cast<int>(std::lround(y + radius * std::sin(t))), r, g, b);
  }
}

// The centre is rounded once and the sides are counted from it in whole pixels, which keeps them
// straight. A half of 3 gives a square 7 pixels wide.
void Square(const Plot& plot, double x, double y, int half, std::uint8_t r, std::uint8_t g,
            std::uint8_t b) {
  const int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
  for (int d = -half; d <= half; ++d) {
    plot(cx + d, cy - half, r, g, b);
    plot(cx + d, cy + half, r, g, b);
    plot(cx - half, cy + d, r, g, b);
    plot(cx + half, cy + d, r, g, b);
  }
}

// The code's minutiae: red circles with a stroke in their direction.
void DrawCodeMinutiae(const Extraction& e, const Plot& plot) {
  // Frame coordinates are used as they are, since the overlay has the size of the frame. With y
  // counted downwards a clockwise angle needs no change of sign: direction 4 points straight down.
  for (const FrameMinutia& m : e.minutiae) {
    Circle(plot, m.x, m.y, 4, 220, 0, 0);
    Stroke(plot, m.x, m.y, Degrees(m.direction) * M_PI / 180, 4, 14, 220, 0, 0);  // clockwise
  }
}

// The template's minutiae at their places on the frame: endings as circles,
// bifurcations as squares, each with a stroke in its angle, coloured from red
// (the least clear) to green (the clearest).
void DrawTemplateMinutiae(const FingerTemplate& finger, const imaging::Placement& placement,
                          const Plot& plot) {
  for (const FP_TemplateMinutia& m : finger.minutiae) {
    // Template positions are pixels of the image given, so they are brought to the frame before
    // drawing. What falls outside after cropping is dropped by the plot.
    const double x = placement.FrameX(m.x), y = placement.FrameY(m.y);
    // The clamp keeps the colours below within a byte. Quality 50 gives red 115 and green 95,
    // quality 0 pure red 230 and quality 100 pure green 190.
    const int q = std::clamp(static_cast<int>(m.quality), 0, 100);
    const auto r = static_cast<std::uint8_t>(230 * (100 - q) / 100);
    const auto g = static_cast<std::uint8_t>(190 * q / 100);
    // Every type other than a bifurcation is drawn as a circle, not endings alone.
    if (m.type == FP_MINUTIA_BIFURCATION)
      Square(plot, x, y, 3, r, g, 0);
    else
      Circle(plot, x, y, 4, r, g, 0);
    Stroke(plot, x, y, -m.angle * M_PI / 180, 4, 12, r, g, 0);  // counter-clockwise on the image
  }
}

// The picture as the reader saw it, in colour, with the minutiae (the code's,
// or the template's when one was extracted) and the core point (green cross)
// with the code's window.
std::vector<std::uint8_t> Overlay(const Extraction& e, std::string& error) {
  // The side of the reader's frame; storedRows must hold 400 x 400 pixels.
  constexpr int side = 400;
  std::vector<std::uint8_t> rgb(side * side * 3);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // The rows are stored bottom first, as in a bitmap, while the PNG starts at the top: output
      // row 0 is read from stored row 399.
      const std::uint8_t g = e.storedRows[(side - 1 - y) * side + x];
      std::uint8_t* p = &rgb[(y * side + x) * 3];
      // Black becomes 128 and white 255, so the dark half of the range is left free for the marks.
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(128 + g / 2);  // lightened for contrast
    }
  const Plot plot = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Strokes, crosses and the window may run over the edge near the border. Without this test
    // they would write into a neighbouring row or outside the buffer.
    if (x < 0 || y < 0 || x >= side || y >= side) return;
    std::uint8_t* p = &rgb[(y * side + x) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  };
  // Only one set is drawn. A template that was asked for but failed falls back to the code's
  // minutiae.
  if (e.finger && e.finger->result == 0) {
    DrawTemplateMinutiae(*e.finger, e.placement, plot);
  } else {
    DrawCodeMinutiae(e, plot);
  }
  // The centre is meaningful only with a code, so a failed extraction gets neither cross nor
  // window.
  if (e.result == 0) {
    for (int d = -7; d <= 7; ++d) {
      plot(e.centreX + d, e.centreY, 0, 170, 0);
      plot(e.centreX, e.centreY + d, 0, 170, 0);
    }
    // The window is 224 pixels wide and reaches 111 before the centre and 112 past it: a centre at
    // 200 gives columns 89 to 312.
    const int left = e.centreX - 111, top = e.centreY - 111;
    for (int i = 0; i < 224; ++i) {
      plot(left + i, top, 40, 80, 220);
      plot(left + i, top + 223, 40, 80, 220);
      plot(left, top + i, 40, 80, 220);
      plot(left + 223, top + i, 40, 80, 220);
    }
  }
  std::vector<std::uint8_t> png;
  // The encoder takes a plain function pointer, so the lambda captures nothing and gets the vector
  // through context. Appending works however many pieces the encoder delivers.
  auto append = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), static_cast<std::uint8_t*>(data),
                static_cast<std::uint8_t*>(data) + size);
  };
  // The caller recognises a failure by the text in error, not by the returned bytes.
  if (!stbi_write_png_to_func(append, &png, side, side, 3, rgb.data(), side * 3))
    error = "cannot encode the overlay";
  return png;
}

// The file an output of one image goes to; empty when it is not wanted.
std::string OutputPath(const ExtractOptions& o, int kind, const std::string& image) {
  // The count is asked, not the file name, because under --out-dir a wanted output has no name of
  // its own.
  if (!o.given[kind] || !o.given[kind]->count()) return "";
  if (o.outDir.empty()) return o.files[kind];
  // Only the last extension goes: "a/b.1.png" gives "b.1". Images that share a stem share their
  // paths, and the later one in the list replaces the earlier one's files.
  const std::string stem = image == "-" ? "stdin" : std::filesystem::path(image).stem().string();
  return (std::filesystem::path(o.outDir) / (stem + kOutputs[kind].extension)).string();
}

// Writes the outputs of one image; false after the first that failed.
bool WriteOutputs(const ExtractOptions& o, const std::string& image, const Extraction& e,
                  Json& written, std::string& error) {
  // Outputs follow the table's order. Those written before a failure stay on disk and stay listed
  // in written.
  for (int kind = 0; kind < kOutputCount; ++kind) {
    const std::string path = OutputPath(o, kind, image);
    if (path.empty()) continue;
    // The overlay shows a failed extraction too; the template needs a template
    // and the others a code.
    if (kind == kTemplate ? !e.finger || e.finger->result != 0
                          : e.result != 0 && kind != kOverlay)
      continue;
    std::vector<std::uint8_t> bytes;
    switch (kind) {
      case kTemplate:
        bytes = e.finger->record;
        break;
      case kCode:
        bytes.assign(e.code, e.code + kCodeSize);
        break;
      case kXyt:
        bytes = Xyt(e);
        break;
      case kOverlay:
        // Failure is read from error, so the caller must pass an empty string; Extract makes a new
        // one for each image.
        bytes = Overlay(e, error);
        if (!error.empty()) return false;
        break;
      default:
        bytes = WriteMinutiaRecord(RecordOf(e),
                                   kind == kIso ? RecordFormat::kIso : RecordFormat::kAnsi);
    }
    if (!imaging::WriteFile(path, bytes, error)) return false;
    // Skips the two dashes of the option, so "--code" is reported under "code".
    written[kOutputs[kind].option + 2] = path;
  }
  return true;
}

// Checks the output options against the images and may change o, so it has to run before anything
// takes the number of images.
bool CheckOutputs(ExtractOptions& o, std::string& error) {
  bool any = false, toStdout = false;
  for (int kind = 0; kind < kOutputCount; ++kind) {
    if (!o.given[kind]->count()) continue;
    any = true;
    // With "--out-dir d --code a.png b.png" the parser hands a.png to --code. It is put back here,
    // after the images the parser had already collected.
    if (!o.outDir.empty()) {
      // Under --out-dir the outputs take no file: what was read as one is an image.
      if (!o.files[kind].empty()) o.images.push_back(o.files[kind]);
      continue;
    }
    // Without --out-dir an option given with no value has nowhere to write.
    if (o.files[kind].empty()) {
      error = std::string(kOutputs[kind].option) + ": the file to write is missing";
      return false;
    }
    toStdout = toStdout || o.files[kind] == "-";
  }
  // Asked only after the loop, since the loop may have supplied the only images.
  if (o.images.empty()) {
    error = "want at least one IMAGE";
    return false;
  }
  // A named file can hold the output of just one image; with --out-dir each image gets names of
  // its own.
  if (any && o.outDir.empty() && o.images.size() != 1) {
    error = "--code, --xyt, --overlay, --iso and --ansi take one IMAGE (or --out-dir DIR)";
    return false;
  }
  if (!o.outDir.empty()) {
    std::error_code failure;
    // The outcome is judged by the test that follows, so a directory that is already there is
    // accepted.
    std::filesystem::create_directories(o.outDir, failure);
    if (!std::filesystem::is_directory(o.outDir, failure)) {
      error = o.outDir + ": cannot make the output directory";
      return false;
    }
  }
  // One output on standard output is enough to move the whole listing to standard error.
  if (toStdout) SendReportToStandardError();
  return true;
}

// One image of a batch as a worker leaves it.
struct ImageExtraction {
  // When false, error holds the reason and the ordered step does not use extraction.
  bool read = false;
  Extraction extraction;
  std::string error;
};

// Takes the options without const because CheckOutputs may add images to them.
int Extract(ExtractOptions& o) {
  std::string error;
  RunReport report("extract", o.json);
  report["contrast"] = imaging::ContrastName(o.image.contrast);
  // Must precede Progress and OrderedMap, which both take the size of the image list.
  if (!CheckOutputs(o, error)) return report.Finish(kExitError, error);
  int status = kExitOk;
  Json images = Json::array();
  Progress progress("extract", o.images.size());
  // The images are extracted on every core, a few ahead of the listing, and
  // listed and written here in the order given; standard input is read once,
  // so a batch that reads it runs on this thread alone.
  const bool readsStandardInput =
      std::find(o.images.begin(), o.images.end(), "-") != o.images.end();
  WorkerPool pool(readsStandardInput ? 1 : 0);
  const bool withTemplate = o.given[kTemplate]->count() > 0;
  // The first function runs on the workers and touches only its own result and options that no
  // longer change. The second gets the results in order, so it updates status, images and progress
  // without a lock. The third argument, 32 for 8 threads, bounds how far the extraction runs
  // ahead.
  OrderedMap<ImageExtraction>(
      pool, o.images.size(), 4 * pool.threads(),
      [&o, withTemplate](std::size_t i) {
        ImageExtraction x;
        x.read = ExtractImage(o.images[i], o.image, x.extraction, x.error, withTemplate);
        return x;
      },
      [&](std::size_t i, ImageExtraction& x) {
        const std::string& image = o.images[i];
        const Extraction& e = x.extraction;
        progress.Step();
        if (!x.read) {
          // An error replaces whatever status stood before, and the batch goes on with the next
          // image.
          status = Fail("extract", x.error);
          if (o.json) images.push_back(Json{{"file", image}, {"error", x.error}});
          return;
        }
        Json j = ImageJson(image, e);
        if (!o.json) PrintText(image, e);
        const bool noTemplate = e.finger && e.finger->result != 0;
        // Raises the status only from kExitOk, so an image without a code cannot hide an earlier
        // error: unreadable first and no code second still ends with the error's status.
        if ((e.result != 0 || noTemplate) && status == kExitOk) status = kExitNoMatch;
        Json written = Json::object();
        std::string writeError;
        if (!WriteOutputs(o, image, e, written, writeError)) {
          status = Fail("extract", writeError);
          j["error"] = writeError;
        }
        // Added even after a failed write, so the entry can name the files that were finished
        // beside its error.
        if (!written.empty()) j["written"] = written;
        if (o.json) images.push_back(j);
      });
  report["images"] = images;
  return report.Finish(status);
}

}  // namespace

Command AddExtractCommand(CLI::App& parent) {
  // Held by the callback as well, because the parser keeps references into files and images until
  // Extract has run.
  auto o = std::make_shared<ExtractOptions>();
  CLI::App* app = parent.add_subcommand("extract", "primary code and minutiae of each image");
  app->footer(kDescription);
  app->add_option("IMAGE", o->images, "images of any format the tool reads ('-': standard input)");
  app->add_flag("--json", o->json, "one JSON document for the run instead of text");
  // Registers the outputs straight from the table. Each option accepts no value or one, which lets
  // the same option work with and without --out-dir; CheckOutputs sorts out which was meant.
  for (int kind = 0; kind < kOutputCount; ++kind)
    o->given[kind] = app->add_option(kOutputs[kind].option, o->files[kind], kOutputs[kind].help)
                         ->expected(0, 1)
                         ->type_name("FILE");
  app->add_option("--out-dir", o->outDir, "write the files of every image into DIR")
      ->type_name("DIR");
  AddImageOptions(app, o->image);
  return {app, [o] { return Extract(*o); }};
}

}  // namespace ridgekit::tool
