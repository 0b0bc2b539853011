// The match command in the real window: the scan and its selection with a
// scripted stand-in library whose codes match when they are equal, and the
// whole road from enrollment to identification with the real library on real
// images.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QtTest>

#include <memory>

#include "commands/match_setting.h"
#include "library/library_binding.h"
#include "ridgekit.h"
#include "state/program_state.h"
#include "store/record_store.h"
#include "testing/desk_tests.h"
#include "testing/program_dir.h"
#include "testing/scripted_library.h"
#include "testing/test_main.h"
#include "window/messages.h"

namespace printdesk {
namespace {


using testing::Text;

// kIdle is compared with the message line; the three texts after it are compared with the boxes
// that Press returns.
const QString kIdle = Text(messages::kIdle);
const QString kNoRecord = Text(messages::kNoRecord);
const QString kNoMatch = Text(messages::kNoMatch);
const QString kMatched = Text(messages::kMatched);
// The finger on the reader while a test matches with the stand-in.
const QString kFinger = QStringLiteral("101_2.bmp");

// The order follows MatchAgainstRecords: id, name, telephone, stamp code, address. DetailsShown
// returns the texts in this order, so expected lists must keep it.
const char* const kDetailBoxes[] = {"Text1", "Text2", "Text3", "Text4", "Text5"};

// The picture each stored record gets, by the finger it holds.
QString PictureOfFinger(int finger) {
  // Fingers count from 1 and wrap after four: finger 1 takes index 0, finger 4 index 3, finger 5
  // index 0 again. Finger 0 would give index -1, outside the table.
  static const char* const kPictures[] = {"101_1.bmp", "102_1.bmp", "103_1.bmp", "101_3.bmp"};
  return QString::fromLatin1(kPictures[(finger - 1) % 4]);
}

}  // namespace

class MatchCommandTest : public testing::StandInDeskTest {
  Q_OBJECT

 private:
  // Stores a record of `name` holding the stand-in's code of `finger`, as
  // F8 would after an enrollment.
  bool StoreRecord(const QString& name, int finger) {
    // The picture is put in place before the save, because SaveRecord is handed only the code and
    // the details.
    const QString tmp = desk_->dir().file(QStringLiteral("tmp.bmp"));
    if (!testing::WriteFileBytes(tmp, testing::ReadFileBytes(testing::TestDataPath(
                                          PictureOfFinger(finger))))) {
      return false;
    }
    std::int32_t id = 0;
    // The finger's number goes into each text but the name, so the boxes tell whose record was
    // shown: finger 1 gives "tel 1", "post 1" and "addr 1".
    const PersonDetails details{name, QStringLiteral("tel %1").arg(finger),
                                QStringLiteral("post %1").arg(finger),
                                QStringLiteral("addr %1").arg(finger)};
    // The new id is not passed on. The tests count on ids that start at 1 in a fresh desk and
    // follow the order of the calls.
    return RecordStore(desk_->dir().databasePath())
        .SaveRecord(standIn_->CodeOf(finger), details, &id)
        .ok();
  }

  // Enrolls the finger of `image` through the window and stores it under `name`.
  bool EnrollThroughWindow(const QString& image, const QString& name) {
    if (!desk_->PlaceFinger(image)) return false;
    // Press returns the boxes that came up, so an image that raises a quality question or a
    // warning fails here, as does an enrollment that ends without waiting for details.
    if (!desk_->Press(Qt::Key_F1).isEmpty() || !mymodule1.detailsPending) return false;
    desk_->Control<QLineEdit>("Text2")->setText(name);
    desk_->Press(Qt::Key_F8);
    // A completed save is recognized by two signs: details are no longer awaited, and Text1 holds
    // the id of the new record.
    return !mymodule1.detailsPending && !desk_->Control<QLineEdit>("Text1")->text().isEmpty();
  }

  QStringList DetailsShown() {
    QStringList shown;
    for (const char* name : kDetailBoxes) shown << desk_->Control<QLineEdit>(name)->text();
    return shown;
  }

  // The enrolled image shows the stored picture of record `id`.
  bool ShowsPictureOf(std::int32_t id) {
    // Both pictures must exist, since two null images would compare equal. Both are brought to one
    // format because QImage compares the format too, and an image taken from a pixmap need not
    // have the format of the file.
    const QImage stored(RecordStore(desk_->dir().databasePath()).PicturePath(id));
    const QPixmap shown = desk_->Control<QLabel>("Image2")->pixmap();
    return !stored.isNull() && !shown.isNull() &&
           shown.toImage().convertToFormat(QImage::Format_RGB32) ==
               stored.convertToFormat(QImage::Format_RGB32);
  }

  // A failed check in this helper leaves only the helper: the test is marked as failed, but its
  // next lines still run. The same holds for ExpectNothingShown.
  void ExpectIdleAfterTheCommand() {
    QCOMPARE(desk_->Message(), kIdle);
    QVERIFY(desk_->AllButtonsEnabled(true));
    QVERIFY(!mymodule1.detailsPending);
    QVERIFY(!desk_->HasPicture("Image1"));
    for (const char* name : kDetailBoxes) {
      QVERIFY2(!desk_->Control<QLineEdit>(name)->isEnabled(), name);
    }
  }

  // MatchAgainstRecords fills the boxes and Image2 only after a match; its other outcomes return
  // earlier.
  void ExpectNothingShown() {
    QCOMPARE(DetailsShown(), QStringList({"", "", "", "", ""}));
    QVERIFY(!desk_->HasPicture("Image2"));
  }

 private slots:
  // QtTest runs initTestCase once before all tests, but cleanup after each test and each data row,
  // so every row starts with a new desk.
  void initTestCase() { QVERIFY(LoadStandIn()); }
  void cleanup() { QVERIFY(CloseDesk()); }

  // The scan stops at the first record whose code matches, in the order the
  // records were stored; later records are not compared.
  void FirstMatchInScanOrderIsShown_data() {
    QTest::addColumn<QList<int>>("fingers");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("compared");
    // Record 1 holds finger 2 and is refused, record 2 holds finger 1 and is accepted: id 2 after
    // two comparisons. Record 3 would match as well but is not reached.
    QTest::newRow("first of two of the same finger") << QList<int>{2, 1, 1} << 2 << 2;
    QTest::newRow("the last record") << QList<int>{2, 3, 4, 1} << 4 << 4;
    QTest::newRow("the only record") << QList<int>{1} << 1 << 1;
  }
  void FirstMatchInScanOrderIsShown() {
    QFETCH(QList<int>, fingers);
    QFETCH(int, id);
    QFETCH(int, compared);
    QVERIFY(OpenWithFingerOnReader(kFinger));
    // Names count from 1 like the ids, so "person 2" is record 2 and the expected name can be
    // built from the expected id.
    for (int i = 0; i < fingers.size(); ++i) {
      QVERIFY(StoreRecord(QStringLiteral("person %1").arg(i + 1), fingers[i]));
    }
    standIn_->SetFinger(1);
    QCOMPARE(desk_->Press(Qt::Key_F2), QStringList{kMatched});
    QCOMPARE(DetailsShown(), QStringList({QString::number(id), QStringLiteral("person %1").arg(id),
                                          "tel 1", "post 1", "addr 1"}));
    QVERIFY(ShowsPictureOf(id));
    ExpectIdleAfterTheCommand();
    QCOMPARE(standIn_->Calls().count(QStringLiteral("Match")), compared);
    QCOMPARE(mymodule1.primaryCodeBuffer, standIn_->CodeOf(1));
    QCOMPARE(standIn_->OpenHandles(), 0);
    QCOMPARE(standIn_->UnknownHandles(), 0);
  }

  // selText restricts the scan to one name as typed (letter case aside);
  // blanks alone select every record.
  void SelTextSelectsTheRecords_data() {
    QTest::addColumn<QString>("selText");
    QTest::addColumn<int>("finger");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("compared");
    QTest::newRow("empty: every record") << "" << 4 << kMatched << "4" << 4;
    QTest::newRow("blanks: every record") << "   " << 4 << kMatched << "4" << 4;
    // The stored records are 1 Li, 2 Wang, 3 Zhao and 4 Wang, each holding the finger of its own
    // id. "Wang" selects 2 and 4: record 2 is refused and record 4 accepted, so two comparisons
    // lead to id 4.
    QTest::newRow("a name: its records") << "Wang" << 4 << kMatched << "4" << 2;
    // Finger 1 is stored under Li, which the name leaves out; both Wang records are compared in
    // vain.
    QTest::newRow("another name's finger") << "Wang" << 1 << kNoMatch << "" << 2;
    QTest::newRow("letter case aside") << "wANG" << 2 << kMatched << "2" << 1;
    // FindFirstMatch trims the text only to see whether it is blank. The scan gets it untrimmed,
    // and no stored name begins with a blank.
    QTest::newRow("blanks kept around a name") << " Wang" << 2 << kNoRecord << "" << 0;
    QTest::newRow("a name without records") << "Zhou" << 1 << kNoRecord << "" << 0;
  }
  void SelTextSelectsTheRecords() {
    QFETCH(QString, selText);
    QFETCH(int, finger);
    QFETCH(QString, box);
    QFETCH(QString, id);
    QFETCH(int, compared);
    QVERIFY(OpenWithFingerOnReader(kFinger));
    QVERIFY(StoreRecord(QStringLiteral("Li"), 1));
    QVERIFY(StoreRecord(QStringLiteral("Wang"), 2));
    QVERIFY(StoreRecord(QStringLiteral("Zhao"), 3));
    QVERIFY(StoreRecord(QStringLiteral("Wang"), 4));
    desk_->Control<QLineEdit>("selText")->setText(selText);
    standIn_->SetFinger(finger);
    QCOMPARE(desk_->Press(Qt::Key_F2), QStringList{box});
    QCOMPARE(desk_->Control<QLineEdit>("Text1")->text(), id);
    QCOMPARE(standIn_->Calls().count(QStringLiteral("Match")), compared);
    QCOMPARE(desk_->Control<QLineEdit>("selText")->text(), selText);
    ExpectIdleAfterTheCommand();
    // An empty id stands for both unsuccessful outcomes, no match and no record.
    if (id.isEmpty()) ExpectNothingShown();
  }

  // match=templates with a library without the template exports (an older
  // one, or this stand-in): F2 compares codes exactly as with match=codes.
  void TemplatesSettingWithoutTemplatesMatchesByCode() {
    QVERIFY(OpenWithFingerOnReader(kFinger));
    SetMatchSetting(Matcher::kTemplates);
    QVERIFY(StoreRecord(QStringLiteral("Li"), 2));
    QVERIFY(StoreRecord(QStringLiteral("Wang"), 1));
    standIn_->SetFinger(1);
    const QStringList boxes = desk_->Press(Qt::Key_F2);
    // The setting outlives the desk, so it is put back before the first comparison: a failing
    // QCOMPARE returns at once and would leave it set for the tests that follow.
    SetMatchSetting(Matcher::kCodes);
    QCOMPARE(boxes, QStringList{kMatched});
    QCOMPARE(desk_->Control<QLineEdit>("Text1")->text(), QStringLiteral("2"));
    // The pattern drops the "Sample" calls and keeps the rest in order. "Match" comes twice
    // because record 1 holds finger 2 and only record 2 holds finger 1.
    QCOMPARE(standIn_->Calls().filter(QRegularExpression("^(?!Sample)")),
             QStringList({"OpenCapture", "Extract", "Match", "Match", "CloseCapture"}));
    ExpectIdleAfterTheCommand();
  }

  void EmptyTableCapturesAndSaysSo() {
    QVERIFY(OpenWithFingerOnReader(kFinger));
    QCOMPARE(desk_->Press(Qt::Key_F2), QStringList{kNoRecord});
    // "Extract" is there although nothing can be compared: MatchCommand takes the code before it
    // looks at the records.
    QCOMPARE(standIn_->Calls().filter(QRegularExpression("^(?!Sample)")),
             QStringList({"OpenCapture", "Extract", "CloseCapture"}));
    ExpectIdleAfterTheCommand();
    ExpectNothingShown();
    QCOMPARE(standIn_->OpenHandles(), 0);
  }

  // A failed extraction leaves a zeroed code behind, which matches nothing.
  void FailedExtractionMatchesNothing() {
    QVERIFY(OpenWithFingerOnReader(kFinger));
    QVERIFY(StoreRecord(QStringLiteral("Li"), 1));
    standIn_->SetExtractResults({FP_ERR_CORE_NOT_FOUND});
    QCOMPARE(desk_->Press(Qt::Key_F2), QStringList{kNoMatch});
    QCOMPARE(mymodule1.primaryCodeBuffer, FeatureCode{});
    ExpectIdleAfterTheCommand();
    ExpectNothingShown();
  }

  void MatchedRecordWithoutItsPicture() {
    QVERIFY(OpenWithFingerOnReader(kFinger));
    QVERIFY(StoreRecord(QStringLiteral("Li"), 1));
    // The result of ReadPicture is not examined, so a lost picture leaves Image2 empty while the
    // details and the matched box still appear.
    QVERIFY(QFile::remove(RecordStore(desk_->dir().databasePath()).PicturePath(1)));
    QCOMPARE(desk_->Press(Qt::Key_F2), QStringList{kMatched});
    QCOMPARE(desk_->Control<QLineEdit>("Text2")->text(), QStringLiteral("Li"));
    QVERIFY(!desk_->HasPicture("Image2"));
    ExpectIdleAfterTheCommand();
  }

  void EscWhileWaitingComparesNothing() {
    QVERIFY(OpenWithFingerOnReader(kFinger));
    QVERIFY(StoreRecord(QStringLiteral("Li"), 1));
    // With no samples the finger never arrives, and only Esc ends the wait. The key has to be
    // scheduled first, because Press returns only when the command is over.
    standIn_->SetSamplesPerCapture(0);
    desk_->PressEscAfter(200);
    QCOMPARE(desk_->Press(Qt::Key_F2), QStringList());
    QCOMPARE(standIn_->Calls().filter(QRegularExpression("^(?!Sample)")),
             QStringList({"OpenCapture", "CloseCapture"}));
    QVERIFY(!mymodule1.captureRunning);
    ExpectIdleAfterTheCommand();
    ExpectNothingShown();
    QCOMPARE(standIn_->OpenHandles(), 0);
  }

  void FailedOpenLeavesTheWindowUsable() {
    QVERIFY(OpenWithFingerOnReader(kFinger));
    // The second argument makes FP_OpenCapture fail. MatchCommand then returns before the wait,
    // and with no handle to close, "OpenCapture" remains the only call.
    standIn_->FailOpens(false, true);
    QCOMPARE(desk_->Press(Qt::Key_F2), QStringList{Text(messages::kOpenCaptureError)});
    QCOMPARE(standIn_->Calls(), QStringList{"OpenCapture"});
    QCOMPARE(desk_->Message(), kIdle);
    QVERIFY(desk_->AllButtonsEnabled(true));
  }

  void F2StartsTheCommandOnlyWhenIdle() {
    QVERIFY(OpenWithFingerOnReader(kFinger));
    ExpectKeyStartsItsCommandOnlyWhenIdle(Qt::Key_F2, Text(messages::kOpenCaptureError));
  }

  // ---- The real library on real images ----------------------------------------

  void RealLibraryOnAnEmptyTable() {
    QVERIFY(OpenWithRealLibrary());
    QVERIFY(desk_->PlaceFinger(QStringLiteral("101_2.bmp")));
    QCOMPARE(desk_->Press(Qt::Key_F2), QStringList{kNoRecord});
    QVERIFY(desk_->HasPicture("Image3"));  // captured and extracted all the same
    ExpectIdleAfterTheCommand();
    ExpectNothingShown();
  }

  void RealLibraryCentreWarningIsAnErrorBox() {
    QVERIFY(OpenWithRealLibrary());
    QVERIFY(desk_->PlaceFinger(QStringLiteral("101_6.bmp")));  // its centre lies low
    // The first box comes up during the extraction, the second from the search of the empty table;
    // the captions below are in the same order.
    QCOMPARE(desk_->Press(Qt::Key_F2),
             QStringList({QStringLiteral("The center of this finger is not acceptable! possible "
                                         "error in matching! "),
                          kNoRecord}));
    QCOMPARE(desk_->lastCaptions(), QStringList({"error", "printdesk"}));
    QVERIFY(desk_->HasPicture("Image3"));  // the extraction went on
    ExpectIdleAfterTheCommand();
  }

  void RealLibraryFindsTheEnrolledFinger() {
    QVERIFY(OpenWithRealLibrary());
    QVERIFY(EnrollThroughWindow(QStringLiteral("101_1.bmp"), QStringLiteral("Li Lei")));
    QVERIFY(desk_->PlaceFinger(QStringLiteral("101_2.bmp")));
    QCOMPARE(desk_->Press(Qt::Key_F2), QStringList{kMatched});
    // EnrollThroughWindow types only a name, so the last three boxes stay empty.
    QCOMPARE(DetailsShown(), QStringList({"1", "Li Lei", "", "", ""}));
    QVERIFY(ShowsPictureOf(1));
    QVERIFY(desk_->HasPicture("Image3"));
    ExpectIdleAfterTheCommand();
    // currentCapture keeps its value after the command. That the library refuses to close it again
    // shows that MatchCommand has closed it already.
    QCOMPARE(fpdll::FP_CloseCapture(mymodule1.currentCapture), FP_BAD_CAPTURE_HANDLE);
  }

  void RealLibraryFindsNoOtherFinger() {
    QVERIFY(OpenWithRealLibrary());
    QVERIFY(EnrollThroughWindow(QStringLiteral("101_1.bmp"), QStringLiteral("Li Lei")));
    QVERIFY(desk_->PlaceFinger(QStringLiteral("102_1.bmp")));
    QCOMPARE(desk_->Press(Qt::Key_F2), QStringList{kNoMatch});
    ExpectIdleAfterTheCommand();
    ExpectNothingShown();
  }

  void RealLibraryWithANameInSelText() {
    QVERIFY(OpenWithRealLibrary());
    QVERIFY(EnrollThroughWindow(QStringLiteral("101_1.bmp"), QStringLiteral("Li")));
    QVERIFY(EnrollThroughWindow(QStringLiteral("102_1.bmp"), QStringLiteral("Wang")));
    QVERIFY(desk_->PlaceFinger(QStringLiteral("101_2.bmp")));
    // The finger stays the same and only the name changes. In the first case Text1 still holds the
    // id from the last enrollment when F2 is pressed, so an empty Text1 also shows that the
    // command cleared it. The blanks in the last case select both records, and record 1 matches.
    const struct {
      const char* selText;
      QString box;
      const char* id;
    } kCases[] = {
        {"Wang", kNoMatch, ""},
        {"Li", kMatched, "1"},
        {"  ", kMatched, "1"},
    };
    for (const auto& matchCase : kCases) {
      desk_->Control<QLineEdit>("selText")->setText(Text(matchCase.selText));
      QCOMPARE(desk_->Press(Qt::Key_F2), QStringList{matchCase.box});
      QCOMPARE(desk_->Control<QLineEdit>("Text1")->text(), Text(matchCase.id));
    }
  }
};

}  // namespace printdesk

// The .moc file is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
PRINTDESK_TEST_MAIN(printdesk::MatchCommandTest)
#include "match_command_test.moc"
