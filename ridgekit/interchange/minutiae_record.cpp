/*
 * Turns a MinutiaeRecord into the big-endian bytes of a fingerprint minutiae record, in its ISO or
 * ANSI form, and back. Writing works out the total length first, because the header carries it and
 * its size can depend on it, then puts out the header and a single view. Reading tells the form by
 * where the length is stored, steps over earlier views to the one asked for and decodes its
 * minutiae. Both directions share the size constants and angle units below, so a layout change
 * must be made on both sides.
 */
#include "interchange/minutiae_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ridgekit::interchange {

namespace {

constexpr std::uint8_t kMagic[8] = {'F', 'M', 'R', 0, ' ', '2', '0', 0};
constexpr std::size_t kIsoHeader = 24;
constexpr std::size_t kAnsiHeader = 26;
// Four bytes more than the short header: the two-byte length stays as zero and a four-byte length
// follows it.
constexpr std::size_t kAnsiLongHeader = 30;
constexpr std::size_t kViewHeader = 4;
constexpr std::size_t kMinutiaBytes = 6;
constexpr std::size_t kExtendedLengthBytes = 2;
constexpr std::size_t kShortLengthLimit = 0xFFFF;

// Degrees a unit of the angle byte.
double AngleUnit(RecordFormat format) { return format == RecordFormat::kIso ? 360.0 / 256 : 2.0; }
// Steps in a full circle, so units times AngleUnit is 360 in both formats.
int AngleUnits(RecordFormat format) { return format == RecordFormat::kIso ? 256 : 180; }

class Writer {
 public:
  Writer(std::uint8_t* out, std::size_t capacity) : out_(out), capacity_(capacity) {}
  // Counts the byte even when it isn't stored, so Written() gives the length the data needs, not
  // what fitted.
  void Byte(std::uint32_t v) {
    if (out_ && at_ < capacity_) out_[at_] = static_cast<std::uint8_t>(v);
    ++at_;
  }
  void Two(std::uint32_t v) { Byte(v >> 8), Byte(v); }
  void Four(std::uint32_t v) { Two(v >> 16), Two(v); }
  std::size_t Written() const { return at_; }

 private:
  std::uint8_t* out_;
  std::size_t capacity_;
  std::size_t at_ = 0;
};

class Reader {
 public:
  Reader(const std::uint8_t* bytes, std::size_t length) : bytes_(bytes), length_(length) {}
  // Compares by subtraction, since at + count could wrap; the first test keeps length_ - at from
  // going below zero.
  bool Has(std::size_t at, std::size_t count) const {
    return at <= length_ && count <= length_ - at;
  }
  // The reads check no bounds: a caller must have covered the bytes with Has first.
  std::uint32_t Byte(std::size_t at) const { return bytes_[at]; }
  std::uint32_t Two(std::size_t at) const { return Byte(at) << 8 | Byte(at + 1); }
  std::uint32_t Four(std::size_t at) const { return Two(at) << 16 | Two(at + 2); }

 private:
  const std::uint8_t* bytes_;
  std::size_t length_;
};

// An ANSI body of 65509 bytes makes 65535 in all and still takes the short header; one byte more
// needs the long one.
std::size_t HeaderLength(const MinutiaeRecord& record, std::size_t body) {
  if (record.format == RecordFormat::kIso) return kIsoHeader;
  return kAnsiHeader + body <= kShortLengthLimit ? kAnsiHeader : kAnsiLongHeader;
}

// Minutiae past kMaxViewMinutiae are left out here and in WriteRecord alike; the two limits must
// agree or the stored length would be wrong.
std::size_t BodyLength(const MinutiaeRecord& record) {
  const std::size_t count = std::min<std::size_t>(record.minutiae.size(), kMaxViewMinutiae);
  return kViewHeader + kMinutiaBytes * count + kExtendedLengthBytes;
}

// The remainder brings a full turn back to 0: in ISO 359.5 degrees rounds to step 256, which
// becomes 0. Negative angles wrap upwards: -90 gives -64, then 192.
std::uint32_t AngleByte(double degrees, RecordFormat format) {
  const int units = AngleUnits(format);
  long step = std::lround(degrees / AngleUnit(format)) % units;
  if (step < 0) step += units;
  return static_cast<std::uint32_t>(step);
}

// Clamped so that a large x can't spill into the type bits that share its two bytes.
std::uint32_t Coordinate(int v) {
  return static_cast<std::uint32_t>(std::clamp(v, 0, kMaxCoordinate));
}

// Where a view's fields start, and how long it is, or 0 when it runs past
// the end.
std::size_t ViewLength(const Reader& in, std::size_t at) {
  // 0 can mean failure because even an empty view takes 6 bytes. Each length is read only after
  // its own bytes are known to be present.
  if (!in.Has(at, kViewHeader)) return 0;
  const std::size_t minutiae = in.Byte(at + 3) * kMinutiaBytes;
  const std::size_t extendedAt = at + kViewHeader + minutiae;
  if (!in.Has(extendedAt, kExtendedLengthBytes)) return 0;
  const std::size_t extended = in.Two(extendedAt);
  if (!in.Has(extendedAt + kExtendedLengthBytes, extended)) return 0;
  return kViewHeader + minutiae + kExtendedLengthBytes + extended;
}

}  // namespace

// For example, 500 dots per inch gives 196.85, rounded to 197.
int PixelsPerCentimetre(int dotsPerInch) {
  return static_cast<int>(std::lround(dotsPerInch / 2.54));
}

std::size_t RecordLength(const MinutiaeRecord& record) {
  const std::size_t body = BodyLength(record);
  return HeaderLength(record, body) + body;
}

// When capacity is too small nothing is written and the needed length is returned, so a caller can
// ask for the size first and must compare the result with its capacity.
std::size_t WriteRecord(const MinutiaeRecord& record, std::uint8_t* out, std::size_t capacity) {
  const std::size_t length = RecordLength(record);
  if (length > capacity) return length;
  Writer w(out, capacity);
  for (std::uint8_t b : kMagic) w.Byte(b);
  if (record.format == RecordFormat::kIso) {
    w.Four(static_cast<std::uint32_t>(length));
  } else {
    if (HeaderLength(record, BodyLength(record)) == kAnsiHeader) {
      w.Two(static_cast<std::uint32_t>(length));
    } else {
      // The zero tells ReadRecord that the four-byte length follows.
      w.Two(0);
      w.Four(static_cast<std::uint32_t>(length));
    }
    w.Four(0);  // CBEFF product identifier: none
  }
  w.Two(0);  // capture equipment: no certification, no identifier
  // Out-of-range values stop at the limit instead of wrapping: 70000 is stored as 65535, not 4464.
  w.Two(static_cast<std::uint32_t>(std::clamp(record.width, 0, 0xFFFF)));
  w.Two(static_cast<std::uint32_t>(std::clamp(record.height, 0, 0xFFFF)));
  w.Two(static_cast<std::uint32_t>(std::clamp(record.xResolution, 0, 0xFFFF)));
  w.Two(static_cast<std::uint32_t>(std::clamp(record.yResolution, 0, 0xFFFF)));
  w.Byte(1);  // one finger view
  w.Byte(0);  // reserved
  const std::size_t count = std::min<std::size_t>(record.minutiae.size(), kMaxViewMinutiae);
  w.Byte(static_cast<std::uint32_t>(std::clamp(record.fingerPosition, 0, 255)));
  // View number in the high four bits, impression type in the low four; larger numbers lose their
  // upper bits, so view 17 is stored as 1.
  w.Byte(
      static_cast<std::uint32_t>((record.viewNumber & 0x0F) << 4 | (record.impressionType & 0x0F)));
  w.Byte(static_cast<std::uint32_t>(std::clamp(record.fingerQuality, 0, 100)));
  w.Byte(static_cast<std::uint32_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const RecordMinutia& m = record.minutiae[i];
    // The type takes the top two bits: type 1 at x 100 gives 16384 + 100 = 16484.
    w.Two(static_cast<std::uint32_t>(m.type) << 14 | Coordinate(m.x));
    w.Two(Coordinate(m.y));
    w.Byte(AngleByte(m.angle, record.format));
    w.Byte(static_cast<std::uint32_t>(std::clamp(m.quality, 0, 100)));
  }
  w.Two(0);  // no extended data
  return w.Written();
}

RecordFault ReadRecord(const std::uint8_t* bytes, std::size_t length, int view,
                       MinutiaeRecord& record) {
  // Cleared first, so nothing of an earlier record survives. After a fault the record keeps what
  // was decoded up to that point, so its contents count only with kNone.
  record = MinutiaeRecord{};
  // A null pointer is given length 0, which makes the first Has fail before memcmp touches the
  // bytes.
  const Reader in(bytes, bytes ? length : 0);
  if (!in.Has(0, sizeof kMagic) || std::memcmp(bytes, kMagic, sizeof kMagic) != 0)
    return RecordFault::kNotARecord;
  // ISO's length is 4 bytes, ANSI's 2 (or 0 and then 4): the one that equals
  // the length given tells the formats apart.
  std::size_t header = 0;
  if (in.Has(0, kIsoHeader) && in.Four(8) == length) {
    record.format = RecordFormat::kIso;
    header = kIsoHeader;
  } else if (in.Has(0, kAnsiHeader) && in.Two(8) == length) {
    record.format = RecordFormat::kAnsi;
    header = kAnsiHeader;
  } else if (in.Has(0, kAnsiLongHeader) && in.Two(8) == 0 && in.Four(10) == length) {
    record.format = RecordFormat::kAnsi;
    header = kAnsiLongHeader;
  } else {
    return RecordFault::kLength;
  }
  // The last 12 header bytes are laid out alike in all three headers, so they are addressed from
  // the header's end: offset 12, 14 or 18.
  const std::size_t fields = header - 12;  // equipment, size, resolution, views
  record.width = static_cast<int>(in.Two(fields + 2));
  record.height = static_cast<int>(in.Two(fields + 4));
  record.xResolution = static_cast<int>(in.Two(fields + 6));
  record.yResolution = static_cast<int>(in.Two(fields + 8));
  record.views = static_cast<int>(in.Byte(fields + 10));
  if (record.xResolution == 0 || record.yResolution == 0) return RecordFault::kNoResolution;
  if (view < 0 || view >= record.views) return RecordFault::kNoSuchView;
  std::size_t at = header;
  // Views vary in length, so the wanted one is found only by measuring those before it.
  for (int v = 0; v < view; ++v) {
    const std::size_t skipped = ViewLength(in, at);
    if (skipped == 0) return RecordFault::kCutShort;
    at += skipped;
  }
  // Covers the whole view, so the reads below need no further checks.
  if (ViewLength(in, at) == 0) return RecordFault::kCutShort;
  record.fingerPosition = static_cast<int>(in.Byte(at));
  record.viewNumber = static_cast<int>(in.Byte(at + 1) >> 4);
  record.impressionType = static_cast<int>(in.Byte(at + 1) & 0x0F);
  record.fingerQuality = static_cast<int>(in.Byte(at + 2));
  const std::size_t count = in.Byte(at + 3);
  at += kViewHeader;
  record.minutiae.reserve(count);
  for (std::size_t i = 0; i < count; ++i, at += kMinutiaBytes) {
    RecordMinutia m;
    const std::uint32_t typed = in.Two(at);
    m.type = static_cast<RecordMinutiaType>(typed >> 14);
    m.x = static_cast<int>(typed & kMaxCoordinate);
    m.y = static_cast<int>(in.Two(at + 2) & kMaxCoordinate);
    const std::uint32_t angle = in.Byte(at + 4);
    m.angle = angle * AngleUnit(record.format);
    m.quality = static_cast<int>(in.Byte(at + 5));
    const bool typeKnown = (typed >> 14) != 3;
    // A width or height of 0 sets no limit; otherwise a width of 300 admits x up to 299.
    const bool inside =
        (record.width == 0 || m.x < record.width) && (record.height == 0 || m.y < record.height);
    // Only ANSI can fail here, with bytes 180 to 255; in ISO each byte value is an angle.
    const bool angleInRange = angle < static_cast<std::uint32_t>(AngleUnits(record.format));
    if (!typeKnown || !inside || !angleInRange) return RecordFault::kBadMinutia;
    record.minutiae.push_back(m);
  }
  return RecordFault::kNone;
}

}  // namespace ridgekit::interchange
