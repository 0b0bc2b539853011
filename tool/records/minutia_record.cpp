#include "records/minutia_record.h"

#include <algorithm>
#include <cmath>

namespace ridgekit::tool {

namespace {

constexpr std::uint8_t kMagic[8] = {'F', 'M', 'R', 0, ' ', '2', '0', 0};
constexpr std::size_t kIsoHeader = 24;
constexpr std::size_t kAnsiHeader = 26;
constexpr std::size_t kAnsiLongHeader = 30;
constexpr std::size_t kViewHeader = 4;
constexpr std::size_t kMinutiaBytes = 6;
constexpr std::size_t kExtendedLengthBytes = 2;
constexpr std::size_t kAreaHeader = 4;  // type code and length
constexpr std::size_t kRidgekitAreaBytes = kAreaHeader + 5;
constexpr std::uint8_t kRidgekitAreaVersion = 1;
constexpr int kMax14 = 0x3FFF;

// An angle field's units in a full turn: ISO's are 360/256 degrees, ANSI's 2.
int UnitsPerTurn(RecordFormat format) { return format == RecordFormat::kIso ? 256 : 180; }

std::uint8_t AngleField(double degrees, RecordFormat format) {
  const long turn = UnitsPerTurn(format);
  return static_cast<std::uint8_t>((std::lround(degrees * turn / 360) % turn + turn) % turn);
}

double AngleDegrees(int field, RecordFormat format) { return field * 360.0 / UnitsPerTurn(format); }

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}
std::uint32_t Get16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] << 8 | b[at + 1]);
}
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return Get16(b, at) << 16 | Get16(b, at + 2);
}

// The fields both formats share after the record length (and ANSI's product
// identifier): equipment, picture size, resolution, one view.
void PutImageFields(std::vector<std::uint8_t>& out, const MinutiaRecord& r) {
  Put16(out, static_cast<std::uint32_t>(r.equipment) & 0x0FFF);
  Put16(out, static_cast<std::uint32_t>(r.width));
  Put16(out, static_cast<std::uint32_t>(r.height));
  Put16(out, static_cast<std::uint32_t>(r.xResolution));
  Put16(out, static_cast<std::uint32_t>(r.yResolution));
  out.push_back(1);  // finger views
  out.push_back(0);  // reserved
}

// The view's extended data block: ridgekit's area when there is a core point.
void PutExtendedData(std::vector<std::uint8_t>& out, const MinutiaRecord& r) {
  if (!r.core) {
    Put16(out, 0);
    return;
  }
  Put16(out, kRidgekitAreaBytes);
  Put16(out, kRidgekitArea);
  Put16(out, kRidgekitAreaBytes);
  out.push_back(kRidgekitAreaVersion);
  Put16(out, static_cast<std::uint16_t>(r.core->x));
  Put16(out, static_cast<std::uint16_t>(r.core->y));
}

std::size_t ExtendedDataBytes(const MinutiaRecord& r) {
  return kExtendedLengthBytes + (r.core ? kRidgekitAreaBytes : 0);
}

// The core point of ridgekit's area among the areas of an extended data
// block. Areas of other vendors are passed over; a run of areas that does not
// add up to the block ends the search, as ridgekit's area is then not known.
std::optional<RecordPoint> RidgekitCore(const std::vector<std::uint8_t>& b, std::size_t at,
                                        std::size_t end) {
  while (end - at >= kAreaHeader) {
    const std::uint32_t type = Get16(b, at), length = Get16(b, at + 2);
    if (length < kAreaHeader || length > end - at) break;
    if (type == kRidgekitArea && length == kRidgekitAreaBytes && b[at + 4] == kRidgekitAreaVersion)
      return RecordPoint{static_cast<std::int16_t>(Get16(b, at + 5)),
                         static_cast<std::int16_t>(Get16(b, at + 7))};
    at += length;
  }
  return std::nullopt;
}

void PutView(std::vector<std::uint8_t>& out, const MinutiaRecord& r, RecordFormat format) {
  out.push_back(static_cast<std::uint8_t>(r.fingerPosition));
  out.push_back(static_cast<std::uint8_t>((r.viewNumber & 0x0F) << 4 | (r.impressionType & 0x0F)));
  out.push_back(static_cast<std::uint8_t>(r.fingerQuality));
  out.push_back(static_cast<std::uint8_t>(r.minutiae.size()));
  for (const RecordMinutia& m : r.minutiae) {
    Put16(out,
          static_cast<std::uint32_t>(m.type) << 14 | (static_cast<std::uint32_t>(m.x) & kMax14));
    Put16(out, static_cast<std::uint32_t>(m.y) & kMax14);
    out.push_back(AngleField(m.degrees, format));
    out.push_back(static_cast<std::uint8_t>(m.quality));
  }
  PutExtendedData(out, r);
}

}  // namespace

const char* FormatName(RecordFormat format) {
  return format == RecordFormat::kIso ? "ISO/IEC 19794-2:2005" : "ANSI/INCITS 378-2004";
}

int PixelsPerCentimetre(double dpi) { return static_cast<int>(std::lround(dpi / 2.54)); }
double DotsPerInch(int pixelsPerCentimetre) {
  // Pixels a centimetre are whole numbers: 197 stands for 500 dpi, 394 for
  // 1000, so the nominal resolution is the nearest ten.
  return std::round(pixelsPerCentimetre * 2.54 / 10) * 10;
}

std::vector<std::uint8_t> WriteMinutiaRecord(const MinutiaRecord& record, RecordFormat format) {
  const std::size_t body =
      kViewHeader + kMinutiaBytes * record.minutiae.size() + ExtendedDataBytes(record);
  std::vector<std::uint8_t> out(kMagic, kMagic + 8);
  if (format == RecordFormat::kIso) {
    Put32(out, static_cast<std::uint32_t>(kIsoHeader + body));
  } else {
    const std::size_t shortLength = kAnsiHeader + body;
    if (shortLength <= 0xFFFF) {
      Put16(out, static_cast<std::uint32_t>(shortLength));
    } else {
      Put16(out, 0);
      Put32(out, static_cast<std::uint32_t>(kAnsiLongHeader + body));
    }
    Put32(out, record.productId);
  }
  PutImageFields(out, record);
  PutView(out, record, format);
  return out;
}

namespace {

// The format and the header's size from the record length, which must equal
// the file's size: ISO's length is 4 bytes, ANSI's 2 (or 0 and then 4).
bool ReadFormat(const std::vector<std::uint8_t>& bytes, RecordFormat& format, std::size_t& header,
                std::string& error) {
  if (bytes.size() < 8 || !std::equal(kMagic, kMagic + 4, bytes.begin())) {
    error = "not a finger minutiae record (it does not start with \"FMR\")";
    return false;
  }
  if (!std::equal(kMagic + 4, kMagic + 8, bytes.begin() + 4)) {
    error = "finger minutiae record of another version than \" 20\"";
    return false;
  }
  if (bytes.size() < kIsoHeader) {
    error = "record cut short in its header";
    return false;
  }
  if (Get32(bytes, 8) == bytes.size()) {
    format = RecordFormat::kIso;
    header = kIsoHeader;
  } else if (Get16(bytes, 8) == bytes.size() && bytes.size() >= kAnsiHeader) {
    format = RecordFormat::kAnsi;
    header = kAnsiHeader;
  } else if (Get16(bytes, 8) == 0 && bytes.size() >= kAnsiLongHeader &&
             Get32(bytes, 10) == bytes.size()) {
    format = RecordFormat::kAnsi;
    header = kAnsiLongHeader;
  } else {
    error = "the record length (" + std::to_string(Get32(bytes, 8)) + " as 4 bytes, " +
            std::to_string(Get16(bytes, 8)) + " as 2) does not match the file's " +
            std::to_string(bytes.size()) + " bytes: damaged or truncated";
    return false;
  }
  return true;
}

// The resolutions the tool reads pictures at (--dpi): finer or coarser ones
// would gather the minutiae on a point or spread them past the window.
constexpr int kLeastDpi = 50, kMostDpi = 5000;

bool CheckResolution(const char* axis, int pixelsPerCentimetre, std::string& error) {
  if (pixelsPerCentimetre >= PixelsPerCentimetre(kLeastDpi) &&
      pixelsPerCentimetre <= PixelsPerCentimetre(kMostDpi))
    return true;
  error = std::string("the ") + axis + " resolution, " + std::to_string(pixelsPerCentimetre) +
          " px/cm (" + std::to_string(std::lround(pixelsPerCentimetre * 2.54)) +
          " dpi), lies outside " + std::to_string(kLeastDpi) + ".." + std::to_string(kMostDpi) +
          " dpi";
  return false;
}

// The fields both formats share after the record length (and ANSI's product
// identifier): equipment, picture size, resolution, the number of views.
bool ReadImageFields(const std::vector<std::uint8_t>& bytes, std::size_t header,
                     RecordFormat format, MinutiaRecord& record, int& views, std::string& error) {
  const std::size_t at = header - 12;
  if (format == RecordFormat::kAnsi) record.productId = Get32(bytes, at - 4);
  record.equipment = static_cast<int>(Get16(bytes, at) & 0x0FFF);
  record.width = static_cast<int>(Get16(bytes, at + 2));
  record.height = static_cast<int>(Get16(bytes, at + 4));
  record.xResolution = static_cast<int>(Get16(bytes, at + 6));
  record.yResolution = static_cast<int>(Get16(bytes, at + 8));
  views = bytes[at + 10];
  if (views < 1) {
    error = "the record holds no finger view";
    return false;
  }
  if (record.width == 0 || record.height == 0) {
    error = "the record gives a picture of " + std::to_string(record.width) + "x" +
            std::to_string(record.height) + " pixels, which no minutia can lie in";
    return false;
  }
  if (record.xResolution == 0 || record.yResolution == 0) {
    error = "the record gives no resolution";
    return false;
  }
  return CheckResolution("x", record.xResolution, error) &&
         CheckResolution("y", record.yResolution, error);
}

// One finger view from at into record's view fields, minutiae and core point;
// at moves past it.
bool ReadView(const std::vector<std::uint8_t>& bytes, RecordFormat format, std::size_t& at,
              MinutiaRecord& record, std::string& error) {
  const std::size_t length = bytes.size();
  if (length < at + kViewHeader) {
    error = "record cut short in its view header";
    return false;
  }
  record.fingerPosition = bytes[at];
  record.viewNumber = bytes[at + 1] >> 4;
  record.impressionType = bytes[at + 1] & 0x0F;
  record.fingerQuality = bytes[at + 2];
  const std::size_t count = bytes[at + 3];
  at += kViewHeader;
  if (length < at + kMinutiaBytes * count + kExtendedLengthBytes) {
    error = "record cut short: its view counts " + std::to_string(count) + " minutiae";
    return false;
  }
  record.minutiae.clear();
  for (std::size_t i = 0; i < count; ++i, at += kMinutiaBytes) {
    RecordMinutia m;
    m.type = static_cast<RecordMinutiaType>(bytes[at] >> 6);
    m.x = static_cast<int>(Get16(bytes, at) & kMax14);
    m.y = static_cast<int>(Get16(bytes, at + 2) & kMax14);
    const int angle = bytes[at + 4];
    m.degrees = AngleDegrees(angle, format);
    m.quality = bytes[at + 5];
    if (static_cast<int>(m.type) == 3) {
      error = "minutia " + std::to_string(i + 1) + " has an undefined type";
      return false;
    }
    if (angle >= UnitsPerTurn(format)) {
      error = "minutia " + std::to_string(i + 1) + " has the angle " + std::to_string(angle) +
              ", above ANSI's 179 (2-degree units)";
      return false;
    }
    if (m.x >= record.width || m.y >= record.height) {
      error = "minutia " + std::to_string(i + 1) + " lies outside the " +
              std::to_string(record.width) + "x" + std::to_string(record.height) + " picture";
      return false;
    }
    record.minutiae.push_back(m);
  }
  const std::size_t extended = Get16(bytes, at);
  at += kExtendedLengthBytes;
  if (length < at + extended) {
    error = "record cut short in its extended data";
    return false;
  }
  record.core = RidgekitCore(bytes, at, at + extended);
  at += extended;
  return true;
}

}  // namespace

bool ReadMinutiaRecord(const std::vector<std::uint8_t>& bytes, MinutiaRecord& record,
                       RecordFormat& format, std::string& error) {
  record = MinutiaRecord{};
  std::size_t at = 0;
  int views = 0;
  if (!ReadFormat(bytes, format, at, error) ||
      !ReadImageFields(bytes, at, format, record, views, error) ||
      !ReadView(bytes, format, at, record, error))
    return false;
  // The first view is the one taken; the others must be whole all the same.
  MinutiaRecord other = record;
  for (int view = 2; view <= views; ++view) {
    if (at == bytes.size()) {
      error = "the record counts " + std::to_string(views) + " finger views but holds " +
              std::to_string(view - 1);
      return false;
    }
    if (!ReadView(bytes, format, at, other, error)) {
      error = "finger view " + std::to_string(view) + ": " + error;
      return false;
    }
  }
  if (at != bytes.size()) {
    error = std::to_string(bytes.size() - at) + " bytes follow the last finger view";
    return false;
  }
  return true;
}

}  // namespace ridgekit::tool
