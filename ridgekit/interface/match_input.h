// Templates and records as the template comparison takes them: every
// template reaches it through the fields of a finger minutiae record, so
// that a context's template and the ISO record it writes are one template
// to the comparison.
#pragma once

#include <cstdint>

#include "compare/match_minutiae.h"
#include "interchange/minutiae_record.h"
#include "template/template_extraction.h"

namespace ridgekit {

// The record FP_WriteTemplateRecord writes of a template.
interchange::MinutiaeRecord RecordOfTemplate(const templates::FingerTemplate& finger,
                                             interchange::RecordFormat format);

// A record's view as the comparison reads it: angles as 256ths of a turn
// (an ANSI angle of 2 degrees a unit rounded to them).
compare::MatchInput MatchInputOf(const interchange::MinutiaeRecord& record);

// A context's template as the comparison reads it: exactly the input of
// the ISO record FP_WriteTemplateRecord writes of it.
compare::MatchInput MatchInputOf(const templates::FingerTemplate& finger);

// The template a context holds, as MatchInputOf gives it, read under the
// context's rules (template_exports.cpp): 0, or -51, -57, -54 as the
// context's exports return them.
std::int32_t TemplateInputOfContext(std::int32_t context, compare::MatchInput* input);

}  // namespace ridgekit
