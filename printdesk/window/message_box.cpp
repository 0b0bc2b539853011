#include "window/message_box.h"

#include <QMessageBox>

#include "library/library_binding.h"

namespace printdesk {

void ShowMessage(const QString& text) {
  QMessageBox::information(nullptr, QString::fromUtf8(kMessageBoxTitle), text, QMessageBox::Ok);
}

bool AskYesNo(const QString& text) {
  return QMessageBox::question(nullptr, QString::fromUtf8(kMessageBoxTitle), text,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void ShowLibraryWarning(const QString& caption, const QString& text) {
  QMessageBox::warning(nullptr, caption, text, QMessageBox::Ok);
}

void ShowLibraryReportsInMessageBoxes() {
  fpdll::SetFailureReporter(ShowMessage);
  fpdll::SetWarningSink(ShowLibraryWarning);
}

}  // namespace printdesk
