// The delete confirmation, shown modally by the main window's "del" and by the
// record browser's delete. Its answer goes to `deleteConfirmed`: only "del"
// confirms, so every showing starts from "not confirmed" and closing the
// window by its frame, "cancel" or Esc leave it so.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace printdesk {

class Form1 : public QDialog {
  Q_OBJECT

 public:
  explicit Form1(QWidget* parent = nullptr);

 protected:
  // Esc presses the cancel button while it is enabled.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Confirm();
  void Decline();

  QLabel* Label1 = nullptr;
  QPushButton* Command1 = nullptr;
  QPushButton* Command2 = nullptr;
};

// Shows `Form1` modally and returns when it has closed; the answer is in
// `mymodule1.deleteConfirmed`.
void ShowForm1(QWidget* parent);

}  // namespace printdesk
