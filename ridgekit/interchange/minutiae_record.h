// Finger minutiae records of the two interchange formats, ISO/IEC
// 19794-2:2005 and ANSI/INCITS 378-2004, as the library writes its templates
// and reads any extractor's back. Both start with "FMR\0" and the version
// " 20\0" and store every field big-endian:
//   ISO   record length (4 bytes), capture equipment (2), width, height,
//         x and y resolution (2 each, pixels a centimetre), finger views (1),
//         reserved (1): a 24-byte header;
//   ANSI  record length (2 bytes, or 0 and then 4 bytes past 65,535), CBEFF
//         product identifier (4), then the same fields: 26 bytes (or 30).
// Each view: finger position (1), view number (4 bits) and impression type
// (4 bits), finger quality (1), minutia count (1); then 6 bytes a minutia:
// type (2 bits: 01 ridge ending, 10 bifurcation, 00 other) and x (14 bits),
// 2 reserved bits and y (14 bits), the angle counter-clockwise from +x (ISO
// in units of 360/256 degrees, ANSI in units of 2 degrees, 0..179), quality
// (1..100, 0 not given); then the extended data length (2 bytes) and that
// much extended data, skipped on reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ridgekit::interchange {

enum class RecordFormat : std::uint8_t { kIso = 0, kAnsi = 1 };
enum class RecordMinutiaType : std::uint8_t { kOther = 0, kEnding = 1, kBifurcation = 2 };

constexpr int kMaxCoordinate = 0x3FFF;
constexpr int kMaxViewMinutiae = 255;

struct RecordMinutia {
  int x = 0;  // pixels, row 0 at the top, 0..16383
  int y = 0;
  double angle = 0;  // degrees counter-clockwise from +x, [0, 360)
  RecordMinutiaType type = RecordMinutiaType::kOther;
  int quality = 0;  // 0..100
};

struct MinutiaeRecord {
  RecordFormat format = RecordFormat::kIso;
  int width = 0;
  int height = 0;
  int xResolution = 0;  // pixels a centimetre
  int yResolution = 0;
  int views = 1;  // written: always one
  // The view read or written.
  int fingerPosition = 0;  // 0 unknown
  int viewNumber = 0;
  int impressionType = 0;  // 0 live-scan plain
  int fingerQuality = 0;
  std::vector<RecordMinutia> minutiae;  // at most 255
};

// The size of the record WriteRecord makes of record.
std::size_t RecordLength(const MinutiaeRecord& record);

// Writes record (one view, no extended data) into out when capacity is
// enough, and returns its length either way. Angles are rounded to the
// format's unit; at most 255 minutiae are written.
std::size_t WriteRecord(const MinutiaeRecord& record, std::uint8_t* out, std::size_t capacity);

enum class RecordFault {
  kNone,
  kNotARecord,  // no "FMR\0" and " 20\0"
  kLength,      // the record length matches neither format or not the bytes given
  kCutShort,    // a view, its minutiae or its extended data run past the end
  kNoSuchView,  // fewer views than the one asked for
  kNoResolution,
  kBadMinutia,  // an undefined type, a point outside the image, an ANSI angle past 179
};

// Reads the view numbered view (0 the first) of the record in bytes[0,
// length); length must be the record's own.
RecordFault ReadRecord(const std::uint8_t* bytes, std::size_t length, int view,
                       MinutiaeRecord& record);

// Dots an inch as whole pixels a centimetre (500 dpi is 197).
int PixelsPerCentimetre(int dotsPerInch);

}  // namespace ridgekit::interchange
