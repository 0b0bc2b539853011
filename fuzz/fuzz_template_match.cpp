// Arbitrary bytes as two finger minutiae records through the template
// comparison: the first two bytes (big-endian) are the first record's
// length, the rest is both records.
// Every call returns one of its documented results; the score lies on its
// scale; the records compare as their prepared templates do, and a record
// a search of records reads scores there as it does alone.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "ridgekit.h"

using ridgekit::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t split = std::min<std::size_t>((data[0] << 8) | data[1], size - 2);
  // Each record in a buffer of its own, for the sanitizers.
  std::vector<std::uint8_t> first(data + 2, data + 2 + split);
  std::vector<std::uint8_t> second(data + 2 + split, data + size);
  first.push_back(0);
  second.push_back(0);
  const auto firstLength = static_cast<int32_t>(split);
  const auto secondLength = static_cast<int32_t>(size - 2 - split);

  float direct = -1;
  const int32_t compared =
      FP_CompareTemplateRecords(first.data(), firstLength, second.data(), secondLength, &direct);
  Check(compared == FP_OK || compared == FP_ERR_RECORD);
  Check(compared == FP_OK ? direct >= 0 && direct <= 99 : direct == 0);

  int32_t a = 0, b = 0;
  const int32_t preparedA = FP_PrepareTemplateRecord(first.data(), firstLength, 0, &a);
  const int32_t preparedB = FP_PrepareTemplateRecord(second.data(), secondLength, 0, &b);
  Check(preparedA == FP_OK || preparedA == FP_ERR_RECORD);
  Check(preparedB == FP_OK || preparedB == FP_ERR_RECORD);
  Check((preparedA == FP_OK) == (a != 0) && (preparedB == FP_OK) == (b != 0));
  Check((compared == FP_OK) == (preparedA == FP_OK && preparedB == FP_OK));
  if (compared == FP_OK) {
    float score = -1;
    Check(FP_CompareTemplates(a, b, &score) == FP_OK && score == direct);
  }
  if (a != 0) {
    // The second record in a stream of two, the first also damaged.
    std::vector<std::uint8_t> stream(second.begin(), second.end() - 1);
    stream.insert(stream.end(), {'F', 'M', 'R'});
    const int32_t lengths[2] = {secondLength, 3};
    FP_TemplateCandidate top[2];
    int32_t found = -1;
    Check(FP_IdentifyTemplateRecords(a, stream.data(), lengths, 2, 40, FP_IDENTIFY_TOP, top, 2,
                                     &found) == FP_OK);
    Check(found == 2 && top[0].score >= top[1].score);
    if (b != 0) {
      float score = -1;
      Check(FP_CompareTemplates(a, b, &score) == FP_OK);
      Check((top[0].key == 0 ? top[0].score : top[1].score) == score);
    }
    Check(FP_ReleaseTemplate(a) == FP_OK);
  }
  if (b != 0) Check(FP_ReleaseTemplate(b) == FP_OK);
  return 0;
}
