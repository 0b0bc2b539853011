// The bar of the record browser's result (`datPrimaryRS`): first, previous,
// next and last, with a caption between them.
#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace printdesk {

class RecordNavigationBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 23;

  explicit RecordNavigationBar(QWidget* parent = nullptr);

  void SetCaption(const QString& caption);
  QString caption() const;

 signals:
  void MoveFirst();
  void MovePrevious();
  void MoveNext();
  void MoveLast();

 private:
  QLabel* caption_ = nullptr;
};

}  // namespace printdesk
