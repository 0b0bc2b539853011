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
