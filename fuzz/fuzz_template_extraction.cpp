// Arbitrary images for FP_ExtractTemplate: hostile sides, strides, sizes,
// resolutions and flags, and pixels of any content. Every call returns one
// of its documented results; a template keeps its minutiae in the image and
// within the bounds of their fields, and its record reads back to the same
// minutiae.
//
// Input: a mode byte, then either (mode odd) six raw 32-bit values for
// width, height, stride, resolution, flags and the size claimed short of
// the buffer, or (mode even) small plausible ones from nine bytes; the rest
// of the input is the pixels, repeated to fill the buffer.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "ridgekit.h"

namespace {

using ridgekit::fuzz::Check;

struct Reading {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint32_t Next(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | (at < size ? data[at++] : 0);
    return v;
  }
};

struct Request {
  int32_t width, height, stride, resolution, flags;
  std::int64_t buffer;  // bytes the buffer holds
  int32_t size;         // bytes the call is told it holds (never more than buffer)
};

std::int64_t Needed(int32_t width, int32_t height, int32_t stride) {
  if (width <= 0 || height <= 0) return 0;
  const std::int64_t rowStep = stride == 0 ? width : stride;
  return rowStep * (height - 1) + width;
}

Request Plausible(Reading& in) {
  Request r;
  r.width = 64 + static_cast<int32_t>(in.Next(2) % 400);
  r.height = 64 + static_cast<int32_t>(in.Next(2) % 400);
  const std::uint32_t padding = in.Next(1);
  r.stride = padding < 128 ? 0 : r.width + static_cast<int32_t>(padding % 17);
  r.resolution = 240 + static_cast<int32_t>(in.Next(2) % 780);
  r.flags = static_cast<int32_t>(in.Next(1) % 5);  // 2..4: unknown bits
  r.buffer = Needed(r.width, r.height, r.stride);
  r.size = static_cast<int32_t>(r.buffer - (in.Next(1) % 8 == 0 ? 1 : 0));
  return r;
}

Request Hostile(Reading& in) {
  Request r;
  r.width = static_cast<int32_t>(in.Next(4));
  r.height = static_cast<int32_t>(in.Next(4));
  r.stride = static_cast<int32_t>(in.Next(4));
  r.resolution = static_cast<int32_t>(in.Next(4));
  r.flags = static_cast<int32_t>(in.Next(4));
  const std::uint32_t shortBy = in.Next(4);
  // The buffer is what the sides need, when that is little enough to hold;
  // the size given may be anything up to it.
  const std::int64_t needed = Needed(r.width, r.height, r.stride);
  r.buffer = needed > 0 && needed <= (1 << 22) ? needed : 4096;
  r.size = static_cast<int32_t>(shortBy % 2 ? r.buffer - (shortBy >> 1) % (r.buffer + 1)
                                            : -static_cast<int32_t>(shortBy >> 1));
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int32_t context = FP_OpenTemplateContext();
  Check(context != 0);
  Reading in{data, size};
  const std::uint32_t mode = in.Next(1);
  const Request r = mode % 2 ? Hostile(in) : Plausible(in);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(r.buffer));
  const std::size_t left = size - std::min(size, in.at);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = left ? data[in.at + i % left] : static_cast<std::uint8_t>(i * 37);

  const int32_t result = FP_ExtractTemplate(context, pixels.data(), r.size, r.width, r.height,
                                            r.stride, r.resolution, r.flags);
  Check(result == FP_OK || result == FP_ERR_TEMPLATE_IMAGE || result == FP_ERR_NO_FINGER_AREA ||
        result == FP_ERR_NO_MEMORY);
  FP_TemplateInfo info;
  if (result != FP_OK) {
    Check(FP_GetTemplateInfo(context, &info) == FP_ERR_NO_TEMPLATE);
    return 0;
  }
  Check(FP_GetTemplateInfo(context, &info) == FP_OK);
  Check(info.width == r.width && info.height == r.height && info.resolution == r.resolution);
  Check(info.fingerQuality >= 0 && info.fingerQuality <= 100);
  Check(info.minutiae >= 0 && info.minutiae <= FP_MAX_TEMPLATE_MINUTIAE);
  std::vector<FP_TemplateMinutia> minutiae(FP_MAX_TEMPLATE_MINUTIAE);
  int32_t count = -1;
  Check(FP_GetTemplateMinutiae(context, minutiae.data(), FP_MAX_TEMPLATE_MINUTIAE, &count) ==
        FP_OK);
  Check(count == info.minutiae);
  for (int32_t i = 0; i < count; ++i) {
    const FP_TemplateMinutia& m = minutiae[i];
    Check(m.x >= 0 && m.x < r.width && m.y >= 0 && m.y < r.height);
    Check(m.angle >= 0 && m.angle < 360);
    Check(m.type == FP_MINUTIA_ENDING || m.type == FP_MINUTIA_BIFURCATION);
    Check(m.quality >= 1 && m.quality <= 100);
  }
  std::vector<std::uint8_t> record(FP_MAX_RECORD_SIZE);
  int32_t length = 0;
  Check(FP_WriteTemplateRecord(context, FP_RECORD_ISO, record.data(), FP_MAX_RECORD_SIZE,
                               &length) == FP_OK);
  Check(length == 24 + 4 + 6 * count + 2);
  std::vector<FP_TemplateMinutia> back(FP_MAX_TEMPLATE_MINUTIAE);
  int32_t read = -1;
  FP_RecordInfo header;
  Check(FP_ReadTemplateRecord(record.data(), length, 0, &header, back.data(),
                              FP_MAX_TEMPLATE_MINUTIAE, &read) == FP_OK);
  Check(read == count && header.fingerQuality == info.fingerQuality);
  for (int32_t i = 0; i < count; ++i) {
    Check(back[i].x == std::round(minutiae[i].x) && back[i].y == std::round(minutiae[i].y));
    Check(back[i].type == minutiae[i].type && back[i].quality == minutiae[i].quality);
  }
  return 0;
}
