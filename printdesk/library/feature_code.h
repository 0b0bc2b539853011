// A PrimaryCode or an EnrolledCode as the desk holds it: the program owns the
// buffer, the library fills it, the store keeps it byte for byte.
#pragma once

#include <array>
#include <cstdint>

namespace printdesk {

constexpr int kCodeSize = 256;
using FeatureCode = std::array<std::uint8_t, kCodeSize>;

}  // namespace printdesk
