// Finger minutiae records: the byte layout against values worked out by hand,
// reading back, refusal of damaged records, and the tool's export and import
// round trip.
#include "records/minutia_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "extract/feature_code.h"
#include "testing/tool_runner.h"
#include "testing/working_dir.h"

namespace ridgekit::tool {
namespace {

using namespace ridgekit::tool::testing;

// 388x374 at 197 pixels a centimetre (500 dpi); an ending at (100, 200)
// pointing 22.5 degrees counter-clockwise (ISO: 16 units of 1.40625 degrees,
// ANSI: 11.25, rounded to 11 units of 2 degrees), a bifurcation at (300, 5)
// pointing 337.5 degrees (ISO 240 units, ANSI 168.75 rounded to 169).
MinutiaRecord Example() {
  MinutiaRecord r;
  r.width = 388;
  r.height = 374;
  r.xResolution = r.yResolution = 197;
  r.minutiae = {{100, 200, 22.5, RecordMinutiaType::kEnding, 0},
                {300, 5, 337.5, RecordMinutiaType::kBifurcation, 0}};
  return r;
}

// The view of Example() with its two angle fields.
std::vector<std::uint8_t> View(std::uint8_t firstAngle, std::uint8_t secondAngle) {
  return {
      0x00, 0x00, 0x00, 0x02,                     // position, view/impression, quality, 2 minutiae
      0x40, 0x64, 0x00, 0xC8, firstAngle,  0x00,  // 01 | x 100, y 200, angle, quality 0
      0x81, 0x2C, 0x00, 0x05, secondAngle, 0x00,  // 10 | x 300, y 5, angle, quality 0
      0x00, 0x00,                                 // no extended data
  };
}
const std::vector<std::uint8_t> kIsoView = View(16, 240);
const std::vector<std::uint8_t> kAnsiView = View(11, 169);

const std::vector<std::uint8_t> kImageFields = {
    0x00, 0x00,              // capture equipment
    0x01, 0x84, 0x01, 0x76,  // 388 x 374
    0x00, 0xC5, 0x00, 0xC5,  // 197 x 197 pixels a centimetre
    0x01, 0x00,              // one view, reserved
};

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::vector<std::uint8_t> kMagic = {'F', 'M', 'R', 0, ' ', '2', '0', 0};

TEST(MinutiaRecord, IsoLayoutByteByByte) {
  const auto expected =
      Concat({kMagic, {0x00, 0x00, 0x00, 0x2A}, kImageFields, kIsoView});  // 42 bytes
  EXPECT_EQ(WriteMinutiaRecord(Example(), RecordFormat::kIso), expected);
}

TEST(MinutiaRecord, AnsiLayoutByteByByte) {
  MinutiaRecord r = Example();
  r.productId = 0x12345678;
  const auto expected =
      Concat({kMagic, {0x00, 0x2C}, {0x12, 0x34, 0x56, 0x78}, kImageFields, kAnsiView});  // 44
  EXPECT_EQ(WriteMinutiaRecord(r, RecordFormat::kAnsi), expected);
}

// Each standard's angle field in its own unit, read back to the degrees it
// stands for; ANSI's last angle is 179 (358 degrees).
TEST(MinutiaRecord, AnglesInEachStandardsUnit) {
  struct Case {
    RecordFormat format;
    double degrees;
    int field;
  };
  const Case cases[] = {
      {RecordFormat::kIso, 0, 0},        {RecordFormat::kIso, 90, 64},
      {RecordFormat::kIso, 180, 128},    {RecordFormat::kIso, 358.59375, 255},
      {RecordFormat::kAnsi, 0, 0},       {RecordFormat::kAnsi, 90, 45},
      {RecordFormat::kAnsi, 180, 90},    {RecordFormat::kAnsi, 358, 179},
      {RecordFormat::kAnsi, 337.5, 169},  // 168.75 rounded
  };
  for (const Case& c : cases) {
    MinutiaRecord r = Example();
    r.minutiae[0].degrees = c.degrees;
    const auto bytes = WriteMinutiaRecord(r, c.format);
    const std::size_t field = c.format == RecordFormat::kIso ? 24 + 4 + 4 : 26 + 4 + 4;
    EXPECT_EQ(bytes[field], c.field) << FormatName(c.format) << " " << c.degrees;
    MinutiaRecord read;
    RecordFormat found;
    std::string error;
    ASSERT_TRUE(ReadMinutiaRecord(bytes, read, found, error)) << error;
    EXPECT_DOUBLE_EQ(read.minutiae[0].degrees,
                     c.field * (c.format == RecordFormat::kIso ? 1.40625 : 2))
        << FormatName(c.format) << " " << c.degrees;
  }
  // An ANSI angle of 180 or more names no direction.
  auto ansi = WriteMinutiaRecord(Example(), RecordFormat::kAnsi);
  ansi[26 + 4 + 4] = 180;
  MinutiaRecord read;
  RecordFormat found;
  std::string error;
  EXPECT_FALSE(ReadMinutiaRecord(ansi, read, found, error));
  EXPECT_NE(error.find("minutia 1 has the angle 180, above ANSI's 179"), std::string::npos)
      << error;
}

TEST(MinutiaRecord, ReadsBothFormatsBackAndAnsiLongLengths) {
  for (RecordFormat format : {RecordFormat::kIso, RecordFormat::kAnsi}) {
    MinutiaRecord read;
    RecordFormat found;
    std::string error;
    ASSERT_TRUE(ReadMinutiaRecord(WriteMinutiaRecord(Example(), format), read, found, error))
        << error;
    EXPECT_EQ(found, format);
    EXPECT_EQ(read.width, 388);
    EXPECT_EQ(read.height, 374);
    EXPECT_EQ(read.xResolution, 197);
    ASSERT_EQ(read.minutiae.size(), 2u);
    EXPECT_EQ(read.minutiae[1].x, 300);
    EXPECT_EQ(read.minutiae[1].y, 5);
    EXPECT_DOUBLE_EQ(read.minutiae[1].degrees, format == RecordFormat::kIso ? 337.5 : 338);
    EXPECT_EQ(read.minutiae[1].type, RecordMinutiaType::kBifurcation);
    EXPECT_EQ(read.minutiae[0].type, RecordMinutiaType::kEnding);
  }
  // ANSI's long form: a zero short length, then four bytes.
  const auto longForm =
      Concat({kMagic, {0x00, 0x00, 0x00, 0x00, 0x00, 0x30}, {0, 0, 0, 0}, kImageFields, kAnsiView});
  MinutiaRecord read;
  RecordFormat found;
  std::string error;
  ASSERT_TRUE(ReadMinutiaRecord(longForm, read, found, error)) << error;
  EXPECT_EQ(found, RecordFormat::kAnsi);
  EXPECT_EQ(read.minutiae.size(), 2u);
}

// The core point in ridgekit's own extended data area: type "RK", 9 bytes,
// version 1, x and y signed.
TEST(MinutiaRecord, CorePointAreaByteByByte) {
  MinutiaRecord r = Example();
  r.core = RecordPoint{-3, 180};
  std::vector<std::uint8_t> view = kIsoView;
  view.resize(view.size() - 2);
  const auto expected = Concat({kMagic,
                                {0x00, 0x00, 0x00, 0x33},  // 51 bytes
                                kImageFields,
                                view,
                                {0x00, 0x09},              // extended data block
                                {0x52, 0x4B, 0x00, 0x09},  // type "RK", the area's 9 bytes
                                {0x01, 0xFF, 0xFD, 0x00, 0xB4}});
  const auto written = WriteMinutiaRecord(r, RecordFormat::kIso);
  EXPECT_EQ(written, expected);
  MinutiaRecord read;
  RecordFormat found;
  std::string error;
  ASSERT_TRUE(ReadMinutiaRecord(written, read, found, error)) << error;
  EXPECT_EQ(read.core, r.core);
}

// Ridgekit's area is found among other vendors' and the standards' areas; an
// area of its type code but another length or version is another vendor's.
TEST(MinutiaRecord, FindsTheCorePointAmongOtherAreas) {
  const std::vector<std::uint8_t> ridgekit = {0x52, 0x4B, 0x00, 0x09, 0x01, 0x00, 0x70, 0x00, 0x90};
  const std::vector<std::uint8_t> ridgeCounts = {0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x02, 0x03};
  const std::vector<std::uint8_t> vendor = {0x01, 0x01, 0x00, 0x05, 0xAA};
  const std::vector<std::uint8_t> version2 = {0x52, 0x4B, 0x00, 0x09, 0x02, 0, 0x70, 0, 0x90};
  const std::vector<std::uint8_t> longer = {0x52, 0x4B, 0x00, 0x0A, 0x01, 0, 0x70, 0, 0x90, 0};
  const std::vector<std::uint8_t> tooShort = {0x01, 0x02, 0x00, 0x02};
  struct Case {
    std::vector<std::vector<std::uint8_t>> areas;
    bool found;
  };
  const Case cases[] = {
      {{ridgekit}, true},         {{ridgeCounts, ridgekit}, true},
      {{vendor, ridgekit}, true}, {{ridgekit, vendor}, true},
      {{version2}, false},        {{longer}, false},
      {{vendor}, false},          {{tooShort, ridgekit}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> block;
    for (const auto& area : c.areas) block.insert(block.end(), area.begin(), area.end());
    std::vector<std::uint8_t> view = kIsoView;
    view.resize(view.size() - 2);
    const std::size_t length = 24 + view.size() + 2 + block.size();
    const auto bytes = Concat({kMagic,
                               {0, 0, 0, static_cast<std::uint8_t>(length)},
                               kImageFields,
                               view,
                               {0, static_cast<std::uint8_t>(block.size())},
                               block});
    MinutiaRecord read;
    RecordFormat found;
    std::string error;
    ASSERT_TRUE(ReadMinutiaRecord(bytes, read, found, error)) << error;
    EXPECT_EQ(read.core.has_value(), c.found) << c.areas.size() << " areas";
    if (c.found) EXPECT_EQ(*read.core, (RecordPoint{0x70, 0x90}));
  }
}

TEST(MinutiaRecord, RefusesDamagedAndTruncatedRecords) {
  const auto good = WriteMinutiaRecord(Example(), RecordFormat::kIso);
  // Every truncation is refused, whatever length field it keeps.
  for (std::size_t size = 0; size < good.size(); ++size) {
    MinutiaRecord read;
    RecordFormat found;
    std::string error;
    EXPECT_FALSE(ReadMinutiaRecord({good.begin(), good.begin() + static_cast<long>(size)}, read,
                                   found, error))
        << size;
    EXPECT_FALSE(error.empty());
  }
  struct Case {
    std::size_t at;
    std::uint8_t value;
    const char* reason;
  };
  const Case cases[] = {
      {0, 'X', "does not start with \"FMR\""},
      {5, '3', "another version"},
      {11, 0x40, "does not match the file"},
      {22, 0x00, "no finger view"},
      {19, 0x00, "no resolution"},                // x resolution 0x0000
      {27, 0x05, "cut short"},                    // the view counts 5 minutiae
      {28, 0xC0, "undefined type"},               // type bits 11
      {28, 0x47, "outside the 388x374 picture"},  // x 1892
  };
  for (const Case& c : cases) {
    auto damaged = good;
    damaged[c.at] = c.value;
    MinutiaRecord read;
    RecordFormat found;
    std::string error;
    EXPECT_FALSE(ReadMinutiaRecord(damaged, read, found, error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// The tool's status; its standard output and error are appended to out.
int Tool(const std::string& arguments, std::string& out) {
  const testing::ToolRun run = testing::RunTool(arguments);
  out += run.out + run.err;
  return run.status;
}

std::vector<std::array<int, 3>> Triples(const std::vector<std::uint8_t>& scrambled) {
  std::vector<std::uint8_t> plain = scrambled;
  EXPECT_EQ(DecodeFeatureCode(plain.data(), PrimaryCodeKey, 224, 224), 0);
  std::vector<std::array<int, 3>> triples;
  for (int i = 0; i < plain[0]; ++i)
    triples.push_back({plain[1 + 3 * i], plain[2 + 3 * i], plain[3 + 3 * i]});
  std::sort(triples.begin(), triples.end());
  return triples;
}

class RecordRoundTrip : public WorkingDirTest {};

// extract writes a record, import reads it into the image's own code, which
// matches the finger; without ridgekit's area the minutiae are the same, moved
// as a whole.
TEST_F(RecordRoundTrip, ExportThenImportKeepsTheMinutiaeAndMatches) {
  std::string out;
  const std::string image = TestDataPath("102_1.bmp").string();
  ASSERT_EQ(
      Tool("extract " + image + " --code original.code --iso finger.iso --ansi finger.ansi", out),
      0)
      << out;
  ASSERT_EQ(Tool("enroll " + TestDataPath("102_1.bmp").string() + " -o finger.enrolled", out), 0)
      << out;
  const auto original = Triples(ReadBytes("original.code"));
  for (const char* record : {"finger.iso", "finger.ansi"}) {
    out.clear();
    ASSERT_EQ(Tool(std::string("import ") + record + " -o imported.code", out), 0) << out;
    EXPECT_EQ(ReadBytes("imported.code"), ReadBytes("original.code")) << record;
    EXPECT_EQ(Tool("match imported.code finger.enrolled", out), 0) << out;
    // The same record without ridgekit's area, as another system may pass it on.
    MinutiaRecord read;
    RecordFormat format;
    std::string error;
    ASSERT_TRUE(ReadMinutiaRecord(ReadBytes(record), read, format, error)) << error;
    ASSERT_TRUE(read.core.has_value());
    read.core.reset();
    WriteBytes("without_core.record", WriteMinutiaRecord(read, format));
    out.clear();
    ASSERT_EQ(Tool("import without_core.record -o imported.code", out), 0) << out;
    EXPECT_NE(out.find("window on the minutiae's centre"), std::string::npos) << out;
    const auto imported = Triples(ReadBytes("imported.code"));
    ASSERT_EQ(imported.size(), original.size()) << record;
    const int dx = imported[0][0] - original[0][0], dy = imported[0][1] - original[0][1];
    for (std::size_t i = 0; i < original.size(); ++i) {
      EXPECT_EQ(imported[i][0] - original[i][0], dx) << record << " minutia " << i;
      EXPECT_EQ(imported[i][1] - original[i][1], dy) << record << " minutia " << i;
      EXPECT_EQ(imported[i][2], original[i][2]) << record << " minutia " << i;
    }
    out.clear();
    EXPECT_EQ(Tool("match imported.code finger.enrolled", out), 0) << out;
  }
  // The header carries the picture's size and 500 dpi.
  const auto iso = ReadBytes("finger.iso");
  EXPECT_EQ(iso[14] << 8 | iso[15], 400);
  EXPECT_EQ(iso[18] << 8 | iso[19], 197);
  // With --dpi the record is of the original: its size, its resolution and
  // its pixels (the 388x374 picture at 1000 dpi is a 194x187 one on the frame).
  out.clear();
  ASSERT_EQ(Tool("extract " + TestDataPath("101_1.png").string() +
                     " --dpi 1000 --iso scaled.iso --code scaled_frame.code",
                 out),
            0)
      << out;
  MinutiaRecord scaled;
  RecordFormat format;
  std::string error;
  ASSERT_TRUE(ReadMinutiaRecord(ReadBytes("scaled.iso"), scaled, format, error)) << error;
  EXPECT_EQ(scaled.width, 388);
  EXPECT_EQ(scaled.height, 374);
  EXPECT_EQ(scaled.xResolution, 394);
  ASSERT_GE(scaled.minutiae.size(), 4u);
  int minX = 400, maxX = 0;
  for (const RecordMinutia& m : scaled.minutiae) {
    minX = std::min(minX, m.x);
    maxX = std::max(maxX, m.x);
  }
  // The frame's minutiae lie within the 224-pixel window, twice that here.
  EXPECT_LE(maxX - minX, 2 * 224);
  EXPECT_GT(maxX - minX, 224 / 2);
  // Imported, the record is brought back to the frame's 500 dpi and matches
  // the code extracted from that frame.
  out.clear();
  ASSERT_EQ(Tool("import scaled.iso -o scaled.code", out), 0) << out;
  EXPECT_EQ(ReadBytes("scaled.code"), ReadBytes("scaled_frame.code"));
  out.clear();
  ASSERT_EQ(Tool("enroll scaled_frame.code -o first.enrolled", out), 0) << out;
  out.clear();
  EXPECT_EQ(Tool("match scaled.code first.enrolled", out), 0) << out;
}

TEST_F(RecordRoundTrip, ImportRefusesWhatIsNoRecord) {
  std::string out;
  WriteBytes("cut.iso", {'F', 'M', 'R', 0, ' ', '2', '0', 0, 0, 0, 0, 60});
  EXPECT_EQ(Tool("import cut.iso -o out.code", out), 2);
  EXPECT_NE(out.find("cut.iso: record cut short in its header"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists("out.code"));
}

}  // namespace
}  // namespace ridgekit::tool
