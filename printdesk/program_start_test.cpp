// The program as run.sh starts it: a copy with its library in a directory of
// its own, launched from elsewhere.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include "testing/program_dir.h"

namespace printdesk {
namespace {

using testing::ProgramDir;

// Copies the built program and its library into `dir`.
bool InstallProgram(const ProgramDir& dir) {
  const QDir built(QStringLiteral(PRINTDESK_BUILD_DIR));
  for (const char* name : {"printdesk", "libridgekit.so"}) {
    const QString file = QString::fromLatin1(name);
    if (!QFile::copy(built.filePath(file), dir.file(file))) return false;
  }
  return QFile::setPermissions(dir.file(QStringLiteral("printdesk")),
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

class ProgramStartTest : public QObject {
  Q_OBJECT

 private slots:
  void RunsInItsOwnDirectoryAndCreatesTheStore() {
    ProgramDir program;
    ProgramDir elsewhere;
    QVERIFY(InstallProgram(program));
    QProcess process;
    process.setWorkingDirectory(elsewhere.path());
    process.start(program.file(QStringLiteral("printdesk")), {});
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(program.file(QStringLiteral("res"))).isDir(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(program.databasePath()), 10000);
    const QString cwd =
        QFileInfo(QStringLiteral("/proc/%1/cwd").arg(process.processId())).symLinkTarget();
    QCOMPARE(QFileInfo(cwd).canonicalFilePath(), QFileInfo(program.path()).canonicalFilePath());
    QVERIFY(QDir(elsewhere.path()).isEmpty());
    process.kill();
    process.waitForFinished();
  }

  // Without a display: one line that says so and how to run it, status 2
  // (Qt's own abort would advise reinstalling).
  void WithoutADisplayItSaysHowToRunIt_data() {
    QTest::addColumn<QString>("display");
    QTest::newRow("DISPLAY not set") << QString();
    QTest::newRow("no X server on DISPLAY") << QStringLiteral(":97");
  }
  void WithoutADisplayItSaysHowToRunIt() {
    QFETCH(QString, display);
    ProgramDir program;
    QVERIFY(InstallProgram(program));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      environment.remove(QString::fromLatin1(name));
    }
    if (!display.isEmpty()) environment.insert(QStringLiteral("DISPLAY"), display);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program.file(QStringLiteral("printdesk")), {});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(error.count(u'\n'), 1);
    QVERIFY2(error.startsWith(QStringLiteral("printdesk: no display")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("xvfb-run")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("QT_QPA_PLATFORM=offscreen")), qPrintable(error));
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QVERIFY(!QFile::exists(program.databasePath()));
  }

  void HelpVersionAndWrongArguments() {
    ProgramDir program;
    QVERIFY(InstallProgram(program));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program.file(QStringLiteral("printdesk")), {QStringLiteral("--help")});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray help = process.readAllStandardOutput();
    for (const char* part : {"--dir DIR", "--version", "input.bmp", "blank.bmp", "xvfb-run",
                             "QT_QPA_PLATFORM=offscreen"}) {
      QVERIFY2(help.contains(part), part);
    }
    process.start(program.file(QStringLiteral("printdesk")), {QStringLiteral("--version")});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(process.readAllStandardOutput().startsWith("printdesk 1."));
    for (const QStringList& wrong : {QStringList{"--bogus"}, QStringList{"--dir"}}) {
      process.start(program.file(QStringLiteral("printdesk")), wrong);
      QVERIFY(process.waitForFinished(10000));
      QCOMPARE(process.exitCode(), 2);
      QVERIFY(process.readAllStandardError().contains("printdesk --help"));
    }
    QVERIFY(!QFile::exists(program.databasePath()));
  }

  // --dir: the working folder is the one given, made when missing.
  void DirChoosesTheWorkingFolder() {
    ProgramDir program;
    ProgramDir elsewhere;
    QVERIFY(InstallProgram(program));
    const QString folder = elsewhere.file(QStringLiteral("desk/work"));
    QProcess process;
    process.setWorkingDirectory(program.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(program.file(QStringLiteral("printdesk")), {QStringLiteral("--dir"), folder});
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(folder).filePath(QStringLiteral("db1.mdb"))), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(QDir(folder).filePath(QStringLiteral("res"))).isDir(), 10000);
    const QString cwd =
        QFileInfo(QStringLiteral("/proc/%1/cwd").arg(process.processId())).symLinkTarget();
    QCOMPARE(QFileInfo(cwd).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());
    QVERIFY(!QFile::exists(program.databasePath()));
    process.kill();
    process.waitForFinished();

    QCOMPARE(QProcess::execute(program.file(QStringLiteral("printdesk")),
                               {QStringLiteral("--prepare-store"), QStringLiteral("--dir"),
                                elsewhere.file(QStringLiteral("other"))}),
             0);
    QVERIFY(QFile::exists(elsewhere.file(QStringLiteral("other/db1.mdb"))));
  }

  void PrepareStoreOnlyCreatesTheStoreAndEnds() {
    ProgramDir program;
    QVERIFY(InstallProgram(program));
    QCOMPARE(QProcess::execute(program.file(QStringLiteral("printdesk")),
                               {QStringLiteral("--prepare-store")}),
             0);
    QVERIFY(QFileInfo(program.file(QStringLiteral("res"))).isDir());
    QVERIFY(QFile::exists(program.databasePath()));
  }

  void PrepareStoreOnlyFailsOnADamagedDatabase() {
    ProgramDir program;
    QVERIFY(InstallProgram(program));
    QVERIFY(testing::WriteFileBytes(program.databasePath(), QByteArray(2048, 'x')));
    QProcess process;
    process.start(program.file(QStringLiteral("printdesk")), {QStringLiteral("--prepare-store")});
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(process.readAllStandardError().contains("db1.mdb"));
    QCOMPARE(testing::ReadFileBytes(program.databasePath()), QByteArray(2048, 'x'));
  }
};

}  // namespace printdesk

QTEST_GUILESS_MAIN(printdesk::ProgramStartTest)
#include "program_start_test.moc"
