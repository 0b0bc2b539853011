/*
 * Reads a finger's template from a record file or extracts it from an image, and joins several
 * templates into one ISO record. ReadFingerTemplate decides by content first, then by size, and
 * treats what remains as an image. CheckRecord is the common gate: records read from a file and
 * records built by JoinViews both pass through it, which also sets their view count. JoinViews
 * rewrites each view as a small ISO record of its own, then strips the headers and patches one
 * shared header.
 */
#include "library/template_files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cli/result_reasons.h"
#include "file_access.h"
#include "interchange/minutiae_record.h"

namespace ridgekit::tool {

namespace {

using interchange::MinutiaeRecord;
using interchange::RecordFault;

constexpr char kRecordMagic[4] = {'F', 'M', 'R', '\0'};
constexpr std::size_t kIsoHeader = 24;  // the header before the first view
// Byte offsets in the ISO header. The length takes four bytes from offset 8, the width and height
// two each, the view count one.
constexpr std::size_t kLengthAt = 8, kWidthAt = 14, kHeightAt = 16, kViewsAt = 22;

std::string FaultText(RecordFault fault, int view, std::size_t size) {
  const std::string where = "finger view " + std::to_string(view);
  switch (fault) {
    case RecordFault::kNotARecord:
      return "no \"FMR\" header of version 20";
    case RecordFault::kLength:
      return "its length field matches neither format's or not the file's " +
             std::to_string(size) + " bytes";
    case RecordFault::kCutShort:
      return where + " is cut short";
    case RecordFault::kNoSuchView:
      return "the record holds no finger view";
    case RecordFault::kNoResolution:
      return "the record gives no resolution";
    case RecordFault::kBadMinutia:
      return where +
             " has a minutia of an undefined type, outside the picture or (ANSI) at an angle "
             "past 179";
    default:
      return "damaged";
  }
}

// Stores the high byte first: 500 is 0x01F4 and becomes 01 F4. Bits above the lowest 16 are
// dropped, so longer values must be split by the caller.
void PutTwo(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

std::uint32_t TwoAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 8 | bytes[at + 1];
}

// A view as a record of its own in ISO's layout, numbered number.
std::vector<std::uint8_t> IsoView(MinutiaeRecord view, int number) {
  // The view came by value, so changing its format and number leaves the caller's copy alone. The
  // length is computed after the format is set, because it must fit the layout that is written.
  view.format = interchange::RecordFormat::kIso;
  view.viewNumber = number;
  std::vector<std::uint8_t> bytes(interchange::RecordLength(view));
  interchange::WriteRecord(view, bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

bool IsRecordFile(const std::string& path) {
  std::error_code failure;
  // With the error_code overload a missing or unreachable path counts as no record instead of
  // throwing.
  if (path == "-" || !std::filesystem::is_regular_file(path, failure)) return false;
  std::ifstream file(path, std::ios::binary);
  char start[sizeof kRecordMagic] = {};
  // A file shorter than the four bytes fails the read and is therefore no record.
  return file.read(start, sizeof start) && std::memcmp(start, kRecordMagic, sizeof start) == 0;
}

// View 0 is read first because it supplies the count for the loop, which stops at the first fault.
// The loop writes the reason for views from 1 on, and an empty reason afterwards means that view 0
// failed. The caller must therefore pass reason empty, or old text would hide a fault in view 0.
bool CheckRecord(const std::uint8_t* bytes, std::size_t size, int& views, std::string& reason) {
  MinutiaeRecord view;
  RecordFault fault = interchange::ReadRecord(bytes, size, 0, view);
  views = view.views;
  for (int v = 1; fault == RecordFault::kNone && v < views; ++v)
    if ((fault = interchange::ReadRecord(bytes, size, v, view)) != RecordFault::kNone)
      reason = FaultText(fault, v, size);
  if (fault != RecordFault::kNone && reason.empty()) reason = FaultText(fault, 0, size);
  if (fault != RecordFault::kNone) views = 0;
  return fault == RecordFault::kNone;
}

FingerRecord RecordOf(const FingerTemplate& finger) {
  if (finger.result != 0 || finger.record.empty()) return {};
  return {finger.record, 1};
}

TemplateRead ReadFingerTemplate(const std::string& path, const imaging::ImageOptions& options,
                                FingerRecord& finger, std::string& error, Extraction* image,
                                bool* fromImage) {
  finger = {};
  if (fromImage) *fromImage = false;
  // The content test comes before the size test below, since a record may itself be 256 bytes
  // long.
  if (IsRecordFile(path)) {
    if (!imaging::ReadFile(path, finger.bytes, error)) return TemplateRead::kUnreadable;
    std::string reason;
    if (!CheckRecord(finger.bytes.data(), finger.bytes.size(), finger.views, reason)) {
      error = imaging::DisplayName(path) + ": damaged finger minutiae record: " + reason;
      finger = {};
      return TemplateRead::kUnreadable;
    }
    return TemplateRead::kTemplate;
  }
  std::error_code failure;
  if (path != "-" && std::filesystem::is_regular_file(path, failure) &&
      std::filesystem::file_size(path, failure) == 256 && !failure) {
    error = imaging::DisplayName(path) +
            ": a 256-byte code holds no template: give an image or a template record (extract "
            "--template, enroll --template, import --template)";
    return TemplateRead::kUnreadable;
  }
  Extraction own;
  // Without a caller's image the extraction goes into a local one that lasts until the return,
  // long enough for RecordOf to copy the record out.
  Extraction& extraction = image ? *image : own;
  if (!ExtractImage(path, options, extraction, error, true)) return TemplateRead::kUnreadable;
  // Set before the template's result is looked at, so a caller that gets kNoTemplate still knows
  // that a picture was read.
  if (fromImage) *fromImage = true;
  const FingerTemplate& extracted = *extraction.finger;
  if (extracted.result != 0) {
    error = imaging::DisplayName(path) + ": no template: " +
            Reason(extracted.result, Operation::kExtract) + " (result " +
            std::to_string(extracted.result) + ")";
    return TemplateRead::kNoTemplate;
  }
  finger = RecordOf(extracted);
  return TemplateRead::kTemplate;
}

bool JoinViews(const std::vector<FingerRecord>& fingers, FingerRecord& joined,
               std::string& reason) {
  std::vector<std::vector<std::uint8_t>> views;
  std::uint32_t width = 0, height = 0;
  int xResolution = 0, yResolution = 0;
  for (const FingerRecord& finger : fingers) {
    for (int v = 0; v < finger.views; ++v) {
      // Tested before a view is added: sixteen views pass and a seventeenth is refused.
      if (views.size() == kMaxTemplateViews) {
        reason = "a template file holds at most " + std::to_string(kMaxTemplateViews) +
                 " finger views";
        return false;
      }
      MinutiaeRecord view;
      if (interchange::ReadRecord(finger.bytes.data(), finger.bytes.size(), v, view) !=
          RecordFault::kNone) {
        reason = "a template cannot be read again";
        return false;
      }
      // The joined record has a single header for the resolution, so each view must agree with the
      // one before it. The first view has nothing to be compared with.
      if (!views.empty() && (view.xResolution != xResolution || view.yResolution != yResolution)) {
        reason = "the impressions' templates are of different resolutions";
        return false;
      }
      xResolution = view.xResolution;
      yResolution = view.yResolution;
      // The list's size before the push is the view's number, so numbering starts at 0 and runs on
      // across fingers.
      views.push_back(IsoView(view, static_cast<int>(views.size())));
      // Each rewritten view still has its own header here, from which its width and height are
      // taken for the common maximum.
      width = std::max(width, TwoAt(views.back(), kWidthAt));
      height = std::max(height, TwoAt(views.back(), kHeightAt));
    }
  }
  if (views.empty()) {
    reason = "no template to write";
    return false;
  }
  // The first view's header, made the header of them all.
  joined.bytes.assign(views[0].begin(), views[0].begin() + kIsoHeader);
  // Each view's own header is skipped: three views of 124 bytes give 24 + 3 x 100 = 324 bytes.
  for (const std::vector<std::uint8_t>& view : views)
    joined.bytes.insert(joined.bytes.end(), view.begin() + kIsoHeader, view.end());
  const auto length = static_cast<std::uint32_t>(joined.bytes.size());
  // The four-byte length goes in as two halves, high half first: 70000 is 0x11170, stored as
  // 0x0001 and 0x1170.
  PutTwo(joined.bytes, kLengthAt, length >> 16);
  PutTwo(joined.bytes, kLengthAt + 2, length & 0xFFFF);
  PutTwo(joined.bytes, kWidthAt, width);
  PutTwo(joined.bytes, kHeightAt, height);
  joined.bytes[kViewsAt] = static_cast<std::uint8_t>(views.size());
  // Reads the finished record back, which checks the patched header and sets joined.views. On
  // false the bytes stay in joined with a view count of 0.
  return CheckRecord(joined.bytes.data(), joined.bytes.size(), joined.views, reason);
}

}  // namespace ridgekit::tool
