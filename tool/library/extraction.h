// An image through the library's extraction as the tool sees it: the primary
// code, the core point, the centre warning and the code's minutiae with the
// type the extractor gave each of them; and a probe's code from a code file
// or an image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image_import.h"
#include "library/contrast_choice.h"
#include "library/template_extraction.h"

namespace ridgekit::tool {

enum class MinutiaType { kUnknown, kEnding, kBifurcation };
const char* TypeName(MinutiaType type);

struct FrameMinutia {
  int x, y, direction;  // frame pixels; 16 levels clockwise from +x
  MinutiaType type;
};

// Extraction of one image: the picture is brought to the reader's pixels and
// the primary code extracted from them, exactly as a capture of those pixels
// followed by FP_GetPrimaryCode gives it. result is the extraction's result
// code.
struct Extraction {
  int result = 0;
  std::uint8_t code[256] = {};
  int centreX = 0, centreY = 0;          // core point, frame pixels
  std::string warning;                   // the extraction's warning, if it gave one
  std::vector<std::uint8_t> storedRows;  // the reader's pixels, bottom row first
  std::vector<FrameMinutia> minutiae;    // the code's minutiae in code order, with their type
  imaging::Placement placement;
  long long extractionNanoseconds = 0;  // the extraction alone, without reading the file
  // With a template asked for: the whole finger's, from the picture at its
  // own size and resolution (500 dpi unless --dpi says otherwise).
  std::optional<FingerTemplate> finger;
  // With --contrast auto: the conditioning chosen and every one's measure.
  std::optional<ContrastChoice> contrastChoice;
};
// False with a reason when the file cannot be read as a picture. withTemplate
// extracts the finger's template as well. Thread-safe (each call extracts in
// work areas of its own) but for path "-": standard input is one.
bool ExtractImage(const std::string& path, const imaging::ImageOptions& options,
                  Extraction& extraction, std::string& error, bool withTemplate = false);

// What a probe gave: its code, or an image that was read but gave no code
// (the exit status of "no code"), or a file that could not be read (that of
// an error).
enum class ProbeRead { kCode, kNoCode, kUnreadable };

// The code of an image's extraction: kCode, or kNoCode with the reason in
// error.
ProbeRead CodeOfExtraction(const std::string& path, const Extraction& extraction,
                           std::uint8_t code[256], std::string& error);

// A primary code from a probe: a 256-byte code file as it is, or an image's
// extraction. error says why there is none; warning receives the
// extraction's warning, if any.
ProbeRead ReadProbeCode(const std::string& path, const imaging::ImageOptions& options,
                        std::uint8_t code[256], std::string& error,
                        std::string* warning = nullptr);

// ReadProbeCode's code, or false.
bool LoadProbeCode(const std::string& path, const imaging::ImageOptions& options,
                   std::uint8_t code[256], std::string& error, std::string* warning = nullptr);

}  // namespace ridgekit::tool
