// The voted template points of an enrollment and the samples brought into
// the template's frame.
#pragma once

#include <cstdint>

namespace ridgekit {

constexpr int kTemplateCapacity = 90;
constexpr int kSampleCapacity = 360;

// Template points with their votes; entries at and beyond count are
// meaningless.
struct TemplateSet {
  std::int16_t count;
  std::int16_t x[kTemplateCapacity];
  std::int16_t y[kTemplateCapacity];
  std::int16_t direction[kTemplateCapacity];
  std::int16_t votes[kTemplateCapacity];
};

// A sample mapped into the template's frame, one entry per source minutia in
// the source's order. Points may lie outside the window.
struct TransformedSample {
  std::int16_t count;
  std::int16_t x[kSampleCapacity];
  std::int16_t y[kSampleCapacity];
  std::int16_t direction[kSampleCapacity];
};

}  // namespace ridgekit
