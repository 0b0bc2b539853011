// The template comparison's input of a testdata image, for the tests of the
// comparison and of its galleries: the image's template, as the ISO record
// that FP_WriteTemplateRecord writes of it reads.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/match_minutiae.h"
#include "interface/match_input.h"
#include "template/template_extraction.h"
#include "testing/working_dir.h"

namespace ridgekit::testing {

inline compare::MatchInput TemplateInputOfImage(const std::string& name) {
  const std::vector<std::uint8_t> pixels = LoadPixels(name);
  templates::ImageLayout layout;
  layout.pixels = pixels.data();
  layout.size = static_cast<std::int32_t>(pixels.size());
  layout.width = layout.height = 400;
  layout.resolution = 500;
  layout.rowsBottomUp = true;
  templates::TemplateWork work;
  templates::FingerTemplate finger;
  EXPECT_EQ(templates::ExtractTemplate(layout, work, finger), kOk) << name;
  return MatchInputOf(finger);
}

}  // namespace ridgekit::testing
