// The program as run.sh starts it: a copy with its library in a directory of
// its own, launched from elsewhere.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/program_dir.h"
#include "testing/test_main.h"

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

QProcessEnvironment Offscreen() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return environment;
}

struct Mode {
  mode_t bits = 0;  // permissions, set-group-ID included; 0 when missing
  gid_t group = 0;
};

Mode ModeOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
  return {info.st_mode & 07777, info.st_gid};
}

// The name of the group this test runs in: one it may give its folders to.
QString OwnGroup() {
  const struct group* entry = ::getgrgid(::getegid());
  return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(::getegid());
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

  // One desk per folder: a second desk in the folder says which desk works
  // there and how to start it elsewhere; a lock left by a desk that was
  // killed does not keep the next one out.
  void SecondDeskInAFolderIsRefused() {
    ProgramDir program;
    QVERIFY(InstallProgram(program));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const auto start = [&](QProcess& process) {
      process.setProcessEnvironment(environment);
      process.start(program.file(QStringLiteral("printdesk")), {});
      return process.waitForStarted();
    };
    QProcess first;
    QVERIFY(start(first));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(program.file(QStringLiteral("printdesk.lock"))), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(program.databasePath()), 10000);

    QProcess second;
    QVERIFY(start(second));
    // It says so on its error output and in a box; the box is not waited for.
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += second.readAllStandardError()).contains("printdesk --dir") ||
                                 second.state() == QProcess::NotRunning,
                             10000);
    QVERIFY2(said.contains("Another desk is already working in the folder"), said.constData());
    QCOMPARE(second.state(), QProcess::Running);  // showing its box
    second.kill();
    QVERIFY(second.waitForFinished());
    QCOMPARE(first.state(), QProcess::Running);

    first.kill();  // SIGKILL: the lock file stays behind
    QVERIFY(first.waitForFinished());
    QVERIFY(QFile::exists(program.file(QStringLiteral("printdesk.lock"))));
    QProcess third;
    QVERIFY(start(third));
    QVERIFY(!third.waitForFinished(3000));  // it runs: the stale lock was taken over
    QCOMPARE(third.readAllStandardError().contains("Another desk"), false);
    third.kill();
    QVERIFY(third.waitForFinished());
  }

  // The password of a server store never stands in printdesk.ini or on the
  // command line: either is refused before anything is opened.
  void PasswordInTheStoreUrlIsRefused_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("says");
    const QString withPassword =
        QStringLiteral("postgresql://desk:secret@127.0.0.1:1/records");
    QTest::newRow("printdesk.ini, password in the user part")
        << QStringLiteral("store=%1\n").arg(withPassword) << QStringList() << QByteArray("password");
    QTest::newRow("printdesk.ini, password parameter")
        << QStringLiteral("store=\"postgresql://127.0.0.1:1/records?user=desk&password=x\"\n")
        << QStringList() << QByteArray("password");
    QTest::newRow("--store") << QString() << QStringList{QStringLiteral("--store"), withPassword}
                             << QByteArray("password");
    QTest::newRow("printdesk.ini, not a server URL")
        << QStringLiteral("store=/tmp/other.mdb\n") << QStringList() << QByteArray("not a PostgreSQL URL");
  }
  void PasswordInTheStoreUrlIsRefused() {
    QFETCH(QString, settings);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, says);
    ProgramDir program;
    ProgramDir work;
    QVERIFY(InstallProgram(program));
    if (!settings.isEmpty()) {
      QVERIFY(testing::WriteFileBytes(work.file(QStringLiteral("printdesk.ini")),
                                      settings.toUtf8()));
    }
    QProcess process;
    process.start(program.file(QStringLiteral("printdesk")),
                  QStringList{QStringLiteral("--prepare-store"), QStringLiteral("--dir"),
                              work.path()} +
                      arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 1);
    const QByteArray error = process.readAllStandardError();
    QVERIFY2(error.contains(says), error.constData());
    QVERIFY2(!error.contains("secret"), error.constData());
    QVERIFY(!QFile::exists(work.databasePath()));
  }

  // Every way of starting a desk sets its folder up alike, a desk in the build
  // tree as an installed one: the header of the library's skeleton picture
  // (without it the skeleton pane stays empty), the empty reader and, on the
  // reader, the empty reader.
  void EveryStartSetsUpTheSameFolder_data() {
    QTest::addColumn<QStringList>("arguments");  // "FOLDER" stands for the folder
    QTest::addColumn<bool>("ownDirectory");
    QTest::newRow("--dir on a new folder") << QStringList{"--dir", "FOLDER"} << false;
    QTest::newRow("the program's own directory") << QStringList() << true;
    QTest::newRow("--prepare-store --dir") << QStringList{"--prepare-store", "--dir", "FOLDER"}
                                           << false;
  }
  void EveryStartSetsUpTheSameFolder() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, ownDirectory);
    ProgramDir program;
    ProgramDir elsewhere;
    QVERIFY(InstallProgram(program));
    const QString folder = ownDirectory ? program.path() : elsewhere.file(QStringLiteral("desk1"));
    arguments.replaceInStrings(QStringLiteral("FOLDER"), folder);
    QProcess process;
    process.setProcessEnvironment(Offscreen());
    process.start(program.file(QStringLiteral("printdesk")), arguments);
    QVERIFY(process.waitForStarted());
    if (arguments.contains(QStringLiteral("--prepare-store"))) {
      QVERIFY(process.waitForFinished(10000));
      QCOMPARE(process.exitCode(), 0);
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(folder).filePath(QStringLiteral("db1.mdb"))),
                               10000);
      process.kill();
      process.waitForFinished();
    }
    const QDir dir(folder);
    const QByteArray empty =
        testing::ReadFileBytes(testing::TestDataPath(QStringLiteral("blank.bmp")));
    QCOMPARE(testing::ReadFileBytes(dir.filePath(QStringLiteral("200.bmp"))),
             testing::ReadFileBytes(testing::TestDataPath(QStringLiteral("200.bmp"))));
    QCOMPARE(testing::ReadFileBytes(dir.filePath(QStringLiteral("blank.bmp"))), empty);
    QCOMPARE(testing::ReadFileBytes(dir.filePath(QStringLiteral("input.bmp"))), empty);
  }

  // What a start sets up holds fingerprints: under the usual umask it is the
  // user's alone, or, with shared_group= in printdesk.ini, that group's too
  // (the folders set-group-ID); never anyone else's.
  void TheFolderIsTheUsersAloneOrItsSharedGroups_data() {
    QTest::addColumn<bool>("shared");
    QTest::newRow("the user's alone") << false;
    QTest::newRow("shared_group=") << true;
  }
  void TheFolderIsTheUsersAloneOrItsSharedGroups() {
    QFETCH(bool, shared);
    ProgramDir program;
    ProgramDir elsewhere;
    QVERIFY(InstallProgram(program));
    const QString folder = elsewhere.file(QStringLiteral("desk1"));
    if (shared) {
      QVERIFY(QDir().mkpath(folder));
      QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
      QVERIFY(testing::WriteFileBytes(QDir(folder).filePath(QStringLiteral("printdesk.ini")),
                                      "shared_group=" + OwnGroup().toLocal8Bit() + '\n'));
    }
    const mode_t before = ::umask(022);
    const int status =
        QProcess::execute(program.file(QStringLiteral("printdesk")),
                          {QStringLiteral("--prepare-store"), QStringLiteral("--dir"), folder});
    ::umask(before);
    QCOMPARE(status, 0);
    const mode_t folderMode = shared ? 02770 : 0700;
    const mode_t fileMode = shared ? 0660 : 0600;
    const QDir dir(folder);
    for (const char* name : {"", "res"}) {
      const Mode mode = ModeOf(dir.filePath(QString::fromLatin1(name)));
      QVERIFY2(mode.bits == folderMode,
               qPrintable(QStringLiteral("%1 %2").arg(name).arg(mode.bits, 0, 8)));
      if (shared) QCOMPARE(mode.group, ::getegid());
    }
    for (const char* name : {"db1.mdb", "200.bmp", "blank.bmp", "input.bmp", "center.bmp"}) {
      const Mode mode = ModeOf(dir.filePath(QString::fromLatin1(name)));
      QVERIFY2(mode.bits == fileMode,
               qPrintable(QStringLiteral("%1 %2").arg(name).arg(mode.bits, 0, 8)));
      if (shared) QCOMPARE(mode.group, ::getegid());
    }
  }

  void AnUnknownSharedGroupIsRefused() {
    ProgramDir program;
    ProgramDir work;
    QVERIFY(InstallProgram(program));
    QVERIFY(testing::WriteFileBytes(work.file(QStringLiteral("printdesk.ini")),
                                    "shared_group=no-such-group-of-desks\n"));
    QProcess process;
    process.start(program.file(QStringLiteral("printdesk")),
                  {QStringLiteral("--prepare-store"), QStringLiteral("--dir"), work.path()});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 1);
    const QByteArray error = process.readAllStandardError();
    QVERIFY2(error.contains("no-such-group-of-desks"), error.constData());
    QVERIFY(!QFile::exists(work.databasePath()));
  }

  // match= in printdesk.ini: codes or templates; anything else ends the
  // start with a sentence that names it.
  void TheMatchSettingIsChecked_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("none") << QByteArray() << 0 << QByteArray();
    QTest::newRow("codes") << QByteArray("match=codes\n") << 0 << QByteArray();
    QTest::newRow("templates") << QByteArray("match = templates\n") << 0 << QByteArray();
    QTest::newRow("unknown") << QByteArray("match=minutiae\n") << 2
                             << QByteArray("unknown match setting 'minutiae'");
    QTest::newRow("letter case") << QByteArray("match=Templates\n") << 2
                                 << QByteArray("use match=codes or match=templates");
  }
  void TheMatchSettingIsChecked() {
    QFETCH(QByteArray, ini);
    QFETCH(int, status);
    QFETCH(QByteArray, said);
    ProgramDir program;
    ProgramDir work;
    QVERIFY(InstallProgram(program));
    QVERIFY(testing::WriteFileBytes(work.file(QStringLiteral("printdesk.ini")), ini));
    QProcess process;
    process.start(program.file(QStringLiteral("printdesk")),
                  {QStringLiteral("--prepare-store"), QStringLiteral("--dir"), work.path()});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), status);
    const QByteArray error = process.readAllStandardError();
    QVERIFY2(error.contains(said), error.constData());
    QCOMPARE(QFile::exists(work.databasePath()), status == 0);
  }

  // A lock that names no process (empty, as a power cut leaves it, or
  // unreadable) keeps no desk out: it is taken over.
  void ALockNamingNoProcessIsTakenOver_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blank lines") << QByteArray("\n\n\n");
    QTest::newRow("process 0") << QByteArray("0\nprintdesk\nsomewhere\n");
    QTest::newRow("not a lock") << QByteArray("\x01\x02 garbage");
  }
  void ALockNamingNoProcessIsTakenOver() {
    QFETCH(QByteArray, content);
    ProgramDir program;
    QVERIFY(InstallProgram(program));
    const QString lock = program.file(QStringLiteral("printdesk.lock"));
    QVERIFY(testing::WriteFileBytes(lock, content));
    {
      QFile file(lock);
      QVERIFY(file.open(QIODevice::ReadWrite));
      QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                               QFileDevice::FileModificationTime));
    }
    QProcess desk;
    desk.setProcessEnvironment(Offscreen());
    desk.start(program.file(QStringLiteral("printdesk")), {});
    QVERIFY(desk.waitForStarted());
    const QByteArray pid = QByteArray::number(desk.processId()) + '\n';
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT(testing::ReadFileBytes(lock).startsWith(pid) ||
                                 (said += desk.readAllStandardError()).contains("Another desk"),
                             10000);
    QVERIFY2(!said.contains("Another desk"), said.constData());
    QCOMPARE(desk.state(), QProcess::Running);
    desk.kill();
    QVERIFY(desk.waitForFinished());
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

PRINTDESK_GUILESS_TEST_MAIN(printdesk::ProgramStartTest)
#include "program_start_test.moc"
