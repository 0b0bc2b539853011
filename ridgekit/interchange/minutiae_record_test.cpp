// The interchange records: a written record byte by byte, round trips of
// both formats, ANSI's 2-degree angles, a second view, and damaged records
// refused with their faults.
#include "interchange/minutiae_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ridgekit::interchange {
namespace {

// Builds the small record that the tests write out, read back or damage one byte at a time. It
// must stay valid for both formats, since the byte offsets and the expected faults below are
// worked out from these exact values.
MinutiaeRecord Sample(RecordFormat format) {
  MinutiaeRecord r;
  r.format = format;
  r.width = 400;
  r.height = 300;
  r.xResolution = r.yResolution = 197;
  r.fingerQuality = 61;
  // The second point lies in the last column and row of a 400 x 300 image, so bounds that are one
  // too tight would refuse it. 358 degrees is near the wrap to 0, and quality 0 stands for not
  // given.
  r.minutiae = {{10, 20, 0.0, RecordMinutiaType::kEnding, 80},
                {399, 299, 90.0, RecordMinutiaType::kBifurcation, 1},
                {200, 150, 358.0, RecordMinutiaType::kOther, 0}};
  return r;
}

// Gives WriteRecord a buffer of exactly RecordLength bytes, so the two must agree on the size: a
// smaller answer from RecordLength leaves the buffer unwritten and the returned length unequal.
std::vector<std::uint8_t> Written(const MinutiaeRecord& r) {
  std::vector<std::uint8_t> out(RecordLength(r));
  EXPECT_EQ(WriteRecord(r, out.data(), out.size()), out.size());
  return out;
}

TEST(MinutiaeRecord, IsoRecordHasTheStandardLayout) {
  const std::vector<std::uint8_t> b = Written(Sample(RecordFormat::kIso));
  // Type and x share two bytes: a bifurcation at x 399 is 0x8000 | 0x018F, stored as 0x81, 0x8F.
  const std::vector<std::uint8_t> expected = {
      'F',  'M',  'R',  0,    ' ', '2', '0', 0,  // identifier, version
      0,    0,    0,    48,                      // length: 24 + 4 + 3 x 6 + 2
      0,    0,                                   // equipment
      0x01, 0x90, 0x01, 0x2C,                    // 400 x 300
      0,    197,  0,    197,                     // pixels a centimetre
      1,    0,                                   // one view, reserved
      0,    0,    61,   3,                       // position, view/impression, quality, count
      0x40, 10,   0,    20,   0,   80,           // ending (01), x 10, y 20, 0 degrees, 80
      0x81, 0x8F, 0x01, 0x2B, 64,  1,            // bifurcation (10), 399, 299, 90 degrees = 64
      0x00, 0xC8, 0x00, 0x96, 255, 0,            // other, 200, 150, 358 degrees = 254.6 -> 255
      0,    0};                                  // no extended data
  EXPECT_EQ(b, expected);
}

TEST(MinutiaeRecord, AnsiRecordCarriesTwoDegreeAnglesAndAProductField) {
  const std::vector<std::uint8_t> b = Written(Sample(RecordFormat::kAnsi));
  // 26 header bytes, 4 for the view, 3 x 6 for the minutiae and 2 for the extended data length.
  ASSERT_EQ(b.size(), 50u);
  EXPECT_EQ(b[8], 0);
  EXPECT_EQ(b[9], 50);  // the 2-byte length
  // Offset of the first minutia, 30; the angle is byte 4 of each six-byte entry.
  const std::size_t first = 26 + 4;
  EXPECT_EQ(b[first + 4], 0);         // 0 degrees
  EXPECT_EQ(b[first + 6 + 4], 45);    // 90 degrees in units of 2
  // 358 / 2 = 179, the largest angle ANSI allows.
  EXPECT_EQ(b[first + 12 + 4], 179);  // 358 degrees
}

TEST(MinutiaeRecord, BothFormatsReadBackWhatWasWritten) {
  for (RecordFormat format : {RecordFormat::kIso, RecordFormat::kAnsi}) {
    const MinutiaeRecord written = Sample(format);
    const std::vector<std::uint8_t> b = Written(written);
    MinutiaeRecord read;
    ASSERT_EQ(ReadRecord(b.data(), b.size(), 0, read), RecordFault::kNone);
    EXPECT_EQ(read.format, format);
    EXPECT_EQ(read.width, 400);
    EXPECT_EQ(read.height, 300);
    EXPECT_EQ(read.xResolution, 197);
    EXPECT_EQ(read.fingerQuality, 61);
    ASSERT_EQ(read.minutiae.size(), 3u);
    // Rounding to the nearest unit moves an angle by at most half of one: 0.703 degrees for ISO, 1
    // degree for ANSI.
    const double unit = format == RecordFormat::kIso ? 360.0 / 256 : 2.0;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(read.minutiae[i].x, written.minutiae[i].x);
      EXPECT_EQ(read.minutiae[i].y, written.minutiae[i].y);
      EXPECT_EQ(read.minutiae[i].type, written.minutiae[i].type);
      EXPECT_EQ(read.minutiae[i].quality, written.minutiae[i].quality);
      // The remainder takes the difference around the circle, into -180..180, so an angle rounded
      // up to 360 and read as 0 would still count as close. ISO's 358 comes back as 255 x 360/256
      // = 358.59, which is 0.59 off.
      EXPECT_LE(
          std::fabs(std::remainder(read.minutiae[i].angle - written.minutiae[i].angle, 360.0)),
          unit / 2 + 1e-9);
    }
  }
}

TEST(MinutiaeRecord, ALongAnsiRecordTakesTheSixByteLength) {
  MinutiaeRecord r = Sample(RecordFormat::kAnsi);
  // 255 is the most the one-byte minutia count can hold.
  r.minutiae.assign(255, {5, 5, 10.0, RecordMinutiaType::kEnding, 50});
  // 26 + 4 + 1530 + 2 = 1562: still short; the long form starts past 65,535,
  // which one view cannot reach, so the short form is always written.
  const std::vector<std::uint8_t> b = Written(r);
  EXPECT_EQ(b.size(), 1562u);
  MinutiaeRecord read;
  ASSERT_EQ(ReadRecord(b.data(), b.size(), 0, read), RecordFault::kNone);
  EXPECT_EQ(read.minutiae.size(), 255u);
  // A record of another writer that uses the long form is read too.
  std::vector<std::uint8_t> longForm(b.begin(), b.begin() + 8);
  // The long form puts two zero bytes and a 4-byte length where the 2-byte length stood, so the
  // record grows by 4 to 1566, and the length must count those bytes too.
  const std::uint32_t length = static_cast<std::uint32_t>(b.size() + 4);
  // 1566 is 0x061E, so the six bytes are 0, 0, 0, 0, 6, 0x1E. The casts to int give the braced
  // list a single element type.
  for (std::uint8_t v : {0, 0, static_cast<int>(length >> 24), static_cast<int>(length >> 16 & 255),
                         static_cast<int>(length >> 8 & 255), static_cast<int>(length & 255)})
    longForm.push_back(v);
  // Copying resumes at byte 10, past the short length; from the product identifier on, both forms
  // are the same.
  longForm.insert(longForm.end(), b.begin() + 10, b.end());
  ASSERT_EQ(ReadRecord(longForm.data(), longForm.size(), 0, read), RecordFault::kNone);
  EXPECT_EQ(read.format, RecordFormat::kAnsi);
  EXPECT_EQ(read.minutiae.size(), 255u);
}

TEST(MinutiaeRecord, ReadsASecondViewPastTheFirstsExtendedData) {
  std::vector<std::uint8_t> b = Written(Sample(RecordFormat::kIso));
  // Drops the first view's zero extended data length, so that a length of 3 and its three bytes
  // can take its place. A reader that ignored them would start the second view 3 bytes early.
  b.resize(b.size() - 2);
  b.insert(b.end(), {0, 3, 7, 7, 7});  // extended data of three bytes
  b.insert(b.end(), {2, 0x11, 40, 1, 0x80, 5, 0, 6, 128, 77, 0, 0});  // view 2: one bifurcation
  // The record is now 48 - 2 + 5 + 12 = 63 bytes, which still fits the lowest byte of the length.
  // This has to follow the inserts, or the length would not match the bytes given.
  b[11] = static_cast<std::uint8_t>(b.size());
  b[22] = 2;
  MinutiaeRecord read;
  ASSERT_EQ(ReadRecord(b.data(), b.size(), 1, read), RecordFault::kNone);
  EXPECT_EQ(read.views, 2);
  EXPECT_EQ(read.fingerPosition, 2);
  // 0x11 holds view number 1 in the high four bits and impression type 1 in the low four.
  EXPECT_EQ(read.viewNumber, 1);
  EXPECT_EQ(read.impressionType, 1);
  EXPECT_EQ(read.fingerQuality, 40);
  ASSERT_EQ(read.minutiae.size(), 1u);
  EXPECT_EQ(read.minutiae[0].type, RecordMinutiaType::kBifurcation);
  EXPECT_EQ(read.minutiae[0].x, 5);
  EXPECT_EQ(read.minutiae[0].y, 6);
  EXPECT_DOUBLE_EQ(read.minutiae[0].angle, 180.0);
  // Views are asked for from 0, so 2 means a third view.
  EXPECT_EQ(ReadRecord(b.data(), b.size(), 2, read), RecordFault::kNoSuchView);
  // Reads into the same object again: minutiae left from an earlier read would push the count past
  // three.
  ASSERT_EQ(ReadRecord(b.data(), b.size(), 0, read), RecordFault::kNone);
  EXPECT_EQ(read.minutiae.size(), 3u);
}

TEST(MinutiaeRecord, DamagedRecordsAreRefusedWithTheirFault) {
  const std::vector<std::uint8_t> good = Written(Sample(RecordFormat::kIso));
  const std::vector<std::uint8_t> ansi = Written(Sample(RecordFormat::kAnsi));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    RecordFault fault;
  };
  std::vector<Case> cases;
  // Works on a copy, so the damage of one case never reaches the next.
  auto changed = [&](const std::vector<std::uint8_t>& base, std::size_t at, std::uint8_t v) {
    std::vector<std::uint8_t> b = base;
    b[at] = v;
    return b;
  };
  cases.push_back({"empty", {}, RecordFault::kNotARecord});
  cases.push_back({"other identifier", changed(good, 0, 'G'), RecordFault::kNotARecord});
  cases.push_back({"other version", changed(good, 5, '3'), RecordFault::kNotARecord});
  // The record has 48 bytes and now claims 47.
  cases.push_back({"length off by one", changed(good, 11, 47), RecordFault::kLength});
  // Clears both bytes of the x resolution only; y stays 197, so one missing resolution is enough
  // to refuse.
  cases.push_back(
      {"no resolution", changed(changed(good, 18, 0), 19, 0), RecordFault::kNoResolution});
  cases.push_back({"no view", changed(good, 22, 0), RecordFault::kNoSuchView});
  // 0xC0 sets both type bits, and 11 is not a defined type.
  cases.push_back({"undefined type", changed(good, 28, 0xC0), RecordFault::kBadMinutia});
  // Low byte of the second minutia's x: 0x018F becomes 0x0190, which is 400, one past the last
  // column.
  cases.push_back({"x outside", changed(good, 29 + 6, 0x90), RecordFault::kBadMinutia});
  cases.push_back({"ANSI angle past 179", changed(ansi, 30 + 4, 180), RecordFault::kBadMinutia});
  // A fourth minutia would take bytes 46 to 51 of a 48-byte record.
  cases.push_back({"count past the end", changed(good, 27, 4), RecordFault::kCutShort});
  // Byte 46 is the high byte of the extended data length, so 1 there claims 256 bytes with none
  // left.
  cases.push_back({"extended data past the end", changed(good, 46, 1), RecordFault::kCutShort});
  // Tries each proper prefix of the record. From 12 bytes on the length field is whole and is set
  // to the cut size; otherwise the length check alone would refuse these cases and the later
  // checks would go untried.
  for (std::size_t cut = 1; cut < good.size(); ++cut) {
    std::vector<std::uint8_t> b(good.begin(), good.begin() + cut);
    if (b.size() >= 12) b[11] = static_cast<std::uint8_t>(cut);  // lengths that agree
    // kNone marks a case where any fault will do, as the loop below reads it.
    cases.push_back({"cut", b, RecordFault::kNone});
  }
  for (const Case& c : cases) {
    MinutiaeRecord read;
    const RecordFault fault = ReadRecord(c.bytes.data(), c.bytes.size(), 0, read);
    if (c.fault == RecordFault::kNone) {
      // A cut record whose length was mended: refused, whatever the fault.
      EXPECT_NE(fault, RecordFault::kNone) << c.name << " " << c.bytes.size();
    } else {
      EXPECT_EQ(fault, c.fault) << c.name;
    }
  }
}

TEST(MinutiaeRecord, WritesNothingIntoTooSmallABuffer) {
  const MinutiaeRecord r = Sample(RecordFormat::kIso);
  // One byte short, at 47, and filled with a pattern so that even a partial write shows. The
  // returned length must still be 48, which lets a caller size its buffer from it.
  std::vector<std::uint8_t> out(RecordLength(r) - 1, 0xAB);
  EXPECT_EQ(WriteRecord(r, out.data(), out.size()), out.size() + 1);
  for (std::uint8_t b : out) EXPECT_EQ(b, 0xAB);
}

}  // namespace
}  // namespace ridgekit::interchange
