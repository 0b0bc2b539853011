/*
 * Polls every 20 ms for an active modal window, handling message boxes itself and passing other
 * windows to the queued answers. The functions at the end build such answers.
 */
#include "testing/modal_script.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

namespace printdesk::testing {

ModalScript::ModalScript(QList<Answer> answers) : answers_(std::move(answers)) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start(20);
}

void ModalScript::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return;
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    texts_ << box->text();
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
    } else {
      box->close();
    }
    return;
  }
  if (!modal->isVisible()) return;  // closing already
  windows_ << modal->objectName();
  if (answers_.isEmpty()) {
    modal->close();
    return;
  }
  // Each answer serves one window: with two queued, a third window finds the list empty and is
  // closed above.
  const Answer answer = answers_.takeFirst();
  answer(modal);
}

ModalScript::Answer Click(const char* button) {
  // The name is copied so the answer does not depend on the caller's pointer when it runs later.
  const QString name = QString::fromLatin1(button);
  return [name](QWidget* modal) {
    auto* target = modal->findChild<QAbstractButton*>(name);
    if (!target) qFatal("no button %s in %s", qPrintable(name), qPrintable(modal->objectName()));
    target->click();
  };
}

ModalScript::Answer CloseByFrame() {
  return [](QWidget* modal) { modal->close(); };
}

ModalScript::Answer Press(Qt::Key key) {
  return [key](QWidget* modal) {
    QWidget* focus = QApplication::focusWidget();
    // Focus may be nowhere or in another window; the key then goes to the modal window itself.
    QTest::keyClick(focus && focus->window() == modal ? focus : modal, key);
  };
}

}  // namespace printdesk::testing
