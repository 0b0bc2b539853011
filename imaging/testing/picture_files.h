// Test support: picture files made byte by byte, for the faults a file's
// header can hide from a decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ridgekit::imaging::testing {

// A PNG whose header gives a width x height 8-bit grey picture and whose
// compressed data inflates to inflatedBytes zero bytes, far more than the
// picture holds when inflatedBytes is large: a decompression bomb (about
// 160 times smaller than what it inflates to).
std::vector<std::uint8_t> ZeroPng(int width, int height, std::size_t inflatedBytes);

// A 16-bit binary PGM header ("P5 width height 65535") followed by
// sampleBytes bytes of samples.
std::vector<std::uint8_t> Pgm16(int width, int height, std::size_t sampleBytes);

}  // namespace ridgekit::imaging::testing
