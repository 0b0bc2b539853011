/*
 * Runs UpdateTemplate on a session enrolled through the normal calls and checks what it does to
 * the grade, the histogram counts and the votes. The fixture enrolls one sample three times and
 * stores it again for the update, so the alignment succeeds and the tests steer the outcome by
 * overwriting the grade and the counts. Two tests spoil one side of the alignment instead.
 */
#include "enroll/template_update.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "enroll/enrollment_session.h"
#include "enroll/sample_codes_for_test.h"

namespace ridgekit {
namespace {

using testing::PrimaryCodeOf;
using testing::SpreadMinutiae;

// A session consolidated from three identical samples (grade "A"), with the
// same sample stored once more in the update slot.
class UpdateTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenEnrollment(*record_, 0);
    std::uint8_t out[kCodeSize];
    for (int call = 0; call < 3; ++call) EnrollSample(*record_, code_.data(), out);
    ASSERT_EQ(record_->consolidated, 1);
    ASSERT_EQ(record_->result, 'A');
    ASSERT_EQ(StoreSample(*record_, code_.data(), kUpdateSlot), 0);
  }

  void SetGrade(std::int16_t result, std::vector<std::uint8_t> levelCounts) {
    record_->result = result;
    // Copies kLevelCount bytes whatever the list's length, so a row must supply them all.
    std::memcpy(record_->levelCounts, levelCounts.data(), kLevelCount);
  }

  std::vector<std::int16_t> Votes() const {
    const TemplateSet& a = record_->accumulator;
    return {a.votes, a.votes + a.count};
  }

  const testing::CodeBlock code_ = PrimaryCodeOf(SpreadMinutiae(20));
  std::unique_ptr<EnrollmentRecord> record_ = std::make_unique<EnrollmentRecord>();
};

TEST_F(UpdateTemplateTest, TheGradeNeverGetsWorse) {
  // The identical sample aligns far above 5000 (level 5); the counts before it
  // decide what the histogram grades.
  const struct {
    const char* what;
    std::int16_t before;
    std::vector<std::uint8_t> levelCounts;
    std::int16_t after;
  } cases[] = {
      {"B stays when the histogram grades D", 'B', {0, 0, 5, 0, 0, 0}, 'B'},
      {"B gives way to A", 'B', {0, 0, 0, 0, 0, 2}, 'A'},
      {"no grade gives way to any grade", -32, {0, 0, 5, 0, 0, 0}, 'D'},
      {"no grade from the histogram keeps C", 'C', {5, 0, 0, 0, 0, 0}, 'C'},
      {"no grade stays no grade", -32, {5, 0, 0, 0, 0, 0}, -32},
  };
  for (const auto& c : cases) {
    SetGrade(c.before, c.levelCounts);
    EXPECT_EQ(UpdateTemplate(*record_), 0) << c.what;
    EXPECT_EQ(record_->result, c.after) << c.what;
    // The update adds its own similarity to the histogram, here at level 5, even when the old
    // grade stays.
    EXPECT_EQ(record_->levelCounts[5], c.levelCounts[5] + 1) << c.what;
  }
}

TEST_F(UpdateTemplateTest, AGradedUpdateMergesTheSampleAndAnUngradedOneDoesNot) {
  // Three enrollments of the same 20 points give each of them three votes; the graded update
  // brings the fourth.
  const std::vector<std::int16_t> threeVotes(20, 3), fourVotes(20, 4);
  ASSERT_EQ(Votes(), threeVotes);
  // Five counts at level 0 outweigh the new one at level 5, so there is no grade and the update
  // returns before merging.
  SetGrade(-32, {5, 0, 0, 0, 0, 0});
  ASSERT_EQ(UpdateTemplate(*record_), 0);
  EXPECT_EQ(Votes(), threeVotes);

  SetGrade('A', {0, 0, 0, 0, 0, 3});
  ASSERT_EQ(UpdateTemplate(*record_), 0);
  EXPECT_EQ(Votes(), fourVotes);
  EXPECT_GE(PairListOf(*record_, 0, 0).count, 4);
}

TEST_F(UpdateTemplateTest, ASampleThatCannotBeAlignedChangesNothing) {
  ASSERT_EQ(StoreSample(*record_,
                        testing::ShortPrimaryCodeOf({{5, 6, 7}, {50, 60, 1}, {90, 9, 3}}).data(),
                        kUpdateSlot),
            0);
  // Comparing the whole record covers the grade, the counts and the votes at once.
  const auto before = std::make_unique<EnrollmentRecord>(*record_);
  EXPECT_EQ(UpdateTemplate(*record_), -1311);
  EXPECT_EQ(std::memcmp(record_.get(), before.get(), sizeof(EnrollmentRecord)), 0);
}

TEST_F(UpdateTemplateTest, ATemplateOfTooFewPointsIsRefusedAsTheSecondSet) {
  // The sample in the slot is still good, so the failure comes from the template's side.
  record_->selected.count = 3;
  EXPECT_EQ(UpdateTemplate(*record_), -1312);
}

}  // namespace
}  // namespace ridgekit
