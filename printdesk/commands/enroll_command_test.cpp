// The enroll command in the real window: with a scripted stand-in library for
// the paths the real library takes only by chance (each decision on the grade,
// failed opens, failed extractions), and with the real library on real images.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QtTest>

#include <memory>
#include <vector>

#include "library/library_binding.h"
#include "ridgekit.h"
#include "state/program_state.h"
#include "store/record_scan.h"
#include "testing/desk_tests.h"
#include "testing/program_dir.h"
#include "testing/scripted_library.h"
#include "testing/test_main.h"
#include "window/messages.h"

namespace printdesk {
namespace {


using testing::Text;

const QString kIdle = Text(messages::kIdle);
const QString kDetailsEntry = Text(messages::kDetailsEntry);
const QString kQuestion = Text(messages::kContinueEnrolling);
const QString kEnrollFailed = Text(messages::kEnrollFailed);
// The finger on the reader while a test enrolls with the stand-in.
const QString kFinger = QStringLiteral("101_1.bmp");

std::vector<ScannedRecord> StoredRecords(const QString& databasePath) {
  std::vector<ScannedRecord> records;
  RecordScan scan(databasePath);
  if (!scan.Start(QString()).ok()) return records;
  ScannedRecord record;
  while (scan.Next(&record)) records.push_back(record);
  return records;
}

QByteArray Bytes(const FeatureCode& code) {
  return QByteArray(reinterpret_cast<const char*>(code.data()), kCodeSize);
}

}  // namespace

class EnrollCommandTest : public testing::StandInDeskTest {
  Q_OBJECT

 private:
  int Count(const QString& call) { return int(standIn_->Calls().count(call)); }

  // The calls other than the samples, in order.
  QStringList CallsBesidesSamples() {
    QStringList calls = standIn_->Calls();
    calls.removeAll(QStringLiteral("Sample"));
    return calls;
  }

  void ExpectDetailsEntry() {
    QVERIFY(mymodule1.detailsPending);
    QCOMPARE(desk_->Message(), kDetailsEntry);
    QVERIFY(desk_->AllButtonsEnabled(false));
    for (const char* name : {"Text2", "Text3", "Text4", "Text5"}) {
      QVERIFY2(desk_->Control<QLineEdit>(name)->isEnabled(), name);
      QVERIFY2(desk_->Control<QLineEdit>(name)->text().isEmpty(), name);
    }
    QVERIFY(desk_->Control<QLineEdit>("Text1")->text().isEmpty());
    // The box that came before may leave the window inactive offscreen; the
    // focus lands in Text2 when the window is active again.
    QTRY_COMPARE(desk_->window().focusWidget(), desk_->Control<QLineEdit>("Text2"));
  }

  void ExpectIdle() {
    QVERIFY(!mymodule1.detailsPending);
    QCOMPARE(desk_->Message(), kIdle);
    QVERIFY(desk_->AllButtonsEnabled(true));
  }

 private slots:
  void initTestCase() { QVERIFY(LoadStandIn()); }
  void cleanup() { QVERIFY(CloseDesk()); }

  void OneCaptureCompletesAnEnrollment() {
    QVERIFY(OpenWithFingerOnReader(kFinger));
    standIn_->SetGrades({65});
    QCOMPARE(desk_->Press(Qt::Key_F1), QStringList());
    ExpectDetailsEntry();
    QCOMPARE(CallsBesidesSamples(),
             QStringList({"OpenEnroll", "OpenCapture", "Extract", "Enroll", "Enroll", "Enroll",
                          "CloseEnroll", "CloseCapture"}));
    QCOMPARE(Count(QStringLiteral("Sample")), 3);
    QCOMPARE(standIn_->OpenHandles(), 0);
    QCOMPARE(standIn_->UnknownHandles(), 0);
    QCOMPARE(standIn_->WrongCodes(), 0);
    QCOMPARE(mymodule1.enrolledCodeBuffer, standIn_->CodeOf(1));
    // The live image is the copy of the reader's frame taken at the last sample.
    QVERIFY(desk_->HasPicture("Image1"));
    QCOMPARE(testing::ReadFileBytes(desk_->dir().file(QStringLiteral("tmp.bmp"))),
             testing::ReadFileBytes(desk_->dir().file(QStringLiteral("input.bmp"))));
    QCOMPARE(desk_->messagesShown(),
             QStringList({Text(messages::kCaptureStarts), Text(messages::kEnrollAttempt)}));
  }

  // The third result of each capture decides; the two before it are not
  // looked at (the stand-in answers them with "more samples", as the library
  // does for a new enrollment).
  void DecidesOnTheThirdResult_data() {
    QTest::addColumn<std::vector<std::int32_t>>("grades");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("details");
    QTest::addColumn<int>("captures");
    QTest::addColumn<int>("retries");
    const auto yes = int(QMessageBox::Yes);
    const auto no = int(QMessageBox::No);
    const std::int32_t more = FP_NEED_MORE_SAMPLES;
    QTest::newRow("A at once") << std::vector<std::int32_t>{65} << yes << QStringList() << true
                               << 1 << 0;
    QTest::newRow("B, No accepts it") << std::vector<std::int32_t>{66} << no
                                      << QStringList{kQuestion} << true << 1 << 0;
    QTest::newRow("E, No accepts it") << std::vector<std::int32_t>{69} << no
                                      << QStringList{kQuestion} << true << 1 << 0;
    QTest::newRow("C, Yes captures again")
        << std::vector<std::int32_t>{67, 68, 65} << yes << QStringList{kQuestion, kQuestion}
        << true << 3 << 0;
    QTest::newRow("after E is no grade") << std::vector<std::int32_t>{70, 64, 65} << no
                                         << QStringList() << true << 3 << 0;
    QTest::newRow("five more-samples are retried")
        << std::vector<std::int32_t>{more, more, more, more, more, 65} << no << QStringList()
        << true << 6 << 5;
    QTest::newRow("the sixth more-samples fails")
        << std::vector<std::int32_t>{more} << no << QStringList{kEnrollFailed} << false << 6 << 6;
    QTest::newRow("the sixth fails whatever came between")
        << std::vector<std::int32_t>{more, FP_ERR_ENROLL_RECORD, more, 66, more, more, -1, more,
                                     more}
        << yes << QStringList{kQuestion, kEnrollFailed} << false << 9 << 6;
    QTest::newRow("library errors are retried without limit")
        << std::vector<std::int32_t>{FP_ERR_PRIMARY_CODE, FP_ERR_ENROLL_RECORD, FP_ERR_NO_MEMORY,
                                     FP_ERR_PRIMARY_CODE, FP_ERR_ENROLLED_CODE,
                                     FP_ERR_PRIMARY_CODE, FP_ERR_NOT_AVAILABLE, 65}
        << no << QStringList() << true << 8 << 0;
  }
  void DecidesOnTheThirdResult() {
    QFETCH(std::vector<std::int32_t>, grades);
    QFETCH(int, answer);
    QFETCH(QStringList, boxes);
    QFETCH(bool, details);
    QFETCH(int, captures);
    QFETCH(int, retries);
    QVERIFY(OpenWithFingerOnReader(kFinger));
    standIn_->SetGrades(grades);
    QCOMPARE(desk_->Press(Qt::Key_F1, QMessageBox::StandardButton(answer)), boxes);
    if (details) {
      ExpectDetailsEntry();
      QVERIFY(desk_->HasPicture("Image1"));
    } else {
      ExpectIdle();
      QVERIFY(!desk_->HasPicture("Image1"));
    }
    QCOMPARE(Count(QStringLiteral("Extract")), captures);
    QCOMPARE(Count(QStringLiteral("Enroll")), 3 * captures);
    QCOMPARE(mymodule1.enrollRetryCount, retries);
    QCOMPARE(standIn_->OpenHandles(), 0);
    QCOMPARE(standIn_->UnknownHandles(), 0);
    // Every extraction got a zeroed buffer, every FP_Enroll call its code.
    QCOMPARE(standIn_->DirtyBuffers(), 0);
    QCOMPARE(standIn_->WrongCodes(), 0);
    if (boxes.contains(kQuestion)) {
      QVERIFY(desk_->messagesShown().contains(Text(messages::kQualityNotGood)));
    }
  }

  void FailedExtractionCapturesAgainAtOnce() {
    QVERIFY(OpenWithFingerOnReader(kFinger));
    standIn_->SetExtractResults({FP_ERR_CORE_NOT_FOUND, FP_ERR_WINDOW_OUTSIDE});
    standIn_->SetGrades({65});
    QCOMPARE(desk_->Press(Qt::Key_F1), QStringList());
    ExpectDetailsEntry();
    QCOMPARE(CallsBesidesSamples(),
             QStringList({"OpenEnroll", "OpenCapture", "Extract", "Extract", "Extract", "Enroll",
                          "Enroll", "Enroll", "CloseEnroll", "CloseCapture"}));
    QCOMPARE(Count(QStringLiteral("Sample")), 9);
    QCOMPARE(standIn_->DirtyBuffers(), 0);
    // The failure stays on the message line until the next attempt begins.
    const QStringList expected = {Text(messages::kCaptureStarts), Text(messages::kEnrollAttempt),
                                  Text(messages::kAnalysisFailed), Text(messages::kEnrollAttempt),
                                  Text(messages::kAnalysisFailed), Text(messages::kEnrollAttempt)};
    QCOMPARE(desk_->messagesShown(), expected);
  }

  void EscWhileWaitingStopsTheCommand() {
    QVERIFY(OpenWithFingerOnReader(kFinger));
    standIn_->SetSamplesPerCapture(0);
    desk_->PressEscAfter(200);
    QCOMPARE(desk_->Press(Qt::Key_F1), QStringList());
    ExpectIdle();
    QVERIFY(!mymodule1.captureRunning);
    QVERIFY(!desk_->HasPicture("Image1"));
    QVERIFY(Count(QStringLiteral("Sample")) > 1);
    QCOMPARE(CallsBesidesSamples(),
             QStringList({"OpenEnroll", "OpenCapture", "CloseEnroll", "CloseCapture"}));
    QCOMPARE(standIn_->OpenHandles(), 0);
    QCOMPARE(standIn_->UnknownHandles(), 0);
    QVERIFY(StoredRecords(desk_->dir().databasePath()).empty());
  }

  // Closing the window while a finger is awaited ends the command, so that
  // the program can end; nothing is stored.
  void ClosingTheWindowEndsTheCommand() {
    QVERIFY(OpenWithFingerOnReader(kFinger));
    standIn_->SetSamplesPerCapture(0);
    QTimer::singleShot(200, &desk_->window(), [this] { desk_->window().close(); });
    QCOMPARE(desk_->Press(Qt::Key_F1), QStringList());
    QVERIFY(!desk_->window().isVisible());
    QCOMPARE(CallsBesidesSamples(),
             QStringList({"OpenEnroll", "OpenCapture", "CloseEnroll", "CloseCapture"}));
    QCOMPARE(standIn_->OpenHandles(), 0);
    QVERIFY(StoredRecords(desk_->dir().databasePath()).empty());
  }

  // After a failed open only what was opened is closed, and the window is
  // usable again.
  void FailedOpen_data() {
    QTest::addColumn<bool>("enrollFails");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("enrollment") << true << Text(messages::kOpenEnrollError)
                                << QStringList{"OpenEnroll"};
    QTest::newRow("reader") << false << Text(messages::kOpencaptureError)
                            << QStringList{"OpenEnroll", "OpenCapture", "CloseEnroll"};
  }
  void FailedOpen() {
    QFETCH(bool, enrollFails);
    QFETCH(QString, box);
    QFETCH(QStringList, calls);
    QVERIFY(OpenWithFingerOnReader(kFinger));
    standIn_->FailOpens(enrollFails, !enrollFails);
    QCOMPARE(desk_->Press(Qt::Key_F1), QStringList{box});
    QCOMPARE(standIn_->Calls(), calls);
    QCOMPARE(standIn_->OpenHandles(), 0);
    QCOMPARE(standIn_->UnknownHandles(), 0);
    ExpectIdle();
  }

  // Without a readable frame on the reader the live image stays empty and the
  // command goes on.
  // A missing or damaged "input.bmp" is not handed to the library: the
  // command goes on waiting (here until Esc), and the last working copy stays.
  void UnreadableReaderImage_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("damaged") << QByteArray("BM not a bitmap");
  }
  void UnreadableReaderImage() {
    QFETCH(QByteArray, input);
    QVERIFY(OpenWithFingerOnReader(kFinger));
    const QString tmp = desk_->dir().file(QStringLiteral("tmp.bmp"));
    const QByteArray previous =
        testing::ReadFileBytes(testing::TestDataPath(QStringLiteral("102_1.bmp")));
    QVERIFY(testing::WriteFileBytes(tmp, previous));
    QVERIFY(desk_->LiftFinger());
    if (!input.isEmpty()) {
      QVERIFY(testing::WriteFileBytes(desk_->dir().file(QStringLiteral("input.bmp")), input));
    }
    standIn_->SetGrades({65});
    desk_->PressEscAfter(300);
    QCOMPARE(desk_->Press(Qt::Key_F1), QStringList());
    ExpectIdle();
    QCOMPARE(Count(QStringLiteral("Sample")), 0);
    QVERIFY(!desk_->HasPicture("Image1"));
    QCOMPARE(testing::ReadFileBytes(tmp), previous);
    QCOMPARE(standIn_->OpenHandles(), 0);
  }

  void CentreWarningIsAnErrorBoxAndTheEnrollmentGoesOn() {
    QVERIFY(OpenWithFingerOnReader(kFinger));
    standIn_->WarnOnExtract(true);
    standIn_->SetGrades({65});
    const QStringList boxes = desk_->Press(Qt::Key_F1);
    QCOMPARE(boxes, QStringList{QStringLiteral(
                        "The center of this finger is not acceptable! possible error in matching! ")});
    QCOMPARE(desk_->lastCaptions(), QStringList{QStringLiteral("error")});
    ExpectDetailsEntry();
  }

  // F1 starts the command from any control while idle, and nothing while a
  // command runs or details are pending.
  void F1StartsTheCommandOnlyWhenIdle() {
    QVERIFY(OpenWithFingerOnReader(kFinger));
    ExpectKeyStartsItsCommandOnlyWhenIdle(Qt::Key_F1, Text(messages::kOpenEnrollError));
  }

  // ---- The real library on real images ----------------------------------------

  void RealLibraryEnrollsOneCaptureAndF8StoresIt() {
    QVERIFY(OpenWithRealLibrary());
    QVERIFY(desk_->PlaceFinger(QStringLiteral("101_1.bmp")));
    QCOMPARE(desk_->Press(Qt::Key_F1), QStringList());  // grade A: no question
    ExpectDetailsEntry();
    QVERIFY(desk_->HasPicture("Image1"));
    QVERIFY(desk_->HasPicture("Image3"));  // the centre skeleton of the capture
    QVERIFY(mymodule1.enrolledCodeBuffer != FeatureCode{});
    QCOMPARE(fpdll::FP_CloseCapture(mymodule1.currentCapture), FP_BAD_CAPTURE_HANDLE);

    const char* const kTyped[][2] = {
        {"Text2", "Li Lei"}, {"Text3", "010-1234"}, {"Text4", "100871"}, {"Text5", "Beijing"}};
    for (const auto& typed : kTyped) {
      QTest::keyClicks(desk_->Control<QLineEdit>(typed[0]), Text(typed[1]));
    }
    QCOMPARE(desk_->Press(Qt::Key_F8, QMessageBox::Ok, desk_->Control<QLineEdit>("Text5")),
             QStringList());
    ExpectIdle();
    QCOMPARE(desk_->Control<QLineEdit>("Text1")->text(), QStringLiteral("1"));
    const std::vector<ScannedRecord> records = StoredRecords(desk_->dir().databasePath());
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].id, 1);
    QCOMPARE(records[0].finger, Bytes(mymodule1.enrolledCodeBuffer));
    QCOMPARE(QStringList({records[0].name, records[0].telephone, records[0].stamp_code,
                          records[0].address}),
             QStringList({"Li Lei", "010-1234", "100871", "Beijing"}));
    QCOMPARE(testing::ReadFileBytes(desk_->dir().file(QStringLiteral("res/1.bmp"))),
             testing::ReadFileBytes(testing::TestDataPath(QStringLiteral("101_1.bmp"))));
  }

  void RealLibraryEscWhileWaitingClosesTheHandles() {
    QVERIFY(OpenWithRealLibrary());
    QVERIFY(desk_->LiftFinger());
    desk_->PressEscAfter(300);
    QCOMPARE(desk_->Press(Qt::Key_F1), QStringList());
    ExpectIdle();
    QVERIFY(!desk_->HasPicture("Image1"));
    QVERIFY(mymodule1.currentCapture != 0);
    QCOMPARE(fpdll::FP_CloseCapture(mymodule1.currentCapture), FP_BAD_CAPTURE_HANDLE);
    QVERIFY(StoredRecords(desk_->dir().databasePath()).empty());
  }
};

}  // namespace printdesk

PRINTDESK_TEST_MAIN(printdesk::EnrollCommandTest)
#include "enroll_command_test.moc"
