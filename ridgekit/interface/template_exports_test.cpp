// The template exports as a caller sees them, through ridgekit.h alone:
// contexts and their handles, the arguments refused, rows in either order
// and with a stride, the record written and read back, records of other
// writers, and every testdata image.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ridgekit.h"
#include "testing/working_dir.h"

namespace ridgekit {
namespace {

// Width and height of the test images, which are square: 160000 bytes of pixels each.
constexpr int kSide = 400;

// A context for the test's lifetime.
struct Context {
  // The destructor also runs when an ASSERT leaves the test early, so a failing test does not keep
  // its context open.
  int32_t handle = FP_OpenTemplateContext();
  ~Context() { FP_CloseTemplateContext(handle); }
};

// Goes through the two-step use of the export: ask for the count with no array, then fetch into an
// array of exactly that size. The second call therefore also checks that a capacity equal to the
// count is enough.
std::vector<FP_TemplateMinutia> MinutiaeOf(int32_t context) {
  int32_t count = -1;
  EXPECT_EQ(FP_GetTemplateMinutiae(context, nullptr, 0, &count),
            count == 0 ? FP_OK : FP_ERR_CAPACITY);
  // If the first call was refused, count is still -1. Without the max it would turn into an
  // enormous size; with it the vector is empty, and the second call fails its expectation instead.
  std::vector<FP_TemplateMinutia> minutiae(static_cast<std::size_t>(std::max(count, 0)));
  int32_t again = -1;
  EXPECT_EQ(FP_GetTemplateMinutiae(context, minutiae.data(), count, &again), FP_OK);
  EXPECT_EQ(again, count);
  return minutiae;
}

// Compares bytes, so even the smallest difference in a float counts. The test for empty keeps a
// possibly null data() away from memcmp.
bool Same(const std::vector<FP_TemplateMinutia>& a, const std::vector<FP_TemplateMinutia>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

// The file's pixels: bottom row first.
int32_t ExtractFile(int32_t context, const std::vector<std::uint8_t>& stored) {
  // Stride 0 stands for rows that follow each other without a gap.
  return FP_ExtractTemplate(context, stored.data(), static_cast<int32_t>(stored.size()), kSide,
                            kSide, 0, 500, FP_FRAME_ROWS_BOTTOM_UP);
}

TEST(TemplateExports, TheSharedLibraryShowsTheExportsAndHidesTheStages) {
  // RTLD_NOW resolves the library's undefined functions at once, so one that is missing fails here
  // and not at some later call.
  void* library = dlopen(RIDGEKIT_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name :
       {"FP_OpenTemplateContext", "FP_CloseTemplateContext", "FP_ExtractTemplate",
        "FP_ExtractCapturedTemplate", "FP_GetTemplateInfo", "FP_GetTemplateMinutiae",
        "FP_WriteTemplateRecord", "FP_ReadTemplateRecord"}) {
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  // Symbols that the internal library does define (the stages' tests call
  // them), but that the shared object keeps to itself.
  for (const char* name :
       {"_ZN8ridgekit9templates15ExtractTemplateERKNS0_11ImageLayoutERNS0_12TemplateWorkERNS0_"
        "14FingerTemplateEPNS0_14TemplateStagesE",
        "_ZN8ridgekit11interchange10ReadRecordEPKhmiRNS0_14MinutiaeRecordE"}) {
    // The mangled names spell out the parameter types. When one of those signatures changes, its
    // string has to change too, or the lookup finds nothing for the wrong reason and the check
    // proves nothing.
    EXPECT_EQ(dlsym(library, name), nullptr) << name;
  }
  dlclose(library);
}

TEST(TemplateExports, EveryTestImageGivesATemplate) {
  // One context serves all the images, so each extraction after the first also runs on buffers and
  // a result left by another image.
  Context c;
  ASSERT_NE(c.handle, 0);
  for (const char* name :
       {"101_1.bmp", "101_2.bmp", "101_3.bmp", "101_6.bmp", "102_1.bmp", "103_1.bmp", "103_5.bmp",
        "104_1.bmp", "104_3.bmp", "105_1.bmp", "106_1.bmp", "107_1.bmp", "107_3.bmp", "107_5.bmp",
        "108_1.bmp", "108_5.bmp", "108_8.bmp", "109_1.bmp", "110_1.bmp", "110_3.bmp"}) {
    ASSERT_EQ(ExtractFile(c.handle, testing::LoadPixels(name)), FP_OK) << name;
    FP_TemplateInfo info;
    ASSERT_EQ(FP_GetTemplateInfo(c.handle, &info), FP_OK);
    EXPECT_EQ(info.width, kSide);
    EXPECT_EQ(info.height, kSide);
    EXPECT_EQ(info.resolution, 500);
    EXPECT_GT(info.fingerQuality, 0) << name;
    EXPECT_LE(info.fingerQuality, 100);
    const std::vector<FP_TemplateMinutia> minutiae = MinutiaeOf(c.handle);
    EXPECT_EQ(static_cast<int32_t>(minutiae.size()), info.minutiae);
    EXPECT_GE(minutiae.size(), 10u) << name;
    for (const FP_TemplateMinutia& m : minutiae) {
      // Extraction yields just these two types; FP_MINUTIA_OTHER turns up when records are read.
      EXPECT_TRUE(m.type == FP_MINUTIA_ENDING || m.type == FP_MINUTIA_BIFURCATION);
      EXPECT_GE(m.quality, 1);
      EXPECT_LE(m.quality, 100);
      // The angle range is half open: a full turn has to come out as 0, not as 360.
      EXPECT_GE(m.angle, 0.0f);
      EXPECT_LT(m.angle, 360.0f);
      EXPECT_TRUE(m.x >= 0 && m.x < kSide && m.y >= 0 && m.y < kSide);
    }
  }
}

TEST(TemplateExports, RowOrderAndStrideGiveTheSameTemplate) {
  const std::vector<std::uint8_t> stored = testing::LoadPixels("102_1.bmp");
  Context c;
  ASSERT_EQ(ExtractFile(c.handle, stored), FP_OK);
  const std::vector<FP_TemplateMinutia> reference = MinutiaeOf(c.handle);
  // Two empty lists would compare equal, so the reference must hold something for the comparison
  // below to mean anything.
  ASSERT_FALSE(reference.empty());

  // Top row first, each row followed by 13 bytes of something else.
  constexpr int kStride = kSide + 13;
  // The filler differs from zero, so that padding bytes taken for pixels would be likely to
  // disturb the template.
  std::vector<std::uint8_t> padded(static_cast<std::size_t>(kStride) * kSide, 0x5A);
  // Turns the rows over: padded row 0 receives stored row 399, and padded row 399 receives stored
  // row 0.
  for (int r = 0; r < kSide; ++r)
    std::memcpy(&padded[r * kStride], &stored[(kSide - 1 - r) * kSide], kSide);
  // 413 * 399 + 400 = 165187 bytes, 13 fewer than 413 full rows of 400 would take. A size check
  // that multiplied stride by height would refuse this buffer.
  const int32_t size = kStride * (kSide - 1) + kSide;  // the last row's tail need not be there
  ASSERT_EQ(FP_ExtractTemplate(c.handle, padded.data(), size, kSide, kSide, kStride, 500, 0),
            FP_OK);
  // Equality to the byte also means that positions do not depend on the order in which the rows
  // were handed over.
  EXPECT_TRUE(Same(MinutiaeOf(c.handle), reference));
}

TEST(TemplateExports, RefusesUnusableArgumentsAndHoldsNoTemplateAfterwards) {
  const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSide) * kSide, 128);
  const std::vector<std::uint8_t> real = testing::LoadPixels("101_1.bmp");
  // Each case alters one field of a call that is otherwise usable, as the grey image after the
  // loop confirms: with the same pixels and none of the changes it gets past the layout check.
  struct Case {
    const char* name;
    const std::uint8_t* pixels;
    int32_t size, width, height, stride, resolution, flags;
  };
  // The buffer is large enough for the width of 63, which needs only 25200 bytes, so that case
  // cannot be refused for its size. The huge stride times 399 rows goes far beyond 32 bits, so the
  // check must not overflow on it.
  const std::uint8_t* p = pixels.data();
  const int32_t n = kSide * kSide;
  const Case cases[] = {
      {"no pixels", nullptr, n, kSide, kSide, 0, 500, 0},
      {"size short by one", p, n - 1, kSide, kSide, 0, 500, 0},
      {"negative size", p, -1, kSide, kSide, 0, 500, 0},
      {"width 63", p, n, 63, kSide, 0, 500, 0},
      {"height 4097", p, n, kSide, 4097, 0, 500, 0},
      {"negative width", p, n, -400, kSide, 0, 500, 0},
      {"stride below width", p, n, kSide, kSide, kSide - 1, 500, 0},
      {"negative stride", p, n, kSide, kSide, -kSide, 500, 0},
      {"huge stride", p, n, kSide, kSide, 0x7FFFFFFF, 500, 0},
      {"249 dpi", p, n, kSide, kSide, 0, 249, 0},
      {"1001 dpi", p, n, kSide, kSide, 0, 1001, 0},
      {"0 dpi", p, n, kSide, kSide, 0, 0, 0},
      {"unknown flag", p, n, kSide, kSide, 0, 500, 2},
  };
  Context c;
  for (const Case& k : cases) {
    // A real template is put in before each case. Otherwise the context would already be empty
    // from the case before, and FP_ERR_NO_TEMPLATE would not show that this refusal dropped
    // anything.
    ASSERT_EQ(ExtractFile(c.handle, real), FP_OK);
    EXPECT_EQ(FP_ExtractTemplate(c.handle, k.pixels, k.size, k.width, k.height, k.stride,
                                 k.resolution, k.flags),
              FP_ERR_TEMPLATE_IMAGE)
        << k.name;
    FP_TemplateInfo info;
    EXPECT_EQ(FP_GetTemplateInfo(c.handle, &info), FP_ERR_NO_TEMPLATE) << k.name;
  }
  // An even grey image is usable but holds no finger.
  EXPECT_EQ(FP_ExtractTemplate(c.handle, p, n, kSide, kSide, 0, 500, 0), FP_ERR_NO_FINGER_AREA);
  int32_t count = 7;
  EXPECT_EQ(FP_GetTemplateMinutiae(c.handle, nullptr, 0, &count), FP_ERR_NO_TEMPLATE);
}

TEST(TemplateExports, HandlesAreCheckedNotTrusted) {
  const int32_t context = FP_OpenTemplateContext();
  ASSERT_NE(context, 0);
  const std::vector<std::uint8_t> real = testing::LoadPixels("101_1.bmp");
  const int32_t capture = FP_OpenCapture();
  const int32_t enrollment = FP_OpenEnroll(0);
  const int32_t gallery = FP_CreateGallery(1);
  FP_TemplateInfo info;
  int32_t count = 0, length = 0;
  std::uint8_t record[FP_MAX_RECORD_SIZE];
  // Besides the plain wrong values and the handles of other kinds, the last two differ from the
  // live handle by very little, so a lookup that compared only part of the handle would let one
  // through.
  for (int32_t foreign : {0, -1, 1, capture, enrollment, gallery, context + 1, context ^ 0x10000}) {
    EXPECT_EQ(ExtractFile(foreign, real), FP_ERR_TEMPLATE_CONTEXT) << foreign;
    EXPECT_EQ(FP_ExtractCapturedTemplate(foreign), FP_ERR_TEMPLATE_CONTEXT);
    EXPECT_EQ(FP_GetTemplateInfo(foreign, &info), FP_ERR_TEMPLATE_CONTEXT);
    EXPECT_EQ(FP_GetTemplateMinutiae(foreign, nullptr, 0, &count), FP_ERR_TEMPLATE_CONTEXT);
    EXPECT_EQ(FP_WriteTemplateRecord(foreign, FP_RECORD_ISO, record, sizeof record, &length),
              FP_ERR_TEMPLATE_CONTEXT);
    // A refused close must leave the real context alone; the calls on it after the loop show that
    // it is still open.
    EXPECT_EQ(FP_CloseTemplateContext(foreign), FP_ERR_TEMPLATE_CONTEXT);
  }
  // The other kinds' tables do not take a context either.
  EXPECT_EQ(FP_CloseCapture(context), FP_BAD_CAPTURE_HANDLE);
  // Each kind of handle answers with its own code, so the expected values differ from line to
  // line.
  EXPECT_EQ(FP_CloseEnroll(context), FP_ERR_ENROLL_RECORD);
  EXPECT_EQ(FP_DestroyGallery(context), FP_ERR_GALLERY_HANDLE);
  EXPECT_EQ(FP_ReleaseProbe(context), FP_ERR_PROBE_HANDLE);
  EXPECT_EQ(FP_CloseCapture(capture), FP_OK);
  EXPECT_EQ(FP_CloseEnroll(enrollment), FP_OK);
  EXPECT_EQ(FP_DestroyGallery(gallery), FP_OK);

  // A context that was never used for an extraction already answers FP_ERR_NO_TEMPLATE. The
  // argument checks below need the extraction first, because the missing template would be
  // reported before them.
  EXPECT_EQ(FP_GetTemplateInfo(context, &info), FP_ERR_NO_TEMPLATE);
  ASSERT_EQ(ExtractFile(context, real), FP_OK);
  EXPECT_EQ(FP_GetTemplateInfo(context, nullptr), FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_GetTemplateMinutiae(context, nullptr, 0, nullptr), FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_GetTemplateMinutiae(context, nullptr, 1, &count), FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_GetTemplateMinutiae(context, nullptr, -1, &count), FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_CloseTemplateContext(context), FP_OK);
  // Closed: refused from now on, also when a new context takes its slot.
  const int32_t next = FP_OpenTemplateContext();
  // The new handle must differ even if it sits in the same slot; otherwise the old handle would
  // silently reach somebody else's context.
  EXPECT_NE(next, context);
  EXPECT_EQ(FP_GetTemplateInfo(context, &info), FP_ERR_TEMPLATE_CONTEXT);
  EXPECT_EQ(FP_CloseTemplateContext(context), FP_ERR_TEMPLATE_CONTEXT);
  EXPECT_EQ(FP_CloseTemplateContext(next), FP_OK);
}

TEST(TemplateExports, TheRecordReadsBackAsTheTemplate) {
  Context c;
  ASSERT_EQ(ExtractFile(c.handle, testing::LoadPixels("105_1.bmp")), FP_OK);
  const std::vector<FP_TemplateMinutia> minutiae = MinutiaeOf(c.handle);
  FP_TemplateInfo info;
  ASSERT_EQ(FP_GetTemplateInfo(c.handle, &info), FP_OK);
  for (int32_t format : {FP_RECORD_ISO, FP_RECORD_ANSI}) {
    int32_t length = 0;
    // Capacity 0 with no buffer asks for the length, which arrives together with FP_ERR_CAPACITY.
    EXPECT_EQ(FP_WriteTemplateRecord(c.handle, format, nullptr, 0, &length), FP_ERR_CAPACITY);
    // The length is the header, 4 bytes for the view, 6 for each minutia and 2 closing bytes. With
    // 30 minutiae that makes 24 + 4 + 180 + 2 = 210 for ISO and 212 for ANSI.
    const int32_t header = format == FP_RECORD_ISO ? 24 : 26;
    ASSERT_EQ(length, header + 4 + 6 * static_cast<int32_t>(minutiae.size()) + 2);
    // Five bytes more than needed, all set to a marker, so that a write past the record's end can
    // be seen.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(length) + 5, 0xEE);
    // One byte short: nothing at all may be written, unlike the minutiae export, which fills what
    // it can. length - 1 is worked out before the call, which then stores the full length again.
    EXPECT_EQ(FP_WriteTemplateRecord(c.handle, format, record.data(), length - 1, &length),
              FP_ERR_CAPACITY);
    EXPECT_EQ(record[0], 0xEE);
    ASSERT_EQ(FP_WriteTemplateRecord(c.handle, format, record.data(),
                                     static_cast<int32_t>(record.size()), &length),
              FP_OK);
    EXPECT_EQ(record[length], 0xEE);
    // memcmp with a fixed size, because the text contains zero bytes at which a string comparison
    // would stop.
    EXPECT_EQ(std::memcmp(record.data(), "FMR\0 20\0", 8), 0);

    FP_RecordInfo read;
    std::vector<FP_TemplateMinutia> back(FP_MAX_TEMPLATE_MINUTIAE);
    int32_t count = 0;
    ASSERT_EQ(FP_ReadTemplateRecord(record.data(), length, 0, &read, back.data(),
                                    FP_MAX_TEMPLATE_MINUTIAE, &count),
              FP_OK);
    EXPECT_EQ(read.format, format);
    EXPECT_EQ(read.width, kSide);
    // The record states pixels per centimetre: 500 / 2.54 = 196.85, rounded to 197.
    EXPECT_EQ(read.xResolution, 197);
    EXPECT_EQ(read.views, 1);
    EXPECT_EQ(read.fingerQuality, info.fingerQuality);
    ASSERT_EQ(count, static_cast<int32_t>(minutiae.size()));
    // The step in which each format stores angles, 1.40625 degrees for ISO and 2 for ANSI.
    // Rounding to the nearest step loses half of it at most, and the small extra allows for float
    // arithmetic.
    const float unit = format == FP_RECORD_ISO ? 360.0f / 256 : 2.0f;
    for (int32_t i = 0; i < count; ++i) {
      EXPECT_EQ(back[i].x, std::round(minutiae[i].x));
      EXPECT_EQ(back[i].y, std::round(minutiae[i].y));
      EXPECT_EQ(back[i].type, minutiae[i].type);
      EXPECT_EQ(back[i].quality, minutiae[i].quality);
      // remainder folds the difference into half a turn either way: 0 read back for 359.5 gives
      // -359.5, which becomes 0.5 and passes.
      EXPECT_LE(std::fabs(std::remainder(back[i].angle - minutiae[i].angle, 360.0f)),
                unit / 2 + 1e-3f);
    }
    // Too small an array: the first ones, and the count of all.
    int32_t partial = 0;
    EXPECT_EQ(FP_ReadTemplateRecord(record.data(), length, 0, nullptr, back.data(), 2, &partial),
              count > 2 ? FP_ERR_CAPACITY : FP_OK);
    EXPECT_EQ(partial, count);
  }
  int32_t length = 0;
  std::uint8_t record[FP_MAX_RECORD_SIZE];
  // A context with a template is used here, so these refusals come from the arguments and not from
  // a missing template.
  EXPECT_EQ(FP_WriteTemplateRecord(c.handle, 2, record, sizeof record, &length), FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_WriteTemplateRecord(c.handle, FP_RECORD_ISO, record, sizeof record, nullptr),
            FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_WriteTemplateRecord(c.handle, FP_RECORD_ISO, nullptr, 10, &length), FP_ERR_ARGUMENT);
}

TEST(TemplateExports, ReadsEveryMinutiaOfAnotherWritersRecord) {
  // Hand-made ANSI record: 4 minutiae, one of type "other" without quality,
  // angles in units of 2 degrees.
  std::vector<std::uint8_t> r = {'F',  'M',  'R',  0,    ' ',  '2',  '0',
                                 0,    0,    0,    0x12, 0x34, 0x56, 0x78,  // product identifier
                                 0x10, 0x07,                                // equipment
                                 0x01, 0x00, 0x01, 0x40,                    // 256 x 320
                                 0x01, 0x8A, 0x01, 0x8A,  // 394 pixels a centimetre: 1000 dpi
                                 1,    0,                 // one view
                                 3,    0x02, 90,   4,     // right middle finger, rolled
                                 0x40, 1,    0,    2,    0,    100,  // ending, 0 degrees
                                 0x80, 3,    0,    4,    45,   50,   // bifurcation, 90 degrees
                                 0x00, 5,    0,    6,    179,  0,  // other, 358 degrees, no quality
                                 0x40, 255,  1,    63,   90,   9,  // ending (255, 319), 180 degrees
                                 0,    0};
  // The length field's low byte is filled in once the vector is complete: 26 + 4 + 4 * 6 + 2 = 56.
  // The higher bytes can stay zero as long as the record is shorter than 256 bytes.
  r[9] = static_cast<std::uint8_t>(r.size());
  FP_RecordInfo info;
  FP_TemplateMinutia m[4];
  int32_t count = 0;
  ASSERT_EQ(FP_ReadTemplateRecord(r.data(), static_cast<int32_t>(r.size()), 0, &info, m, 4, &count),
            FP_OK);
  EXPECT_EQ(info.format, FP_RECORD_ANSI);
  EXPECT_EQ(info.width, 256);
  EXPECT_EQ(info.height, 320);
  EXPECT_EQ(info.xResolution, 394);
  EXPECT_EQ(info.fingerPosition, 3);
  EXPECT_EQ(info.impressionType, 2);
  EXPECT_EQ(info.fingerQuality, 90);
  ASSERT_EQ(count, 4);
  // The stored angle bytes 0, 45, 179 and 90, each times 2.
  const float angles[] = {0, 90, 358, 180};
  // The type sits in the top two bits of a minutia's first byte: 0x40 is an ending, 0x80 a
  // bifurcation, 0x00 other.
  const int32_t types[] = {FP_MINUTIA_ENDING, FP_MINUTIA_BIFURCATION, FP_MINUTIA_OTHER,
                           FP_MINUTIA_ENDING};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(m[i].angle, angles[i]);
    EXPECT_EQ(m[i].type, types[i]);
  }
  EXPECT_EQ(m[2].quality, 0);
  // The largest position inside a 256 x 320 image. The high byte of y counts too: 1 * 256 + 63 =
  // 319.
  EXPECT_EQ(m[3].x, 255);
  EXPECT_EQ(m[3].y, 319);

  // Damaged: refused, nothing reported.
  std::vector<std::uint8_t> cut(r.begin(), r.end() - 1);
  // Set to something other than zero so that the reset is visible. info still holds the figures of
  // the good read above, which must vanish as well.
  count = 9;
  EXPECT_EQ(
      FP_ReadTemplateRecord(cut.data(), static_cast<int32_t>(cut.size()), 0, &info, m, 4, &count),
      FP_ERR_RECORD);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(info.format, 0);
  EXPECT_EQ(info.minutiae, 0);
  // The record has one view, so index 1 is already past the end.
  EXPECT_EQ(FP_ReadTemplateRecord(r.data(), static_cast<int32_t>(r.size()), 1, &info, m, 4, &count),
            FP_ERR_RECORD);
  EXPECT_EQ(FP_ReadTemplateRecord(nullptr, 10, 0, &info, m, 4, &count), FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_ReadTemplateRecord(r.data(), -1, 0, &info, m, 4, &count), FP_ERR_ARGUMENT);
  EXPECT_EQ(
      FP_ReadTemplateRecord(r.data(), static_cast<int32_t>(r.size()), 0, &info, nullptr, 4, &count),
      FP_ERR_ARGUMENT);
}

}  // namespace
}  // namespace ridgekit
