// Test support: a reader of finger minutiae records written from the two
// standards' layouts alone (ISO/IEC 19794-2:2005 and ANSI/INCITS 378-2004),
// sharing nothing with the tool's own parser, so that a test can check what
// another system reading the tool's records sees. It reads every finger view
// and every extended data area and refuses whatever either standard forbids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ridgekit::tool::testing {

enum class Standard { kIso, kAnsi };

struct StandardMinutia {
  int type;     // the two type bits: 1 ridge ending, 2 bifurcation, 0 other
  int x, y;     // pixels, row 0 at the top
  int angle;    // the field as stored: ISO 360/256 degrees, ANSI 2 degrees
  int quality;  // 0..100
  double Degrees(Standard standard) const {
    return standard == Standard::kIso ? angle * 360.0 / 256 : angle * 2.0;
  }
};

struct StandardArea {
  int type;                        // 1 ridge counts, 2 cores and deltas, 0x0100.. vendor
  std::vector<std::uint8_t> data;  // without its type and length fields
};

struct StandardView {
  int fingerPosition, viewNumber, impressionType, fingerQuality;
  std::vector<StandardMinutia> minutiae;
  std::vector<StandardArea> areas;
};

struct StandardRecord {
  std::uint32_t productId = 0;  // ANSI only
  int equipment = 0, width = 0, height = 0, xResolution = 0, yResolution = 0;
  std::vector<StandardView> views;
};

namespace standard_reader {

// Big-endian fields one after another; reading past the end is recorded once.
class Fields {
 public:
  explicit Fields(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::uint32_t Take(int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
      if (at_ >= bytes_.size()) {
        overrun_ = true;
        return 0;
      }
      value = value << 8 | bytes_[at_++];
    }
    return value;
  }
  std::vector<std::uint8_t> TakeBytes(std::size_t size) {
    if (bytes_.size() - at_ < size) {
      overrun_ = true;
      at_ = bytes_.size();
      return {};
    }
    at_ += size;
    return {bytes_.begin() + static_cast<long>(at_ - size),
            bytes_.begin() + static_cast<long>(at_)};
  }
  bool Overrun() const { return overrun_; }
  std::size_t Left() const { return bytes_.size() - at_; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 0;
  bool overrun_ = false;
};

inline std::string Minutiae(Fields& in, Standard standard, const StandardRecord& record,
                            StandardView& view, int count) {
  for (int i = 0; i < count; ++i) {
    const std::uint32_t typeAndX = in.Take(2), reservedAndY = in.Take(2);
    StandardMinutia m{static_cast<int>(typeAndX >> 14), static_cast<int>(typeAndX & 0x3FFF),
                      static_cast<int>(reservedAndY & 0x3FFF), static_cast<int>(in.Take(1)),
                      static_cast<int>(in.Take(1))};
    const std::string which = "minutia " + std::to_string(i + 1) + ": ";
    if (m.type == 3) return which + "type bits 11 are reserved";
    if (reservedAndY >> 14) return which + "the reserved bits before y are set";
    if (m.x >= record.width || m.y >= record.height) return which + "outside the picture";
    if (standard == Standard::kAnsi && m.angle > 179) return which + "ANSI angle above 179";
    if (m.quality > 100) return which + "quality above 100";
    view.minutiae.push_back(m);
  }
  return "";
}

inline std::string ExtendedData(Fields& in, StandardView& view) {
  std::uint32_t left = in.Take(2);
  while (left > 0 && !in.Overrun()) {
    if (left < 4) return "an extended data area shorter than its type and length";
    const int type = static_cast<int>(in.Take(2));
    const std::uint32_t length = in.Take(2);  // the whole area, its type and length included
    if (type == 0) return "extended data area of the reserved type 0";
    if (length < 4 || length > left) return "extended data area length does not fit its block";
    view.areas.push_back({type, in.TakeBytes(length - 4)});
    left -= length;
  }
  return "";
}

}  // namespace standard_reader

// Reads a whole record of the given standard; the empty string, or what is
// wrong with it.
inline std::string ReadStandardRecord(const std::vector<std::uint8_t>& bytes, Standard standard,
                                      StandardRecord& record) {
  using standard_reader::Fields;
  record = StandardRecord{};
  Fields in(bytes);
  if (in.Take(4) != 0x464D5200) return "format identifier is not \"FMR\\0\"";
  if (in.Take(4) != 0x20323000) return "version is not \" 20\\0\"";
  std::uint32_t length = 0;
  if (standard == Standard::kIso) {
    length = in.Take(4);
  } else {
    length = in.Take(2);
    if (length == 0) length = in.Take(4);
    record.productId = in.Take(4);
  }
  if (length != bytes.size()) return "record length is not the number of bytes";
  record.equipment = static_cast<int>(in.Take(2));
  record.width = static_cast<int>(in.Take(2));
  record.height = static_cast<int>(in.Take(2));
  record.xResolution = static_cast<int>(in.Take(2));
  record.yResolution = static_cast<int>(in.Take(2));
  const int views = static_cast<int>(in.Take(1));
  in.Take(1);  // reserved
  if (record.width == 0 || record.height == 0) return "no picture size";
  if (record.xResolution == 0 || record.yResolution == 0) return "no resolution";
  if (views == 0) return "no finger view";
  for (int v = 0; v < views; ++v) {
    StandardView view{};
    view.fingerPosition = static_cast<int>(in.Take(1));
    const std::uint32_t numberAndImpression = in.Take(1);
    view.viewNumber = static_cast<int>(numberAndImpression >> 4);
    view.impressionType = static_cast<int>(numberAndImpression & 0x0F);
    view.fingerQuality = static_cast<int>(in.Take(1));
    const int count = static_cast<int>(in.Take(1));
    if (view.fingerPosition > 10) return "finger position above 10";
    if (view.fingerQuality > 100) return "finger quality above 100";
    std::string error = standard_reader::Minutiae(in, standard, record, view, count);
    if (error.empty()) error = standard_reader::ExtendedData(in, view);
    if (!error.empty()) return "view " + std::to_string(v + 1) + ": " + error;
    if (in.Overrun()) return "cut short in view " + std::to_string(v + 1);
    record.views.push_back(view);
  }
  if (in.Left() != 0) return "bytes after the last finger view";
  return "";
}

}  // namespace ridgekit::tool::testing
