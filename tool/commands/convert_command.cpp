// ridgekit convert: any common image to the reader's input.bmp.
#include <memory>

#include "cli/command.h"
#include "file_access.h"
#include "image_import.h"
#include "library/extraction.h"

namespace ridgekit::tool {

namespace {

// Runs a picture through the shared extraction and writes the pixel rows that the extraction
// stored as the reader's bitmap. The parser fills one ConvertOptions object, and Convert reads it
// when the returned callback is run. Bad arguments, an unreadable picture and a failed write all
// end through the same report with kExitError.
constexpr const char* kDescription =
    "Writes IMAGE (PNG, TIFF, JPEG, BMP, PGM/PPM, GIF or TGA, any bit depth, 64 to 4096\n"
    "pixels a side) as the reader's input: a 400x400 8-bit grey bitmap with a 1,078-byte\n"
    "header, the picture centred on white and centre-cropped where it is larger.\n"
    "IMAGE or FILE '-' is standard input or output.\n"
    "Exit status 0 written (convert extracts nothing: a picture without a code converts\n"
    "too), 2 an error: bad usage, a picture that cannot be read, the file not written.";

struct ConvertOptions {
  std::string image, output;
  imaging::ImageOptions conditioning;
  bool json = false;
};

int Convert(const ConvertOptions& o) {
  RunReport report("convert", o.json);
  report["file"] = o.image;
  report["output"] = o.output;
  // Redirected before the first Finish, so that no report text or JSON mixes with the bitmap on
  // standard output.
  if (o.output == "-") SendReportToStandardError();
  if (o.image.empty() || o.output.empty())
    return report.Finish(kExitError, "want one IMAGE and -o FILE");
  // Brought to the reader's pixels as every command brings a picture (auto
  // chooses by what the extraction sees, so the picture goes through it).
  Extraction extraction;
  std::string error;
  // Only the return value decides here. The extraction's own result is not looked at, so a picture
  // that gives no code is still written.
  if (!ExtractImage(o.image, o.conditioning, extraction, error))
    return report.Finish(kExitError, error);
  if (!imaging::WriteFile(o.output, imaging::ReaderFile(extraction.storedRows), error))
    return report.Finish(kExitError, error);
  report["contrast"] = imaging::ContrastName(o.conditioning.contrast);
  if (extraction.contrastChoice)
    report["contrast_choice"] = ContrastChoiceJson(*extraction.contrastChoice);
  return report.Finish(kExitOk);
}

}  // namespace

Command AddConvertCommand(CLI::App& parent) {
  // The parser writes into this object through references and the callback holds a copy of the
  // pointer, so the options outlive this function.
  auto o = std::make_shared<ConvertOptions>();
  CLI::App* app =
      parent.add_subcommand("convert", "image of any common format to the reader's input.bmp");
  app->footer(kDescription);
  app->add_option("IMAGE", o->image, "the picture to convert");
  app->add_option("-o,--output", o->output, "the file to write (for example input.bmp)")
      ->type_name("FILE");
  AddImageOptions(app, o->conditioning);
  app->add_flag("--json", o->json, "report as one JSON document");
  return {app, [o] { return Convert(*o); }};
}

}  // namespace ridgekit::tool
