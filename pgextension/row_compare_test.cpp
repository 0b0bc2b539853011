// The calls behind the SQL functions, in this process, on the values a
// hostile table1 or templates row and a careless caller may give: a probe
// is kept for the same bytes and made again for others, a stored value of
// any size is compared without reading past it, codes compare exactly as
// FP_CodeMatch and templates as FP_CompareTemplateRecords.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "row_compare.h"
#include "testing/sample_codes.h"

namespace ridgekit::testing {
namespace {

class RowCompareTest : public ::testing::Test {
 protected:
  void TearDown() override {
    RkReleaseCodeProbe(&probe_);
    RkReleaseTemplateProbe(&templateProbe_);
  }
  SampleCodes samples_ = LoadSampleCodes();
  RkCodeProbe probe_{};
  RkTemplateProbe templateProbe_{};
};

TEST_F(RowCompareTest, AProbeIsKeptForTheSameBytesAndMadeAgainForOthers) {
  ASSERT_EQ(RkPrepareCodeProbe(&probe_, samples_.primary[2].data(), 256), RK_PROBE_READY);
  const std::int32_t first = probe_.handle;
  ASSERT_EQ(RkPrepareCodeProbe(&probe_, samples_.primary[2].data(), 256), RK_PROBE_READY);
  EXPECT_EQ(probe_.handle, first);
  ASSERT_EQ(RkPrepareCodeProbe(&probe_, samples_.primary[10].data(), 256), RK_PROBE_READY);
  EXPECT_EQ(FP_ReleaseProbe(first), FP_ERR_PROBE_HANDLE) << "the first probe was not released";
  RkCodeComparison c{};
  RkCompareCode(&probe_, samples_.enrolled[8].data(), 256, 1, &c);
  std::int32_t score = 0;
  EXPECT_EQ(c.result, FP_CodeMatch(samples_.primary[10].data(), samples_.enrolled[8].data(), 1, &score));
  EXPECT_EQ(c.reported, score);

  // A refused probe leaves none behind.
  EXPECT_EQ(RkPrepareCodeProbe(&probe_, samples_.enrolled[0].data(), 256), RK_PROBE_DAMAGED);
  EXPECT_EQ(probe_.handle, 0);
  EXPECT_EQ(RkPrepareCodeProbe(&probe_, samples_.primary[2].data(), 255), RK_PROBE_WRONG_SIZE);
  EXPECT_EQ(RkPrepareCodeProbe(&probe_, nullptr, 0), RK_PROBE_WRONG_SIZE);
}

TEST_F(RowCompareTest, StoredValuesOfAnySizeNeverReadPastThemselves) {
  ASSERT_EQ(RkPrepareCodeProbe(&probe_, samples_.primary[42].data(), 256), RK_PROBE_READY);
  Code damaged = samples_.enrolled[40];
  damaged[1] ^= 0xff;
  struct Case {
    const char* what;
    Code value;
    std::int32_t result;  // expected; 0 accepted, RK_NOT_A_CODE
  };
  const Case cases[] = {
      {"empty", {}, RK_NOT_A_CODE},
      {"one byte short", Code(samples_.enrolled[40].begin(), samples_.enrolled[40].end() - 1),
       RK_NOT_A_CODE},
      {"one byte long", [&] { Code c = samples_.enrolled[40]; c.push_back(0); return c; }(),
       RK_NOT_A_CODE},
      {"100,000 bytes", Code(100000, 0xab), RK_NOT_A_CODE},
      {"zeros", Code(256, 0), FP_ERR_ENROLLED_CODE},
      {"damaged", damaged, FP_ERR_ENROLLED_CODE},
      {"genuine", samples_.enrolled[40], FP_OK},
  };
  for (const Case& c : cases) {
    // Each value in a buffer of exactly its size: a read past it is a finding.
    std::vector<std::uint8_t> value = c.value;
    RkCodeComparison comparison{};
    const std::int32_t result = RkCompareCode(&probe_, value.empty() ? nullptr : value.data(),
                                              value.size(), 8, &comparison);
    EXPECT_EQ(result, c.result) << c.what;
    if (result == RK_NOT_A_CODE) EXPECT_EQ(RkRankingScore(&comparison), 0) << c.what;
    if (result == FP_OK) EXPECT_GT(RkRankingScore(&comparison), 230) << c.what;
  }
}

TEST_F(RowCompareTest, TemplatesScoreAsTheirRecordsAndDamagedOnesZero) {
  // Records of the sample images, written by the library.
  std::vector<Code> records;
  for (const char* image : {"101_1.bmp", "101_2.bmp", "102_1.bmp"}) {
    records.push_back(SampleTemplateRecord(image));
    ASSERT_FALSE(records.back().empty()) << image;
  }
  ASSERT_EQ(RkPrepareTemplateProbe(&templateProbe_, records[1].data(), records[1].size()),
            RK_PROBE_READY);
  for (const Code& stored : records) {
    float score = -1, direct = -1;
    ASSERT_EQ(RkCompareTemplate(&templateProbe_, stored.data(), stored.size(), &score), FP_OK);
    ASSERT_EQ(FP_CompareTemplateRecords(records[1].data(), static_cast<std::int32_t>(records[1].size()),
                                        stored.data(), static_cast<std::int32_t>(stored.size()),
                                        &direct),
              FP_OK);
    EXPECT_EQ(score, direct);
  }
  const Code cut(records[0].begin(), records[0].begin() + 30);
  const Code empty;
  for (const Code* hostile : {&cut, &empty}) {
    std::vector<std::uint8_t> value = *hostile;
    float score = -1;
    EXPECT_EQ(RkCompareTemplate(&templateProbe_, value.empty() ? nullptr : value.data(),
                                value.size(), &score),
              FP_OK);
    EXPECT_EQ(score, 0.0f);
  }
  EXPECT_EQ(RkPrepareTemplateProbe(&templateProbe_, cut.data(), cut.size()), RK_PROBE_DAMAGED);
  EXPECT_EQ(templateProbe_.prepared, 0);
  const Code huge(RK_MAX_TEMPLATE_PROBE + 1, 0);
  EXPECT_EQ(RkPrepareTemplateProbe(&templateProbe_, huge.data(), huge.size()), RK_PROBE_WRONG_SIZE);
}

}  // namespace
}  // namespace ridgekit::testing
