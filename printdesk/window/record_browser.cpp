/*
 * Builds a dialog that shows a table in an editable grid, steps through it, searches it and
 * deletes from it. Buttons, the navigation bar and the window-wide key filter lead to a few
 * commands that move the grid's current index. A change of row runs Validate, WritePendingEdits
 * and Reposition in that order, so an edit is written before the new position is shown. The
 * application's override cursor is shared state: Validate makes it busy and Reposition clears it.
 * An open cell editor has to be committed or discarded before the model is written, filtered anew
 * or loses a row.
 */
#include "window/record_browser.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSqlError>
#include <QTableView>

#include <algorithm>
#include <climits>

#include "state/program_state.h"
#include "window/browser_model.h"
#include "window/delete_dialog.h"
#include "window/message_box.h"
#include "window/record_navigation_bar.h"

namespace printdesk {

// The grid lets a move of the window commit or drop the cell being edited.
class DataGrid : public QTableView {
 public:
  explicit DataGrid(QWidget* parent) : QTableView(parent) {}

  // Hands the text of an open cell editor to the model, as leaving the cell
  // would.
  void CommitOpenEditor() { CloseOpenEditor(true); }
  void DiscardOpenEditor() { CloseOpenEditor(false); }

 private:
  // Does nothing unless an editor is open on the current cell. commitData has to come first:
  // closeEditor only takes the editor away, and the typed text would go with it. NoHint keeps the
  // view from opening an editor on another cell afterwards.
  void CloseOpenEditor(bool commit) {
    if (state() != QAbstractItemView::EditingState) return;
    QWidget* editor = indexWidget(currentIndex());
    if (!editor) return;
    if (commit) commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
};

namespace {

constexpr int kClientWidth = 598;
constexpr int kClientHeight = 335;
// Leaves the search area free: its lowest controls, the buttons, end at 48 + 33 = 81.
constexpr int kGridTop = 96;
// Room between the rightmost control and the window's edge (the design's).
constexpr int kRightMargin = 598 - (488 + 89);
// 30 twips between the grid and the bar.
constexpr int kGridGap = 2;

constexpr char kDataErrorText[] = "Data error event hit err:";
constexpr char kRecordCaption[] = "Record: ";

enum class Kind { kLabel, kTextBox, kButton };

struct Control {
  const char* name;
  Kind kind;
  const char* caption;
  int x, y, width, height;  // pixels at 96 dots per inch
};

// The names become object names, by which the constructor and CreateControls find the widgets
// again, so a name changed here must be changed there too.
constexpr Control kControls[] = {
    {"lblLabels(0)", Kind::kLabel, "search ID:", 8, 12, 97, 17},
    {"txt_id", Kind::kTextBox, "", 128, 12, 129, 29},
    {"lblLabels(1)", Kind::kLabel, "search name:", 8, 48, 105, 17},
    {"txt_name", Kind::kTextBox, "", 128, 48, 129, 28},
    {"Label1", Kind::kLabel, "F1:search            F2:del              ESC:quit", 272, 16, 305, 17},
    {"Command1", Kind::kButton, "search", 264, 48, 89, 33},
    {"Command2", Kind::kButton, "del", 376, 48, 89, 33},
    {"Command3", Kind::kButton, "quit", 488, 48, 89, 33},
};

constexpr int kNameSearchLength = 50;

QWidget* CreateControl(const Control& control, QWidget* parent) {
  const QString caption = QString::fromLatin1(control.caption);
  QWidget* widget = nullptr;
  switch (control.kind) {
    case Kind::kLabel:
      widget = new QLabel(caption, parent);
      break;
    case Kind::kTextBox:
      widget = new QLineEdit(caption, parent);
      break;
    case Kind::kButton:
      widget = new QPushButton(caption, parent);
      break;
  }
  widget->setObjectName(QString::fromLatin1(control.name));
  widget->setGeometry(control.x, control.y, control.width, control.height);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    // The substituted font needs a little more room than the design's.
    label->resize(std::max(label->width(), label->sizeHint().width()),
                  std::max(label->height(), label->sizeHint().height()));
  }
  return widget;
}

enum class MousePointer { kNormal, kBusy };

// Qt keeps override cursors on a stack. Normal pops every entry, whoever pushed it; busy replaces
// the top entry instead of pushing another, so repeated calls of Validate add at most one level.
void SetMousePointer(MousePointer pointer) {
  if (pointer == MousePointer::kNormal) {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  } else if (QApplication::overrideCursor()) {
    QApplication::changeOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
}

}  // namespace

// The font is set before the controls exist, so that the labels measure their size hints with it.
// Load comes last because it fills the grid and sets the caption of the bar.
FrmTable1::FrmTable1(const QString& databasePath, QWidget* parent)
    : QDialog(parent), source_(databasePath) {
  setObjectName(QStringLiteral("frmTable1"));
  setWindowTitle(QStringLiteral("data"));
  setFont(QFont(QStringLiteral("MS Sans Serif"), 12, QFont::Normal));
  CreateControls();
  // The design's size, or wider when the substituted font makes the key line
  // reach past it.
  int width = kClientWidth;
  for (const Control& control : kControls) {
    auto* widget = findChild<QWidget*>(QString::fromLatin1(control.name));
    // QRect::right() is x + width - 1, hence the 1 added back. The key line and the quit button
    // both end at 577 by design, and 577 + 21 = 598 is the client width itself, so only a label
    // that grew can widen the window.
    width = std::max(width, widget->geometry().right() + 1 + kRightMargin);
  }
  resize(width, kClientHeight);
  // Installed on the application, the filter sees a key before the child that has the focus, even
  // an open cell editor.
  qApp->installEventFilter(this);
  Load();
}

// Left to the QWidget base, the grid would be deleted only after the member model_ had gone.
FrmTable1::~FrmTable1() {
  // The view goes before the model it shows.
  delete grdDataGrid;
  model_.reset();
}

void FrmTable1::CreateControls() {
  for (const Control& control : kControls) CreateControl(control, this);
  txt_id = findChild<QLineEdit*>(QStringLiteral("txt_id"));
  txt_name = findChild<QLineEdit*>(QStringLiteral("txt_name"));
  Command1 = findChild<QPushButton*>(QStringLiteral("Command1"));
  Command2 = findChild<QPushButton*>(QStringLiteral("Command2"));
  Command3 = findChild<QPushButton*>(QStringLiteral("Command3"));
  txt_name->setMaxLength(kNameSearchLength);
  Command1->setDefault(true);
  // Enter belongs to the default button alone.
  for (QPushButton* button : {Command2, Command3}) button->setAutoDefault(false);

  grdDataGrid = new DataGrid(this);
  grdDataGrid->setObjectName(QStringLiteral("grdDataGrid"));
  grdDataGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
  grdDataGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  grdDataGrid->verticalHeader()->setDefaultSectionSize(grdDataGrid->fontMetrics().height() + 6);
  grdDataGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  grdDataGrid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  grdDataGrid->horizontalHeader()->setStretchLastSection(false);
  datPrimaryRS = new RecordNavigationBar(this);

  connect(Command1, &QPushButton::clicked, this, &FrmTable1::Search);
  connect(Command2, &QPushButton::clicked, this, &FrmTable1::DeleteCurrentRecord);
  connect(Command3, &QPushButton::clicked, this, &FrmTable1::Quit);
  connect(datPrimaryRS, &RecordNavigationBar::MoveFirst, this, &FrmTable1::MoveFirst);
  connect(datPrimaryRS, &RecordNavigationBar::MovePrevious, this, &FrmTable1::MovePrevious);
  connect(datPrimaryRS, &RecordNavigationBar::MoveNext, this, &FrmTable1::MoveNext);
  connect(datPrimaryRS, &RecordNavigationBar::MoveLast, this, &FrmTable1::MoveLast);
}

// The model is created even when the store does not open, because commands and moves use model_
// without a null check. After either failure the grid has no model, so its current row is -1 and
// the caption shows 0.
void FrmTable1::Load() {
  const StoreResult opened = source_.Open();
  model_ = std::make_unique<BrowserModel>(source_.database());
  if (!opened.ok()) {
    DataError(opened.error);
    Reposition();
    return;
  }
  if (!model_->Open()) {
    DataError(model_->lastError().text());
    Reposition();
    return;
  }
  grdDataGrid->setModel(model_.get());
  QHeaderView* header = grdDataGrid->horizontalHeader();
  // Filled from the left: each move takes a section from this position or further right, so the
  // positions already set stay as they are. moveSection wants visual positions, hence the
  // conversion from the model's column.
  for (int position = 0; position < int(std::size(kGridColumns)); ++position) {
    const int column = model_->fieldIndex(QString::fromLatin1(kGridColumns[position].column));
    header->moveSection(header->visualIndex(column), position);
  }
  grdDataGrid->setColumnHidden(model_->FingerColumn(), true);
  // setModel gives the grid a new selection model, so this connection has to come after it, and
  // before Requery, whose move to the first row is reported through it.
  connect(grdDataGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &FrmTable1::OnCurrentRowChanged);
  // The grid writes an edit on its own when Return ends it.
  connect(model_.get(), &QSqlTableModel::beforeUpdate, this, [this] { Validate(Action::kUpdate); });
  Requery();
  SizeColumns();
}

// Columns as wide as their captions and what the first records hold, so that
// every caption and the start of every detail can be read; a long detail is
// capped (whole in its cell's tooltip) and the grid scrolls sideways.
void FrmTable1::SizeColumns() {
  grdDataGrid->resizeColumnsToContents();
  QHeaderView* header = grdDataGrid->horizontalHeader();
  for (int column = 0; column < header->count(); ++column) {
    if (grdDataGrid->isColumnHidden(column)) continue;
    // Content 400 pixels wide ends at the cap of 260; a narrow column is widened to its caption's
    // hint.
    const int wanted = std::max(header->sectionSize(column), header->sectionSizeHint(column));
    header->resizeSection(column, std::min(wanted, kMaxColumnWidth));
  }
  // The window opens wide enough for every column where the screen allows.
  const int needed = grdDataGrid->verticalHeader()->sizeHint().width() + header->length() +
                     2 * grdDataGrid->frameWidth() +
                     style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grdDataGrid);
  const QScreen* screen = this->screen();
  const int available = screen ? screen->availableGeometry().width() - 16 : needed;
  // The window only grows here. With 1000 needed and 598 wide, a screen of 1280 gives 1000, while
  // one of 800 gives 800 - 16 = 784.
  if (needed > width()) resize(std::min(needed, std::max(available, width())), height());
}

// ---- Keyboard and window ----------------------------------------------------

bool FrmTable1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType() ||
      static_cast<QWidget*>(watched)->window() != this) {
    return QDialog::eventFilter(watched, event);
  }
  struct KeyButton {
    int key;
    QPushButton* FrmTable1::*button;
  };
  static constexpr KeyButton kKeyButtons[] = {
      {Qt::Key_F1, &FrmTable1::Command1},
      {Qt::Key_F2, &FrmTable1::Command2},
      {Qt::Key_Escape, &FrmTable1::Command3},
  };
  const int key = static_cast<QKeyEvent*>(event)->key();
  for (const KeyButton& row : kKeyButtons) {
    if (row.key != key) continue;
    QPushButton* button = this->*row.button;
    if (button->isEnabled()) button->click();
    // The key is swallowed even when its button is disabled. Passed on, Escape would cancel an
    // open cell editor and F2 would open one in the grid.
    return true;
  }
  return false;
}

void FrmTable1::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const int barTop = height() - RecordNavigationBar::kHeight;
  datPrimaryRS->setGeometry(0, barTop, width(), RecordNavigationBar::kHeight);
  // With a bar 23 high, a window of 335 gives 312 - 96 - 2 = 214. At zero or less the grid keeps
  // its last geometry.
  const int gridHeight = barTop - kGridTop - kGridGap;
  if (gridHeight > 0) grdDataGrid->setGeometry(0, kGridTop, width(), gridHeight);
}

// closing_ is set before the write, so a second call, even one made while an error message is
// open, only passes its result on. The editor is committed first because its text is not yet in
// the model. A refused edit does not stop the closing.
void FrmTable1::done(int result) {
  if (!closing_) {
    closing_ = true;
    grdDataGrid->CommitOpenEditor();
    Validate(Action::kClose);
    WritePendingEdits();
    // Unload.
    SetMousePointer(MousePointer::kNormal);
  }
  QDialog::done(result);
}

// ---- Commands ---------------------------------------------------------------

void FrmTable1::Search() {
  grdDataGrid->CommitOpenEditor();
  WritePendingEdits();
  QString filter;
  const StoreResult result = source_.SetSearch(txt_id->text(), txt_name->text(), &filter);
  if (!result.ok()) {
    DataError(result.error);
    return;
  }
  model_->setFilter(filter);
  Requery();
}

void FrmTable1::DeleteCurrentRecord() {
  ShowForm1(this);
  // The answer comes back through the shared program state, not as a return value. The question is
  // asked even when the result is empty; the row count then ends the command.
  if (!mymodule1.deleteConfirmed || model_->rowCount() == 0) return;
  const int row = CurrentRow();
  // An edit of the record being deleted is of no use any more.
  grdDataGrid->DiscardOpenEditor();
  Validate(Action::kDelete);
  // Drops the changes of this row alone; those held for other rows are written now, before the
  // select below would revert them.
  model_->revertRow(row);
  WritePendingEdits();
  const std::int32_t id =
      model_->data(model_->index(row, model_->fieldIndex(QStringLiteral("ID")))).toInt();
  if (!model_->removeRow(row)) {
    DataError(model_->lastError().text());
    model_->revertAll();
    Reposition();
    return;
  }
  emit RecordDeleted(id);
  // The model keeps a blank row for the deleted record until it selects again.
  if (!model_->select()) {
    DataError(model_->lastError().text());
    Reposition();
    return;
  }
  // After the select a long result may be loaded only in part, so rows are fetched up to the old
  // row number before the comparison. Deleting index 2 of three rows leaves two, and the move goes
  // to index 1.
  const int rows = model_->FetchUpTo(row);
  if (row < rows) {
    MoveTo(row);  // the record that followed the deleted one
  } else if (rows > 0) {
    MoveTo(rows - 1);
  } else {
    Reposition();
  }
}

void FrmTable1::Quit() { close(); }

// ---- Moves ------------------------------------------------------------------

int FrmTable1::CurrentRow() const {
  return std::max(0, grdDataGrid->currentIndex().row());
}

void FrmTable1::MoveTo(int row) {
  grdDataGrid->CommitOpenEditor();
  const QModelIndex current = grdDataGrid->currentIndex();
  // Setting the index that is already current emits no row change, so the same three steps are run
  // directly. This happens when a move at either end of the result stays where it is.
  if (current.isValid() && current.row() == row) {
    Validate(Action::kMove);
    WritePendingEdits();
    Reposition();
    return;
  }
  const int column = current.isValid() ? current.column()
                                       : model_->fieldIndex(QString::fromLatin1(kGridColumns[0].column));
  // The grid reports the move through OnCurrentRowChanged.
  grdDataGrid->setCurrentIndex(model_->index(row, column));
}

void FrmTable1::MoveFirst() {
  if (model_->rowCount() > 0) MoveTo(0);
}

void FrmTable1::MovePrevious() {
  if (model_->rowCount() > 0) MoveTo(std::max(0, CurrentRow() - 1));
}

void FrmTable1::MoveNext() {
  // Loads the next row if there is one. On the last record the count does not grow, and the target
  // is cut back to rows - 1, the current row.
  const int rows = model_->FetchUpTo(CurrentRow() + 1);
  if (rows > 0) MoveTo(std::min(CurrentRow() + 1, rows - 1));
}

void FrmTable1::MoveLast() {
  const int rows = model_->FetchUpTo(INT_MAX);
  if (rows > 0) MoveTo(rows - 1);
}

void FrmTable1::Requery() {
  if (!model_->select()) {
    DataError(model_->lastError().text());
    Reposition();
    return;
  }
  if (model_->rowCount() > 0) {
    MoveTo(0);
  } else {
    // An empty result brings no row change, so the caption is set to 0 directly.
    Reposition();
  }
}

void FrmTable1::OnCurrentRowChanged(const QModelIndex& current, const QModelIndex&) {
  if (!current.isValid()) return;
  Validate(Action::kMove);
  WritePendingEdits();
  Reposition();
}

void FrmTable1::WritePendingEdits() {
  if (!model_->isDirty()) return;
  if (!model_->submitAll()) {
    DataError(model_->lastError().text());
    // Drops every change still held, not just the refused one.
    model_->revertAll();
  }
}

// ---- Events of the result -----------------------------------------------------

void FrmTable1::Validate(Action action) {
  if (action == Action::kClose) SetMousePointer(MousePointer::kNormal);
  SetMousePointer(MousePointer::kBusy);
}

void FrmTable1::Reposition() {
  SetMousePointer(MousePointer::kNormal);
  // Rows count from 0 and no current row is -1, so the first record shows as 1 and none as 0.
  const int position = grdDataGrid->currentIndex().row() + 1;
  datPrimaryRS->SetCaption(QString::fromLatin1(kRecordCaption) + QString::number(position));
}

void FrmTable1::DataError(const QString& description) {
  ShowMessage(QString::fromLatin1(kDataErrorText) + description);
}

}  // namespace printdesk
