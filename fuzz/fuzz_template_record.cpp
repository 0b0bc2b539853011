// Arbitrary bytes as a finger minutiae record for FP_ReadTemplateRecord, at
// the view and capacity the last two bytes ask for: every call returns one
// of its documented results, and what it reports stays within the fields'
// bounds. A record the library's reader takes writes back to one that reads
// the same.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "interchange/minutiae_record.h"
#include "ridgekit.h"

using ridgekit::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int32_t view = size ? data[size - 1] % 3 : 0;
  const int32_t capacity = size > 1 ? data[size - 2] % 300 : 0;
  std::vector<FP_TemplateMinutia> minutiae(static_cast<std::size_t>(capacity));
  FP_RecordInfo info;
  int32_t count = -1;
  // Exactly the input in a buffer of its own (one byte more, never read, so
  // that even an empty record has an address), for the sanitizers.
  std::vector<std::uint8_t> buffer(data, data + size);
  buffer.push_back(0);
  const std::uint8_t* bytes = buffer.data();
  const int32_t result = FP_ReadTemplateRecord(bytes, static_cast<int32_t>(size), view, &info,
                                               minutiae.data(), capacity, &count);
  Check(result == FP_OK || result == FP_ERR_RECORD || result == FP_ERR_CAPACITY);
  if (result == FP_ERR_RECORD) {
    Check(count == 0 && info.views == 0 && info.minutiae == 0);
    return 0;
  }
  Check(count >= 0 && count <= 255 && count == info.minutiae);
  Check((result == FP_ERR_CAPACITY) == (capacity < count));
  Check(info.format == FP_RECORD_ISO || info.format == FP_RECORD_ANSI);
  Check(view < info.views && info.xResolution > 0 && info.yResolution > 0);
  for (int32_t i = 0; i < std::min(count, capacity); ++i) {
    const FP_TemplateMinutia& m = minutiae[i];
    Check(m.type >= 0 && m.type <= 2);
    Check(m.angle >= 0 && m.angle < 360);
    Check(m.x >= 0 && m.x < 16384 && m.y >= 0 && m.y < 16384);
    Check(info.width == 0 || m.x < info.width);
    Check(info.height == 0 || m.y < info.height);
  }

  using namespace ridgekit::interchange;
  MinutiaeRecord record;
  Check(ReadRecord(bytes, size, view, record) == RecordFault::kNone);
  std::vector<std::uint8_t> again(RecordLength(record));
  Check(WriteRecord(record, again.data(), again.size()) == again.size());
  MinutiaeRecord reread;
  Check(ReadRecord(again.data(), again.size(), 0, reread) == RecordFault::kNone);
  Check(reread.format == record.format && reread.minutiae.size() == record.minutiae.size());
  Check(reread.width == record.width && reread.height == record.height);
  for (std::size_t i = 0; i < record.minutiae.size(); ++i) {
    const RecordMinutia& a = record.minutiae[i];
    const RecordMinutia& b = reread.minutiae[i];
    // The writer holds qualities to the standard's 0..100.
    Check(a.x == b.x && a.y == b.y && a.type == b.type && std::min(a.quality, 100) == b.quality &&
          a.angle == b.angle);
  }
  return 0;
}
