// The reader's file as an operator meets it: a file in the wrong format is
// named on the message line and never handed to the library; waiting for a
// finger costs next to nothing; the live image is the frame just read; a file
// that vanishes as the capture completes keeps the last good working copy.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

#include "library/library_binding.h"
#include "reader/reader_file.h"
#include "state/program_state.h"
#include "store/record_scan.h"
#include "testing/desk_tests.h"
#include "testing/program_dir.h"
#include "testing/scripted_library.h"
#include "testing/test_main.h"
#include "window/messages.h"

namespace printdesk {
namespace {

using namespace testing;

QByteArray Finger() { return ReadFileBytes(TestDataPath(QStringLiteral("101_1.bmp"))); }

void PutU32(QByteArray* bytes, int at, quint32 value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = char((value >> (8 * i)) & 0xFF);
}
void PutU16(QByteArray* bytes, int at, quint16 value) {
  (*bytes)[at] = char(value & 0xFF);
  (*bytes)[at + 1] = char(value >> 8);
}

// The finger as a 24-bit bitmap, as an image program saves it: it shows a
// normal finger, but the library would read its bytes as grey pixels.
QByteArray Colour24() {
  QImage image(TestDataPath(QStringLiteral("101_1.bmp")));
  image = image.convertToFormat(QImage::Format_RGB888);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return bytes;
}

// What ImageMagick's default conversion writes: 8-bit, run-length compressed,
// far shorter than the reader's file.
QByteArray Compressed() {
  QByteArray bytes = Finger().left(1078);
  for (int row = 0; row < 400; ++row) bytes += QByteArray::fromHex("c8ffc8ff0000");  // 400 whites, end of line
  bytes += QByteArray::fromHex("0001");
  PutU32(&bytes, 2, quint32(bytes.size()));
  PutU32(&bytes, 30, 1);  // BI_RLE8
  PutU32(&bytes, 34, quint32(bytes.size() - 1078));
  return bytes;
}

QByteArray Small300() {
  QByteArray bytes = Finger().left(1078) + QByteArray(300 * 300, char(0xFF));
  PutU32(&bytes, 2, quint32(bytes.size()));
  PutU32(&bytes, 18, 300);
  PutU32(&bytes, 22, 300);
  return bytes;
}

QByteArray TopDown() {
  QByteArray bytes = Finger();
  PutU32(&bytes, 22, quint32(-400));
  return bytes;
}

QByteArray NoPalette() {
  QByteArray bytes = Finger();
  PutU32(&bytes, 10, 54);
  return bytes;
}

QByteArray Bits(quint16 bits) {
  QByteArray bytes = Finger();
  PutU16(&bytes, 28, bits);
  return bytes;
}

struct FileStamp {
  qint64 inode = -1;
  qint64 mtimeNs = -1;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const QString& file) {
  struct stat info {};
  if (::stat(QFile::encodeName(file).constData(), &info) != 0) return {};
  return {qint64(info.st_ino), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// Replaces a file in one step, as a reader driver would.
bool ReplaceFile(const QString& path, const QByteArray& bytes) {
  const QString next = path + QStringLiteral(".next");
  return WriteFileBytes(next, bytes) && std::rename(qPrintable(next), qPrintable(path)) == 0;
}

}  // namespace

class ReaderFileTest : public testing::StandInDeskTest {
  Q_OBJECT

 private:
  QString DirFile(const char* name) { return desk_->dir().file(QString::fromLatin1(name)); }
  QLineEdit* Box(const char* name) { return desk_->Control<QLineEdit>(name); }
  int Samples() { return int(standIn_->Calls().count(QStringLiteral("Sample"))); }

 private slots:
  void initTestCase() { QVERIFY(LoadStandIn()); }
  void cleanup() { QVERIFY(CloseDesk()); }

  // ---- The check of the header -------------------------------------------------

  void FormatFaults_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("says");
    QTest::newRow("good") << Finger() << QString();
    QTest::newRow("blank") << ReadFileBytes(TestDataPath(QStringLiteral("blank.bmp"))) << QString();
    QTest::newRow("24-bit") << Colour24() << "has 24 bits a pixel";
    QTest::newRow("compressed") << Compressed() << "is compressed";
    QTest::newRow("300x300") << Small300() << "is 300x300 pixels";
    QTest::newRow("short") << Finger().left(100000) << "is cut short (100000 of 161,078 bytes)";
    QTest::newRow("empty") << QByteArray() << "is empty";
    QTest::newRow("not a bitmap") << QByteArray("GIF89a and more bytes than a header has, "
                                                "more bytes than a header has")
                                  << "is not a BMP bitmap";
    QTest::newRow("top row first") << TopDown() << "top row first";
    QTest::newRow("no palette") << NoPalette() << "at byte 54";
    QTest::newRow("4-bit") << Bits(4) << "has 4 bits a pixel";
    QTest::newRow("too long") << Finger() + QByteArray(10, 'x') << "161088 bytes long";
  }
  void FormatFaults() {
    QFETCH(QByteArray, file);
    QFETCH(QString, says);
    const QString fault = ReaderFormatFault(file, file.size());
    if (says.isEmpty()) {
      QCOMPARE(fault, QString());
      return;
    }
    QVERIFY2(fault.startsWith(QStringLiteral("input.bmp ")), qPrintable(fault));
    QVERIFY2(fault.contains(says), qPrintable(fault));
    // A file in another format says how to make one in the reader's.
    if (!says.startsWith(QStringLiteral("is cut short")) && !says.startsWith(QStringLiteral("is empty"))) {
      QVERIFY2(fault.contains(QStringLiteral("ridgekit convert")), qPrintable(fault));
    }
  }

  void Colour24IsTheIssuesCase() {
    const QByteArray file = Colour24();
    QCOMPARE(file.left(2), QByteArray("BM"));
    QCOMPARE(quint8(file[28]), quint8(24));
    QVERIFY(!QImage::fromData(file).isNull());  // the toolkit shows it as a finger
  }

  // Every fault sentence fits the message line, inside its frame.
  void FaultsFitTheMessageLine() {
    QVERIFY(OpenWithStandIn(3, {65}));
    QLabel* line = desk_->Control<QLabel>("LabelMess");
    const QGroupBox* frame = desk_->Control<QGroupBox>("Frame1");
    const QByteArray files[] = {Colour24(), Compressed(), Small300(), Finger().left(100000),
                                QByteArray(), QByteArray(60, 'x'), TopDown(), NoPalette(),
                                Bits(16), Finger() + QByteArray(100000, 'x')};
    QStringList faults{MissingReaderFileFault()};
    for (const QByteArray& file : files) faults << ReaderFormatFault(file, file.size());
    QStringList tooLong;
    for (const QString& fault : faults) {
      line->setText(fault);
      if (line->heightForWidth(line->width()) > line->height()) tooLong << fault;
    }
    QVERIFY2(tooLong.isEmpty(), qPrintable(tooLong.join(u'\n')));
    QVERIFY(line->geometry().bottom() < frame->height());
  }

  // ---- The desk with such a file, during F1 and F2 ---------------------------------

  void WrongFileIsNamedAndNotPolled_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("says");
    const struct {
      const char* name;
      QByteArray file;
      const char* says;
    } kFiles[] = {
        {"24-bit", Colour24(), "24 bits a pixel"},
        {"compressed", Compressed(), "compressed"},
        {"300x300", Small300(), "300x300"},
        {"short", Finger().left(100000), "cut short"},
        {"missing", QByteArray(), "no input.bmp"},
        {"good", Finger(), ""},
    };
    for (const auto& file : kFiles) {
      QTest::addRow("F1 %s", file.name) << int(Qt::Key_F1) << file.file << QString::fromLatin1(file.says);
      QTest::addRow("F2 %s", file.name) << int(Qt::Key_F2) << file.file << QString::fromLatin1(file.says);
    }
  }
  void WrongFileIsNamedAndNotPolled() {
    QFETCH(int, key);
    QFETCH(QByteArray, file);
    QFETCH(QString, says);
    QVERIFY(OpenWithStandIn(3, {65}));
    const QString input = DirFile("input.bmp");
    if (!file.isEmpty()) QVERIFY(WriteFileBytes(input, file));
    QString messageWhileWaiting;
    int samplesWhileWaiting = -1;
    bool workingCopyWhileWaiting = true;
    QTimer fix;
    fix.setSingleShot(true);
    QObject::connect(&fix, &QTimer::timeout, [&] {
      messageWhileWaiting = desk_->Message();
      samplesWhileWaiting = Samples();
      workingCopyWhileWaiting = QFile::exists(DirFile("tmp.bmp"));
      ReplaceFile(input, Finger());  // the operator puts it right; the desk goes on waiting
    });
    // A good file needs no putting right: it is captured however long that
    // takes on a loaded machine, and no message names it.
    if (!says.isEmpty()) fix.start(400);
    const QStringList boxes = desk_->Press(key);
    fix.stop();
    if (says.isEmpty()) {
      QCOMPARE(samplesWhileWaiting, -1);
      QVERIFY2(desk_->messagesShown().filter(QRegularExpression(QStringLiteral("^(no )?input\\.bmp"))).isEmpty(),
               qPrintable(desk_->messagesShown().join(u'|')));
    } else {
      QVERIFY2(messageWhileWaiting.contains(says), qPrintable(messageWhileWaiting));
      QCOMPARE(samplesWhileWaiting, 0);
      QVERIFY(!workingCopyWhileWaiting);
      QVERIFY2(!desk_->messagesShown().filter(says).isEmpty(), qPrintable(desk_->messagesShown().join(u'|')));
    }
    QCOMPARE(Samples(), 3);
    QCOMPARE(ReadFileBytes(DirFile("tmp.bmp")), Finger());
    if (key == Qt::Key_F1) {
      QCOMPARE(boxes, QStringList());
      QVERIFY(mymodule1.detailsPending);
      QCOMPARE(desk_->Message(), Text(messages::kDetailsEntry));
    } else {
      QCOMPARE(boxes, QStringList{Text(messages::kNoRecord)});
      QCOMPARE(desk_->Message(), Text(messages::kIdle));
    }
  }

  // The real library with the colour picture of a finger: nothing enrolls.
  void RealLibraryDoesNotEnrollAColourBitmap() {
    QVERIFY(OpenWithRealLibrary());
    QVERIFY(WriteFileBytes(DirFile("input.bmp"), Colour24()));
    desk_->PressEscAfter(500);
    QCOMPARE(desk_->Press(Qt::Key_F1), QStringList());
    QVERIFY(!mymodule1.detailsPending);
    QVERIFY(!desk_->messagesShown().filter(QStringLiteral("24 bits a pixel")).isEmpty());
    QCOMPARE(desk_->Message(), Text(messages::kIdle));
  }

  // The installed empty reader: a uniform image in the reader's format that
  // the library sees as no finger.
  void BlankIsAnEmptyReader() {
    QVERIFY(OpenWithRealLibrary());
    const QByteArray blank = ReadFileBytes(TestDataPath(QStringLiteral("blank.bmp")));
    QCOMPARE(ReaderFormatFault(blank, blank.size()), QString());
    QCOMPARE(blank.mid(1078), QByteArray(160000, char(0xFF)));
    QVERIFY(WriteFileBytes(DirFile("input.bmp"), blank));
    QCOMPARE(fpdll::FP_CatchBlank(), 0);
    QVERIFY(WriteFileBytes(DirFile("input.bmp"), Finger()));
    QCOMPARE(fpdll::FP_CatchBlank(), -1);  // a finger lies on the reader
  }

  // ---- Waiting ---------------------------------------------------------------------

  // An empty reader: the library is asked once about the same bytes, the
  // working copy is written once, and Esc still answers at once.
  void WaitingIsPacedAndEscAnswersAtOnce() {
    QVERIFY(OpenWithStandIn(-1, {65}));
    QVERIFY(WriteFileBytes(DirFile("input.bmp"), ReadFileBytes(TestDataPath(QStringLiteral("blank.bmp")))));
    FileStamp early, late;
    QElapsedTimer sinceEsc;
    // The timers end with this test, whose locals they write, and fire in the
    // order of their times (a coarse timer of 2900 ms may fire after one of
    // 3000 ms).
    QObject steps;
    QTimer::singleShot(300, Qt::PreciseTimer, &steps, [&] { early = StampOf(DirFile("tmp.bmp")); });
    QTimer::singleShot(2900, Qt::PreciseTimer, &steps, [&] { late = StampOf(DirFile("tmp.bmp")); });
    QTimer::singleShot(3000, Qt::PreciseTimer, &steps, [&] {
      sinceEsc.start();
      QTest::keyClick(&desk_->window(), Qt::Key_Escape);
    });
    QCOMPARE(desk_->Press(Qt::Key_F2), QStringList());
    const qint64 ms = sinceEsc.elapsed();
    QVERIFY2(ms < 50, qPrintable(QString::number(ms)));
    QVERIFY(early.inode >= 0);
    QCOMPARE(late, early);
    // Read again while the file was new (within its clock's tick), but the
    // library is not asked twice about the same bytes.
    QCOMPARE(Samples(), 1);
    QCOMPARE(desk_->Message(), Text(messages::kIdle));
  }

  // A capture that never completes (the finger is never still): the polls
  // are paced, a few in a row at most.
  void ACaptureInProgressIsPacedToo() {
    QVERIFY(OpenWithStandIn(0, {65}));
    QVERIFY(WriteFileBytes(DirFile("input.bmp"), Finger()));
    desk_->PressEscAfter(1000);
    QCOMPARE(desk_->Press(Qt::Key_F2), QStringList());
    QVERIFY2(Samples() <= 5 * (1000 / 25 + 2), qPrintable(QString::number(Samples())));
    QVERIFY(Samples() >= 20);
  }

  // The library reads the file itself, so a rewrite while it reads can hand it
  // a frame cut short: it finds no finger where the desk's look saw one. The
  // file written again, with the same frame, is asked about again.
  void NoFingerWhileTheFileWasRewrittenIsAskedAgain() {
    QVERIFY(OpenWithStandIn(3, {65}));
    standIn_->SetNoFingerSamples(1);
    const QString input = DirFile("input.bmp");
    QVERIFY(WriteFileBytes(input, Finger()));
    QTimer nextFrame;  // the reader writes its next frame once the library has answered
    QObject::connect(&nextFrame, &QTimer::timeout, [&] {
      if (Samples() < 1) return;
      nextFrame.stop();
      ReplaceFile(input, Finger());
    });
    nextFrame.start(5);
    desk_->PressEscAfter(5000);  // a desk that never looks again waits until then
    QCOMPARE(desk_->Press(Qt::Key_F2), QStringList{Text(messages::kNoRecord)});
    QCOMPARE(Samples(), 1 + 3);
  }

  // ---- The live image ----------------------------------------------------------------

  // A white reader, F1, a finger placed within the same second: Image1 shows
  // the finger, not the white frame loaded a moment before.
  void ImageOneShowsTheCapturedFrame() {
    QVERIFY(OpenWithRealLibrary());
    const QString input = DirFile("input.bmp");
    QVERIFY(WriteFileBytes(input, ReadFileBytes(TestDataPath(QStringLiteral("blank.bmp")))));
    // Start early in a second, so that the finger comes within it.
    while (QDateTime::currentMSecsSinceEpoch() % 1000 > 100) QTest::qWait(5);
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    QObject step;  // ends the timer with this test, whose `input` it reads
    QTimer::singleShot(150, &step, [&] { ReplaceFile(input, Finger()); });
    QCOMPARE(desk_->Press(Qt::Key_F1), QStringList());
    QVERIFY(mymodule1.detailsPending);
    if (QDateTime::currentMSecsSinceEpoch() / 1000 != second) qInfo("the capture crossed a second");
    const QImage shown = desk_->Control<QLabel>("Image1")->pixmap().toImage().convertToFormat(
        QImage::Format_Grayscale8);
    const QImage finger =
        QImage(TestDataPath(QStringLiteral("101_1.bmp"))).convertToFormat(QImage::Format_Grayscale8);
    QCOMPARE(shown.size(), finger.size());
    QVERIFY(shown == finger);
    QCOMPARE(ReadFileBytes(DirFile("tmp.bmp")), Finger());
  }

  // ---- The working copy --------------------------------------------------------------

  // "input.bmp" gone on the pass where the capture completes: "tmp.bmp" keeps
  // the frame, and F8 stores it.
  void ReaderGoneAtTheCompletingPassKeepsTheWorkingCopy() {
    QVERIFY(OpenWithStandIn(3, {65}));
    standIn_->RemoveReaderOnCapture(true);
    QVERIFY(WriteFileBytes(DirFile("input.bmp"), Finger()));
    QCOMPARE(desk_->Press(Qt::Key_F1), QStringList());
    QVERIFY(mymodule1.detailsPending);
    QVERIFY(!QFile::exists(DirFile("input.bmp")));
    QCOMPARE(ReadFileBytes(DirFile("tmp.bmp")), Finger());
    Box("Text2")->setText(QStringLiteral("Li Lei"));
    QCOMPARE(desk_->Press(Qt::Key_F8, QMessageBox::No, Box("Text2")), QStringList());
    QCOMPARE(Box("Text1")->text(), QStringLiteral("1"));
    QCOMPARE(ReadFileBytes(DirFile("res/1.bmp")), Finger());
  }

  // A missing or damaged file leaves the previous working copy as it was.
  void UnreadableFileKeepsThePreviousWorkingCopy() {
    QVERIFY(OpenWithStandIn(3, {65}));
    const QByteArray previous = ReadFileBytes(TestDataPath(QStringLiteral("102_1.bmp")));
    QVERIFY(WriteFileBytes(DirFile("tmp.bmp"), previous));
    QVERIFY(WriteFileBytes(DirFile("input.bmp"), Finger().left(5000)));
    desk_->PressEscAfter(300);
    QCOMPARE(desk_->Press(Qt::Key_F1), QStringList());
    QCOMPARE(ReadFileBytes(DirFile("tmp.bmp")), previous);
    QCOMPARE(Samples(), 0);
  }
};

}  // namespace printdesk

PRINTDESK_TEST_MAIN(printdesk::ReaderFileTest)
#include "reader_file_test.moc"
