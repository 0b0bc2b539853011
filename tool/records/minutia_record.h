// Finger minutiae records of the two interchange formats, ISO/IEC 19794-2:2005
// and ANSI/INCITS 378-2004: one finger view, and in its extended data at most
// ridgekit's own area, which keeps the extraction's core point.
//
// Both start with "FMR\0" and the version " 20\0" and store every field
// big-endian. The header then holds:
//   ISO:  record length (4 bytes), capture equipment (2), width, height,
//         x and y resolution (2 each, pixels a centimetre), views (1),
//         reserved (1): 24 bytes.
//   ANSI: record length (2 bytes; or 0 and then 4 bytes when the record is
//         longer than 65,535), CBEFF product identifier (owner 2, type 2),
//         capture equipment (2), width, height, x and y resolution (2 each),
//         views (1), reserved (1): 26 bytes (30 with the long length).
// Capture equipment: 4 bits of compliance, 12 bits of equipment identifier.
// A view: finger position (1), view number (4 bits) and impression type (4
// bits), finger quality (1), minutia count (1), then 6 bytes a minutia:
// type (2 bits: 01 ending, 10 bifurcation, 00 other) and x (14 bits); 2
// reserved bits and y (14 bits); the angle counter-clockwise from the +x
// direction, in each standard's own unit: ISO's 1.40625 degrees (360/256,
// 0..255), ANSI's 2 degrees (0..179); quality (0 none given). Then the
// extended data block: its length (2 bytes, 0 when there is none), then
// areas, each a type code (2 bytes), a length (2 bytes, the area's own four
// included) and its data. Type codes 0x0100..0xFFFF are the vendors'.
//
// Ridgekit's area (type kRidgekitArea, "RK", 9 bytes): version 1 (1 byte),
// then the core point's x and y (2 bytes each, signed) in the record's
// pixels. The extraction placed its 224x224 working window with that point at
// window pixel (111, 111), and import places it there again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ridgekit::tool {

enum class RecordFormat { kIso, kAnsi };
const char* FormatName(RecordFormat format);

enum class RecordMinutiaType : std::uint8_t { kOther = 0, kEnding = 1, kBifurcation = 2 };

constexpr std::uint16_t kRidgekitArea = 0x524B;

struct RecordPoint {
  int x = 0, y = 0;  // picture pixels, -32768..32767
  friend bool operator==(RecordPoint, RecordPoint) = default;
};

struct RecordMinutia {
  int x = 0, y = 0;    // picture pixels, row 0 at the top; 0..16383
  double degrees = 0;  // counter-clockwise from +x, 0 up to 360; stored in the format's unit
  RecordMinutiaType type = RecordMinutiaType::kOther;
  int quality = 0;  // 0..100, 0: not given
};

struct MinutiaRecord {
  int width = 0, height = 0;               // the picture, pixels
  int xResolution = 0, yResolution = 0;    // pixels a centimetre
  int equipment = 0;                       // capture equipment identifier, 12 bits
  std::uint32_t productId = 0;             // ANSI's CBEFF product identifier
  int fingerPosition = 0;                  // 0 unknown
  int viewNumber = 0, impressionType = 0;  // 0: live-scan plain
  int fingerQuality = 0;
  std::vector<RecordMinutia> minutiae;  // at most 255
  std::optional<RecordPoint> core;      // the extraction's, in ridgekit's own area
};

// The record's bytes.
std::vector<std::uint8_t> WriteMinutiaRecord(const MinutiaRecord& record, RecordFormat format);

// Reads a record of either format (told apart by their lengths) and its first
// view, with the core point of ridgekit's area when the view's extended data
// holds one (other areas are skipped). Refuses a record that is cut short, whose
// lengths disagree with each other or with the file, or whose fields are out
// of range, with a reason.
bool ReadMinutiaRecord(const std::vector<std::uint8_t>& bytes, MinutiaRecord& record,
                       RecordFormat& format, std::string& error);

// Dots an inch in whole pixels a centimetre, and back to the nominal
// resolution (the nearest ten dots an inch).
int PixelsPerCentimetre(double dpi);
double DotsPerInch(int pixelsPerCentimetre);

}  // namespace ridgekit::tool
