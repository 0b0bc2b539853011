// The desk on a USB reader: libfprint's virtual_image reader stands for it,
// and real sample images go through its socket while F1 and F2 wait. The
// desk runs the reader bridge ("ridgekit reader") only while a command waits,
// and its status line names the reader. Also the reader setting itself.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QtTest>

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

// Connects to the virtual reader's socket (retrying up to 20 seconds, as it
// exists only while the bridge has the reader open) and sends one image, top
// row first. False when the socket never answered.
bool SendToVirtualReader(const QString& socket, const QByteArray& topRowFirst, int width, int height) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray path = socket.toLocal8Bit();
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
  QByteArray message(reinterpret_cast<const char*>(&width), 4);
  message.append(reinterpret_cast<const char*>(&height), 4);
  message.append(topRowFirst);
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
      : pixels_(SampleTopRowFirst(sample)),
        thread_([this, socket] { sent_ = SendToVirtualReader(socket, pixels_, 400, 400); }) {}
  ~Finger() {
    if (thread_.joinable()) thread_.join();
  }
  bool sent() {
    if (thread_.joinable()) thread_.join();
    return sent_;
  }

 private:
  QByteArray pixels_;
  bool sent_ = false;
  std::thread thread_;
};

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

  void ABridgeFaultIsShownOnTheMessageLine() {
    // No FP_VIRTUAL_IMAGE: libfprint finds no reader.
    SetReaderSetting({true, 0, QStringLiteral(RIDGEKIT_TOOL)});
    DeskFixture desk;
    QVERIFY(desk.ready());
    desk.PressEscAfter(3000);
    QCOMPARE(desk.Press(Qt::Key_F2), QStringList());
    bool shown = false;
    for (const QString& message : desk.messagesShown())
      shown = shown || message.startsWith(QStringLiteral("no fingerprint reader found"));
    QVERIFY2(shown, qPrintable(desk.messagesShown().join(QStringLiteral(" | "))));
    QVERIFY(!DeskReaderBridge().running());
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
