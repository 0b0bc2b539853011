// The desk's files hold fingerprints. The desk on the real library, enrolling
// and storing a finger: it writes no file through a symbolic link that stands
// where one of its files should be (whoever planted it, also in a folder
// everyone may write to), takes no file it reaches through a link for a
// finger, and makes every file and folder its user's alone, or the shared
// folder's group's too.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "folder/desk_lock.h"
#include "state/program_state.h"
#include "store/record_store.h"
#include "store/store_connection.h"
#include "testing/desk_tests.h"
#include "testing/program_dir.h"
#include "testing/test_main.h"
#include "window/messages.h"

namespace printdesk {
namespace {

using namespace testing;

// An account that is neither the test's nor root's, for the links another
// user plants (only root can make a link that belongs to another user).
constexpr uid_t kAnotherUser = 65534;

// What a file planted as a link points to: another user's file, readable by
// its owner alone, which holds a finger the desk was never shown.
class Victim {
 public:
  Victim() : path_(dir_.file(QStringLiteral("theirs.bmp"))) {
    WriteFileBytes(path_, bytes());
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
  }
  QString path() const { return path_; }
  static QByteArray bytes() { return ReadFileBytes(TestDataPath(QStringLiteral("110_1.bmp"))); }
  bool untouched() const { return ReadFileBytes(path_) == bytes(); }

 private:
  ProgramDir dir_;
  QString path_;
};

// Plants a link at `name` in the desk's folder; by another user, that folder
// open to everyone first, when `byAnotherUser` (and the test may).
bool PlantLink(const ProgramDir& dir, const QString& name, const QString& target,
               bool byAnotherUser) {
  const QString link = dir.file(name);
  QFile::remove(link);
  if (!QFile::link(target, link)) return false;
  if (!byAnotherUser) return true;
  if (::chmod(QFile::encodeName(dir.path()).constData(), 0777) != 0) return false;
  return ::geteuid() != 0 || ::lchown(QFile::encodeName(link).constData(), kAnotherUser,
                                      gid_t(-1)) == 0;
}

mode_t ModeOf(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

QString Octal(mode_t mode) { return QString::number(mode, 8); }

}  // namespace

class DeskFilesTest : public StandInDeskTest {
  Q_OBJECT

 private:
  QLineEdit* Box(const char* name) { return desk_->Control<QLineEdit>(name); }

  // Runs F1 and presses Esc once the message line names `file`: the capture
  // goes on waiting, as for any reader fault, until the file is put right.
  QString EnrollUntilTheLineNames(const QString& file) {
    QString named;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (!named.isEmpty() || !desk_->Message().startsWith(file)) return;
      named = desk_->Message();
      QTest::keyClick(&desk_->window(), Qt::Key_Escape);
    });
    watch.start(5);
    desk_->Press(Qt::Key_F1, QMessageBox::No);
    return named;
  }

 private slots:
  void initTestCase() { QVERIFY(LoadStandIn()); }
  void cleanup() { QVERIFY(CloseDesk()); }

  // A link where the desk writes a picture: nothing is written through it,
  // the operator reads why, nothing is stored, and the link stays as it was.
  void NoPictureIsWrittenThroughALink_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("byAnotherUser");
    for (const bool another : {false, true}) {
      const char* by = another ? ", planted by another user" : "";
      for (const char* file : {"tmp.bmp", "center.bmp", "res/1.bmp"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1%2").arg(file, by))) << file << another;
      }
    }
  }
  void NoPictureIsWrittenThroughALink() {
    QFETCH(QString, file);
    QFETCH(bool, byAnotherUser);
    QVERIFY(OpenWithRealLibrary());
    const Victim victim;
    QVERIFY(PlantLink(desk_->dir(), file, victim.path(), byAnotherUser));
    QVERIFY(desk_->PlaceFinger(QStringLiteral("101_1.bmp")));
    const QString expected = QStringLiteral("it is a symbolic link, which the desk never follows");
    if (file.startsWith(u"res/")) {
      QCOMPARE(desk_->Press(Qt::Key_F1, QMessageBox::No), QStringList());
      QVERIFY(mymodule1.detailsPending);
      Box("Text2")->setText(QStringLiteral("Li Lei"));
      const QStringList boxes = desk_->Press(Qt::Key_F8, QMessageBox::No, Box("Text2"));
      QCOMPARE(boxes.size(), 1);
      QVERIFY2(boxes[0].startsWith(QStringLiteral("The record was not stored.")) &&
                   boxes[0].contains(desk_->dir().file(file)) && boxes[0].contains(expected),
               qPrintable(boxes[0]));
    } else {
      const QString named = EnrollUntilTheLineNames(file);
      const QString said = QStringLiteral("%1 cannot be written: %2; remove the link");
      QVERIFY2(named == said.arg(file, expected), qPrintable(desk_->messagesShown().join(u'\n')));
      QVERIFY(!mymodule1.detailsPending);
      QCOMPARE(desk_->Press(Qt::Key_F8), QStringList());
    }
    QVERIFY(victim.untouched());
    QCOMPARE(QFileInfo(desk_->dir().file(file)).symLinkTarget(), victim.path());
    QCOMPARE(ScanIds(desk_->dir().databasePath()), QList<std::int32_t>());
    QVERIFY(!desk_->watchdogFired());
  }

  // "input.bmp" linked to a file the operator may not read: it is never
  // taken for a finger nor copied anywhere.
  void AReaderFileReachedThroughALinkIsNeverTaken_data() {
    QTest::addColumn<bool>("byAnotherUser");
    QTest::newRow("planted by the user") << false;
    QTest::newRow("planted by another user") << true;
  }
  void AReaderFileReachedThroughALinkIsNeverTaken() {
    QFETCH(bool, byAnotherUser);
    QVERIFY(OpenWithRealLibrary());
    const Victim victim;
    QVERIFY(PlantLink(desk_->dir(), QStringLiteral("input.bmp"), victim.path(), byAnotherUser));
    const QString named = EnrollUntilTheLineNames(QStringLiteral("input.bmp"));
    QCOMPARE(named, QStringLiteral("input.bmp is a link, which the desk does not follow: remove it"
                                   " and copy the bitmap there"));
    QVERIFY(!mymodule1.detailsPending);
    QVERIFY(!QFile::exists(desk_->dir().file(QStringLiteral("tmp.bmp"))));
    QVERIFY(victim.untouched());
    // Put right, the same finger is enrolled.
    QVERIFY(QFile::remove(desk_->dir().file(QStringLiteral("input.bmp"))));
    QVERIFY(desk_->PlaceFinger(QStringLiteral("101_1.bmp")));
    QCOMPARE(desk_->Press(Qt::Key_F1, QMessageBox::No), QStringList());
    QVERIFY(mymodule1.detailsPending);
  }

  // A link in place of the database or a file SQLite keeps beside it: the
  // store is refused with the reason, nothing is written through it, and
  // the records stay as they were.
  void TheDatabaseIsNotOpenedThroughALink_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("dangling");
    QTest::newRow("db1.mdb to a file not yet made") << QStringLiteral("db1.mdb") << true;
    QTest::newRow("db1.mdb-wal") << QStringLiteral("db1.mdb-wal") << false;
    QTest::newRow("db1.mdb-shm") << QStringLiteral("db1.mdb-shm") << false;
    QTest::newRow("db1.mdb-journal") << QStringLiteral("db1.mdb-journal") << false;
  }
  void TheDatabaseIsNotOpenedThroughALink() {
    QFETCH(QString, file);
    QFETCH(bool, dangling);
    ProgramDir dir;
    const Victim victim;
    const QString target = dangling ? victim.path() + QStringLiteral(".new") : victim.path();
    if (file != u"db1.mdb") QVERIFY(PrepareStore(dir.databasePath()).ok());
    const QByteArray database = ReadFileBytes(dir.databasePath());
    QVERIFY(QFile::link(target, dir.file(file)));
    QVERIFY(WriteFileBytes(dir.file(QStringLiteral("tmp.bmp")), Victim::bytes()));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const StoreResult prepared = PrepareStore(dir.databasePath());
    std::int32_t id = 0;
    const StoreResult saved = RecordStore(dir.databasePath()).SaveRecord(FeatureCode{}, {}, &id);
    QDir::setCurrent(previous);
    for (const StoreResult& result : {prepared, saved}) {
      QVERIFY2(!result.ok() && result.error.contains(dir.file(file)) &&
                   result.error.contains(QStringLiteral("symbolic link")),
               qPrintable(result.error));
    }
    QCOMPARE(QFile::exists(target), !dangling);
    if (!dangling) QVERIFY(victim.untouched());
    QCOMPARE(ReadFileBytes(dir.databasePath()), database);
    QVERIFY(!QFile::exists(dir.file(QStringLiteral("res/1.bmp"))));
  }

  // Under the usual umask the desk's files are its user's alone; in a folder
  // shared with a group (as shared_group= makes it) that group's too.
  void EveryFileOfAnEnrollmentIsTheUsersAloneOrTheSharedGroups_data() {
    QTest::addColumn<bool>("shared");
    QTest::newRow("the user's alone") << false;
    QTest::newRow("a folder shared with a group") << true;
  }
  void EveryFileOfAnEnrollmentIsTheUsersAloneOrTheSharedGroups() {
    QFETCH(bool, shared);
    const mode_t before = ::umask(022);
    QVERIFY(OpenWithRealLibrary());
    const QString res = desk_->dir().file(QStringLiteral("res"));
    if (shared) {
      for (const QString& folder : {desk_->dir().path(), res}) {
        QVERIFY(::chown(QFile::encodeName(folder).constData(), uid_t(-1), ::getegid()) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 02770) == 0);
      }
      // The store as the desk makes it in a folder shared from the start.
      QVERIFY(QFile::remove(desk_->dir().databasePath()));
      QVERIFY(PrepareStore(desk_->dir().databasePath()).ok());
    }
    QVERIFY(desk_->PlaceFinger(QStringLiteral("101_1.bmp")));
    QCOMPARE(desk_->Press(Qt::Key_F1, QMessageBox::No), QStringList());
    Box("Text2")->setText(QStringLiteral("Li Lei"));
    QCOMPARE(desk_->Press(Qt::Key_F8, QMessageBox::No, Box("Text2")), QStringList());
    ::umask(before);
    QCOMPARE(Box("Text1")->text(), QStringLiteral("1"));
    const mode_t file = shared ? 0660 : 0600;
    QCOMPARE(Octal(ModeOf(res)), Octal(shared ? 02770 : 0700));
    for (const char* name : {"db1.mdb", "db1.mdb-wal", "db1.mdb-shm", "res/1.bmp", "tmp.bmp",
                             "center.bmp"}) {
      const QString path = desk_->dir().file(QString::fromLatin1(name));
      if (!QFile::exists(path) && QByteArray(name).startsWith("db1.mdb-")) continue;
      QVERIFY2(Octal(ModeOf(path)) == Octal(file),
               qPrintable(QStringLiteral("%1: %2").arg(name, Octal(ModeOf(path)))));
    }
  }

  // In a shared folder another operator's desk may take over the lock this
  // desk leaves behind (killed, the machine stopped): the group may open it.
  void TheLockOfASharedFolderIsTheGroupsToTakeOver() {
    ProgramDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    QVERIFY(::chown(folder.constData(), uid_t(-1), ::getegid()) == 0);
    QVERIFY(::chmod(folder.constData(), 02770) == 0);
    DeskLock lock(dir.path());
    QString error;
    QVERIFY2(lock.Acquire(&error), qPrintable(error));
    QCOMPARE(Octal(ModeOf(dir.file(QStringLiteral("printdesk.lock")))), Octal(0660));
  }
};

}  // namespace printdesk

PRINTDESK_TEST_MAIN(printdesk::DeskFilesTest)
#include "desk_files_test.moc"
