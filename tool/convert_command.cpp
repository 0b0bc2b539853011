/*
 * Turns one picture into the bitmap file the reader takes. RunConvert reads the options, then asks
 * for the operands, loads the picture as rows of pixels and writes them as a reader file. The
 * first step that fails ends the command through Fail, so the output is written only after the
 * picture has loaded.
 */
#include <cstdio>

#include "cli.h"
#include "image_import.h"

namespace ridgekit::tool {

namespace {
constexpr const char* kHelp =
    "usage: ridgekit convert IMAGE -o FILE [--dpi N]\n"
    "\n"
    "Writes IMAGE (PNG, TIFF, JPEG, BMP, PGM/PPM, GIF or TGA, any size and bit depth)\n"
    "as the reader's input: a 400x400 8-bit grey bitmap with a 1,078-byte header,\n"
    "the picture centred on white and centre-cropped where it is larger.\n"
    "\n"
    "  -o, --output FILE  the file to write (for example input.bmp)\n"
    "  --dpi N            the picture's resolution; it is rescaled to the reader's 500 dpi\n";
}  // namespace

int RunConvert(Arguments& args) {
  if (PrintedHelp(args, kHelp)) return kExitOk;
  std::string output, dpiText, error;
  if (!args.Value("-o", output)) args.Value("--output", output);
  double dpi = 0;
  // Without the option the range is not checked and dpi goes on as 0. The limits 50 and 5000 are
  // themselves accepted.
  if (args.Value("--dpi", dpiText) && (!ParseDouble(dpiText, dpi) || dpi < 50 || dpi > 5000))
    return Fail("convert", "--dpi wants a resolution from 50 to 5000");
  std::vector<std::string> operands;
  if (!args.Operands(operands, error)) return Fail("convert", error);
  if (operands.size() != 1 || output.empty()) return Fail("convert", "want one IMAGE and -o FILE");

  std::vector<std::uint8_t> storedRows;
  if (!LoadReaderPixels(operands[0], dpi, storedRows, error)) return Fail("convert", error);
  if (!WriteFile(output, ReaderFile(storedRows), error)) return Fail("convert", error);
  return kExitOk;
}

}  // namespace ridgekit::tool
