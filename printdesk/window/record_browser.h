// The record browser ("data"): the records of table1 in an editable grid, a
// search by number or by name, and the delete of the current record after the
// confirmation of Form1. It keeps its own connection while it is open and can
// neither show nor change `finger`, nor add records.
#pragma once

#include <QDialog>
#include <QModelIndex>

#include <cstdint>
#include <memory>

#include "store/browser_source.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace printdesk {

class BrowserModel;
class DataGrid;
class RecordNavigationBar;

class FrmTable1 : public QDialog {
  Q_OBJECT

 public:
  // A grid column is as wide as its caption and the details it shows, up to
  // this width; the grid scrolls sideways to the columns beyond its width.
  static constexpr int kMaxColumnWidth = 260;

  FrmTable1(const QString& databasePath, QWidget* parent = nullptr);
  ~FrmTable1() override;

  // Writes a pending edit, then closes; every way of closing ends here.
  void done(int result) override;

 signals:
  // The browser's delete removed record `id` from table1.
  void RecordDeleted(std::int32_t id);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // What the result is about to do, as its Validate event reports it.
  enum class Action { kMove, kUpdate, kDelete, kClose };

  void CreateControls();
  void SizeColumns();
  void Load();

  // The three commands.
  void Search();
  void DeleteCurrentRecord();
  void Quit();

  // Moves of the result.
  int CurrentRow() const;
  void MoveTo(int row);
  void MoveFirst();
  void MovePrevious();
  void MoveNext();
  void MoveLast();
  // Runs the result's query again and moves to its first record.
  void Requery();

  // The result's events.
  void Validate(Action action);
  void Reposition();
  void DataError(const QString& description);

  void OnCurrentRowChanged(const QModelIndex& current, const QModelIndex& previous);
  // A refused edit is reported and undone, so that the grid shows what the
  // table holds.
  void WritePendingEdits();

  BrowserSource source_;
  std::unique_ptr<BrowserModel> model_;
  bool closing_ = false;

  QLineEdit* txt_id = nullptr;
  QLineEdit* txt_name = nullptr;
  QPushButton* Command1 = nullptr;
  QPushButton* Command2 = nullptr;
  QPushButton* Command3 = nullptr;
  DataGrid* grdDataGrid = nullptr;
  RecordNavigationBar* datPrimaryRS = nullptr;
};

}  // namespace printdesk
