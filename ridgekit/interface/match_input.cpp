/*
 * Turns finger templates and minutiae records into the input the comparison reads. A template is
 * first made into a record, written to ISO bytes and read back, and only then converted by the
 * same overload that takes records directly, so both sources share one conversion.
 */
#include "match_input.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ridgekit {

namespace {

std::uint8_t DirectionOf(double degrees) {
  // Rounding can reach a full turn, which the mask wraps to 0: 359.5 degrees gives 255.6, rounds
  // to 256 and becomes 0, while 90 gives 64.
  return static_cast<std::uint8_t>(std::lround(degrees * 256 / 360) & 0xFF);
}

}  // namespace

interchange::MinutiaeRecord RecordOfTemplate(const templates::FingerTemplate& t,
                                             interchange::RecordFormat format) {
  interchange::MinutiaeRecord record;
  record.format = format;
  record.width = t.width;
  record.height = t.height;
  record.xResolution = record.yResolution = interchange::PixelsPerCentimetre(t.resolution);
  record.fingerQuality = t.fingerQuality;
  for (const templates::TemplateMinutia& m : t.minutiae) {
    interchange::RecordMinutia r;
    // Rounding may step past the last pixel: with width 400, x = 399.6 rounds to 400 and is
    // clamped to 399. Width and height must be at least 1 for the clamp's bounds to be valid.
    r.x = std::clamp(static_cast<int>(std::lround(m.x)), 0, t.width - 1);
    r.y = std::clamp(static_cast<int>(std::lround(m.y)), 0, t.height - 1);
    r.angle = m.angle;
    r.type = m.type == templates::MinutiaType::kEnding
                 ? interchange::RecordMinutiaType::kEnding
                 : interchange::RecordMinutiaType::kBifurcation;
    r.quality = m.quality;
    record.minutiae.push_back(r);
  }
  return record;
}

compare::MatchInput MatchInputOf(const interchange::MinutiaeRecord& record) {
  compare::MatchInput input;
  input.xResolution = record.xResolution;
  input.yResolution = record.yResolution;
  input.fingerQuality = std::clamp(record.fingerQuality, 0, 100);
  input.minutiae.reserve(record.minutiae.size());
  for (const interchange::RecordMinutia& m : record.minutiae) {
    compare::RecordPoint p;
    p.x = m.x;
    p.y = m.y;
    p.direction = DirectionOf(m.angle);
    // Clamped before narrowing, since a value such as 300 would otherwise wrap to 44.
    p.quality = static_cast<std::uint8_t>(std::clamp(m.quality, 0, 100));
    p.type = static_cast<std::uint8_t>(m.type);
    input.minutiae.push_back(p);
  }
  return input;
}

compare::MatchInput MatchInputOf(const templates::FingerTemplate& finger) {
  // Through the record's bytes, so that every rounding is the writer's.
  const interchange::MinutiaeRecord record =
      RecordOfTemplate(finger, interchange::RecordFormat::kIso);
  std::vector<std::uint8_t> bytes(interchange::RecordLength(record));
  interchange::WriteRecord(record, bytes.data(), bytes.size());
  interchange::MinutiaeRecord read;
  // A failed read yields an input without minutiae; the caller gets no error code.
  if (interchange::ReadRecord(bytes.data(), bytes.size(), 0, read) !=
      interchange::RecordFault::kNone) {
    return compare::MatchInput{};
  }
  return MatchInputOf(read);
}

}  // namespace ridgekit
