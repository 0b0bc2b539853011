// The main window offscreen: its controls, its three states and the keyboard
// table. Commands that open a modal box are answered by a polling timer.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

#include "state/program_state.h"
#include "store/record_scan.h"
#include "store/store_connection.h"
#include "testing/desk_tests.h"
#include "testing/find_control.h"
#include "testing/modal_answerer.h"
#include "testing/program_dir.h"
#include "testing/test_main.h"
#include "window/main_window.h"
#include "window/messages.h"

namespace printdesk {
namespace {

using testing::ModalAnswerer;
using testing::ProgramDir;

// The texts as the operator reads them.
const QString kIdleText = QStringLiteral("select your operation, press ESC to quit!");
const QString kDetailsEntryText = QString::fromUtf8(
    "successfully enrolled \xEF\xBC\x8C" "enter your informations\xEF\xBC\x8C"
    "press F8 after finished\xEF\xBC\x81");

const char* const kButtons[] = {"Command1", "Command2", "Command3", "Command4", "Command5"};
const char* const kDetailBoxes[] = {"Text1", "Text2", "Text3", "Text4", "Text5"};

int StoredRecordCount(const QString& databasePath) {
  const QList<std::int32_t> ids = testing::ScanIds(databasePath);
  return ids == QList<std::int32_t>{-1} ? -1 : static_cast<int>(ids.size());
}

}  // namespace

class MainWindowTest : public testing::FreshWindowTest {
  Q_OBJECT

 private:
  QString Message() { return Control<QLabel>("LabelMess")->text(); }
  bool AllButtonsEnabled(bool enabled) {
    for (const char* name : kButtons) {
      if (Control<QPushButton>(name)->isEnabled() != enabled) return false;
    }
    return true;
  }
  // Presses `key` on `target` (the window itself by default) and returns the
  // texts of the message boxes it opened, each answered with `answer`.
  QStringList Press(int key, QWidget* target = nullptr,
                    QMessageBox::StandardButton answer = QMessageBox::Ok) {
    ModalAnswerer answerer(answer);
    QTest::keyClick(target ? target : window_.get(), static_cast<Qt::Key>(key));
    QCoreApplication::processEvents();
    return answerer.texts();
  }
  void WriteWorkingPicture() {
    QVERIFY(testing::WriteFileBytes(
        dir_->file(QStringLiteral("tmp.bmp")),
        testing::ReadFileBytes(testing::TestDataPath(QStringLiteral("101_1.bmp")))));
  }

 private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void init() { QVERIFY(OpenWindow()); }
  void cleanup() { CloseWindow(); }

  void StartsIdleWithEmptyDisabledDetails() {
    QCOMPARE(mymodule1.databasePath, dir_->databasePath());
    QCOMPARE(window_->windowTitle(), QStringLiteral("printdesk"));
    QCOMPARE(Message(), kIdleText);
    for (const char* name : kDetailBoxes) {
      QVERIFY2(Control<QLineEdit>(name)->text().isEmpty(), name);
      QVERIFY2(!Control<QLineEdit>(name)->isEnabled(), name);
    }
    QVERIFY(AllButtonsEnabled(true));
    QVERIFY(Control<QLineEdit>("selText")->isEnabled());
    QVERIFY(!mymodule1.detailsPending);
  }

  void Controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("parent");
    const struct {
      const char* name;
      const char* kind;
      const char* caption;
      QRect geometry;
      const char* parent;
    } kExpected[] = {
        {"Frame2", "QGroupBox", "operation message:", {16, 16, 489, 65}, "MainFrm"},
        {"Label1", "QLabel", " F1:enroll F2:match F3:del F4:database ESC:quit", {16, 24, 457, 25},
         "Frame2"},
        {"Command1", "QPushButton", "enroll", {16, 96, 81, 33}, "MainFrm"},
        {"Command2", "QPushButton", "match", {112, 96, 81, 33}, "MainFrm"},
        {"Command3", "QPushButton", "del", {208, 96, 81, 33}, "MainFrm"},
        {"Command4", "QPushButton", "database", {304, 96, 105, 33}, "MainFrm"},
        {"Command5", "QPushButton", "quit", {424, 96, 81, 33}, "MainFrm"},
        {"Frame1", "QGroupBox", "message:", {16, 144, 489, 65}, "MainFrm"},
        {"LabelMess", "QLabel", "select your operation, press ESC to quit!", {16, 20, 457, 25},
         "Frame1"},
        {"Label2", "QLabel", "current image", {8, 224, 185, 25}, "MainFrm"},
        {"Image1", "QLabel", "", {8, 256, 249, 249}, "MainFrm"},
        {"Label11", "QLabel", "the enrolled image", {256, 224, 233, 33}, "MainFrm"},
        {"Image2", "QLabel", "", {256, 256, 249, 249}, "MainFrm"},
        {"Label8", "QLabel", "abstract thin lines of the center:", {528, 280, 241, 17}, "MainFrm"},
        {"Image3", "QLabel", "", {528, 320, 193, 177}, "MainFrm"},
        {"Label15", "QLabel", "match specified user:", {512, 8, 150, 17}, "MainFrm"},
        {"selText", "QLineEdit", "", {664, 8, 105, 25}, "MainFrm"},
        {"Label6", "QLabel", "ID:", {536, 56, 65, 17}, "MainFrm"},
        {"Text1", "QLineEdit", "", {624, 56, 145, 25}, "MainFrm"},
        {"Label5", "QLabel", "name:", {536, 96, 65, 17}, "MainFrm"},
        {"Text2", "QLineEdit", "", {624, 96, 145, 25}, "MainFrm"},
        {"Label10", "QLabel", "tel:", {536, 136, 65, 17}, "MainFrm"},
        {"Text3", "QLineEdit", "", {624, 136, 145, 25}, "MainFrm"},
        {"Label9", "QLabel", "post code:", {536, 176, 65, 17}, "MainFrm"},
        {"Text4", "QLineEdit", "", {624, 176, 145, 25}, "MainFrm"},
        {"Label3", "QLabel", "addr:", {536, 216, 65, 17}, "MainFrm"},
        {"Text5", "QLineEdit", "", {624, 216, 145, 25}, "MainFrm"},
    };
    for (const auto& row : kExpected) {
      QTest::newRow(row.name) << row.name << row.kind << row.caption << row.geometry
                              << row.parent;
    }
  }
  void Controls() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    QFETCH(QString, parent);
    QWidget* control = window_->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    // Labels may grow downward to show their whole caption.
    const bool label = qobject_cast<QLabel*>(control) && !name.startsWith(u"Image");
    const QRect shownAt = control->geometry();
    QCOMPARE(shownAt.topLeft(), geometry.topLeft());
    QCOMPARE(shownAt.width(), geometry.width());
    if (label) {
      QVERIFY(shownAt.height() >= geometry.height());
    } else {
      QCOMPARE(shownAt.height(), geometry.height());
    }
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QVERIFY(control->isVisible());
    QString shown;
    if (auto* frame = qobject_cast<QGroupBox*>(control)) shown = frame->title();
    if (auto* label = qobject_cast<QLabel*>(control)) shown = label->text();
    if (auto* button = qobject_cast<QPushButton*>(control)) shown = button->text();
    if (auto* box = qobject_cast<QLineEdit*>(control)) shown = box->text();
    QCOMPARE(shown, caption);
  }

  // Readable in the substituted font: every caption fits its label, also the
  // longest messages of the message line, and no two controls overlap.
  void EveryCaptionFitsAndNothingOverlaps() {
    QLabel* message = Control<QLabel>("LabelMess");
    window_->BeginDetailsEntry();
    for (QLabel* label : window_->findChildren<QLabel*>()) {
      QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
               qPrintable(label->objectName()));
    }
    for (const char* text : messages::kMessageLineTexts) {
      message->setText(QString::fromUtf8(text));
      QVERIFY2(message->heightForWidth(message->width()) <= message->height(), text);
    }
    QVERIFY(message->parentWidget()->rect().contains(message->geometry()));
    // The text of a label covers no other control (the design itself lets the
    // image boxes share a border line).
    const QList<QWidget*> controls =
        window_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* control : controls) {
      auto* label = qobject_cast<QLabel*>(control);
      if (!label || label->text().isEmpty()) continue;
      const QRect text(label->pos(), QSize(label->width(), label->heightForWidth(label->width())));
      for (QWidget* other : controls) {
        if (other != label) {
          QVERIFY2(!text.intersects(other->geometry()),
                   qPrintable(label->objectName() + u' ' + other->objectName()));
        }
      }
    }
  }

  void ClientAreaHoldsEveryControl() {
    QVERIFY(window_->width() >= 769);
    QVERIFY(window_->height() >= 505);
  }

  void FontsAndColours() {
    const QFont font = window_->font();
    QCOMPARE(font.family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(font.pointSize(), 12);
    QVERIFY(font.bold());
    for (const char* name : {"selText", "Text1", "Text2", "Text3", "Text4", "Text5"}) {
      QLineEdit* box = Control<QLineEdit>(name);
      QCOMPARE(box->font().pointSize(), 12);
      QCOMPARE(box->palette().color(QPalette::Active, QPalette::Text), QColor(0, 0, 128));
      QCOMPARE(box->palette().color(QPalette::Disabled, QPalette::Text), QColor(0, 0, 128));
    }
    QCOMPARE(Control<QLabel>("LabelMess")->palette().color(QPalette::WindowText),
             QColor(255, 0, 0));
  }

  void ImageBoxesStretchOrKeepTheirPictureSize() {
    QVERIFY(Control<QLabel>("Image1")->hasScaledContents());
    QVERIFY(Control<QLabel>("Image2")->hasScaledContents());
    QVERIFY(!Control<QLabel>("Image3")->hasScaledContents());
    QLabel* image = Control<QLabel>("Image1");
    ShowPicture(image, testing::TestDataPath(QStringLiteral("101_1.bmp")));
    QCOMPARE(image->pixmap().size(), QSize(400, 400));
    ClearPicture(image);
    QVERIFY(image->pixmap().isNull());
    ShowPicture(image, dir_->file(QStringLiteral("missing.bmp")));
    QVERIFY(image->pixmap().isNull());
  }

  void TabOrderRunsButtonsThenDetailsThenSelText() {
    window_->BeginDetailsEntry();  // the detail boxes take the focus only when enabled
    Control<QLineEdit>("Text1")->setEnabled(true);
    for (const char* name : kButtons) Control<QPushButton>(name)->setEnabled(true);
    QStringList order;
    QWidget* widget = Control<QPushButton>("Command1");
    do {
      if (widget->focusPolicy() & Qt::TabFocus) order << widget->objectName();
      widget = widget->nextInFocusChain();
    } while (widget != Control<QPushButton>("Command1"));
    QCOMPARE(order, QStringList({"Command1", "Command2", "Command3", "Command4", "Command5",
                                 "Text1", "Text2", "Text3", "Text4", "Text5", "selText"}));
  }

  void StateProcedures() {
    QLineEdit* text1 = Control<QLineEdit>("Text1");
    text1->setText(QStringLiteral("7"));
    Control<QLineEdit>("Text3")->setText(QStringLiteral("tel"));
    Control<QLabel>("Image2")->setPixmap(QPixmap(10, 10));

    window_->EnterBusyState();
    QVERIFY(AllButtonsEnabled(false));
    for (const char* name : kDetailBoxes) {
      QVERIFY2(Control<QLineEdit>(name)->text().isEmpty(), name);
      QVERIFY2(!Control<QLineEdit>(name)->isEnabled(), name);
    }
    QVERIFY(Control<QLabel>("Image2")->pixmap().isNull());

    window_->BeginDetailsEntry();
    QVERIFY(mymodule1.detailsPending);
    QCOMPARE(Message(), kDetailsEntryText);
    QVERIFY(AllButtonsEnabled(false));
    QVERIFY(!text1->isEnabled());
    for (const char* name : {"Text2", "Text3", "Text4", "Text5"}) {
      QVERIFY2(Control<QLineEdit>(name)->isEnabled(), name);
    }
    QTRY_COMPARE(QApplication::focusWidget(), Control<QLineEdit>("Text2"));

    window_->EndDetailsEntry();
    QVERIFY(!mymodule1.detailsPending);
    QCOMPARE(Message(), kIdleText);
    QVERIFY(AllButtonsEnabled(true));
    for (const char* name : kDetailBoxes) QVERIFY2(!Control<QLineEdit>(name)->isEnabled(), name);

    window_->EnterBusyState();
    window_->EnterIdleState();
    QVERIFY(AllButtonsEnabled(true));
    QCOMPARE(Message(), kIdleText);
  }

  void SelTextAlwaysEditableText1Never() {
    QLineEdit* selText = Control<QLineEdit>("selText");
    QLineEdit* text1 = Control<QLineEdit>("Text1");
    const std::function<void()> kStates[] = {
        [this] { window_->EndDetailsEntry(); },
        [this] { window_->EnterBusyState(); },
        [this] { window_->BeginDetailsEntry(); },
        [this] { window_->EnterIdleState(); },
    };
    for (const auto& enter : kStates) {
      enter();
      QVERIFY(selText->isEnabled() && !selText->isReadOnly());
      QVERIFY(!text1->isEnabled() || text1->isReadOnly());
      QVERIFY(text1->isReadOnly());
    }
    selText->clear();
    QTest::keyClicks(selText, QStringLiteral("Li"));  // ordinary keys reach the box
    QCOMPARE(selText->text(), QStringLiteral("Li"));
  }

  void F8OutsideDetailsEntryDoesNothing() {
    QVERIFY(testing::WriteFileBytes(dir_->file(QStringLiteral("tmp.bmp")), "x"));
    for (bool busy : {false, true}) {
      if (busy) window_->EnterBusyState();
      const QString message = Message();
      QCOMPARE(Press(Qt::Key_F8), QStringList());
      QCOMPARE(Message(), message);
      QCOMPARE(StoredRecordCount(dir_->databasePath()), 0);
      QVERIFY(Control<QLineEdit>("Text1")->text().isEmpty());
      QCOMPARE(AllButtonsEnabled(!busy), true);
    }
  }

  // F1 to F4 start their commands only in the idle state: each command's own
  // test covers its key (enroll_command_test, match_command_test,
  // delete_command_test, record_browser_test).

  void ClicksOnDisabledButtonsDoNothing() {
    window_->EnterBusyState();
    ModalAnswerer answerer;
    for (const char* name : kButtons) {
      QTest::mouseClick(Control<QPushButton>(name), Qt::LeftButton);
    }
    QCoreApplication::processEvents();
    QCOMPARE(answerer.texts(), QStringList());
    QVERIFY(window_->isVisible());
  }

  void EscInIdleClosesTheWindow() {
    QCOMPARE(Press(Qt::Key_Escape, Control<QLineEdit>("selText")), QStringList());
    QVERIFY(!window_->isVisible());
  }

  void QuitButtonClosesTheWindow() {
    QTest::mouseClick(Control<QPushButton>("Command5"), Qt::LeftButton);
    QVERIFY(!window_->isVisible());
  }

  void EscInDetailsEntryNeitherQuitsNorLeavesIt() {
    window_->BeginDetailsEntry();
    Control<QLineEdit>("Text2")->setText(QStringLiteral("Li"));
    QCOMPARE(Press(Qt::Key_Escape, Control<QLineEdit>("Text2")), QStringList());
    QVERIFY(window_->isVisible());
    QVERIFY(mymodule1.detailsPending);
    QCOMPARE(Message(), kDetailsEntryText);
    QVERIFY(Control<QLineEdit>("Text2")->isEnabled());
    QCOMPARE(Control<QLineEdit>("Text2")->text(), QStringLiteral("Li"));
  }

  void EscWhileACaptureRunsStopsItAndKeepsTheWindow() {
    window_->EnterBusyState();
    mymodule1.captureRunning = true;
    QCOMPARE(Press(Qt::Key_Escape), QStringList());
    QVERIFY(!mymodule1.captureRunning);
    QVERIFY(window_->isVisible());
  }

  void F8InDetailsEntryStoresThePendingEnrollment() {
    WriteWorkingPicture();
    for (int i = 0; i < kCodeSize; ++i) mymodule1.enrolledCodeBuffer[i] = std::uint8_t(255 - i);
    window_->BeginDetailsEntry();
    const char* const kTyped[][2] = {
        {"Text2", "Li Lei"}, {"Text3", "12345"}, {"Text4", "100871"}, {"Text5", ""}};
    for (const auto& typed : kTyped) {
      QTest::keyClicks(Control<QLineEdit>(typed[0]), QString::fromLatin1(typed[1]));
    }
    QCOMPARE(Press(Qt::Key_F8, Control<QLineEdit>("Text3")), QStringList());

    QVERIFY(!mymodule1.detailsPending);
    QCOMPARE(Message(), kIdleText);
    QVERIFY(AllButtonsEnabled(true));
    QCOMPARE(Control<QLineEdit>("Text1")->text(), QStringLiteral("1"));
    RecordScan scan(dir_->databasePath());
    QVERIFY(scan.Start(QString()).ok());
    ScannedRecord record;
    QVERIFY(scan.Next(&record));
    QCOMPARE(record.id, 1);
    QCOMPARE(record.finger, QByteArray(reinterpret_cast<const char*>(
                                           mymodule1.enrolledCodeBuffer.data()), kCodeSize));
    QCOMPARE(QStringList({record.name, record.telephone, record.stamp_code, record.address}),
             QStringList({"Li Lei", "12345", "100871", ""}));
    QVERIFY(!scan.Next(&record));
    QVERIFY(QFile::exists(dir_->file(QStringLiteral("res/1.bmp"))));

    // A second F8 finds nothing pending.
    QCOMPARE(Press(Qt::Key_F8), QStringList());
    QCOMPARE(StoredRecordCount(dir_->databasePath()), 1);
  }

  void FailedStoreIsReportedInABox() {
    WriteWorkingPicture();
    const QByteArray damaged(4096, 'x');
    QVERIFY(testing::WriteFileBytes(dir_->databasePath(), damaged));
    window_->BeginDetailsEntry();
    const QStringList boxes = Press(Qt::Key_F8, nullptr, QMessageBox::No);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains(QStringLiteral("not stored")), qPrintable(boxes.first()));
    QVERIFY(Control<QLineEdit>("Text1")->text().isEmpty());
    QCOMPARE(Message(), kIdleText);
    QCOMPARE(testing::ReadFileBytes(dir_->databasePath()), damaged);
  }

  // Esc on the question after a failed F8 is no "give up": the enrolled code
  // and the typed details stay for the F8 after the fault is put right.
  void EscOnTheFailedStoreQuestionKeepsTheEnrollment() {
    WriteWorkingPicture();
    for (int i = 0; i < kCodeSize; ++i) mymodule1.enrolledCodeBuffer[i] = std::uint8_t(i * 7);
    const QByteArray code(reinterpret_cast<const char*>(mymodule1.enrolledCodeBuffer.data()),
                          kCodeSize);
    const QString database = dir_->databasePath();
    QVERIFY(QFile::rename(database, database + QStringLiteral(".away")));
    window_->BeginDetailsEntry();
    QTest::keyClicks(Control<QLineEdit>("Text2"), QStringLiteral("Han Meimei"));
    QString question;
    QTimer escape;
    QObject::connect(&escape, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !question.isEmpty()) return;
      question = box->text();
      QTest::keyClick(box, Qt::Key_Escape);
    });
    escape.start(20);
    QTest::keyClick(Control<QLineEdit>("Text2"), Qt::Key_F8);
    escape.stop();
    QVERIFY2(question.startsWith(QStringLiteral("The record was not stored.")),
             qPrintable(question));
    QVERIFY(mymodule1.detailsPending);
    QCOMPARE(Message(), kDetailsEntryText);
    QCOMPARE(Control<QLineEdit>("Text2")->text(), QStringLiteral("Han Meimei"));
    QVERIFY(Control<QLineEdit>("Text2")->isEnabled());

    QVERIFY(QFile::rename(database + QStringLiteral(".away"), database));
    QCOMPARE(Press(Qt::Key_F8, Control<QLineEdit>("Text2")), QStringList());
    QCOMPARE(Control<QLineEdit>("Text1")->text(), QStringLiteral("1"));
    RecordScan scan(database);
    QVERIFY(scan.Start(QString()).ok());
    ScannedRecord record;
    QVERIFY(scan.Next(&record));
    QCOMPARE(record.name, QStringLiteral("Han Meimei"));
    QCOMPARE(record.finger, code);
  }

  // The bottom lines name the reader and the store: the database file's
  // full path, or the server, never a password.
  void TheStatusLinesNameTheStore_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("shown");
    QTest::newRow("db1.mdb") << QString() << QString();
    QTest::newRow("server") << QStringLiteral("postgresql://db.example:5433/records?user=desk")
                            << QStringLiteral("store: postgresql://desk@db.example:5433/records");
    QTest::newRow("server, user in the authority")
        << QStringLiteral("postgresql://desk@db.example/records?sslmode=require")
        << QStringLiteral("store: postgresql://desk@db.example/records");
    QTest::newRow("server, password in the URL")
        << QStringLiteral("postgresql://desk:s3cret@db.example/records?password=other")
        << QStringLiteral("store: postgresql://desk@db.example/records");
  }
  void TheStatusLinesNameTheStore() {
    QFETCH(QString, location);
    QFETCH(QString, shown);
    MainFrm window(dir_->path(), location);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QString lines;
    for (QLabel* label : window.findChildren<QLabel*>()) {
      if (label->text().startsWith(QStringLiteral("store: "))) lines += label->text();
    }
    if (location.isEmpty()) {
      QCOMPARE(lines, QStringLiteral("store: %1").arg(dir_->databasePath()));
    } else {
      QVERIFY2(lines.startsWith(shown), qPrintable(lines));
    }
    QVERIFY2(!lines.contains(QStringLiteral("s3cret")) && !lines.contains(QStringLiteral("other")),
             qPrintable(lines));
    QLabel* reader = testing::FindControl<QLabel>(&window, "ReaderFile");
    QCOMPARE(reader->text(),
             QStringLiteral("reader: %1").arg(dir_->file(QStringLiteral("input.bmp"))));
    // Both lines are on the window, below the images, one above the other.
    const auto* store = window.findChild<QLabel*>(QStringLiteral("StoreLocation"));
    QVERIFY(store);
    QVERIFY(window.rect().contains(store->geometry()));
    QVERIFY(store->geometry().top() >= reader->geometry().bottom());
  }
};

}  // namespace printdesk

PRINTDESK_TEST_MAIN(printdesk::MainWindowTest)
#include "main_window_test.moc"
