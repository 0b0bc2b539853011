// Arbitrary bytes as the arguments of the extension's SQL functions, through
// the calls their server wrappers make (pgextension/row_compare.h): byte 0
// chooses the family and the level, then comes the probe (codes: 256 bytes;
// templates: two bytes of length, big-endian, and the record), the rest is
// the stored value, of any size.
// A probe is prepared or refused with a documented outcome and kept for the
// same bytes; a stored value of any size is compared without reading past
// it, a code exactly as FP_CodeMatch compares it and a template exactly as
// FP_CompareTemplateRecords does; a value that is not 256 bytes is no code.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "ridgekit.h"
#include "row_compare.h"

using ridgekit::fuzz::Check;

namespace {

constexpr std::int32_t kLevels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 30, 40, 9, -1, 65537};

void FuzzCodes(std::int32_t level, const std::uint8_t* data, std::size_t size) {
  if (size < FP_CODE_SIZE) return;
  std::vector<std::uint8_t> probeBytes(data, data + FP_CODE_SIZE);
  // The stored value in a buffer of exactly its size, for the sanitizers.
  std::vector<std::uint8_t> value(data + FP_CODE_SIZE, data + size);
  const std::uint8_t* stored = value.empty() ? nullptr : value.data();

  RkCodeProbe probe{};
  const int prepared = RkPrepareCodeProbe(&probe, probeBytes.data(), probeBytes.size());
  Check(prepared == RK_PROBE_READY || prepared == RK_PROBE_DAMAGED);
  Check((prepared == RK_PROBE_READY) == (probe.handle != 0));
  if (prepared != RK_PROBE_READY) return;
  const std::int32_t kept = probe.handle;
  Check(RkPrepareCodeProbe(&probe, probeBytes.data(), probeBytes.size()) == RK_PROBE_READY);
  Check(probe.handle == kept);

  if (!RkIsCodeLevel(level)) {
    RkReleaseCodeProbe(&probe);
    return;
  }
  RkCodeComparison comparison{};
  const std::int32_t result = RkCompareCode(&probe, stored, value.size(), level, &comparison);
  Check(result == comparison.result);
  const int ranking = RkRankingScore(&comparison);
  Check(ranking >= 0 && ranking <= 100000);
  if (value.size() != FP_CODE_SIZE) {
    Check(result == RK_NOT_A_CODE && comparison.reported == 0 && ranking == 0);
  } else {
    std::int32_t score = -7;
    Check(FP_CodeMatch(probeBytes.data(), stored, level, &score) == result);
    Check(score == comparison.reported);
  }
  RkReleaseCodeProbe(&probe);
  Check(probe.handle == 0);
}

void FuzzTemplates(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  const std::size_t split = std::min<std::size_t>((data[0] << 8) | data[1], size - 2);
  std::vector<std::uint8_t> probeBytes(data + 2, data + 2 + split);
  std::vector<std::uint8_t> value(data + 2 + split, data + size);
  const std::uint8_t* stored = value.empty() ? nullptr : value.data();

  static RkTemplateProbe probe{};  // 4 KB: kept off the stack, released each run
  const int prepared = RkPrepareTemplateProbe(&probe, probeBytes.data(), probeBytes.size());
  Check(prepared == RK_PROBE_READY || prepared == RK_PROBE_DAMAGED ||
        prepared == RK_PROBE_WRONG_SIZE);
  Check((prepared == RK_PROBE_WRONG_SIZE) == (split == 0 || split > RK_MAX_TEMPLATE_PROBE));
  if (prepared != RK_PROBE_READY) return;
  float score = -1;
  Check(RkCompareTemplate(&probe, stored, value.size(), &score) == FP_OK);
  Check(score >= 0 && score <= 99);
  float direct = -1;
  value.push_back(0);  // a non-null pointer also for an empty record
  const std::int32_t compared =
      FP_CompareTemplateRecords(probeBytes.data(), static_cast<std::int32_t>(probeBytes.size()),
                                value.data(), static_cast<std::int32_t>(value.size() - 1), &direct);
  Check(compared == FP_OK ? direct == score : score == 0);
  RkReleaseTemplateProbe(&probe);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  if (choice & 0x80) {
    FuzzTemplates(data + 1, size - 1);
  } else {
    FuzzCodes(kLevels[choice % std::size(kLevels)], data + 1, size - 1);
  }
  return 0;
}
