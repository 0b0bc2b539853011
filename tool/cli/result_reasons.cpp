/*
 * Turns a numeric result, together with the operation that gave it, into an English phrase. Reason
 * first tests the codes that mean different things to different operations, then scans the table
 * for a fixed phrase, then applies a bit test for capture states, and at last builds a sentence
 * around the bare number. Each stage catches only what the earlier ones let through, so their
 * order is part of the meaning. Nothing is kept between calls.
 */
#include "cli/result_reasons.h"

#include "ridgekit.h"

namespace ridgekit::tool {

namespace {

// One table row. The words point at string literals, which live as long as the program, so a row
// owns nothing.
struct Meaning {
  int result;
  const char* words;
};

// Every code the library's exports can give, in one place.
constexpr Meaning kMeanings[] = {
    {FP_OK, "success"},
    {FP_ERR_CAPTURE_HANDLE, "the capture handle is not open"},
    {FP_ERR_NO_MEMORY, "out of memory"},
    {FP_ERR_NOT_AVAILABLE, "the library is not available"},
    {FP_ERR_ENROLL_RECORD, "the enrollment session is not open or is damaged"},
    {FP_ERR_ENROLLED_CODE, "the enrolled code is damaged"},
    {FP_ERR_PRIMARY_CODE, "the primary code is missing or damaged"},
    {FP_ERR_MATCH_LEVEL, "the match level is not in the table (1 to 8, 0, 30 or 40)"},
    {FP_NEED_MORE_SAMPLES, "the enrollment needs more impressions"},
    {FP_ERR_CORE_CANDIDATES, "the finger's core point cannot be located: too many candidates"},
    {FP_ERR_CORE_NOT_FOUND, "the finger's core point cannot be located: none near the middle"},
    {FP_ERR_CORE_ON_EDGE, "the finger's core point cannot be located: it lies on the edge"},
    {FP_ERR_WINDOW_OUTSIDE, "the finger's centre lies too near the edge of the picture"},
    {FP_ERR_NO_CANDIDATES, "too few minutiae: fewer than 4 candidates"},
    {FP_ERR_FEW_AFTER_REPAIR, "too few minutiae: fewer than 4 left after skeleton repair"},
    {FP_ERR_FEW_AFTER_DIRECTIONS, "too few minutiae: fewer than 4 left after direction assignment"},
    {FP_ERR_FEW_AFTER_FACING, "too few minutiae: fewer than 4 left after removing facing endings"},
    {-1091, "a code field is out of range (minutia count)"},
    {-1092, "a code field is out of range (minutia x)"},
    {-1093, "a code field is out of range (minutia y)"},
    {-1094, "a code field is out of range (minutia direction)"},
    {-2101, "a code field is out of range (minutia count)"},
    {-2102, "a code field is out of range (minutia x)"},
    {-2103, "a code field is out of range (minutia y)"},
    {-2104, "a code field is out of range (minutia direction)"},
    {-1311, "the fingers cannot be aligned: too few minutiae in the probe"},
    {-1312, "the fingers cannot be aligned: too few minutiae in the enrolled code"},
    {-2000, "the fingers cannot be aligned: a minutia is out of range"},
    {-5, "the fingers cannot be aligned: no consistent correspondence"},
    {FP_ERR_TEMPLATE_CONTEXT, "the template context is not open"},
    {FP_ERR_TEMPLATE_IMAGE,
     "the picture cannot give a template: its size or resolution is outside what the "
     "template extraction takes (64 to 4096 pixels a side, 250 to 1000 dpi)"},
    {FP_ERR_NO_FINGER_AREA, "no finger area found in the picture"},
    {FP_ERR_NO_TEMPLATE, "no template has been extracted"},
    {FP_ERR_RECORD, "not a finger minutiae record, or a damaged one"},
    {FP_ERR_CAPACITY, "the buffer is too small"},
    {FP_ERR_CONTEXT_BUSY, "the template context is in use by another thread"},
    {FP_ERR_NO_CAPTURED_FRAME, "no frame has been captured yet"},
    {FP_ERR_TEMPLATE_GALLERY, "the template gallery is not open"},
    {FP_ERR_PREPARED_TEMPLATE, "the prepared template is not open"},
};

}  // namespace

std::string Reason(int result, Operation op) {
  // Codes whose meaning depends on the call.
  if (result == -1)
    return op == Operation::kMatch ? "no match: the score is below the level's threshold"
                                   : "no finger on the reader";
  // For the other operations -2 is not settled here and falls through to the later stages.
  if (result == -2 && op == Operation::kMatch)
    return "the fingers cannot be aligned: too few candidate pairs";
  // Has to come before the table, which holds the same code with the general text about needing
  // more impressions; after the scan this advice would not be reached.
  if (result == FP_NEED_MORE_SAMPLES && op == Operation::kEnroll)
    return "the impressions share too few minutiae to consolidate: try other impressions of the "
           "same finger";
  // A grade code is also the character that is printed, hence the cast to char. The two ends of
  // the range get a remark, the grades between them none.
  if (result >= FP_GRADE_A && result <= FP_GRADE_E && op == Operation::kEnroll)
    return std::string("enrolled with grade ") + static_cast<char>(result) +
           (result == FP_GRADE_A   ? " (best)"
            : result == FP_GRADE_E ? " (lowest)"
                                   : "");
  // The first matching row wins, so a second row for the same number would have no effect.
  for (const Meaning& m : kMeanings)
    if (m.result == result) return m.words;
  // Has to stay behind the table: in two's complement each number from -1 to -32768 has bit 15
  // set. -5 is 0xFFFFFFFB, for example, and would read as a capture in progress if this test ran
  // first. A new negative code in that range therefore needs a row of its own.
  if (result < 0 && (result & 0x8000)) return "capture in progress";
  // Reached by non-negative numbers without a row, and by negative ones with bit 15 clear, such as
  // -32769 (0xFFFF7FFF).
  return "result " + std::to_string(result) + ", not one the library documents";
}

}  // namespace ridgekit::tool
