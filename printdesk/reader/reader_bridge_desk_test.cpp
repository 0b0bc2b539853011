// The desk on a USB reader: libfprint's virtual_image reader stands for it,
// and real sample images go through its socket while F1 and F2 wait. The
// desk runs the reader bridge ("ridgekit reader") only while a command waits,
// and its status line names the reader. Also the reader setting itself.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "reader/reader_setting.h"
#include "state/program_state.h"
#include "testing/desk_fixture.h"
#include "testing/program_dir.h"
#include "testing/test_main.h"
#include "window/messages.h"

namespace printdesk {
namespace {

using testing::DeskFixture;

// One message to the virtual reader: an image of `width` by `height` pixels
// top row first, or a command (a negative width) with its argument.
QByteArray VirtualReaderMessage(std::int32_t width, std::int32_t height,
                                const QByteArray& topRowFirst = QByteArray()) {
  QByteArray message(reinterpret_cast<const char*>(&width), 4);
  message.append(reinterpret_cast<const char*>(&height), 4);
  message.append(topRowFirst);
  return message;
}

// The virtual reader's commands the desk's tests send.
constexpr std::int32_t kVirtualError = -2;            // argument: libfprint's device error code
constexpr std::int32_t kVirtualAutomaticFinger = -3;  // argument: 1 on, 0 off
constexpr std::int32_t kVirtualFingerPresent = -4;    // argument: 1 present, 0 lifted
constexpr std::int32_t kVirtualRemove = -5;           // the reader is unplugged
constexpr std::int32_t kProtocolError = 5;

// Connects to the virtual reader's socket (retrying up to 20 seconds, as it
// exists only while the bridge has the reader open) and sends `message` (the
// driver reads one connection at a time). False when the socket never answered.
bool SendToVirtualReader(const QString& socket, const QByteArray& message) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray path = socket.toLocal8Bit();
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const bool sent = ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) == message.size();
      ::close(fd);
      return sent;
    }
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool SocketAnswers(const QString& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray path = socket.toLocal8Bit();
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answers;
}

// A testdata image's pixels, top row first (the file stores the bottom row first).
QByteArray SampleTopRowFirst(const QString& name) {
  const QByteArray file = testing::ReadFileBytes(testing::TestDataPath(name));
  QByteArray rows;
  for (int y = 399; y >= 0; --y) rows.append(file.mid(1078 + y * 400, 400));
  return rows;
}

// Sends a sample from a thread of its own while the window runs a command.
class Finger {
 public:
  Finger(const QString& socket, const QString& sample)
      : Finger(socket, VirtualReaderMessage(400, 400, SampleTopRowFirst(sample))) {}
  // A command to the reader in place of a finger.
  Finger(const QString& socket, const QByteArray& message)
      : message_(message),
        thread_([this, socket] { sent_ = SendToVirtualReader(socket, message_); }) {}
  ~Finger() {
    if (thread_.joinable()) thread_.join();
  }
  bool sent() {
    if (thread_.joinable()) thread_.join();
    return sent_;
  }

 private:
  QByteArray message_;
  bool sent_ = false;
  std::thread thread_;
};

// What the bridge itself says when libfprint finds no reader: its whole
// sentence, as it writes it on its standard error.
QString BridgeSentenceWithoutAReader(const testing::ProgramDir& dir) {
  QProcess bridge;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("FP_DRIVERS_WHITELIST"), QStringLiteral("virtual_image"));
  environment.remove(QStringLiteral("FP_VIRTUAL_IMAGE"));
  bridge.setProcessEnvironment(environment);
  bridge.start(QStringLiteral(RIDGEKIT_TOOL), {QStringLiteral("reader"), QStringLiteral("--out"),
                                               dir.file(QStringLiteral("probe.bmp"))});
  if (!bridge.waitForFinished(20000)) return QStringLiteral("<the bridge did not end>");
  QString said = QString::fromUtf8(bridge.readAllStandardError()).trimmed();
  said.remove(0, said.indexOf(QStringLiteral(": ")) + 2);  // "ridgekit reader: "
  return said;
}

QByteArray EmptyReader() {
  return testing::ReadFileBytes(testing::TestDataPath(QStringLiteral("blank.bmp")));
}

}  // namespace

class ReaderBridgeDeskTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    qputenv("FP_DRIVERS_WHITELIST", "virtual_image");
    qunsetenv("FP_DEVICE_EMULATION");
  }
  void cleanup() {
    SetReaderSetting(ReaderSetting{});
    qunsetenv("FP_VIRTUAL_IMAGE");
  }

  void EnrollsThenMatchesASecondImpressionOnTheUsbReader() {
    SetReaderSetting({true, 0, QStringLiteral(RIDGEKIT_TOOL)});
    DeskFixture desk;
    QVERIFY(desk.ready());
    const QString socket = desk.dir().file(QStringLiteral("reader.socket"));
    qputenv("FP_VIRTUAL_IMAGE", socket.toLocal8Bit());
    QVERIFY2(desk.Control<QLabel>("ReaderFile")->text().startsWith(
                 QStringLiteral("reader: USB reader 0 (libfprint), written to ")),
             qPrintable(desk.Control<QLabel>("ReaderFile")->text()));
    QVERIFY(!DeskReaderBridge().running());

    {
      Finger finger(socket, QStringLiteral("101_1.bmp"));
      QCOMPARE(desk.Press(Qt::Key_F1), QStringList());
      QVERIFY(finger.sent());
    }
    QVERIFY(!desk.watchdogFired());
    QVERIFY(mymodule1.detailsPending);
    // The command has ended: the bridge is gone, the reader closed.
    QVERIFY(!DeskReaderBridge().running());
    QVERIFY(!SocketAnswers(socket));
    desk.Control<QLineEdit>("Text2")->setText(QStringLiteral("Zhang San"));
    desk.Press(Qt::Key_F8);
    QVERIFY(!mymodule1.detailsPending);
    QCOMPARE(testing::ScanIds(desk.dir().databasePath()), QList<std::int32_t>{1});

    {
      Finger finger(socket, QStringLiteral("101_2.bmp"));
      QCOMPARE(desk.Press(Qt::Key_F2), QStringList{QString::fromUtf8(messages::kMatched)});
      QVERIFY(finger.sent());
    }
    QCOMPARE(desk.Control<QLineEdit>("Text2")->text(), QStringLiteral("Zhang San"));
    QVERIFY(!DeskReaderBridge().running());
  }

  // libfprint finds no reader: the command ends at once with the bridge's
  // whole sentence in a box, and nothing is captured.
  void ABridgeThatCannotStartEndsTheCommandWithItsWholeSentence_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("F1") << int(Qt::Key_F1);
    QTest::newRow("F2") << int(Qt::Key_F2);
  }
  void ABridgeThatCannotStartEndsTheCommandWithItsWholeSentence() {
    QFETCH(int, key);
    SetReaderSetting({true, 0, QStringLiteral(RIDGEKIT_TOOL)});
    DeskFixture desk;
    QVERIFY(desk.ready());
    const QString sentence = BridgeSentenceWithoutAReader(desk.dir());
    QVERIFY2(sentence.startsWith(QStringLiteral("no fingerprint reader found")),
             qPrintable(sentence));
    QCOMPARE(desk.Press(key), QStringList{sentence});
    QVERIFY(!desk.watchdogFired());
    QVERIFY(!mymodule1.detailsPending);
    QVERIFY(!mymodule1.captureRunning);
    QCOMPARE(desk.Message(), QString::fromUtf8(messages::kIdle));
    QVERIFY(desk.AllButtonsEnabled(true));
    QVERIFY(!DeskReaderBridge().running());
    QCOMPARE(testing::ReadFileBytes(desk.dir().file(QStringLiteral("input.bmp"))), EmptyReader());
  }

  // A finger an earlier bridge left on the reader (a desk stopped during the
  // bridge's hold, or killed) is no finger on the USB reader now: with the
  // reader gone, F1 enrolls nothing and F2 matches nothing.
  void AFingerLeftOnTheReaderIsNotTakenWhenTheReaderIsMissing_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("F1 then F8") << int(Qt::Key_F1);
    QTest::newRow("F2") << int(Qt::Key_F2);
  }
  void AFingerLeftOnTheReaderIsNotTakenWhenTheReaderIsMissing() {
    QFETCH(int, key);
    DeskFixture desk;
    QVERIFY(desk.ready());
    // 107_1 enrolled from the reader file, then the desk set to the USB reader.
    QVERIFY(desk.PlaceFinger(QStringLiteral("107_1.bmp")));
    QCOMPARE(desk.Press(Qt::Key_F1, QMessageBox::No), QStringList());
    QVERIFY(mymodule1.detailsPending);
    desk.Control<QLineEdit>("Text2")->setText(QStringLiteral("Wang Wu"));
    QCOMPARE(desk.Press(Qt::Key_F8), QStringList());
    QCOMPARE(testing::ScanIds(desk.dir().databasePath()), QList<std::int32_t>{1});
    SetReaderSetting({true, 0, QStringLiteral(RIDGEKIT_TOOL)});
    QVERIFY(desk.PlaceFinger(QStringLiteral("107_3.bmp")));
    const QString sentence = BridgeSentenceWithoutAReader(desk.dir());

    QCOMPARE(desk.Press(key), QStringList{sentence});
    QVERIFY(!mymodule1.detailsPending);
    QVERIFY(desk.Control<QLineEdit>("Text1")->text().isEmpty());
    QVERIFY(desk.Control<QLineEdit>("Text2")->text().isEmpty());
    QCOMPARE(desk.Press(Qt::Key_F8), QStringList());
    QCOMPARE(testing::ScanIds(desk.dir().databasePath()), QList<std::int32_t>{1});
    QCOMPARE(testing::ReadFileBytes(desk.dir().file(QStringLiteral("input.bmp"))), EmptyReader());
  }

  // The bridge stops before its hold ends: the desk lays the empty reader
  // itself once the command is over, so no later command finds the finger.
  void TheReaderIsEmptyOnceABridgedCommandHasEnded() {
    SetReaderSetting({true, 0, QStringLiteral(RIDGEKIT_TOOL)});
    DeskFixture desk;
    QVERIFY(desk.ready());
    const QString socket = desk.dir().file(QStringLiteral("reader.socket"));
    qputenv("FP_VIRTUAL_IMAGE", socket.toLocal8Bit());
    const QString input = desk.dir().file(QStringLiteral("input.bmp"));
    {
      Finger finger(socket, QStringLiteral("107_1.bmp"));
      QCOMPARE(desk.Press(Qt::Key_F1, QMessageBox::No), QStringList());
      QVERIFY(finger.sent());
    }
    QVERIFY(mymodule1.detailsPending);
    QCOMPARE(testing::ReadFileBytes(input), EmptyReader());
    desk.Control<QLineEdit>("Text2")->setText(QStringLiteral("Wang Wu"));
    QCOMPARE(desk.Press(Qt::Key_F8), QStringList());
    {
      Finger finger(socket, QStringLiteral("107_3.bmp"));
      QCOMPARE(desk.Press(Qt::Key_F2), QStringList{QString::fromUtf8(messages::kMatched)});
      QVERIFY(finger.sent());
    }
    QCOMPARE(testing::ReadFileBytes(input), EmptyReader());
    // The picture kept with the record is the finger the bridge wrote.
    const QByteArray picture = testing::ReadFileBytes(desk.dir().file(QStringLiteral("res/1.bmp")));
    QCOMPARE(picture.size(), EmptyReader().size());
    QVERIFY(picture != EmptyReader());
    QVERIFY(!desk.watchdogFired());
  }

  // A fault of a running bridge stays on the message line while the command
  // waits, in a smaller font where the window's is too large for it, and is
  // read whole there: every line of it inside the line's frame.
  void AFaultOfTheRunningBridgeIsShownWhole_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("says");
    QTest::newRow("unplugged with a finger on it")
        << VirtualReaderMessage(kVirtualAutomaticFinger, 0) +
               VirtualReaderMessage(kVirtualFingerPresent, 1) +
               VirtualReaderMessage(kVirtualRemove, 0)
        << QStringLiteral("was unplugged during a capture");
    QTest::newRow("reader error") << VirtualReaderMessage(kVirtualError, kProtocolError)
                                  << QStringLiteral("failed during a capture");
  }
  void AFaultOfTheRunningBridgeIsShownWhole() {
    QFETCH(QByteArray, command);
    QFETCH(QString, says);
    SetReaderSetting({true, 0, QStringLiteral(RIDGEKIT_TOOL)});
    DeskFixture desk;
    QVERIFY(desk.ready());
    const QString socket = desk.dir().file(QStringLiteral("reader.socket"));
    qputenv("FP_VIRTUAL_IMAGE", socket.toLocal8Bit());
    QLabel* line = desk.Control<QLabel>("LabelMess");
    const QGroupBox* frame = desk.Control<QGroupBox>("Frame1");
    QString shown;
    bool whole = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (!shown.isEmpty() || !line->text().contains(says)) return;
      shown = line->text();
      whole = line->heightForWidth(line->width()) <= line->height() &&
              frame->rect().contains(line->geometry());
      QTest::keyClick(&desk.window(), Qt::Key_Escape);
    });
    watch.start(5);
    Finger fault(socket, command);
    QCOMPARE(desk.Press(Qt::Key_F2), QStringList());
    QVERIFY(fault.sent());
    QVERIFY2(!desk.watchdogFired(), qPrintable(desk.messagesShown().join(QStringLiteral(" | "))));
    QVERIFY2(shown.startsWith(QStringLiteral("reader 0 (virtual_image) ")), qPrintable(shown));
    QVERIFY2(whole, qPrintable(shown));
    // The window's own texts keep the window's font.
    QCOMPARE(desk.Message(), QString::fromUtf8(messages::kIdle));
    QCOMPARE(line->font(), desk.window().font());
  }

  // The bridge's frames are fingerprints: its reader file is the user's alone.
  void TheBridgesFramesAreTheUsersAlone() {
    SetReaderSetting({true, 0, QStringLiteral(RIDGEKIT_TOOL)});
    const mode_t before = ::umask(022);
    DeskFixture desk;
    QVERIFY(desk.ready());
    const QString socket = desk.dir().file(QStringLiteral("reader.socket"));
    qputenv("FP_VIRTUAL_IMAGE", socket.toLocal8Bit());
    QString modes;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      struct stat info {};
      const QByteArray input = QFile::encodeName(desk.dir().file(QStringLiteral("input.bmp")));
      if (DeskReaderBridge().running() && ::stat(input.constData(), &info) == 0) {
        const QString mode = QString::number(info.st_mode & 07777, 8);
        if (!modes.endsWith(mode)) modes += QLatin1Char(' ') + mode;
      }
    });
    watch.start(1);
    {
      Finger finger(socket, QStringLiteral("101_1.bmp"));
      QCOMPARE(desk.Press(Qt::Key_F1, QMessageBox::No), QStringList());
      QVERIFY(finger.sent());
    }
    ::umask(before);
    QVERIFY(mymodule1.detailsPending);
    QCOMPARE(modes, QStringLiteral(" 600"));
  }

  void TheProgramRefusesAnUnknownReader() {
    testing::ProgramDir dir;
    for (const bool inIni : {false, true}) {
      QStringList arguments{QStringLiteral("--dir"), dir.path()};
      if (inIni) {
        QSettings(dir.file(QString::fromLatin1(kDeskSettingsFile)), QSettings::IniFormat)
            .setValue(QStringLiteral("reader"), QStringLiteral("usb"));
      } else {
        arguments << QStringLiteral("--reader") << QStringLiteral("usb");
      }
      QProcess program;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
      program.setProcessEnvironment(environment);
      program.start(QStringLiteral(PRINTDESK_PROGRAM), arguments);
      QVERIFY(program.waitForFinished(20000));
      QCOMPARE(program.exitCode(), 2);
      const QByteArray errors = program.readAllStandardError();
      QVERIFY2(errors.contains("unknown reader 'usb': use file, libfprint or libfprint:N"), errors.constData());
    }
  }

  void TheSettingComesFromTheCommandLineOrPrintdeskIni_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("libfprint");
    QTest::addColumn<int>("device");
    QTest::newRow("nothing: the file") << QString() << QString() << true << false << 0;
    QTest::newRow("ini libfprint") << "libfprint" << QString() << true << true << 0;
    QTest::newRow("ini libfprint:2") << "libfprint:2" << QString() << true << true << 2;
    QTest::newRow("command line over ini") << "libfprint:2" << "file" << true << false << 0;
    QTest::newRow("command line libfprint:7") << QString() << "libfprint:7" << true << true << 7;
    QTest::newRow("unknown kind") << "usb" << QString() << false << false << 0;
    QTest::newRow("number out of range") << QString() << "libfprint:100" << false << false << 0;
    QTest::newRow("negative number") << QString() << "libfprint:-1" << false << false << 0;
    QTest::newRow("no number") << QString() << "libfprint:" << false << false << 0;
  }
  void TheSettingComesFromTheCommandLineOrPrintdeskIni() {
    QFETCH(QString, ini);
    QFETCH(QString, commandLine);
    QFETCH(bool, valid);
    QFETCH(bool, libfprint);
    QFETCH(int, device);
    testing::ProgramDir dir;
    if (!ini.isNull()) {
      QSettings settings(dir.file(QString::fromLatin1(kDeskSettingsFile)), QSettings::IniFormat);
      settings.setValue(QStringLiteral("reader"), ini);
      settings.setValue(QStringLiteral("reader_program"), QStringLiteral("/opt/kit/ridgekit"));
    }
    QString error;
    const std::optional<ReaderSetting> setting = LoadReaderSetting(dir.path(), commandLine, &error);
    QCOMPARE(setting.has_value(), valid);
    if (!valid) {
      QVERIFY2(error.contains(QStringLiteral("use file, libfprint or libfprint:N")), qPrintable(error));
      return;
    }
    QCOMPARE(setting->libfprint, libfprint);
    QCOMPARE(setting->device, device);
    QCOMPARE(setting->program, ini.isNull() ? QString() : QStringLiteral("/opt/kit/ridgekit"));
    QCOMPARE(ReaderStatusLine(*setting, QStringLiteral("/d/input.bmp")),
             libfprint ? QStringLiteral("reader: USB reader %1 (libfprint), written to /d/input.bmp").arg(device)
                       : QStringLiteral("reader: /d/input.bmp"));
  }
};

}  // namespace printdesk

PRINTDESK_TEST_MAIN(printdesk::ReaderBridgeDeskTest)
#include "reader_bridge_desk_test.moc"
