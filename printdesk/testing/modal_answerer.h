// Answers the modal boxes a test provokes: a modal box blocks the key press or
// click that opened it until it closes, so a polling timer started before the
// key press finds it, records its text and closes it.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

namespace printdesk::testing {

class ModalAnswerer : public QObject {
  Q_OBJECT

 public:
  // `answer` is the button pressed in every message box that has it; boxes
  // without it are closed with their escape button, other modal windows closed.
  explicit ModalAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);

  // The texts of the message boxes answered so far, in order.
  const QStringList& texts() const { return texts_; }

 private:
  void Poll();

  QMessageBox::StandardButton answer_;
  QTimer timer_;
  QStringList texts_;
};

}  // namespace printdesk::testing
