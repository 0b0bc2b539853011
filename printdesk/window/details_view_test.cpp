// The detail boxes as the operator reads them: a long detail shows its start
// and is whole in its tooltip, after a match and after F8; and giving up a
// record whose store failed leaves nothing on screen that looks stored.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QtTest>

#include <memory>

#include "state/program_state.h"
#include "store/record_scan.h"
#include "store/record_store.h"
#include "testing/desk_tests.h"
#include "testing/program_dir.h"
#include "testing/scripted_library.h"
#include "testing/test_main.h"
#include "window/messages.h"

namespace printdesk {
namespace {


const PersonDetails kLong{QStringLiteral("韩梅梅 Han Meimei"), QStringLiteral("+86 10 1234 5678"),
                          QStringLiteral("100080 Haidian"),
                          QStringLiteral("Zhongguancun Street 59, Haidian District, Beijing")};

}  // namespace

class DetailsViewTest : public testing::StandInDeskTest {
  Q_OBJECT

 private:
  QLineEdit* Box(const char* name) { return desk_->Control<QLineEdit>(name); }

  // Each box shows the first characters of its text, which is whole in its tooltip.
  void ExpectStartsShown(const QStringList& texts) {
    const char* const boxes[] = {"Text2", "Text3", "Text4", "Text5"};
    for (int i = 0; i < 4; ++i) {
      QLineEdit* box = Box(boxes[i]);
      QCOMPARE(box->text(), texts[i]);
      QCOMPARE(box->toolTip(), texts[i]);
      QCOMPARE(box->cursorPosition(), 0);
      // The text is drawn from the box's left edge, not scrolled to its end.
      QVERIFY2(box->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() < box->width() / 4, boxes[i]);
    }
  }

 private slots:
  void initTestCase() { QVERIFY(LoadStandIn()); }
  void cleanup() { QVERIFY(CloseDesk()); }

  // The window says where it reads the reader's file, as a full path.
  void TheWindowShowsTheReadersPath() {
    QVERIFY(OpenWithFingerOnReader(QStringLiteral("101_1.bmp"), {65}));
    const QLabel* line = desk_->Control<QLabel>("ReaderFile");
    const QString path = QDir(desk_->dir().path()).absoluteFilePath(QStringLiteral("input.bmp"));
    QCOMPARE(line->text(), QStringLiteral("reader: ") + path);
    QVERIFY(line->isVisible());
    QVERIFY(desk_->window().rect().contains(line->geometry()));
    QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->width());
  }

  void TheDetailsAreTooLongForTheirBoxes() {
    QVERIFY(OpenWithFingerOnReader(QStringLiteral("101_1.bmp"), {65}));
    for (const auto& [box, text] : {std::pair{"Text2", kLong.name}, std::pair{"Text3", kLong.telephone},
                                    std::pair{"Text5", kLong.address}}) {
      QLineEdit* edit = Box(box);
      QVERIFY2(edit->fontMetrics().horizontalAdvance(text) > edit->width() - 8, box);
    }
  }

  void AMatchShowsTheStartOfLongDetails() {
    QVERIFY(OpenWithFingerOnReader(QStringLiteral("101_1.bmp"), {65}));
    QVERIFY(testing::WriteFileBytes(desk_->dir().file(QStringLiteral("tmp.bmp")),
                                    testing::ReadFileBytes(testing::TestDataPath(QStringLiteral("101_1.bmp")))));
    std::int32_t id = 0;
    QVERIFY(RecordStore(desk_->dir().databasePath()).SaveRecord(standIn_->CodeOf(1), kLong, &id).ok());
    QCOMPARE(desk_->Press(Qt::Key_F2), QStringList{QString::fromUtf8(messages::kMatched)});
    QCOMPARE(Box("Text1")->text(), QStringLiteral("1"));
    ExpectStartsShown({kLong.name, kLong.telephone, kLong.stamp_code, kLong.address});
  }

  void F8ShowsTheStartOfLongDetails() {
    QVERIFY(OpenWithFingerOnReader(QStringLiteral("101_1.bmp"), {65}));
    QCOMPARE(desk_->Press(Qt::Key_F1), QStringList());
    QVERIFY(mymodule1.detailsPending);
    // Typed: the cursor ends after the last character (Chinese is not typed by key clicks).
    Box("Text2")->insert(kLong.name);
    QTest::keyClicks(Box("Text3"), kLong.telephone);
    QTest::keyClicks(Box("Text4"), kLong.stamp_code);
    QTest::keyClicks(Box("Text5"), kLong.address);
    QCOMPARE(desk_->Press(Qt::Key_F8, QMessageBox::Ok, Box("Text5")), QStringList());
    QCOMPARE(Box("Text1")->text(), QStringLiteral("1"));
    ExpectStartsShown({kLong.name, kLong.telephone, kLong.stamp_code, kLong.address});
  }

  // F8 fails (the folder "res" is gone); "No" gives the enrollment up: the
  // window returns to its idle look.
  void NoAfterAFailedStoreClearsTheScreen() {
    QVERIFY(OpenWithFingerOnReader(QStringLiteral("101_1.bmp"), {65}));
    QCOMPARE(desk_->Press(Qt::Key_F1), QStringList());
    QVERIFY(mymodule1.detailsPending);
    QVERIFY(desk_->HasPicture("Image1"));
    Box("Text2")->setText(QStringLiteral("Li Lei"));
    Box("Text5")->setText(QStringLiteral("Beijing"));
    QVERIFY(QDir(desk_->dir().file(QStringLiteral("res"))).removeRecursively());
    const QStringList boxes = desk_->Press(Qt::Key_F8, QMessageBox::No, Box("Text2"));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].startsWith(QStringLiteral("The record was not stored")), qPrintable(boxes[0]));
    QVERIFY(!mymodule1.detailsPending);
    for (const char* name : {"Text1", "Text2", "Text3", "Text4", "Text5"}) {
      QVERIFY2(Box(name)->text().isEmpty(), name);
      QVERIFY2(!Box(name)->isEnabled(), name);
    }
    for (const char* image : {"Image1", "Image2", "Image3"}) QVERIFY2(!desk_->HasPicture(image), image);
    QCOMPARE(desk_->Message(), QString::fromUtf8(messages::kIdle));
    QVERIFY(desk_->AllButtonsEnabled(true));
    RecordScan scan(desk_->dir().databasePath());
    QVERIFY(scan.Start(QString()).ok());
    QVERIFY(!scan.HasRecords());
  }
};

}  // namespace printdesk

PRINTDESK_TEST_MAIN(printdesk::DetailsViewTest)
#include "details_view_test.moc"
