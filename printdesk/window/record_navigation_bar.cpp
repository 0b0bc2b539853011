/*
 * Lays out four buttons around a stretching caption and turns each click into one of the bar's own
 * signals. The bar holds no record position, so its owner has to move the records and set the
 * caption text.
 */
#include "window/record_navigation_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace printdesk {
namespace {

QToolButton* NavigationButton(const char* name, const char* text, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(QString::fromUtf8(text));
  // The size is 27 by 23 pixels; the height equals the bar's, which fits because the layout has no
  // margins.
  button->setFixedSize(RecordNavigationBar::kHeight + 4, RecordNavigationBar::kHeight);
  button->setFocusPolicy(Qt::NoFocus);  // the grid keeps the focus while moving
  return button;
}

}  // namespace

RecordNavigationBar::RecordNavigationBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("datPrimaryRS"));
  setFixedHeight(kHeight);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  QToolButton* first = NavigationButton("MoveFirst", "|\u25C0", this);
  QToolButton* previous = NavigationButton("MovePrevious", "\u25C0", this);
  QToolButton* next = NavigationButton("MoveNext", "\u25B6", this);
  QToolButton* last = NavigationButton("MoveLast", "\u25B6|", this);
  caption_ = new QLabel(this);
  caption_->setObjectName(QStringLiteral("Caption"));
  caption_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  caption_->setIndent(4);
  layout->addWidget(first);
  layout->addWidget(previous);
  // Stretch 1 against the buttons' 0 gives the caption all the width left over: 300 - 4 * 27 = 192
  // pixels in a bar 300 wide.
  layout->addWidget(caption_, 1);
  layout->addWidget(next);
  layout->addWidget(last);
  // Signals are connected straight to signals, so a click is passed on with no slot between.
  connect(first, &QToolButton::clicked, this, &RecordNavigationBar::MoveFirst);
  connect(previous, &QToolButton::clicked, this, &RecordNavigationBar::MovePrevious);
  connect(next, &QToolButton::clicked, this, &RecordNavigationBar::MoveNext);
  connect(last, &QToolButton::clicked, this, &RecordNavigationBar::MoveLast);
}

void RecordNavigationBar::SetCaption(const QString& caption) { caption_->setText(caption); }

QString RecordNavigationBar::caption() const { return caption_->text(); }

}  // namespace printdesk
