// Modal message boxes without an owner window, as every command uses them.
#pragma once

#include <QString>

namespace printdesk {

inline constexpr char kMessageBoxTitle[] = "printdesk";

// An OK box; returns when it is answered.
void ShowMessage(const QString& text);

// What a question closed without Yes or No (Esc, the frame's close button)
// answers.
enum class Unanswered { kNo, kYes };

// A box with Yes and No; true for Yes.
bool AskYesNo(const QString& text, Unanswered unanswered = Unanswered::kNo);

// A warning raised by the library during extraction, with its own caption.
void ShowLibraryWarning(const QString& caption, const QString& text);

// Routes the library's extraction warnings and the binding's failures to the
// operator as modal message boxes.
void ShowLibraryReportsInMessageBoxes();

}  // namespace printdesk
