// FP_OpenEnroll, FP_Enroll and FP_CloseEnroll as a caller sees them, with the
// record behind a handle reached only to damage it or look at it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "enroll/sample_codes_for_test.h"
#include "enroll_handles.h"
#include "ridgekit.h"

namespace ridgekit {
namespace {

using testing::CodeBlock;
using testing::PlainCodeOf;
using testing::PrimaryCodeOf;
using testing::ShortPrimaryCodeOf;
using testing::SpreadMinutiae;
using testing::TestMinutia;

// Drives enrollment sessions through the exported calls and checks three things after each step:
// the returned code, the caller's buffer and the bytes of the record behind the handle. The
// fixture opens a session with setting 0, and its Enroll helper refills the buffer with a marker
// before the call, so a test can tell a call that wrote a code from one that didn't. Three
// agreeing samples consolidate a session, and later samples update it. A test that edits the
// record has to reseal it with SealRecord before the exports accept it again, unless the refusal
// is what it wants to see.
constexpr std::uint8_t kUntouched = 0xEE;

// One open session, closed at the end of the test if still open.
class EnrollSession : public ::testing::Test {
 protected:
  void SetUp() override { Open(0); }
  // FP_CloseEnroll refuses a record that fails CheckRecord and keeps it open, so a session left
  // damaged by a test is resealed first. If the test has already closed the handle, it resolves to
  // nullptr and nothing is done.
  void TearDown() override {
    if (ResolveEnrollHandle(handle_)) {
      SealRecord(*ResolveEnrollHandle(handle_));
      FP_CloseEnroll(handle_);
    }
  }

  // Overwrites handle_, so a session that is still open must be closed first or its handle is
  // lost. ASSERT_NE needs a void function, and it leaves only Open, not the calling test.
  void Open(int32_t setting) {
    handle_ = FP_OpenEnroll(setting);
    ASSERT_NE(handle_, 0);
  }
  // The refill makes out_ show the effect of this call alone. A test that needs an earlier code
  // must copy it before calling again.
  int32_t Enroll(const CodeBlock& code) {
    out_.fill(kUntouched);
    return FP_Enroll(handle_, code.data(), out_.data());
  }
  bool OutUntouched() const {
    for (std::uint8_t b : out_)
      if (b != kUntouched) return false;
    return true;
  }
  // Requires an open handle, because the resolved pointer is dereferenced without a check.
  EnrollmentRecord& Record() { return *ResolveEnrollHandle(handle_); }

  int32_t handle_ = 0;
  CodeBlock out_{};
  // Must stay declared before code_: members are initialised in declaration order, and code_ is
  // built from this list.
  const std::vector<TestMinutia> minutiae_ = SpreadMinutiae(20);
  const CodeBlock code_ = PrimaryCodeOf(minutiae_);
};

TEST_F(EnrollSession, TheFirstTwoCallsAskForMoreAndWriteNothing) {
  // Seven minutiae against the twenty of code_, so the second call asks for more with a different
  // sample as well as with a repeated one.
  const CodeBlock other = PrimaryCodeOf(SpreadMinutiae(7));
  EXPECT_EQ(Enroll(code_), FP_NEED_MORE_SAMPLES);
  EXPECT_TRUE(OutUntouched());
  EXPECT_EQ(Enroll(other), FP_NEED_MORE_SAMPLES);
  EXPECT_TRUE(OutUntouched());
  EXPECT_EQ(Record().sampleCount, 2);
  EXPECT_EQ(Record().consolidated, 0);
}

TEST_F(EnrollSession, ThreeIdenticalCodesConsolidateToAListingBestInReverse) {
  EXPECT_EQ(Enroll(code_), -32);
  EXPECT_EQ(Enroll(code_), -32);
  ASSERT_EQ(Enroll(code_), 65);
  EXPECT_EQ(Record().consolidated, 1);

  const CodeBlock plain = PlainCodeOf(out_, EnrolledCodeKey);
  ASSERT_EQ(plain[0], minutiae_.size());
  for (std::size_t k = 0; k < minutiae_.size(); ++k) {
    // The listing runs backwards: k = 0 is compared with minutiae_[19] and k = 19 with
    // minutiae_[0].
    const TestMinutia& m = minutiae_[minutiae_.size() - 1 - k];
    // Byte 0 holds the count and each minutia takes three bytes after it, so k = 2 has x at byte
    // 7, y at 8 and direction at 9.
    EXPECT_EQ(plain[1 + 3 * k], m.x) << k;
    EXPECT_EQ(plain[2 + 3 * k], m.y) << k;
    EXPECT_EQ(plain[3 + 3 * k], m.direction) << k;
  }
  EXPECT_EQ(plain[kCodeGradeLetter], 65);
  // The record keeps the code in the same encoded form that the caller receives, so the raw bytes
  // can be compared.
  EXPECT_EQ(std::memcmp(out_.data(), Record().enrolledCode, kCodeSize), 0);

  // A fourth identical code: the same grade, a fourth vote everywhere, and
  // the same code.
  const CodeBlock consolidated = out_;
  EXPECT_EQ(Enroll(code_), 65);
  EXPECT_EQ(out_, consolidated);
  const TemplateSet& accumulator = Record().accumulator;
  ASSERT_EQ(accumulator.count, 20);
  for (int k = 0; k < accumulator.count; ++k) EXPECT_EQ(accumulator.votes[k], 4) << k;
}

TEST_F(EnrollSession, TheEnrolledCodeMatchesTheFingerItWasMadeOf) {
  for (int call = 0; call < 3; ++call) Enroll(code_);
  ASSERT_EQ(Record().consolidated, 1);
  // Starts at -1 so that a positive score must have been written by the call.
  int32_t score = -1;
  EXPECT_EQ(FP_CodeMatch(code_.data(), out_.data(), 1, &score), 0);
  EXPECT_GT(score, 0);
  const CodeBlock stranger = PrimaryCodeOf(
      {{30, 190, 3}, {190, 30, 11}, {111, 111, 7}, {60, 60, 14}, {170, 170, 0}, {40, 130, 9}});
  EXPECT_NE(FP_CodeMatch(stranger.data(), out_.data(), 1, &score), 0);
}

TEST_F(EnrollSession, TheEnrolledCodeCarriesTheOrientationOfBestAndTheLastFlag) {
  // Each sample has its own orientation byte and only the last one sets the flag. Finding 0x31
  // together with flag 1 therefore shows that the two values come from different samples.
  EXPECT_EQ(Enroll(PrimaryCodeOf(minutiae_, 0x31, 0)), -32);
  EXPECT_EQ(Enroll(PrimaryCodeOf(minutiae_, 0x42, 0)), -32);
  ASSERT_EQ(Enroll(PrimaryCodeOf(minutiae_, 0x53, 1)), 65);
  const CodeBlock plain = PlainCodeOf(out_, EnrolledCodeKey);
  // Equal totals make slot 0 best.
  for (int i = 0; i < kOrientationBlockSize; ++i) EXPECT_EQ(plain[kCodeOrientationBlock + i], 0x31);
  EXPECT_EQ(plain[kCodeOrientationFlag], 1);
  EXPECT_EQ(plain[kCodeKindMarkA], 0);
  EXPECT_EQ(plain[kCodeKindMarkB], 0);
}

TEST_F(EnrollSession, AMissingCodeIsRefusedAndDoesNotCount) {
  const CodeBlock zero{};
  CodeBlock damaged = code_;
  // One flipped bit is enough for the code to be refused.
  damaged[17] ^= 0x10;
  EXPECT_EQ(Enroll(zero), FP_ERR_PRIMARY_CODE);
  EXPECT_EQ(FP_Enroll(handle_, nullptr, out_.data()), FP_ERR_PRIMARY_CODE);
  EXPECT_EQ(Enroll(code_), -32);
  EXPECT_EQ(Enroll(damaged), FP_ERR_PRIMARY_CODE);
  EXPECT_EQ(Enroll(code_), -32);
  EXPECT_EQ(Enroll(zero), FP_ERR_PRIMARY_CODE);
  EXPECT_TRUE(OutUntouched());
  // Four calls were refused and two accepted, and only the accepted ones count. The next good code
  // is therefore the third sample and consolidates.
  EXPECT_EQ(Record().sampleCount, 2);
  EXPECT_EQ(CheckRecord(Record()), 0);
  EXPECT_EQ(Enroll(code_), 65);
}

TEST_F(EnrollSession, ADamagedRecordIsRefusedTouchedByNothingAndKept) {
  EXPECT_EQ(Enroll(code_), -32);
  auto* bytes = reinterpret_cast<std::uint8_t*>(&Record());
  // Changed without resealing, so CheckRecord must notice the single flipped bit.
  bytes[offsetof(EnrollmentRecord, slotX) + 3] ^= 0x01;
  // Taken after the damage: the refused calls must leave even a damaged record bit for bit as they
  // found it.
  const auto before = std::make_unique<EnrollmentRecord>(Record());

  EXPECT_EQ(Enroll(code_), FP_ERR_ENROLL_RECORD);
  EXPECT_TRUE(OutUntouched());
  // The record is checked before the missing code is reported, so the record error wins when both
  // are wrong.
  EXPECT_EQ(FP_Enroll(handle_, nullptr, out_.data()), FP_ERR_ENROLL_RECORD);
  EXPECT_EQ(FP_CloseEnroll(handle_), FP_ERR_ENROLL_RECORD);
  ASSERT_NE(ResolveEnrollHandle(handle_), nullptr);
  EXPECT_EQ(std::memcmp(&Record(), before.get(), sizeof(EnrollmentRecord)), 0);

  // Undone, the damage is gone and the session goes on where it was.
  bytes[offsetof(EnrollmentRecord, slotX) + 3] ^= 0x01;
  EXPECT_EQ(Enroll(code_), -32);
  EXPECT_EQ(Record().sampleCount, 2);
  EXPECT_EQ(FP_CloseEnroll(handle_), FP_OK);
}

TEST_F(EnrollSession, ACollectingRecordWithoutAFreeSlotIsTreatedAsDamaged) {
  EXPECT_EQ(Enroll(code_), -32);
  std::memset(Record().slotFree, 0, kSlotCount);
  // Resealed so that the refusal comes from the lack of a free slot and not from an outdated seal.
  SealRecord(Record());
  const auto before = std::make_unique<EnrollmentRecord>(Record());
  EXPECT_EQ(Enroll(code_), FP_ERR_ENROLL_RECORD);
  EXPECT_TRUE(OutUntouched());
  EXPECT_EQ(std::memcmp(&Record(), before.get(), sizeof(EnrollmentRecord)), 0);
}

TEST_F(EnrollSession, HandlesThatDesignateNoOpenSessionAreRefused) {
  const int32_t closed = FP_OpenEnroll(0);
  ASSERT_EQ(FP_CloseEnroll(closed), FP_OK);
  const int32_t capture = FP_OpenCapture();
  ASSERT_NE(capture, 0);
  for (int32_t handle : {closed, capture, int32_t{0}, int32_t{0x12345}, int32_t{-1}}) {
    out_.fill(kUntouched);
    EXPECT_EQ(FP_Enroll(handle, code_.data(), out_.data()), FP_ERR_ENROLL_RECORD) << handle;
    EXPECT_TRUE(OutUntouched()) << handle;
    EXPECT_EQ(FP_CloseEnroll(handle), FP_ERR_ENROLL_RECORD) << handle;
  }
  EXPECT_EQ(FP_CloseCapture(capture), FP_OK);
  // The open session is still there.
  EXPECT_EQ(Enroll(code_), -32);
}

TEST_F(EnrollSession, SettingsZeroAnd255BehaveAlike) {
  const CodeBlock other = PrimaryCodeOf(SpreadMinutiae(9));
  const CodeBlock zero{};
  // Mixes a refused code, two different fingers and calls beyond the third, so both settings are
  // compared while collecting and when refusing.
  const CodeBlock* calls[] = {&code_, &zero, &other, &code_, &code_, &other, &code_};
  std::vector<int32_t> results[2];
  std::vector<CodeBlock> outputs[2];
  const int32_t settings[] = {0, 255};
  for (int s = 0; s < 2; ++s) {
    // The first round closes the session from SetUp, the second the one opened with setting 0.
    FP_CloseEnroll(handle_);
    Open(settings[s]);
    EXPECT_EQ(Record().openSetting, settings[s]);
    for (const CodeBlock* call : calls) {
      results[s].push_back(Enroll(*call));
      outputs[s].push_back(out_);
    }
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(outputs[0], outputs[1]);
}

TEST_F(EnrollSession, AnUpdateSampleOfThreeMinutiaeChangesOnlyItsSlot) {
  for (int call = 0; call < 3; ++call) Enroll(code_);
  ASSERT_EQ(Record().consolidated, 1);
  // Starts as a copy of the consolidated record and receives just the expected changes. The final
  // memcmp thus also proves that everything else stayed, including entries of slot 0 beyond the
  // three new ones.
  auto expected = std::make_unique<EnrollmentRecord>(Record());

  const std::vector<TestMinutia> three = {{5, 6, 7}, {50, 60, 1}, {90, 9, 3}};
  EXPECT_EQ(Enroll(ShortPrimaryCodeOf(three)), -1311);
  EXPECT_TRUE(OutUntouched());

  // The sample counts although the call returns a failure.
  expected->sampleCount = 4;
  expected->slotCount[0] = 3;
  for (int k = 0; k < 3; ++k) {
    expected->slotX[0][k] = static_cast<std::int16_t>(three[k].x);
    expected->slotY[0][k] = static_cast<std::int16_t>(three[k].y);
    expected->slotDirection[0][k] = static_cast<std::int16_t>(three[k].direction);
  }
  std::memset(expected->slotOrientation[0], 0, kOrientationBlockSize);
  // The changed fields alter the seal, so it is renewed before the whole records are compared.
  SealRecord(*expected);
  EXPECT_EQ(std::memcmp(&Record(), expected.get(), sizeof(EnrollmentRecord)), 0);

  // The session goes on.
  EXPECT_EQ(Enroll(code_), 65);
}

TEST_F(EnrollSession, AConsolidatedSessionWithoutGradeStillCopiesItsCode) {
  for (int call = 0; call < 3; ++call) Enroll(code_);
  ASSERT_EQ(Record().consolidated, 1);
  // As if the samples so far had given no grade.
  Record().result = -32;
  std::memset(Record().levelCounts, 0, kLevelCount);
  Record().levelCounts[0] = 9;
  SealRecord(Record());
  const std::vector<std::int16_t> votes(Record().accumulator.votes,
                                        Record().accumulator.votes + 20);

  EXPECT_EQ(Enroll(code_), -32);
  EXPECT_FALSE(OutUntouched());
  // The grade byte holds the low eight bits of the result: -32 becomes 256 - 32 = 224.
  EXPECT_EQ(PlainCodeOf(out_, EnrolledCodeKey)[kCodeGradeLetter], 224);
  // Without a grade the new sample adds no votes, unlike the fourth identical code of a graded
  // session, which raises each vote to 4.
  EXPECT_EQ(std::vector<std::int16_t>(Record().accumulator.votes, Record().accumulator.votes + 20),
            votes);
}

TEST_F(EnrollSession, SamplesThatShareNoFingerKeepCollecting) {
  // Minutiae of the second and third samples lie far apart from the first
  // and from each other, so nothing aligns.
  std::vector<TestMinutia> left, middle, right;
  for (int k = 0; k < 8; ++k) {
    // The x ranges are 5 to 40, 90 to 125 and 175 to 210, so the samples never overlap. The middle
    // one also has its directions turned by 8 of 16 steps, for example 0 to 8 and 7 to 15.
    left.push_back({5 + 5 * k, 10 + 25 * k, k});
    middle.push_back({90 + 5 * k, 10 + 25 * k, (k + 8) % 16});
    right.push_back({175 + 5 * k, 10 + 25 * k, k});
  }
  EXPECT_EQ(Enroll(PrimaryCodeOf(left)), -32);
  EXPECT_EQ(Enroll(PrimaryCodeOf(middle)), -32);
  EXPECT_EQ(Enroll(PrimaryCodeOf(right)), -32);
  EXPECT_TRUE(OutUntouched());
  EXPECT_EQ(Record().consolidated, 0);
  // Equal totals of 0: slot 2 is worst, its slot free for the next sample.
  EXPECT_EQ(Record().slotFree[2], 1);
  // Two samples now agree, but the third shares no minutia with them: the
  // unaligned sample is worst and goes next.
  EXPECT_EQ(Enroll(PrimaryCodeOf(left)), -32);
  EXPECT_EQ(Record().consolidated, 0);
  EXPECT_EQ(Record().slotFree[1], 1);
  // This sample fills slot 1, the last one holding a stranger, so all three slots now agree and
  // the fifth sample consolidates.
  EXPECT_EQ(Enroll(PrimaryCodeOf(left)), 65);
  EXPECT_EQ(Record().sampleCount, 5);
}

}  // namespace
}  // namespace ridgekit
