// The record browser offscreen on a real store: its controls, the grid over
// table1, the moves of the result, the searches, the delete and the edits.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include "state/program_state.h"
#include "store/record_scan.h"
#include "store/store_connection.h"
#include "testing/find_control.h"
#include "testing/modal_script.h"
#include "testing/program_dir.h"
#include "testing/test_main.h"
#include "window/main_window.h"
#include "window/record_browser.h"
#include "window/record_navigation_bar.h"

namespace printdesk {
namespace {

using testing::ModalScript;
using testing::ProgramDir;
using testing::ScanIds;

const QString kDataError = QStringLiteral("Data error event hit err:");

// The code is made from the number, so that a test can compute it again and compare. A char holds
// the number modulo 256: ID 600 gets bytes of 600 - 512 = 88.
QByteArray CodeOf(int id) { return QByteArray(kCodeSize, char(id)); }

// Adds records as earlier sessions left them: number, name, and the
// browser-only columns left without value.
void InsertRecords(const QString& databasePath, const QList<QPair<int, QString>>& records) {
  StoreConnection connection(databasePath);
  // QVERIFY returns from the function it stands in, so a failure here is recorded and ends this
  // helper, while the calling test runs on.
  QVERIFY(connection.Open().ok());
  QSqlDatabase& database = connection.database();
  // One transaction for the whole list spares a commit per row, which counts for the 600 records
  // of LastOfALongResult.
  QVERIFY(database.transaction());
  QSqlQuery insert(database);
  insert.prepare(QStringLiteral(
      "INSERT INTO table1 (ID, finger, name, telephone, stamp_code, address)"
      " VALUES (?, ?, ?, 'tel', 'post', 'addr')"));
  for (const auto& [id, name] : records) {
    insert.bindValue(0, id);
    insert.bindValue(1, CodeOf(id));
    insert.bindValue(2, name);
    QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
  }
  QVERIFY(database.commit());
}

// ID|name|relation|finger intact, for every record in ID order.
QStringList StoredRows(const QString& databasePath) {
  // A connection of its own sees what has reached the database, not the edits that the browser's
  // model still holds.
  StoreConnection connection(databasePath);
  if (!connection.Open().ok()) return {QStringLiteral("<cannot open>")};
  QSqlQuery query(connection.database());
  query.exec(QStringLiteral("SELECT ID, name, relation, finger FROM table1 ORDER BY ID"));
  QStringList rows;
  while (query.next()) {
    const int id = query.value(0).toInt();
    // Compared with the code of the ID as it is now: a record whose ID was edited would read
    // CHANGED although its finger is untouched. EditOfTheNumberKeepsTheCode therefore reads the
    // column itself.
    const bool fingerIntact = query.value(3).toByteArray() == CodeOf(id);
    rows << QStringLiteral("%1|%2|%3|%4")
                .arg(id)
                .arg(query.value(1).toString(), query.value(2).toString(),
                     fingerIntact ? QStringLiteral("code") : QStringLiteral("CHANGED"));
  }
  return rows;
}

bool PointerIsBusy() {
  return QApplication::overrideCursor() &&
         QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

}  // namespace

// Each test starts on a new directory and store made by init. Records have to be inserted before
// Open, because the browser reads the table while it is being constructed. Helpers that use
// QVERIFY only record a failure, whereas those that use qFatal end the whole run.
class RecordBrowserTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ProgramDir> dir_;
  std::unique_ptr<FrmTable1> browser_;

  template <class T>
  T* Control(const char* name) {
    return testing::FindControl<T>(browser_.get(), name);
  }
  QTableView* Grid() { return Control<QTableView>("grdDataGrid"); }
  // Finds the model's column by its caption. Positions on screen would not do, since the browser
  // moves the header sections. qFatal does not return, so callers get a valid column.
  int Column(const char* name) {
    const QAbstractItemModel* model = Grid()->model();
    for (int column = 0; column < model->columnCount(); ++column) {
      if (model->headerData(column, Qt::Horizontal).toString() == QString::fromLatin1(name)) {
        return column;
      }
    }
    qFatal("no column %s", name);
  }
  QModelIndex Cell(int row, const char* column) {
    return Grid()->model()->index(row, Column(column));
  }
  // Lists the rows loaded so far, which is the whole result only while that is short.
  QList<int> ShownIds() {
    QList<int> ids;
    for (int row = 0; row < Grid()->model()->rowCount(); ++row) {
      ids << Cell(row, "ID").data().toInt();
    }
    return ids;
  }
  // Without a current row the index is invalid and the value converts to 0.
  int CurrentId() { return Cell(Grid()->currentIndex().row(), "ID").data().toInt(); }
  QString Caption() { return Control<RecordNavigationBar>("datPrimaryRS")->caption(); }

  void Open() {
    browser_ = std::make_unique<FrmTable1>(dir_->databasePath());
    browser_->show();
    // Showing a window delivers its first resize, which places the grid and the bar, so the tests
    // wait for it before they click or measure.
    QVERIFY(QTest::qWaitForWindowExposed(browser_.get()));
  }
  // Three people stored out of order; the browser opened on them.
  void OpenOnThree() {
    InsertRecords(dir_->databasePath(), {{3, "Wang"}, {1, "Li"}, {2, "Zhang"}});
    Open();
  }
  // Clicks a button of the browser; returns the message box texts.
  QStringList ClickButton(const char* name, QList<ModalScript::Answer> answers = {}) {
    // The script has to exist before the click: a modal window opened by the click keeps
    // mouseClick from returning until something answers it. An empty list as the result means that
    // no message came up.
    ModalScript script(std::move(answers));
    QWidget* button = browser_->findChild<QWidget*>(QString::fromLatin1(name));
    if (!button) qFatal("no button %s", name);
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    return script.texts();
  }
  QStringList Search(const QString& id, const QString& name) {
    // Both boxes are set on each call, so nothing is left over from an earlier search.
    Control<QLineEdit>("txt_id")->setText(id);
    Control<QLineEdit>("txt_name")->setText(name);
    return ClickButton("Command1");
  }
  // Opens an editor on `cell` and types `text` over its content.
  QWidget* TypeInto(const QModelIndex& cell, const QString& text) {
    // Making the cell current may change the row and so write earlier edits; the editor is opened
    // after that. selectAll lets the first typed character replace the old content. The editor is
    // returned still open, its text not yet in the model.
    Grid()->setCurrentIndex(cell);
    Grid()->edit(cell);
    auto* editor = qobject_cast<QLineEdit*>(Grid()->indexWidget(cell));
    if (!editor) {
      qWarning("no text editor on the cell");
      return nullptr;
    }
    editor->selectAll();
    QTest::keyClicks(editor, text);
    return editor;
  }

 private slots:
  // Tests close their windows, and by default Qt would quit the application with the last of them.
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void init() {
    // The program state is global; without this reset a deleteConfirmed set by one test would
    // reach the next.
    mymodule1 = ProgramState{};
    dir_ = std::make_unique<ProgramDir>();
    mymodule1.databasePath = dir_->databasePath();
    QVERIFY(PrepareStore(dir_->databasePath()).ok());
  }

  void cleanup() {
    // The browser goes first, as its connection uses the database inside the directory.
    browser_.reset();
    dir_.reset();
    // The override cursor belongs to the application and outlives the browser, so each test has to
    // end with it cleared. A test that makes the pointer busy needs a move or a close before its
    // end.
    QVERIFY(!QApplication::overrideCursor());
  }

  void Controls() {
    Open();
    QCOMPARE(browser_->windowTitle(), QStringLiteral("data"));
    // The design's size, wider only as far as the substituted font needs.
    QCOMPARE(browser_->height(), 335);
    QVERIFY(browser_->width() >= 598);
    QVERIFY(browser_->width() <= 640);
    QCOMPARE(browser_->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(browser_->font().pointSize(), 12);
    QVERIFY(!browser_->font().bold());
    // Written out again instead of shared with the window's own table, so that a change there
    // shows up here.
    const struct {
      const char* name;
      const char* kind;
      const char* caption;
      QRect geometry;
    } kExpected[] = {
        {"lblLabels(0)", "QLabel", "search ID:", {8, 12, 97, 17}},
        {"txt_id", "QLineEdit", "", {128, 12, 129, 29}},
        {"lblLabels(1)", "QLabel", "search name:", {8, 48, 105, 17}},
        {"txt_name", "QLineEdit", "", {128, 48, 129, 28}},
        {"Label1", "QLabel", "F1:search            F2:del              ESC:quit",
         {272, 16, 305, 17}},
        {"Command1", "QPushButton", "search", {264, 48, 89, 33}},
        {"Command2", "QPushButton", "del", {376, 48, 89, 33}},
        {"Command3", "QPushButton", "quit", {488, 48, 89, 33}},
    };
    for (const auto& expected : kExpected) {
      QWidget* control = browser_->findChild<QWidget*>(QString::fromLatin1(expected.name));
      QVERIFY2(control, expected.name);
      QCOMPARE(QString::fromLatin1(control->metaObject()->className()),
               QString::fromLatin1(expected.kind));
      // The position is exact for all controls, the size only for boxes and buttons; a label may
      // be larger than designed but has to stay inside the window.
      QCOMPARE(control->pos(), expected.geometry.topLeft());
      QString shown;
      if (auto* label = qobject_cast<QLabel*>(control)) {
        shown = label->text();
        // A label may grow to show its whole caption in the substituted font.
        QVERIFY(control->width() >= expected.geometry.width());
        QVERIFY(control->height() >= expected.geometry.height());
        QVERIFY2(label->sizeHint().width() <= label->width(), expected.name);
        QVERIFY2(browser_->rect().contains(label->geometry()),
                 qPrintable(QStringLiteral("%1 %2").arg(expected.name).arg(label->sizeHint().width())));
      } else {
        QCOMPARE(control->size(), expected.geometry.size());
      }
      if (auto* box = qobject_cast<QLineEdit*>(control)) shown = box->text();
      if (auto* button = qobject_cast<QPushButton*>(control)) shown = button->text();
      QCOMPARE(shown, QString::fromLatin1(expected.caption));
    }
    QCOMPARE(Control<QLineEdit>("txt_name")->maxLength(), 50);
    QVERIFY(Control<QPushButton>("Command1")->isDefault());
    for (const char* name : {"MoveFirst", "MovePrevious", "MoveNext", "MoveLast"}) {
      QVERIFY2(browser_->findChild<QToolButton*>(QString::fromLatin1(name)), name);
    }
  }

  void GridShowsSevenColumnsNeverTheCode() {
    OpenOnThree();
    QHeaderView* header = Grid()->horizontalHeader();
    QStringList shown;
    // Goes through the visual positions, because the order that counts is the one on screen and
    // not the model's.
    for (int visual = 0; visual < header->count(); ++visual) {
      const int column = header->logicalIndex(visual);
      if (!header->isSectionHidden(column)) {
        shown << Grid()->model()->headerData(column, Qt::Horizontal).toString();
      }
    }
    QCOMPARE(shown, QStringList({"ID", "name", "relation", "post code", "tel", "addr", "memory"}));
    QCOMPARE(Cell(0, "post code").data().toString(), QStringLiteral("post"));
    QCOMPARE(Cell(0, "tel").data().toString(), QStringLiteral("tel"));
    QCOMPARE(Cell(0, "addr").data().toString(), QStringLiteral("addr"));
    // The eighth column, finger, is hidden and can never be edited.
    QCOMPARE(Grid()->model()->columnCount(), 8);
    int hidden = -1;
    for (int column = 0; column < 8; ++column) {
      if (Grid()->isColumnHidden(column)) hidden = column;
    }
    QVERIFY(hidden >= 0);
    const QModelIndex finger = Grid()->model()->index(0, hidden);
    // Hiding the column does not take its data out of the model. Row 0 is ID 1 although that
    // record was inserted second, since the rows come sorted by number.
    QCOMPARE(finger.data().toByteArray(), CodeOf(1));
    QVERIFY(!(finger.flags() & Qt::ItemIsEditable));
    // The refusal is tested on the model itself as well, since a missing edit flag only keeps the
    // view from opening an editor.
    QVERIFY(!Grid()->model()->setData(finger, QStringLiteral("x")));
    for (const char* column : {"ID", "name", "relation", "post code", "tel", "addr", "memory"}) {
      QVERIFY2(Cell(0, column).flags() & Qt::ItemIsEditable, column);
    }
  }

  void GridAndBarFollowTheWindowSize() {
    Open();
    auto* bar = Control<RecordNavigationBar>("datPrimaryRS");
    for (const QSize size : {QSize(598, 335), QSize(800, 500), QSize(400, 200)}) {
      browser_->resize(size);
      QTRY_COMPARE(browser_->size(), size);
      QCOMPARE(bar->geometry(), QRect(0, size.height() - 23, size.width(), 23));
      // For 400 by 200 the bar starts at 177 and the grid is 200 - 96 - 23 - 2 = 79 high.
      QCOMPARE(Grid()->geometry(), QRect(0, 96, size.width(), size.height() - 96 - 23 - 2));
    }
    const QRect before = Grid()->geometry();
    // 110 - 23 - 96 - 2 is -11, so only the bar is placed anew.
    browser_->resize(300, 110);  // no room left for the grid: it keeps its size
    QTRY_COMPARE(browser_->height(), 110);
    QCOMPARE(Grid()->size(), before.size());
  }

  void OpensOnAllRecordsByNumberAtTheFirst() {
    OpenOnThree();
    QCOMPARE(ShownIds(), (QList<int>{1, 2, 3}));
    QCOMPARE(Caption(), QStringLiteral("Record: 1"));
    QCOMPARE(CurrentId(), 1);
    // Opening ends with a move to the first record, which has to turn the pointer back from busy.
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(Control<QLineEdit>("txt_id")->text().isEmpty());
    QVERIFY(Control<QLineEdit>("txt_name")->text().isEmpty());
  }

  void OpensOnAnEmptyTable() {
    Open();
    QCOMPARE(ShownIds(), QList<int>{});
    QCOMPARE(Caption(), QStringLiteral("Record: 0"));
    // With no rows the moves stop at their row count check: no message, and the caption stays as
    // it is.
    QCOMPARE(ClickButton("MoveLast"), QStringList());
    QCOMPARE(ClickButton("MoveNext"), QStringList());
    QCOMPARE(Caption(), QStringLiteral("Record: 0"));
  }

  void NavigationBarMoves() {
    OpenOnThree();
    // The second MoveNext to 3 and the MovePrevious at 1 go past an end: the record stays and the
    // pointer still has to be cleared. IDs run from 1 to 3, so one number serves as position and
    // as ID.
    const struct {
      const char* button;
      int position;
    } kMoves[] = {
        {"MoveNext", 2},     {"MoveNext", 3},  {"MoveNext", 3},     {"MovePrevious", 2},
        {"MoveFirst", 1},    {"MovePrevious", 1}, {"MoveLast", 3},
    };
    for (const auto& move : kMoves) {
      QCOMPARE(ClickButton(move.button), QStringList());
      QCOMPARE(Caption(), QStringLiteral("Record: %1").arg(move.position));
      QCOMPARE(CurrentId(), move.position);
      QVERIFY(!QApplication::overrideCursor());
    }
    // Moves inside the grid report their position too.
    QTest::keyClick(Grid(), Qt::Key_Up);
    // The last click left the grid on row 3, so one step up is 2. No button is involved; the
    // grid's own row change sets the caption.
    QCOMPARE(Caption(), QStringLiteral("Record: 2"));
  }

  // The result is read in pieces; the last record is found all the same.
  void LastOfALongResult() {
    QList<QPair<int, QString>> records;
    // 600 rows are more than a Qt SQL model reads in one piece, so the last one is not loaded yet
    // when MoveLast is clicked.
    for (int id = 1; id <= 600; ++id) records.append({id, QStringLiteral("p%1").arg(id)});
    InsertRecords(dir_->databasePath(), records);
    Open();
    QCOMPARE(ClickButton("MoveLast"), QStringList());
    QCOMPARE(Caption(), QStringLiteral("Record: 600"));
    QCOMPARE(CurrentId(), 600);
  }

  void Searches_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("ids");
    const QString sql = QStringLiteral("x' OR '1'='1\"; DELETE FROM table1; --");
    QTest::newRow("nothing: all") << "" << "" << QList<int>{1, 2, 3, 4, 5};
    QTest::newRow("by ID") << "4" << "" << QList<int>{4};
    QTest::newRow("ID nobody has") << "9" << "" << QList<int>{};
    // The ID box wins as soon as it holds text: Wang is record 3, yet only record 2 is shown.
    QTest::newRow("both boxes: ID only") << "2" << "Wang" << QList<int>{2};
    QTest::newRow("both boxes, ID nobody has") << "9" << "Wang" << QList<int>{};
    QTest::newRow("ID not a whole number") << "2.5" << "" << QList<int>{};
    QTest::newRow("ID as SQL") << "1 OR 1=1" << "" << QList<int>{};
    // A blank counts as an ID that matches nobody; the search does not fall back to the name,
    // which would find 3 and 5.
    QTest::newRow("ID of blanks") << " " << "Wang" << QList<int>{};
    QTest::newRow("ID between blanks") << " 3 " << "" << QList<int>{3};
    // 4294967299 is 2^32 + 3, so cutting it to 32 bits would wrongly find record 3.
    QTest::newRow("ID beyond 32 bits") << "4294967299" << "" << QList<int>{};
    QTest::newRow("by name, any letter case") << "" << "wang" << QList<int>{3, 5};
    QTest::newRow("name as typed: blanks kept") << "" << "Wang " << QList<int>{};
    // Record 4 has exactly this text as its name, so it is found only if the text is compared
    // whole, as data, quotes included.
    QTest::newRow("name with quotes and SQL") << "" << sql << QList<int>{4};
    // Taken as a LIKE pattern, the percent sign would match all five names.
    QTest::newRow("name pattern characters") << "" << "%" << QList<int>{};
  }
  void Searches() {
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QList<int>, ids);
    InsertRecords(dir_->databasePath(),
                  {{5, "WANG"},
                   {3, "Wang"},
                   {1, "Li"},
                   {2, "Zhang"},
                   {4, QStringLiteral("x' OR '1'='1\"; DELETE FROM table1; --")}});
    Open();
    QCOMPARE(Search(id, name), QStringList());
    QCOMPARE(ShownIds(), ids);
    QCOMPARE(Caption(), QStringLiteral("Record: %1").arg(ids.isEmpty() ? 0 : 1));
    // Counted through a separate connection: whatever was typed, a search must not remove a
    // record.
    QCOMPARE(StoredRows(dir_->databasePath()).size(), 5);
    // Clearing both boxes shows all records again.
    QCOMPARE(Search(QString(), QString()), QStringList());
    QCOMPARE(ShownIds(), (QList<int>{1, 2, 3, 4, 5}));
  }

  // Comparisons on `name` are not case-sensitive, in every script.
  // The browser's name search and the match scan of selText fold case alike.
  void NamesCompareWithUnicodeCaseFolding_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("ids");
    QTest::newRow("German") << QStringLiteral("ölaf ärger") << QList<int>{1};
    QTest::newRow("German capitals") << QStringLiteral("ÖLAF ÄRGER") << QList<int>{1};
    QTest::newRow("French") << QStringLiteral("élodie côté") << QList<int>{2};
    // The typed name ends in the final sigma, while the stored capitals have one form for both.
    // Lowering each capital gives the ordinary sigma, so this row matches only when both forms
    // fold to the same letter.
    QTest::newRow("Greek") << QStringLiteral("σοφία οδυσσέως") << QList<int>{3};
    QTest::newRow("Cyrillic") << QStringLiteral("иван петров") << QList<int>{4};
    QTest::newRow("Chinese and Latin") << QStringLiteral("韩梅梅 han meimei") << QList<int>{5};
    // The first character is the traditional form of the stored one. They are separate characters,
    // and case folding does not join them.
    QTest::newRow("Chinese left as it is") << QStringLiteral("韓梅梅 Han Meimei") << QList<int>{};
    // The name has to match as a whole; a part of it finds nothing.
    QTest::newRow("Chinese part") << QStringLiteral("梅梅 Han Meimei") << QList<int>{};
    // Folding evens out letter case only, so a letter without its accent is another letter.
    QTest::newRow("accents are letters") << QStringLiteral("olaf arger") << QList<int>{};
  }
  void NamesCompareWithUnicodeCaseFolding() {
    QFETCH(QString, typed);
    QFETCH(QList<int>, ids);
    InsertRecords(dir_->databasePath(), {{1, QStringLiteral("Ölaf Ärger")},
                                         {2, QStringLiteral("ÉLODIE CÔTÉ")},
                                         {3, QStringLiteral("ΣΟΦΊΑ ΟΔΥΣΣΈΩΣ")},
                                         {4, QStringLiteral("Иван Петров")},
                                         {5, QStringLiteral("韩梅梅 Han Meimei")}});
    // The scan and the browser's search are held to the same expected list, so a difference
    // between them fails the row.
    QCOMPARE(ScanIds(dir_->databasePath(), typed), ids);
    Open();
    QCOMPARE(Search(QString(), typed), QStringList());
    QCOMPARE(ShownIds(), ids);
  }

  // Long details: every column is as wide as its caption and its content,
  // within a maximum, and the grid scrolls sideways to each of them.
  void EveryColumnCanBeRead() {
    InsertRecords(dir_->databasePath(), {{1, QStringLiteral("韩梅梅 Han Meimei")}, {2, "Li Lei"}});
    {
      // The connection lives in this block only, so it is gone before the browser opens its own.
      StoreConnection connection(dir_->databasePath());
      QVERIFY(connection.Open().ok());
      QSqlQuery update(connection.database());
      QVERIFY(update.exec(QStringLiteral(
          "UPDATE table1 SET telephone = '+86 10 1234 5678', stamp_code = '100080',"
          " address = 'Zhongguancun Street 59, Haidian District, Beijing 100080, China',"
          " relation = 'sister of Li Lei', extern = 'enrolled twice, left index finger'"
          " WHERE ID = 1")));
    }
    Open();
    QTableView* grid = Grid();
    QHeaderView* header = grid->horizontalHeader();
    for (const char* caption : {"ID", "name", "relation", "post code", "tel", "addr", "memory"}) {
      const int column = Column(caption);
      QVERIFY2(!grid->isColumnHidden(column), caption);
      const int width = header->sectionSize(column);
      QVERIFY2(width >= header->sectionSizeHint(column), caption);
      QVERIFY2(width <= FrmTable1::kMaxColumnWidth, caption);
      // Scrolled to, the whole column shows: caption and cell.
      grid->scrollTo(Cell(0, caption));
      QCoreApplication::processEvents();
      // The position is relative to the viewport: left at 0 or more and left + width within the
      // viewport's width means that the whole column is on screen.
      const int left = header->sectionViewportPosition(column);
      QVERIFY2(left >= 0 && left + width <= grid->viewport()->width(),
               qPrintable(QStringLiteral("%1: %2..%3 of %4").arg(caption).arg(left).arg(left + width)
                              .arg(grid->viewport()->width())));
    }
    // The short column keeps its caption readable; the long ones are capped.
    QVERIFY(header->sectionSize(Column("addr")) == FrmTable1::kMaxColumnWidth);
    // A maximum above 0 means that the columns together are wider than the grid, so the scrolling
    // above was really needed.
    QVERIFY(grid->horizontalScrollBar()->maximum() > 0);
  }

  void F1AndEnterSearch() {
    OpenOnThree();
    QLineEdit* id = Control<QLineEdit>("txt_id");
    id->setText(QStringLiteral("2"));
    // The window's key filter turns F1 into a click on Command1. Return, further down, takes
    // another way: the box leaves it to the dialog, which presses its default button.
    QTest::keyClick(id, Qt::Key_F1);
    QCOMPARE(ShownIds(), QList<int>{2});
    id->setText(QStringLiteral("3"));
    QTest::keyClick(id, Qt::Key_Return);
    QCOMPARE(ShownIds(), QList<int>{3});
    QCOMPARE(id->text(), QStringLiteral("3"));  // F1 never reaches the box as text
  }

  void Delete_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("position");  // of the deleted record, 1-based
    QTest::addColumn<QList<int>>("remaining");
    QTest::addColumn<int>("newPosition");  // 0: no record
    // Positions count from 1, as in the caption. Deleting the middle one of three leaves 1 and 3
    // and stays at position 2, which now holds ID 3.
    QTest::newRow("first: moves to the next") << 3 << 1 << QList<int>{2, 3} << 1;
    QTest::newRow("middle: moves to the next") << 3 << 2 << QList<int>{1, 3} << 2;
    QTest::newRow("last: moves to the new last") << 3 << 3 << QList<int>{1, 2} << 2;
    QTest::newRow("only record: empty grid") << 1 << 1 << QList<int>{} << 0;
  }
  void Delete() {
    QFETCH(int, stored);
    QFETCH(int, position);
    QFETCH(QList<int>, remaining);
    QFETCH(int, newPosition);
    QList<QPair<int, QString>> records;
    for (int id = 1; id <= stored; ++id) records.append({id, QStringLiteral("p%1").arg(id)});
    InsertRecords(dir_->databasePath(), records);
    Open();
    Grid()->setCurrentIndex(Cell(position - 1, "name"));
    QCOMPARE(Caption(), QStringLiteral("Record: %1").arg(position));
    // Two windows use the same button names: Command2 is the browser's delete button, and Command1
    // is then clicked in the confirmation window.
    QCOMPARE(ClickButton("Command2", {testing::Click("Command1")}), QStringList());
    QCOMPARE(ShownIds(), remaining);
    QCOMPARE(Caption(), QStringLiteral("Record: %1").arg(newPosition));
    if (newPosition > 0) QCOMPARE(CurrentId(), remaining[newPosition - 1]);
    // The grid alone would not prove the delete, so the store is read as well.
    QCOMPARE(ScanIds(dir_->databasePath(), QString()), remaining);
  }

  void DeleteWithinASearchResult() {
    InsertRecords(dir_->databasePath(), {{1, "Wang"}, {2, "Li"}, {3, "Wang"}});
    Open();
    QCOMPARE(Search(QString(), QStringLiteral("Wang")), QStringList());
    QCOMPARE(ClickButton("MoveLast"), QStringList());
    QCOMPARE(ClickButton("Command2", {testing::Click("Command1")}), QStringList());
    // The result held 1 and 3, and deleting its last record moves to 1. Record 2 stays hidden,
    // since the search remains in force after the delete.
    QCOMPARE(ShownIds(), QList<int>{1});
    QCOMPARE(CurrentId(), 1);
    QCOMPARE(ScanIds(dir_->databasePath(), QString()), (QList<int>{1, 2}));
  }

  void DeclinedDeleteChangesNothing_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("cancel") << 0;
    QTest::newRow("frame after an earlier confirmation") << 1;
  }
  void DeclinedDeleteChangesNothing() {
    QFETCH(int, answer);
    // The test data holds only an index into this array. Command2 declines in the confirmation
    // window, the other entry closes it by its frame.
    const ModalScript::Answer kAnswers[] = {testing::Click("Command2"), testing::CloseByFrame()};
    OpenOnThree();
    // Stands for an earlier delete that was confirmed. If the old value still counted, declining
    // or closing the window would delete record 2.
    mymodule1.deleteConfirmed = true;
    QCOMPARE(ClickButton("MoveNext"), QStringList());
    QCOMPARE(ClickButton("Command2", {kAnswers[answer]}), QStringList());
    QCOMPARE(ShownIds(), (QList<int>{1, 2, 3}));
    QCOMPARE(Caption(), QStringLiteral("Record: 2"));
    QCOMPARE(StoredRows(dir_->databasePath()).size(), 3);
  }

  void F2DeletesAfterConfirmation() {
    OpenOnThree();
    ModalScript script({testing::Click("Command1")});
    // The key is sent to the grid on purpose: a table view takes F2 as the key to edit a cell, so
    // the window's filter has to catch it first.
    QTest::keyClick(Grid(), Qt::Key_F2);
    QCOMPARE(script.windows(), QStringList{QStringLiteral("Form1")});
    QCOMPARE(ShownIds(), (QList<int>{2, 3}));
  }

  void DeleteInAnEmptyResultDoesNothing() {
    OpenOnThree();
    QCOMPARE(Search(QStringLiteral("9"), QString()), QStringList());
    // The question is still asked and answered with yes; what stops the delete is the empty
    // result.
    QCOMPARE(ClickButton("Command2", {testing::Click("Command1")}), QStringList());
    QCOMPARE(StoredRows(dir_->databasePath()).size(), 3);
  }

  // An edit of name stays in the grid until the current record changes, then
  // the store holds it and a match scan by that name finds the record.
  void EditOfNameIsWrittenWhenTheRecordChanges() {
    OpenOnThree();
    QVERIFY(TypeInto(Cell(0, "name"), QStringLiteral("Zhao")));
    // Tab ends the edit and goes to the next cell of the same row. The text is then in the model,
    // but with no change of record nothing is written, so the scan still finds nobody.
    QTest::keyClick(Grid()->indexWidget(Cell(0, "name")), Qt::Key_Tab);
    QCOMPARE(ScanIds(dir_->databasePath(), QStringLiteral("Zhao")), QList<int>{});
    QCOMPARE(ClickButton("MoveNext"), QStringList());
    QCOMPARE(ScanIds(dir_->databasePath(), QStringLiteral("Zhao")), QList<int>{1});
    // The lower-case name has to find the edited record too, as it does for records that were
    // inserted.
    QCOMPARE(ScanIds(dir_->databasePath(), QStringLiteral("zhao")), QList<int>{1});
    QCOMPARE(StoredRows(dir_->databasePath()),
             QStringList({"1|Zhao||code", "2|Zhang||code", "3|Wang||code"}));
    QCOMPARE(Cell(0, "name").data().toString(), QStringLiteral("Zhao"));
  }

  void EditIsWrittenWhenTheWindowCloses_data() {
    QTest::addColumn<int>("close");
    QTest::newRow("Esc with the editor open") << 0;
    QTest::newRow("quit") << 1;
    QTest::newRow("frame") << 2;
  }
  void EditIsWrittenWhenTheWindowCloses() {
    QFETCH(int, close);
    OpenOnThree();
    QWidget* editor = TypeInto(Cell(1, "relation"), QStringLiteral("brother"));
    QVERIFY(editor);
    // In a cell editor Escape would normally throw the text away. Here the window's filter takes
    // the key first and clicks quit, so the edit is committed and written like in the other two
    // cases.
    if (close == 0) QTest::keyClick(editor, Qt::Key_Escape);
    if (close == 1) ClickButton("Command3");
    if (close == 2) browser_->close();
    QVERIFY(!browser_->isVisible());
    QCOMPARE(StoredRows(dir_->databasePath()),
             QStringList({"1|Li||code", "2|Zhang|brother|code", "3|Wang||code"}));
  }

  // Return ends the edit and writes it at once: an update without a move, so
  // the pointer stays busy until the next move.
  void ReturnWritesTheEditAndLeavesThePointerBusyUntilTheNextMove() {
    OpenOnThree();
    QWidget* editor = TypeInto(Cell(2, "memory"), QStringLiteral("note"));
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    // A Qt item delegate queues the commit that Return causes, so the event loop has to run before
    // its effects show. QTRY_VERIFY on the next line runs it until the pointer turns busy.
    QTRY_COMPARE(StoredRows(dir_->databasePath()).size(), 3);
    QTRY_VERIFY(PointerIsBusy());
    StoreConnection connection(dir_->databasePath());
    QVERIFY(connection.Open().ok());
    QSqlQuery query(connection.database());
    // The column captioned memory in the grid is extern in the table.
    QVERIFY(query.exec(QStringLiteral("SELECT extern FROM table1 WHERE ID = 3")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("note"));
    // The move writes nothing new; it is made to show that the next Reposition clears the pointer.
    QCOMPARE(ClickButton("MoveFirst"), QStringList());
    QVERIFY(!QApplication::overrideCursor());
  }

  void RefusedEditIsReportedAndUndone() {
    OpenOnThree();
    // Number 2 belongs to another record, so the write that MoveNext sets off is expected to be
    // refused.
    QVERIFY(TypeInto(Cell(0, "ID"), QStringLiteral("2")));
    const QStringList boxes = ClickButton("MoveNext");
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith(kDataError), qPrintable(boxes.first()));
    QVERIFY2(boxes.first().size() > kDataError.size(), "the description follows");
    QVERIFY(browser_->isVisible());
    // The typed 2 has to be gone from the grid as well; had the model kept it, the list would
    // start with 2.
    QCOMPARE(ShownIds(), (QList<int>{1, 2, 3}));
    QCOMPARE(StoredRows(dir_->databasePath()),
             QStringList({"1|Li||code", "2|Zhang||code", "3|Wang||code"}));
    QVERIFY(!QApplication::overrideCursor());
  }

  void EditOfTheNumberKeepsTheCode() {
    OpenOnThree();
    QVERIFY(TypeInto(Cell(0, "ID"), QStringLiteral("7")));
    QCOMPARE(ClickButton("MoveNext"), QStringList());
    StoreConnection connection(dir_->databasePath());
    QVERIFY(connection.Open().ok());
    QSqlQuery query(connection.database());
    QVERIFY(query.exec(QStringLiteral("SELECT finger FROM table1 WHERE ID = 7")));
    QVERIFY(query.next());
    // The record is looked up under its new number 7 but has to carry the code made for 1, since
    // an edit of the ID must leave finger alone.
    QCOMPARE(query.value(0).toByteArray(), CodeOf(1));
  }

  void DamagedDatabaseIsReportedAndTheBrowserStaysOpen() {
    // A page of equal bytes has no valid database header, so the file exists but cannot be used.
    QVERIFY(testing::WriteFileBytes(dir_->databasePath(), QByteArray(4096, 'x')));
    {
      // The message comes up while the browser is being constructed, so the script has to be in
      // place before Open. The block ends it before ClickButton makes its own.
      ModalScript script;
      Open();
      QCoreApplication::processEvents();
      QCOMPARE(script.texts().size(), 1);
      QVERIFY2(script.texts().first().startsWith(kDataError), qPrintable(script.texts().first()));
    }
    QVERIFY(browser_->isVisible());
    QCOMPARE(Caption(), QStringLiteral("Record: 0"));
    // Without rows the move does nothing and reports nothing, while the search below tries the
    // store again and brings one message of its own.
    QCOMPARE(ClickButton("MoveLast"), QStringList());
    const QStringList boxes = Search(QStringLiteral("1"), QString());
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith(kDataError), qPrintable(boxes.first()));
    QVERIFY(browser_->isVisible());
  }

  // F4 in the main window opens the browser modally, afresh each time.
  void MainWindowOpensTheBrowserModally() {
    InsertRecords(dir_->databasePath(), {{2, "Li"}, {1, "Wang"}});
    MainFrm window(dir_->path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStringList seen;
    // Called while the browser is open, since the key press that opens it returns only after the
    // window has closed. It notes the caption and the ID box, then quits; a script that never
    // closed the window would leave the test hanging.
    const auto look = [&seen](QWidget* modal) {
      auto* bar = modal->findChild<RecordNavigationBar*>(QStringLiteral("datPrimaryRS"));
      auto* id = modal->findChild<QLineEdit*>(QStringLiteral("txt_id"));
      seen << modal->objectName() + u' ' + (bar ? bar->caption() : QString()) + u' ' +
                  (id ? id->text() : QString());
      // Left behind on purpose: if the window were used again, the second opening would show this
      // 2.
      if (id) id->setText(QStringLiteral("2"));
      if (auto* quit = modal->findChild<QPushButton*>(QStringLiteral("Command3"))) quit->click();
    };
    for (int opening = 0; opening < 2; ++opening) {
      ModalScript script({look});
      QTest::keyClick(&window, Qt::Key_F4);
      QCOMPARE(script.windows(), QStringList{QStringLiteral("frmTable1")});
    }
    // Each entry ends in a blank because the ID box was empty both times.
    QCOMPARE(seen, QStringList({"frmTable1 Record: 1 ", "frmTable1 Record: 1 "}));
    window.EnterBusyState();
    ModalScript busy;
    QTest::keyClick(&window, Qt::Key_F4);
    QCoreApplication::processEvents();
    // In the busy state F4 has to be ignored, so the script sees no window at all.
    QCOMPARE(busy.windows(), QStringList());
  }
};

}  // namespace printdesk

// The moc file is included after this line because the Q_OBJECT class is defined in a source file
// and not in a header.
PRINTDESK_TEST_MAIN(printdesk::RecordBrowserTest)
#include "record_browser_test.moc"
