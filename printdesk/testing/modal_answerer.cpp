/*
 * Polls every 20 ms for an active modal widget and closes it, noting the text first if it is a
 * message box.
 */
#include "testing/modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>

namespace printdesk::testing {

ModalAnswerer::ModalAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
  connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::Poll);
  timer_.start(20);
}

void ModalAnswerer::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return;
  auto* box = qobject_cast<QMessageBox*>(modal);
  if (!box) {
    modal->close();
    return;
  }
  texts_ << box->text();
  QAbstractButton* button = box->button(answer_);
  // A Yes/No box asked for Ok gets No, its escape button.
  if (!button) button = box->escapeButton();
  if (button) {
    button->click();
  } else {
    box->close();
  }
}

}  // namespace printdesk::testing
