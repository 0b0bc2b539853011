// A finger's template as the commands take it from a file: a finger minutiae
// record (ISO/IEC 19794-2:2005 or ANSI/INCITS 378-2004, of any extractor,
// one finger view or several), told from a 256-byte code by its content, or
// the template of an image extracted on the fly. And the template file of
// several impressions that enroll writes: one ISO record holding each
// impression's template as a finger view of its own, view numbers 0, 1, ...
// in the order of the impressions, all under the record's one header (the
// largest width and height of the impressions, their common resolution).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image_import.h"
#include "library/extraction.h"

namespace ridgekit::tool {

// A record and the number of its finger views, each a template of the finger.
struct FingerRecord {
  std::vector<std::uint8_t> bytes;
  int views = 0;
};

// What a file gave: a template; a picture that was read but gave none (the
// exit status of "no template"); or a file that cannot be used (that of an
// error): unreadable, a damaged record, a code, which holds no template.
enum class TemplateRead { kTemplate, kNoTemplate, kUnreadable };

// The most finger views a record of several impressions holds: a view's
// number has 4 bits.
constexpr int kMaxTemplateViews = 16;

// Whether the file is a regular file that begins as a finger minutiae record
// does ("FMR\0"); "-" never does.
bool IsRecordFile(const std::string& path);

// Checks every finger view of a record as the comparison reads it: true with
// the view count, or false with the reason in words.
bool CheckRecord(const std::uint8_t* bytes, std::size_t size, int& views, std::string& reason);

// The template of a file: a record as it is (every view checked), or the
// picture's template, extracted as extract --template extracts it. A 256-byte
// file that is not a record is a code and refused. With image, an image's
// extraction is handed back too (its code, its warning); image->result is
// then the code's extraction result, and a record leaves *image untouched.
// error says why there is no template. Thread-safe but for path "-".
TemplateRead ReadFingerTemplate(const std::string& path, const imaging::ImageOptions& options,
                                FingerRecord& finger, std::string& error,
                                Extraction* image = nullptr, bool* fromImage = nullptr);

// The image's template as a record of one view (empty when it gave none).
FingerRecord RecordOf(const FingerTemplate& finger);

// One ISO record of every view of fingers, in order: each view rewritten in
// ISO's layout (an ANSI view's angles in ISO's unit) under the number of its
// place. False with the reason when the views are more than
// kMaxTemplateViews or of different resolutions.
bool JoinViews(const std::vector<FingerRecord>& fingers, FingerRecord& joined,
               std::string& reason);

}  // namespace ridgekit::tool
