// The delete confirmation Form1 and the main window's "del" command, offscreen,
// on a real store in a temporary program directory.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

#include "state/program_state.h"
#include "store/record_scan.h"
#include "store/record_store.h"
#include "store/store_connection.h"
#include "testing/desk_tests.h"
#include "testing/find_control.h"
#include "testing/modal_script.h"
#include "testing/program_dir.h"
#include "testing/test_main.h"
#include "window/delete_dialog.h"
#include "window/main_window.h"

namespace printdesk {
namespace {

using testing::ModalScript;
using testing::ProgramDir;

// Both texts are spelled out here instead of taken from window/messages.h, so a change of wording
// there makes these tests fail.
const QString kIdleText = QStringLiteral("select your operation, press ESC to quit!");
const QString kNoSuchRecord = QStringLiteral("no such record to delete!");
const char* const kDetailBoxes[] = {"Text1", "Text2", "Text3", "Text4", "Text5"};
const char* const kImages[] = {"Image1", "Image2", "Image3"};

QList<std::int32_t> StoredIds(const QString& databasePath) { return testing::ScanIds(databasePath); }

}  // namespace

// Each test gets a window from init and loses it in cleanup. The usual path is to store records
// directly, fill the window as a match would, send F3 while a ModalScript answers Form1, and then
// compare the ids left in the store with what the window shows.
class DeleteCommandTest : public testing::FreshWindowTest {
  Q_OBJECT

 private:
  // Stores records 1 to `count` with their pictures.
  void StoreRecords(int count) {
    // The picture has to be in place before the records are saved: a later test expects to find
    // "res/2.bmp".
    QVERIFY(testing::WriteFileBytes(
        dir_->file(QStringLiteral("tmp.bmp")),
        testing::ReadFileBytes(testing::TestDataPath(QStringLiteral("101_1.bmp")))));
    const RecordStore store(dir_->databasePath());
    for (int i = 1; i <= count; ++i) {
      FeatureCode code{};
      // Every byte of a code is its record's number, so record 2 holds only bytes of value 2 and
      // the codes differ from each other for counts up to 255.
      code.fill(std::uint8_t(i));
      std::int32_t id = 0;
      QVERIFY(store.SaveRecord(code, {QStringLiteral("person %1").arg(i), "tel", "post", "addr"},
                               &id)
                  .ok());
      // The tests name records by literal numbers, so the store must have been empty and must
      // number from 1. A failed check returns from this helper only; the calling test runs on,
      // already marked as failed.
      QCOMPARE(id, i);
    }
  }

  // The window as a match leaves it: record `id` shown with its pictures.
  void ShowAsAfterAMatch(const QString& id) {
    // The delete command takes the record number from Text1 alone. The other boxes get their own
    // names as text, so that a test can tell a cleared box from one left as it was.
    Control<QLineEdit>("Text1")->setText(id);
    for (const char* name : {"Text2", "Text3", "Text4", "Text5"}) {
      Control<QLineEdit>(name)->setText(QString::fromLatin1(name));
    }
    const QString picture = testing::TestDataPath(QStringLiteral("101_1.bmp"));
    for (const char* name : kImages) ShowPicture(Control<QLabel>(name), picture);
    // Any text other than the idle one will do: a later comparison with kIdleText then proves that
    // the command wrote the message line.
    Control<QLabel>("LabelMess")->setText(QStringLiteral("match successfulfly!"));
  }

  // Says something only after ShowAsAfterAMatch or another step has filled the window, since boxes
  // and images that were empty from the start pass as well.
  bool DetailsCleared() {
    for (const char* name : kDetailBoxes) {
      if (!Control<QLineEdit>(name)->text().isEmpty()) return false;
    }
    for (const char* name : kImages) {
      if (!Control<QLabel>(name)->pixmap().isNull()) return false;
    }
    return true;
  }

  // Runs "del" (F3) with `answer` in Form1; returns the message box texts.
  QStringList Delete(ModalScript::Answer answer) {
    // DeleteCommand reads deleteConfirmed as soon as ShowForm1 returns, so the answer must come
    // while the dialog is open. The script therefore has to exist before the key is pressed.
    ModalScript script({std::move(answer)});
    QTest::keyClick(window_.get(), Qt::Key_F3);
    QCoreApplication::processEvents();
    // Without this check a key press that opened nothing would return an empty list, which many
    // callers expect as success. The marker text equals no expected answer, so those callers fail.
    if (script.windows() != QStringList{QStringLiteral("Form1")}) {
      qWarning() << "modal windows" << script.windows();
      return {QStringLiteral("<Form1 not shown>")};
    }
    return script.texts();
  }

 private slots:
  // cleanup closes the only main window after each test; with Qt's default setting that could ask
  // the application to quit while tests remain.
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void init() { QVERIFY(OpenWindow()); }
  void cleanup() { CloseWindow(); }

  void Form1Controls() {
    Form1 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("del"));
    QCOMPARE(form.size(), QSize(219, 93));
    QCOMPARE(form.font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(form.font().pointSize(), 12);
    QVERIFY(!form.font().bold());
    auto* label = form.findChild<QLabel*>(QStringLiteral("Label1"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("del this finger?"));
    QCOMPARE(label->geometry(), QRect(24, 8, 169, 25));
    // The caption must fit the fixed width of 169, or it would be cut off in the form's font.
    QVERIFY(label->sizeHint().width() <= label->width());
    const struct {
      const char* name;
      const char* caption;
      QRect geometry;
      bool isDefault;
    } kButtons[] = {
        {"Command1", "del", {24, 48, 73, 25}, true},
        {"Command2", "cancel", {112, 48, 73, 25}, false},
    };
    for (const auto& expected : kButtons) {
      auto* button = form.findChild<QPushButton*>(QString::fromLatin1(expected.name));
      QVERIFY2(button, expected.name);
      QCOMPARE(button->text(), QString::fromLatin1(expected.caption));
      QCOMPARE(button->geometry(), expected.geometry);
      // The default button is the one Enter presses, which is why the "Enter" row of Form1Answers
      // expects a confirmation.
      QCOMPARE(button->isDefault(), expected.isDefault);
    }
  }

  // Only "del" confirms, whatever an earlier showing answered.
  void Form1Answers_data() {
    QTest::addColumn<bool>("confirmedBefore");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("confirmed");
    // The values index kAnswers in Form1Answers, so both lists must keep the same order: kEsc is 3
    // and selects the Escape press.
    enum { kDel, kCancel, kEnter, kEsc, kFrame };
    // Five answers for each earlier state give ten rows. Those starting from true catch a dialog
    // that leaves the old confirmation standing when it is cancelled or closed.
    for (bool before : {false, true}) {
      const char* prefix = before ? "after a confirmation: " : "";
      const struct {
        const char* name;
        int answer;
        bool confirmed;
      } kRows[] = {
          {"del", kDel, true},       {"cancel", kCancel, false}, {"Enter", kEnter, true},
          {"Esc", kEsc, false},      {"frame", kFrame, false},
      };
      for (const auto& row : kRows) {
        QTest::newRow(qPrintable(QString::fromLatin1(prefix) + QString::fromLatin1(row.name)))
            << before << row.answer << row.confirmed;
      }
    }
  }
  void Form1Answers() {
    QFETCH(bool, confirmedBefore);
    QFETCH(int, answer);
    QFETCH(bool, confirmed);
    const ModalScript::Answer kAnswers[] = {
        testing::Click("Command1"), testing::Click("Command2"), testing::Press(Qt::Key_Return),
        testing::Press(Qt::Key_Escape), testing::CloseByFrame()};
    mymodule1.deleteConfirmed = confirmedBefore;
    ModalScript script({kAnswers[answer]});
    ShowForm1(window_.get());
    QCOMPARE(script.windows(), QStringList{QStringLiteral("Form1")});
    QCOMPARE(mymodule1.deleteConfirmed, confirmed);
    QVERIFY(!QApplication::activeModalWidget());
  }

  void ConfirmedDeleteRemovesTheShownRecordAndKeepsItsPicture() {
    StoreRecords(3);
    ShowAsAfterAMatch(QStringLiteral("2"));
    // An empty list means that no message box followed the confirmation.
    QCOMPARE(Delete(testing::Click("Command1")), QStringList());
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    QCOMPARE(StoredIds(dir_->databasePath()), (QList<std::int32_t>{1, 3}));
    QVERIFY(DetailsCleared());
    QCOMPARE(Control<QLabel>("LabelMess")->text(), kIdleText);
    QVERIFY(QFile::exists(dir_->file(QStringLiteral("res/2.bmp"))));
    // The buttons stay enabled: the window is still idle.
    QVERIFY(Control<QPushButton>("Command3")->isEnabled());
  }

  void DeleteRemovesTheRecordJustStoredWithF8() {
    StoreRecords(1);
    // Goes straight to details entry, with no finger captured. F8 then stores record 2 and writes
    // its number to Text1, where F3 finds it; F3 also needs the window to be idle again by then.
    window_->BeginDetailsEntry();
    Control<QLineEdit>("Text2")->setText(QStringLiteral("Han Meimei"));
    QTest::keyClick(Control<QLineEdit>("Text2"), Qt::Key_F8);
    QCOMPARE(Control<QLineEdit>("Text1")->text(), QStringLiteral("2"));
    QCOMPARE(Delete(testing::Click("Command1")), QStringList());
    QCOMPARE(StoredIds(dir_->databasePath()), QList<std::int32_t>{1});
    QVERIFY(DetailsCleared());
  }

  void DeleteByButtonAsByKey() {
    StoreRecords(1);
    ShowAsAfterAMatch(QStringLiteral("1"));
    // The script is set up by hand because Delete() always uses the key.
    ModalScript script({testing::Click("Command1")});
    QTest::mouseClick(Control<QPushButton>("Command3"), Qt::LeftButton);
    QCOMPARE(script.windows(), QStringList{QStringLiteral("Form1")});
    QCOMPARE(StoredIds(dir_->databasePath()), QList<std::int32_t>{});
  }

  // Nothing to delete: the box says so and the window is cleared all the same.
  void NoSuchRecord_data() {
    QTest::addColumn<QString>("shown");
    // The two rows take different paths to the same message: empty text never reaches the store,
    // while 7 reaches DeleteRecord, which succeeds with found still false.
    QTest::newRow("empty Text1") << QString();
    QTest::newRow("a number no record has") << QStringLiteral("7");
  }
  void NoSuchRecord() {
    QFETCH(QString, shown);
    StoreRecords(2);
    ShowAsAfterAMatch(shown);
    QCOMPARE(Delete(testing::Click("Command1")), QStringList{kNoSuchRecord});
    QCOMPARE(StoredIds(dir_->databasePath()), (QList<std::int32_t>{1, 2}));
    QVERIFY(DetailsCleared());
    QCOMPARE(Control<QLabel>("LabelMess")->text(), kIdleText);
  }

  // An empty box designates no record, not record 0 (which the browser can
  // give a record by editing its number).
  void EmptyText1NeverDeletesRecordZero() {
    StoreRecords(1);
    {
      // The inner block ends this connection's life before the delete command opens the same file.
      StoreConnection connection(dir_->databasePath());
      QVERIFY(connection.Open().ok());
      QVERIFY(QSqlQuery(connection.database()).exec(QStringLiteral("UPDATE table1 SET ID = 0")));
    }
    ShowAsAfterAMatch(QString());
    // toInt gives 0 for empty text, which is now the number of a real record. Only the success
    // flag checked in ShownRecordNumber keeps that record from being deleted.
    QCOMPARE(Delete(testing::Click("Command1")), QStringList{kNoSuchRecord});
    QCOMPARE(StoredIds(dir_->databasePath()), QList<std::int32_t>{0});
  }

  void DeclinedDeleteChangesNothingButTheMessageLine_data() {
    QTest::addColumn<int>("answer");
    // The numbers are positions in the test's own kAnswers, not the enum values of
    // Form1Answers_data.
    QTest::newRow("cancel") << 0;
    QTest::newRow("Esc") << 1;
    QTest::newRow("frame") << 2;
  }
  void DeclinedDeleteChangesNothingButTheMessageLine() {
    QFETCH(int, answer);
    const ModalScript::Answer kAnswers[] = {testing::Click("Command2"),
                                            testing::Press(Qt::Key_Escape), testing::CloseByFrame()};
    StoreRecords(2);
    ShowAsAfterAMatch(QStringLiteral("1"));
    QCOMPARE(Delete(kAnswers[answer]), QStringList());
    QCOMPARE(StoredIds(dir_->databasePath()), (QList<std::int32_t>{1, 2}));
    QCOMPARE(Control<QLineEdit>("Text1")->text(), QStringLiteral("1"));
    QCOMPARE(Control<QLineEdit>("Text5")->text(), QStringLiteral("Text5"));
    for (const char* name : kImages) QVERIFY2(!Control<QLabel>(name)->pixmap().isNull(), name);
    // The message line changes even here, because DeleteCommand sets the idle text after the
    // confirmed branch, whatever the answer was.
    QCOMPARE(Control<QLabel>("LabelMess")->text(), kIdleText);
    QVERIFY(window_->isVisible());  // Esc in Form1 does not reach the main window
  }

  void ConfirmingOnceThenClosingByTheFrameDeletesNothing() {
    StoreRecords(3);
    ShowAsAfterAMatch(QStringLiteral("1"));
    QCOMPARE(Delete(testing::Click("Command1")), QStringList());
    ShowAsAfterAMatch(QStringLiteral("2"));
    // The first deletion left deleteConfirmed true. If closing the frame did not count as a
    // refusal, record 2 would be deleted too and only 3 would remain.
    QCOMPARE(Delete(testing::CloseByFrame()), QStringList());
    QCOMPARE(StoredIds(dir_->databasePath()), (QList<std::int32_t>{2, 3}));
    QCOMPARE(Control<QLineEdit>("Text1")->text(), QStringLiteral("2"));
  }

  void FailingDeleteIsReportedAndKeepsTheRecordShown() {
    StoreRecords(1);
    ShowAsAfterAMatch(QStringLiteral("1"));
    // 4096 bytes of "x" are no SQLite database, so the deletion fails in the store and not for
    // want of a record number.
    QVERIFY(testing::WriteFileBytes(dir_->databasePath(), QByteArray(4096, 'x')));
    const QStringList boxes = Delete(testing::Click("Command1"));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains(QStringLiteral("not deleted")), qPrintable(boxes.first()));
    // The command returns before its clearing steps when the store fails, but sets the idle
    // message first.
    QCOMPARE(Control<QLineEdit>("Text1")->text(), QStringLiteral("1"));
    QCOMPARE(Control<QLabel>("LabelMess")->text(), kIdleText);
  }

  void F3OnlyWhenIdle() {
    StoreRecords(1);
    window_->EnterBusyState();
    // The script has no answers to give; it only shows whether a modal window appeared. It covers
    // both the busy state and details entry, where the key goes to the focused box.
    ModalScript script;
    QTest::keyClick(window_.get(), Qt::Key_F3);
    QCoreApplication::processEvents();
    QCOMPARE(script.windows(), QStringList());
    window_->BeginDetailsEntry();
    QTest::keyClick(Control<QLineEdit>("Text2"), Qt::Key_F3);
    QCoreApplication::processEvents();
    QCOMPARE(script.windows(), QStringList());
    QCOMPARE(StoredIds(dir_->databasePath()), QList<std::int32_t>{1});
  }
};

}  // namespace printdesk

// The test class uses Q_OBJECT inside a source file, so the moc output must be included after the
// class, as the last line does.
PRINTDESK_TEST_MAIN(printdesk::DeleteCommandTest)
#include "delete_command_test.moc"
