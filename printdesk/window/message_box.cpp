#include "window/message_box.h"

#include <QMessageBox>

#include "library/library_binding.h"

namespace printdesk {

void ShowMessage(const QString& text) {
  QMessageBox::information(nullptr, QString::fromUtf8(kMessageBoxTitle), text, QMessageBox::Ok);
}

bool AskYesNo(const QString& text, Unanswered unanswered) {
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(kMessageBoxTitle), text,
                  QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(unanswered == Unanswered::kYes ? QMessageBox::Yes : QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void ShowLibraryWarning(const QString& caption, const QString& text) {
  QMessageBox::warning(nullptr, caption, text, QMessageBox::Ok);
}

void ShowLibraryReportsInMessageBoxes() {
  fpdll::SetFailureReporter(ShowMessage);
  fpdll::SetWarningSink(ShowLibraryWarning);
}

}  // namespace printdesk
