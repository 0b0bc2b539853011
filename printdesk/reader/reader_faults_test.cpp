// The reader's file "input.bmp" replaced while the program reads it: another
// program rewrites it over and over (each time truncating it first, so that a
// read may find it empty or cut short) during an enrollment and a match. The
// capture loop must go on without crashing, a good image must still be
// captured, and a record must never be stored with a cut-short picture.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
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

using namespace testing;

const QString kNotStored = QStringLiteral("The record was not stored");

// Rewrites "input.bmp" in the program's directory with `image` as fast as it
// can, alternating a cut-short copy and the whole image, until stopped.
class ReaderRewriter {
 public:
  ReaderRewriter(const testing::ProgramDir& dir, const QString& image) : dir_(dir) {
    QFile::remove(StopFile());
    writer_.setWorkingDirectory(dir.path());
    writer_.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("while [ ! -e stop ]; do head -c 5000 \"$1\" > input.bmp;"
                                  " : > input.bmp; cat \"$1\" > input.bmp; done"),
                   QStringLiteral("rewriter"), TestDataPath(image)});
  }
  ~ReaderRewriter() { Stop(); }

  bool started() { return writer_.waitForStarted(5000); }

  // Ends the loop at its next pass, so that no write is cut off half-way.
  bool Stop() {
    if (writer_.state() == QProcess::NotRunning) return true;
    WriteFileBytes(StopFile(), "stop");
    const bool ended = writer_.waitForFinished(10000);
    QFile::remove(StopFile());
    return ended;
  }

 private:
  QString StopFile() const { return dir_.file(QStringLiteral("stop")); }

  const testing::ProgramDir& dir_;
  QProcess writer_;
};

}  // namespace

class ReaderFaultsTest : public testing::StandInDeskTest {
  Q_OBJECT

 private:
  QLineEdit* Box(const char* name) { return desk_->Control<QLineEdit>(name); }

  // Runs `key` while another program rewrites "input.bmp" with `image`; the
  // rewriting stops after a while and `image` is laid on the reader whole.
  QStringList PressWhileRewriting(int key, const QString& image,
                                  QMessageBox::StandardButton answer = QMessageBox::Ok) {
    ReaderRewriter rewriter(desk_->dir(), image);
    if (!rewriter.started()) return {QStringLiteral("<rewriter not started>")};
    QTimer stop;
    stop.setSingleShot(true);
    QObject::connect(&stop, &QTimer::timeout, [&] {
      rewriter.Stop();
      desk_->PlaceFinger(image);
    });
    stop.start(1500);
    return desk_->Press(key, answer);
  }

  // F8 either stores the record with the whole picture or, when the last
  // copy of the reader's file was cut short, says so and stores nothing.
  void ExpectWholeRecordOrNone(const QByteArray& wholePicture) {
    const QStringList boxes = desk_->Press(Qt::Key_F8, QMessageBox::No, Box("Text2"));
    const QString picture = desk_->dir().file(QStringLiteral("res/1.bmp"));
    RecordScan scan(desk_->dir().databasePath());
    QVERIFY(scan.Start(QString()).ok());
    if (boxes.isEmpty()) {
      QCOMPARE(Box("Text1")->text(), QStringLiteral("1"));
      QCOMPARE(ReadFileBytes(picture), wholePicture);
      ScannedRecord record;
      QVERIFY(scan.Next(&record));
      QCOMPARE(record.finger, QByteArray(reinterpret_cast<const char*>(
                                             mymodule1.enrolledCodeBuffer.data()), kCodeSize));
    } else {
      qInfo().noquote() << "message box:" << boxes.join(u'/');
      QCOMPARE(boxes.size(), 1);
      QVERIFY2(boxes[0].startsWith(kNotStored) && boxes[0].contains(u"incomplete"),
               qPrintable(boxes[0]));
      QVERIFY(!scan.HasRecords());
      QVERIFY(!QFile::exists(picture));
    }
  }

 private slots:
  void initTestCase() { QVERIFY(LoadStandIn()); }
  void cleanup() { QVERIFY(CloseDesk()); }

  // The real library: it keeps its previous frame when the file is cut short.
  void EnrollAndMatchWhileTheReaderFileIsRewritten() {
    QVERIFY(OpenWithRealLibrary());
    const QByteArray enrolledImage = ReadFileBytes(TestDataPath(QStringLiteral("101_1.bmp")));

    // Any quality question is answered No, which accepts the enrollment.
    QCOMPARE(PressWhileRewriting(Qt::Key_F1, QStringLiteral("101_1.bmp"), QMessageBox::No)
                 .filter(Text(messages::kEnrollFailed)),
             QStringList());
    QVERIFY(mymodule1.detailsPending);
    Box("Text2")->setText(QStringLiteral("Li Lei"));
    ExpectWholeRecordOrNone(enrolledImage);
    if (Box("Text1")->text().isEmpty()) {
      // Stored nothing: enrolling again with the file left alone stores it.
      QCOMPARE(desk_->Press(Qt::Key_F1, QMessageBox::No), QStringList());
      Box("Text2")->setText(QStringLiteral("Li Lei"));
      QCOMPARE(desk_->Press(Qt::Key_F8, QMessageBox::Ok, Box("Text2")), QStringList());
      QCOMPARE(Box("Text1")->text(), QStringLiteral("1"));
    }

    // Another impression of the same finger, rewritten in the same way.
    QCOMPARE(PressWhileRewriting(Qt::Key_F2, QStringLiteral("101_2.bmp")),
             QStringList{Text(messages::kMatched)});
    QCOMPARE(Box("Text1")->text(), QStringLiteral("1"));
    QCOMPARE(Box("Text2")->text(), QStringLiteral("Li Lei"));
    QCOMPARE(desk_->Message(), Text(messages::kIdle));
  }

  // The working copy cut short after the capture (the desk writes it whole,
  // but another program may spoil it): F8 stores nothing and says why, and an
  // enrollment with a whole image then stores the record.
  void CutShortPictureIsNotStored_data() {
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << 0;
    QTest::newRow("header cut") << 30;
    QTest::newRow("pixels cut") << 100000;
    QTest::newRow("one byte short") << 161077;
  }
  void CutShortPictureIsNotStored() {
    QFETCH(int, length);
    QVERIFY(OpenWithStandIn(1, {65}));
    const QByteArray whole = ReadFileBytes(TestDataPath(QStringLiteral("101_1.bmp")));
    QCOMPARE(whole.size(), 161078);
    QVERIFY(desk_->PlaceFinger(QStringLiteral("101_1.bmp")));
    QCOMPARE(desk_->Press(Qt::Key_F1), QStringList());
    QVERIFY(mymodule1.detailsPending);
    QVERIFY(WriteFileBytes(desk_->dir().file(QStringLiteral("tmp.bmp")), whole.left(length)));
    const QStringList boxes = desk_->Press(Qt::Key_F8, QMessageBox::No, Box("Text2"));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].contains(u"incomplete"), qPrintable(boxes[0]));
    QVERIFY(!mymodule1.detailsPending);
    {
      RecordScan scan(desk_->dir().databasePath());
      QVERIFY(scan.Start(QString()).ok());
      QVERIFY(!scan.HasRecords());
    }
    QVERIFY(QDir(desk_->dir().file(QStringLiteral("res"))).isEmpty());

    QCOMPARE(desk_->Press(Qt::Key_F1), QStringList());
    QCOMPARE(desk_->Press(Qt::Key_F8, QMessageBox::Ok, Box("Text2")), QStringList());
    QCOMPARE(Box("Text1")->text(), QStringLiteral("1"));
    QCOMPARE(ReadFileBytes(desk_->dir().file(QStringLiteral("res/1.bmp"))), whole);
  }
};

}  // namespace printdesk

PRINTDESK_TEST_MAIN(printdesk::ReaderFaultsTest)
#include "reader_faults_test.moc"
