#include "window/delete_dialog.h"

#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "state/program_state.h"

namespace printdesk {
namespace {

constexpr int kClientWidth = 219;
constexpr int kClientHeight = 93;

}  // namespace

Form1::Form1(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("del"));
  setFont(QFont(QStringLiteral("MS Sans Serif"), 12, QFont::Normal));
  setFixedSize(kClientWidth, kClientHeight);

  Label1 = new QLabel(QStringLiteral("del this finger?"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(24, 8, 169, 25);
  Command1 = new QPushButton(QStringLiteral("del"), this);
  Command1->setObjectName(QStringLiteral("Command1"));
  Command1->setGeometry(24, 48, 73, 25);
  Command1->setDefault(true);
  Command2 = new QPushButton(QStringLiteral("cancel"), this);
  Command2->setObjectName(QStringLiteral("Command2"));
  Command2->setGeometry(112, 48, 73, 25);

  connect(Command1, &QPushButton::clicked, this, &Form1::Confirm);
  connect(Command2, &QPushButton::clicked, this, &Form1::Decline);
  // An earlier showing's answer must not confirm this one.
  mymodule1.deleteConfirmed = false;
}

void Form1::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    if (Command2->isEnabled()) Command2->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void Form1::Confirm() {
  mymodule1.deleteConfirmed = true;
  accept();
}

void Form1::Decline() {
  mymodule1.deleteConfirmed = false;
  reject();
}

void ShowForm1(QWidget* parent) {
  Form1 form(parent);
  form.exec();
}

}  // namespace printdesk
