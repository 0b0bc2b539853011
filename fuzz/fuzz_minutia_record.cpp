// Arbitrary bytes as an ISO or ANSI finger minutiae record for ridgekit import:
// a record that is read holds a picture its minutiae lie in, a resolution
// import can rescale from and angles within a turn, and must write back to a
// record that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "records/minutia_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ridgekit::tool;
  const std::vector<std::uint8_t> bytes(data, data + size);
  MinutiaRecord record;
  RecordFormat format;
  std::string error;
  if (!ReadMinutiaRecord(bytes, record, format, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (record.minutiae.size() > 255) std::abort();
  if (record.width <= 0 || record.height <= 0) std::abort();
  for (const int resolution : {record.xResolution, record.yResolution})
    if (DotsPerInch(resolution) < 50 || DotsPerInch(resolution) > 5000) std::abort();
  for (const RecordMinutia& m : record.minutiae)
    if (m.x >= record.width || m.y >= record.height || !(m.degrees >= 0 && m.degrees < 360))
      std::abort();
  MinutiaRecord again;
  RecordFormat formatAgain;
  if (!ReadMinutiaRecord(WriteMinutiaRecord(record, format), again, formatAgain, error))
    std::abort();
  if (formatAgain != format || again.minutiae.size() != record.minutiae.size() ||
      again.core != record.core)
    std::abort();
  for (std::size_t i = 0; i < record.minutiae.size(); ++i)
    if (again.minutiae[i].x != record.minutiae[i].x ||
        again.minutiae[i].y != record.minutiae[i].y ||
        again.minutiae[i].degrees != record.minutiae[i].degrees ||
        again.minutiae[i].type != record.minutiae[i].type)
      std::abort();
  return 0;
}
