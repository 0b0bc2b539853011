/*
 * Checks the checksum, the decoding of samples into slots and the choice of the next slot. Each
 * test starts from a fresh zero-filled record held by the fixture and calls the record functions
 * directly, with primary codes built by the test support.
 */
#include "enroll/enrollment_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "enroll/sample_codes_for_test.h"

namespace ridgekit {
namespace {

using testing::PrimaryCodeOf;
using testing::ShortPrimaryCodeOf;
using testing::TestMinutia;

std::uint8_t* BytesOf(EnrollmentRecord& record) { return reinterpret_cast<std::uint8_t*>(&record); }

class EnrollmentRecordTest : public ::testing::Test {
 protected:
  // The flag is shared by the whole process, so without this reset a value left by one test would
  // still be there in the next.
  void TearDown() override { LastOrientationFlag = 0; }
  std::unique_ptr<EnrollmentRecord> record_ = std::make_unique<EnrollmentRecord>();
};

TEST_F(EnrollmentRecordTest, ASealedRecordPassesAndAnyChangedByteFails) {
  record_->result = kNeedMoreSamples;
  record_->slotFree[0] = record_->slotFree[1] = record_->slotFree[2] = 1;
  SealRecord(*record_);
  EXPECT_EQ(CheckRecord(*record_), 0);

  // The first two bytes hold result and the last is filler1, so both ends of the summed range are
  // covered, as is the checksum byte itself.
  const std::size_t offsets[] = {0,
                                 1,
                                 300,
                                 offsetof(EnrollmentRecord, pairLists) + 5,
                                 offsetof(EnrollmentRecord, checksum),
                                 sizeof(EnrollmentRecord) - 1};
  for (std::size_t offset : offsets) {
    for (std::uint8_t change : {1, 0x80, 0xFF}) {
      // A change to the checksum alone is caught too: XOR with 0x80 shifts the byte sum by 128 but
      // leaves the doubled checksum the same modulo 256. The second XOR restores the byte for the
      // next round.
      BytesOf(*record_)[offset] ^= change;
      EXPECT_EQ(CheckRecord(*record_), -21) << offset << " ^ " << int(change);
      BytesOf(*record_)[offset] ^= change;
    }
  }
  EXPECT_EQ(CheckRecord(*record_), 0);
}

TEST_F(EnrollmentRecordTest, AnUnsealedRecordFails) {
  SealRecord(*record_);
  record_->sampleCount = 2;
  EXPECT_EQ(CheckRecord(*record_), -21);
  SealRecord(*record_);
  EXPECT_EQ(CheckRecord(*record_), 0);
}

TEST_F(EnrollmentRecordTest, StoreSampleDecodesMinutiaeOrientationAndFlagIntoTheSlot) {
  const std::vector<TestMinutia> minutiae = {
      {1, 2, 0}, {222, 222, 15}, {100, 50, 7}, {9, 8, 3}, {60, 61, 12}};
  const auto code = PrimaryCodeOf(minutiae, 0x5C, 1);
  // Marked free first, so that the later check for 0 shows that storing took the slot.
  record_->slotFree[2] = 1;
  ASSERT_EQ(StoreSample(*record_, code.data(), 2), 0);
  EXPECT_EQ(record_->slotCount[2], 5);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(record_->slotX[2][k], minutiae[k].x) << k;
    EXPECT_EQ(record_->slotY[2][k], minutiae[k].y) << k;
    EXPECT_EQ(record_->slotDirection[2][k], minutiae[k].direction) << k;
  }
  for (int i = 0; i < kOrientationBlockSize; ++i) EXPECT_EQ(record_->slotOrientation[2][i], 0x5C);
  EXPECT_EQ(LastOrientationFlag, 1);
  EXPECT_EQ(record_->slotFree[2], 0);
  EXPECT_EQ(record_->slotCount[0], 0);
  EXPECT_EQ(CheckRecord(*record_), 0);

  // Counts below four pass decoding and are stored as they are.
  ASSERT_EQ(StoreSample(*record_, ShortPrimaryCodeOf({{5, 6, 7}}).data(), 0), 0);
  EXPECT_EQ(record_->slotCount[0], 1);
  // The short code carries a zero flag, which replaces the 1 from the sample before.
  EXPECT_EQ(LastOrientationFlag, 0);
}

TEST_F(EnrollmentRecordTest, ACodeThatFailsDecodingLeavesTheRecordAsItWas) {
  auto damaged = PrimaryCodeOf(testing::SpreadMinutiae());
  damaged[40] ^= 4;
  auto badX = ShortPrimaryCodeOf({{223, 6, 7}});
  testing::CodeBlock zero{};
  const struct {
    const char* what;
    const testing::CodeBlock& code;
    ResultCode expected;
  } cases[] = {{"all zero", zero, -23}, {"a flipped bit", damaged, -23}, {"x of 223", badX, -2102}};

  record_->slotFree[0] = 1;
  SealRecord(*record_);
  // A nonzero marker: the codes below are built with flag 0, so a write would show.
  LastOrientationFlag = 7;
  const auto before = std::make_unique<EnrollmentRecord>(*record_);
  for (const auto& c : cases) {
    EXPECT_EQ(StoreSample(*record_, c.code.data(), 0), c.expected) << c.what;
    // Comparing raw bytes is valid because the record has no padding.
    EXPECT_EQ(std::memcmp(record_.get(), before.get(), sizeof(EnrollmentRecord)), 0) << c.what;
    EXPECT_EQ(LastOrientationFlag, 7) << c.what;
  }
}

// A consolidated record gets slot 0 even when only slot 2 is free or none is, while a collecting
// record with none free gives -1.
TEST_F(EnrollmentRecordTest, TheNextSampleGoesToTheFirstFreeSlotUntilConsolidated) {
  const struct {
    std::uint8_t consolidated;
    std::uint8_t slotFree[3];
    int slot;
  } cases[] = {
      {0, {1, 1, 1}, 0}, {0, {0, 1, 1}, 1},  {0, {0, 0, 1}, 2}, {0, {1, 0, 0}, 0},
      {0, {0, 1, 0}, 1}, {0, {0, 0, 0}, -1}, {1, {0, 0, 1}, 0}, {1, {0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    record_->consolidated = c.consolidated;
    std::memcpy(record_->slotFree, c.slotFree, 3);
    EXPECT_EQ(ChooseSlot(*record_), c.slot) << int(c.consolidated) << " " << int(c.slotFree[0])
                                            << int(c.slotFree[1]) << int(c.slotFree[2]);
  }
}

}  // namespace
}  // namespace ridgekit
