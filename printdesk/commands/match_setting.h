// How the desk matches a finger, from `match` in printdesk.ini in the
// working folder:
//
//   match=codes      (the default) F2 compares the 256-byte codes, the first
//                    record the library accepts at level 1 is shown
//   match=templates  F2 compares the whole-finger templates and shows the
//                    best-scoring record above the level's template
//                    threshold (commands/template_match.h); an enrollment
//                    whose finger matches a stored record says so before
//                    F8, and the finger quality is shown with the grade
//
// Every enrollment stores its template whatever the setting, so that a
// desk can change it later.
#pragma once

#include <QString>

#include <optional>

namespace printdesk {

enum class Matcher { kCodes, kTemplates };

inline constexpr char kMatchKey[] = "match";

// "codes" or "templates"; nullopt and a sentence in *error for anything else.
std::optional<Matcher> ParseMatcher(const QString& value, QString* error);

// The setting of printdesk.ini in `folder` (codes when it is not there).
std::optional<Matcher> LoadMatchSetting(const QString& folder, QString* error);

// The program-wide choice, codes until set. Main sets it once at start-up.
void SetMatchSetting(Matcher matcher);
Matcher CurrentMatchSetting();
bool MatchesByTemplates();

}  // namespace printdesk
