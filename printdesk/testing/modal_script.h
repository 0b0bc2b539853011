// Answers the modal windows a test provokes, in the order they open. A modal
// window blocks the key press or click that opened it until it closes, so a
// polling timer started before finds it and hands it to the next answer.
// Message boxes take no answer: their text is recorded and OK pressed.
#pragma once

#include <QList>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace printdesk::testing {

class ModalScript {
 public:
  using Answer = std::function<void(QWidget* modal)>;

  // A modal window beyond the answers is closed by its frame.
  explicit ModalScript(QList<Answer> answers = {});

  // Texts of the message boxes, in order.
  const QStringList& texts() const { return texts_; }
  // Object names of the other modal windows, in order.
  const QStringList& windows() const { return windows_; }

 private:
  void Poll();

  QList<Answer> answers_;
  QTimer timer_;
  QStringList texts_;
  QStringList windows_;
};

// Clicks the button of that object name in the modal window.
ModalScript::Answer Click(const char* button);
// Closes the window as its frame's close button does.
ModalScript::Answer CloseByFrame();
// Presses a key in the window's focused control.
ModalScript::Answer Press(Qt::Key key);

}  // namespace printdesk::testing
