// A picture's whole-finger template as the tool makes it: the library's
// template extraction on the picture at its own size and resolution, its
// minutiae in the picture's pixels with their types, angles and qualities,
// the finger's quality, and the template record (ISO/IEC 19794-2:2005) or
// its ANSI/INCITS 378-2004 form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grey_picture.h"
#include "ridgekit.h"

namespace ridgekit::tool {

struct FingerTemplate {
  int result = 0;  // FP_ExtractTemplate's result; the rest is filled on 0
  FP_TemplateInfo info{};
  std::vector<FP_TemplateMinutia> minutiae;  // in the library's scan order
  std::vector<std::uint8_t> record;          // the template record (ISO)
  std::vector<std::uint8_t> ansiRecord;      // the same in ANSI/INCITS 378-2004's form
};

// The template of picture (rows top first) scanned at dpi. Thread-safe: each
// thread extracts in a template context of its own, kept from one picture to
// the next.
FingerTemplate ExtractFingerTemplate(const imaging::GreyPicture& picture, int dpi);

// "ending", "bifurcation" or "other".
const char* TemplateTypeName(std::int32_t type);

}  // namespace ridgekit::tool
