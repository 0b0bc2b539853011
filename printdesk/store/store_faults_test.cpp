// The program's window when its store fails under it: the database read-only,
// damaged, locked by another program or deleted, the folder "res" gone or
// unwritable. Each command must say what went wrong in a message box, leave
// every record and picture stored before exactly as it was, add no part of a
// new record, and work again once the fault is put right.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <unistd.h>

#include <memory>
#include <span>

#include "state/program_state.h"
#include "store/record_store.h"
#include "testing/desk_tests.h"
#include "testing/modal_script.h"
#include "testing/program_dir.h"
#include "testing/scripted_library.h"
#include "testing/test_main.h"
#include "window/messages.h"
#include "window/record_navigation_bar.h"

namespace printdesk {
namespace {

using namespace testing;

const QString kNotStored = QStringLiteral("The record was not stored");
const QString kNotRead = QStringLiteral("The stored records cannot be read");
const QString kNotDeleted = QStringLiteral("The record was not deleted");

bool RunningAsRoot() { return geteuid() == 0; }

// Everything the store holds, read behind the program's back: every column
// of every record (NULL told apart from an empty text) and every file in
// "res" with its bytes.
struct StoreContents {
  QStringList rows;
  QMap<QString, QByteArray> pictures;

  bool operator==(const StoreContents&) const = default;

  static StoreContents Of(const testing::ProgramDir& dir) {
    StoreContents contents;
    const QString connectionName = QStringLiteral("store-contents");
    {
      QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
      database.setDatabaseName(dir.databasePath());
      database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
      QSqlQuery query(database);
      if (!QFileInfo(dir.databasePath()).isFile() || !database.open() ||
          !query.exec(QStringLiteral(
              "SELECT ID, typeof(finger), length(finger), hex(finger), quote(name),"
              " quote(telephone), quote(stamp_code), quote(address), quote(relation),"
              " quote(extern) FROM table1 ORDER BY ID"))) {
        contents.rows << QStringLiteral("<unreadable>");
      }
      while (query.next()) {
        QStringList columns;
        for (int i = 0; i < query.record().count(); ++i) columns << query.value(i).toString();
        contents.rows << columns.join(QLatin1Char('|'));
      }
    }
    QSqlDatabase::removeDatabase(connectionName);
    const QDir res(dir.file(QStringLiteral("res")));
    for (const QString& name : res.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
      contents.pictures[name] = ReadFileBytes(res.filePath(name));
    }
    return contents;
  }
};

char* toString(const StoreContents& contents) {
  QStringList lines = contents.rows;
  for (auto it = contents.pictures.cbegin(); it != contents.pictures.cend(); ++it) {
    lines << QStringLiteral("res/%1: %2 bytes").arg(it.key()).arg(it.value().size());
  }
  return qstrdup(qPrintable(lines.join(QLatin1Char('\n'))));
}

// The faults, each made real for root as well (a permission alone does not
// hold root back; those rows are skipped as root).
enum class Fault {
  kReadOnlyFormat,     // the file says it may be read but not written
  kReadOnlyFile,       // chmod 444
  kDamagedAll,         // random bytes over the whole file
  kDamagedAfterHeader, // random bytes over everything but the first 100 bytes
  kDatabaseDirectory,  // "db1.mdb" replaced by a folder
  kLockedExclusive,    // another program holds an exclusive transaction
  kLockedByReader,     // another program holds an open read transaction
  kDatabaseDeleted,    // "db1.mdb" removed while the program runs
  kResMissing,         // "res" removed while the program runs
  kResPlainFile,       // "res" replaced by a plain file
  kResReadOnly,        // chmod 555 on "res"
};

// Puts one fault into the program's directory and takes it out again,
// restoring exactly what was there.
class StoreFault {
 public:
  StoreFault(const testing::ProgramDir& dir, Fault fault) : dir_(dir), fault_(fault) {}
  ~StoreFault() {
    if (injected_) Remove();
  }

  static bool BindsOnlyNonRoot(Fault fault) {
    return fault == Fault::kReadOnlyFile || fault == Fault::kResReadOnly;
  }

  bool Inject() {
    injected_ = true;
    original_ = ReadFileBytes(database());
    switch (fault_) {
      case Fault::kReadOnlyFormat: {
        // Byte 18 is the file format's write version; above 2 SQLite opens
        // the file for reading only, whoever runs it.
        QByteArray bytes = original_;
        bytes[18] = 3;
        return WriteFileBytes(database(), bytes);
      }
      case Fault::kReadOnlyFile:
        return QFile::setPermissions(database(), QFile::ReadOwner | QFile::ReadGroup);
      case Fault::kDamagedAll:
        return WriteFileBytes(database(), RandomBytes(original_.size()));
      case Fault::kDamagedAfterHeader:
        return WriteFileBytes(database(),
                              original_.left(100) + RandomBytes(original_.size() - 100));
      case Fault::kDatabaseDirectory:
        return QFile::remove(database()) && QDir().mkdir(database());
      case Fault::kLockedExclusive:
        return StartLocker(QStringLiteral("exclusive"));
      case Fault::kLockedByReader:
        return StartLocker(QStringLiteral("read"));
      case Fault::kDatabaseDeleted:
        return QFile::remove(database());
      case Fault::kResMissing:
        return QDir().rename(res(), aside());
      case Fault::kResPlainFile:
        return QDir().rename(res(), aside()) && WriteFileBytes(res(), "not a folder");
      case Fault::kResReadOnly:
        return QFile::setPermissions(res(), QFile::ReadOwner | QFile::ExeOwner);
    }
    return false;
  }

  bool Remove() {
    injected_ = false;
    switch (fault_) {
      case Fault::kReadOnlyFormat:
      case Fault::kDamagedAll:
      case Fault::kDamagedAfterHeader:
      case Fault::kDatabaseDeleted:
        return WriteFileBytes(database(), original_);
      case Fault::kReadOnlyFile:
        return QFile::setPermissions(database(), QFile::ReadOwner | QFile::WriteOwner);
      case Fault::kDatabaseDirectory:
        return QDir().rmdir(database()) && WriteFileBytes(database(), original_);
      case Fault::kLockedExclusive:
      case Fault::kLockedByReader:
        locker_.closeWriteChannel();
        return locker_.waitForFinished(5000) && locker_.exitCode() == 0;
      case Fault::kResMissing:
        return QDir().rename(aside(), res());
      case Fault::kResPlainFile:
        return QFile::remove(res()) && QDir().rename(aside(), res());
      case Fault::kResReadOnly:
        return QFile::setPermissions(res(), QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ExeOwner);
    }
    return false;
  }

 private:
  QString database() const { return dir_.databasePath(); }
  QString res() const { return dir_.file(QStringLiteral("res")); }
  QString aside() const { return dir_.file(QStringLiteral("res.aside")); }

  static QByteArray RandomBytes(qsizetype size) {
    QRandomGenerator generator(1234);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes) byte = char(generator.bounded(256));
    return bytes;
  }

  // A second process, so that the lock is one the program meets from outside.
  bool StartLocker(const QString& mode) {
    locker_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    locker_.start(QStringLiteral(STORE_LOCKER), {database(), mode});
    if (!locker_.waitForStarted(5000)) return false;
    while (!locker_.canReadLine()) {
      if (!locker_.waitForReadyRead(5000)) return false;
    }
    return locker_.readLine().trimmed() == "locked";
  }

  const testing::ProgramDir& dir_;
  Fault fault_;
  QByteArray original_;
  QProcess locker_;
  bool injected_ = false;
};

struct FaultRow {
  const char* name;
  Fault fault;
};

constexpr FaultRow kDatabaseFaults[] = {
    {"read-only database (file format)", Fault::kReadOnlyFormat},
    {"read-only database (chmod 444)", Fault::kReadOnlyFile},
    {"damaged database (random bytes over all)", Fault::kDamagedAll},
    {"damaged database (random bytes after the header)", Fault::kDamagedAfterHeader},
    {"db1.mdb replaced by a folder", Fault::kDatabaseDirectory},
    {"locked: exclusive transaction of another process", Fault::kLockedExclusive},
    {"database deleted while running", Fault::kDatabaseDeleted},
};

constexpr FaultRow kPictureFaults[] = {
    {"res removed while running", Fault::kResMissing},
    {"res replaced by a plain file", Fault::kResPlainFile},
    {"res read-only (chmod 555)", Fault::kResReadOnly},
};

// The faults that keep the records readable: a match still works under them.
// In write-ahead-log mode another program's write transaction does not hold
// a reader back.
bool KeepsRecordsReadable(Fault fault) {
  return fault == Fault::kReadOnlyFormat || fault == Fault::kReadOnlyFile ||
         fault == Fault::kLockedExclusive;
}

void AddFaultRows(std::initializer_list<std::span<const FaultRow>> tables) {
  QTest::addColumn<int>("fault");
  for (std::span<const FaultRow> table : tables) {
    for (const FaultRow& row : table) QTest::newRow(row.name) << int(row.fault);
  }
}

}  // namespace

class StoreFaultsTest : public testing::StandInDeskTest {
  Q_OBJECT

 private:
  const testing::ProgramDir& dir() { return desk_->dir(); }
  QLineEdit* Box(const char* name) { return desk_->Control<QLineEdit>(name); }

  // Records 1 and 2 with their pictures, and the picture 3.bmp that deleted
  // record 3 left behind (the next record takes its number and replaces it).
  void StoreEarlierRecords() {
    const RecordStore store(dir().databasePath());
    const char* const kPictures[] = {"101_1.bmp", "102_1.bmp", "101_3.bmp"};
    for (int finger = 1; finger <= 3; ++finger) {
      QVERIFY(WriteFileBytes(dir().file(QStringLiteral("tmp.bmp")),
                             ReadFileBytes(TestDataPath(QString::fromLatin1(kPictures[finger - 1])))));
      std::int32_t id = 0;
      const PersonDetails details{QStringLiteral("person %1").arg(finger),
                                  QStringLiteral("tel %1").arg(finger),
                                  QStringLiteral("post %1").arg(finger), QString()};
      QVERIFY(store.SaveRecord(standIn_->CodeOf(finger), details, &id).ok());
      QCOMPARE(id, finger);
    }
    bool found = false;
    QVERIFY(store.DeleteRecord(3, &found).ok() && found);
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "edit");
    database.setDatabaseName(dir().databasePath());
    QVERIFY(database.open());
    QVERIFY(QSqlQuery(database).exec(
        QStringLiteral("UPDATE table1 SET relation = 'brother', extern = 'memo' WHERE ID = 1")));
    database.close();
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("edit"));
  }

  // The desk on the stand-in over the earlier records.
  bool OpenOnEarlierRecords() {
    if (!OpenWithStandIn(3, {65})) return false;
    StoreEarlierRecords();
    return !QTest::currentTestFailed();
  }

  // The same with person 2's finger on the reader: the stand-in extracts
  // record 2's code.
  bool OpenOnEarlierRecordsWithPersonTwo() {
    if (!OpenWithStandIn(3, {65}) || !desk_->PlaceFinger(QStringLiteral("102_1.bmp"))) return false;
    StoreEarlierRecords();
    standIn_->SetFinger(2);
    return !QTest::currentTestFailed();
  }

  // Records 1000..1000+count-1 (no picture), in one transaction.
  void AddFillerRecords(int count) {
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "fill");
    database.setDatabaseName(dir().databasePath());
    QVERIFY(database.open());
    QSqlQuery fill(database);
    QVERIFY(fill.prepare(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?)"
        " INSERT INTO table1 (ID, finger, name) SELECT 1000 + i, randomblob(256), 'filler'"
        " FROM n")));
    fill.addBindValue(count);
    QVERIFY2(fill.exec(), qPrintable(fill.lastError().text()));
    fill.finish();
    database.close();
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
  }

  // Enrolls finger 5 through the window and types the person's details.
  void EnrollNewPerson() {
    QVERIFY(desk_->PlaceFinger(QStringLiteral("103_1.bmp")));
    standIn_->SetFinger(5);
    QCOMPARE(desk_->Press(Qt::Key_F1), QStringList());
    QVERIFY(mymodule1.detailsPending);
    const char* const kTyped[][2] = {
        {"Text2", "Wang Fang"}, {"Text3", "021-555"}, {"Text4", "200000"}, {"Text5", "Shanghai"}};
    for (const auto& typed : kTyped) QTest::keyClicks(Box(typed[0]), Text(typed[1]));
  }

  void ExpectDetailsEntryWithTheTypedDetails() {
    QVERIFY(mymodule1.detailsPending);
    QCOMPARE(desk_->Message(), Text(messages::kDetailsEntry));
    QVERIFY(desk_->AllButtonsEnabled(false));
    QCOMPARE(Box("Text1")->text(), QString());
    QCOMPARE(QStringList({Box("Text2")->text(), Box("Text3")->text(), Box("Text4")->text(),
                          Box("Text5")->text()}),
             QStringList({"Wang Fang", "021-555", "200000", "Shanghai"}));
    for (const char* name : {"Text2", "Text3", "Text4", "Text5"}) {
      QVERIFY2(Box(name)->isEnabled(), name);
    }
    QCOMPARE(mymodule1.enrolledCodeBuffer, standIn_->CodeOf(5));
  }

  void ExpectIdle() {
    QVERIFY(!mymodule1.detailsPending);
    QCOMPARE(desk_->Message(), Text(messages::kIdle));
    QVERIFY(desk_->AllButtonsEnabled(true));
  }

  // What the store holds after `before` and the new person's record 3.
  StoreContents WithNewPerson(StoreContents before) {
    const FeatureCode code = standIn_->CodeOf(5);
    const QByteArray bytes(reinterpret_cast<const char*>(code.data()), kCodeSize);
    before.rows << QStringLiteral("3|blob|256|%1|'Wang Fang'|'021-555'|'200000'|'Shanghai'|NULL|NULL")
                       .arg(QString::fromLatin1(bytes.toHex().toUpper()));
    before.pictures[QStringLiteral("3.bmp")] = ReadFileBytes(TestDataPath(QStringLiteral("103_1.bmp")));
    return before;
  }

  QStringList Match() { return desk_->Press(Qt::Key_F2); }

  // "del" (F3), confirmed in Form1; returns the message box texts.
  QStringList ConfirmedDelete() {
    testing::ModalScript script({testing::Click("Command1")});
    QTest::keyClick(&desk_->window(), Qt::Key_F3);
    QCoreApplication::processEvents();
    if (script.windows() != QStringList{QStringLiteral("Form1")}) return {"<Form1 not shown>"};
    return script.texts();
  }

  // QSKIP returns from the test function itself.
#define SKIP_PERMISSION_FAULT_AS_ROOT(fault)                                  \
  if (StoreFault::BindsOnlyNonRoot(fault) && RunningAsRoot()) {               \
    QSKIP("a permission does not hold back root; the other rows bind root"); \
  }

  static void ExpectOneBoxStartingWith(const QStringList& boxes, const QString& start) {
    qInfo().noquote() << "message box:" << boxes.join(QStringLiteral(" / "));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].startsWith(start), qPrintable(boxes[0]));
  }

 private slots:
  void initTestCase() { QVERIFY(LoadStandIn()); }
  void cleanup() { QVERIFY(CloseDesk()); }

  // F8 under the fault: a box says the record was not stored, the window
  // keeps the person's details and code for another F8 (Yes), nothing of the
  // new record is left, and F8 stores it once the fault is put right.
  void F8UnderFault_data() {
    AddFaultRows({kDatabaseFaults, kPictureFaults});
  }
  void F8UnderFault() {
    QFETCH(int, fault);
    SKIP_PERMISSION_FAULT_AS_ROOT(Fault(fault));
    QVERIFY(OpenOnEarlierRecords());
    const StoreContents before = StoreContents::Of(dir());
    EnrollNewPerson();

    StoreFault injected(dir(), Fault(fault));
    QVERIFY(injected.Inject());
    const QByteArray databaseUnderFault = ReadFileBytes(dir().databasePath());
    ExpectOneBoxStartingWith(desk_->Press(Qt::Key_F8, QMessageBox::Yes, Box("Text5")), kNotStored);
    ExpectDetailsEntryWithTheTypedDetails();
    QCOMPARE(ReadFileBytes(dir().databasePath()), databaseUnderFault);
    QVERIFY(!QFileInfo::exists(dir().file(QStringLiteral("res.aside/3.bmp"))) ||
            ReadFileBytes(dir().file(QStringLiteral("res.aside/3.bmp"))) ==
                before.pictures.value(QStringLiteral("3.bmp")));
    QVERIFY(injected.Remove());
    QCOMPARE(StoreContents::Of(dir()), before);

    QCOMPARE(desk_->Press(Qt::Key_F8, QMessageBox::Ok, Box("Text5")), QStringList());
    ExpectIdle();
    QCOMPARE(Box("Text1")->text(), QStringLiteral("3"));
    QCOMPARE(StoreContents::Of(dir()), WithNewPerson(before));
  }

  // No to keeping the details gives up the enrollment: the window is idle
  // and the next enrollment works.
  void F8FailureDeclinedGivesUpTheEnrollment() {
    QVERIFY(OpenOnEarlierRecords());
    const StoreContents before = StoreContents::Of(dir());
    EnrollNewPerson();
    {
      StoreFault injected(dir(), Fault::kLockedExclusive);
      QVERIFY(injected.Inject());
      ExpectOneBoxStartingWith(desk_->Press(Qt::Key_F8, QMessageBox::No, Box("Text5")),
                               kNotStored);
      ExpectIdle();
      QVERIFY(injected.Remove());
    }
    QCOMPARE(StoreContents::Of(dir()), before);
    EnrollNewPerson();
    QCOMPARE(desk_->Press(Qt::Key_F8, QMessageBox::Ok, Box("Text5")), QStringList());
    QCOMPARE(StoreContents::Of(dir()), WithNewPerson(before));
  }

  // A lock that another program gives up within the store's wait (ten
  // seconds) is waited for: F8 stores the record without a word.
  void F8WaitsForABriefLock() {
    QVERIFY(OpenOnEarlierRecords());
    const StoreContents before = StoreContents::Of(dir());
    EnrollNewPerson();
    QProcess locker;
    locker.start(QStringLiteral(STORE_LOCKER),
                 {dir().databasePath(), QStringLiteral("exclusive"), QStringLiteral("300")});
    QVERIFY(locker.waitForReadyRead(5000));
    QCOMPARE(locker.readLine().trimmed(), QByteArray("locked"));
    QCOMPARE(desk_->Press(Qt::Key_F8, QMessageBox::No, Box("Text5")), QStringList());
    QVERIFY(locker.state() == QProcess::NotRunning || locker.waitForFinished(5000));
    QCOMPARE(locker.exitCode(), 0);
    QCOMPARE(Box("Text1")->text(), QStringLiteral("3"));
    QCOMPARE(StoreContents::Of(dir()), WithNewPerson(before));
  }

  // Another program reading is no fault: with the write-ahead log neither an
  // open read transaction nor a scan of a large table, running in another
  // process the whole time, holds F8 or "del" back ("another program is
  // using the database" was the answer once a scan ran past the wait).
  void F8AndDeleteWhileAnotherProgramReads_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("open read transaction") << QStringLiteral("read");
    QTest::newRow("scans of a large table") << QStringLiteral("scan");
  }
  void F8AndDeleteWhileAnotherProgramReads() {
    QFETCH(QString, mode);
    QVERIFY(OpenOnEarlierRecords());
    const StoreContents before = StoreContents::Of(dir());
    if (mode == u"scan") AddFillerRecords(200000);
    EnrollNewPerson();
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{dir().databasePath(), mode};
    if (mode == u"scan") arguments << QStringLiteral("20000");
    reader.start(QStringLiteral(STORE_LOCKER), arguments);
    QVERIFY(reader.waitForReadyRead(10000));
    QCOMPARE(reader.readLine().trimmed(), QByteArray("locked"));

    QCOMPARE(desk_->Press(Qt::Key_F8, QMessageBox::No, Box("Text5")), QStringList());
    QCOMPARE(Box("Text1")->text(), QStringLiteral("3"));
    if (mode == u"read") QCOMPARE(StoreContents::Of(dir()), WithNewPerson(before));
    QVERIFY(testing::ScanIds(dir().databasePath()).contains(3));
    QCOMPARE(ConfirmedDelete(), QStringList());
    QCOMPARE(Box("Text1")->text(), QString());
    QCOMPARE(reader.state(), QProcess::Running);  // it read all along
    if (mode == u"read") reader.closeWriteChannel();
    else reader.kill();
    QVERIFY(reader.waitForFinished(10000));
    if (mode == u"read") QCOMPARE(reader.exitCode(), 0);
  }

  // The record browser over a database deleted while the program runs
  // reports it and creates no empty database in its place.
  void BrowserWithTheDatabaseDeleted() {
    QVERIFY(OpenOnEarlierRecords());
    const StoreContents before = StoreContents::Of(dir());
    QStringList captions;
    const auto look = [&captions](QWidget* modal) {
      auto* bar = modal->findChild<RecordNavigationBar*>(QStringLiteral("datPrimaryRS"));
      captions << (bar ? bar->caption() : QString());
      modal->findChild<QPushButton*>(QStringLiteral("Command3"))->click();
    };
    {
      StoreFault injected(dir(), Fault::kDatabaseDeleted);
      QVERIFY(injected.Inject());
      testing::ModalScript script({look});
      QTest::keyClick(&desk_->window(), Qt::Key_F4);
      QCoreApplication::processEvents();
      QCOMPARE(script.windows(), QStringList{QStringLiteral("frmTable1")});
      QCOMPARE(script.texts().size(), 1);
      qInfo().noquote() << "message box:" << script.texts()[0];
      QVERIFY2(script.texts()[0].startsWith(u"Data error event hit err:The database") &&
                   script.texts()[0].contains(u"missing"),
               qPrintable(script.texts()[0]));
      QVERIFY(!QFileInfo::exists(dir().databasePath()));
      QVERIFY(injected.Remove());
    }
    QCOMPARE(StoreContents::Of(dir()), before);
    testing::ModalScript script({look});
    QTest::keyClick(&desk_->window(), Qt::Key_F4);
    QCoreApplication::processEvents();
    QCOMPARE(script.texts(), QStringList());
    QCOMPARE(captions, QStringList({"Record: 0", "Record: 1"}));
  }

  // A match under the fault (after a first match that worked): a box says
  // the records cannot be read, unless the fault leaves them readable; the
  // window is idle and shows nobody; the next match after the fault works.
  void MatchUnderFault_data() {
    AddFaultRows({kDatabaseFaults});
  }
  void MatchUnderFault() {
    QFETCH(int, fault);
    SKIP_PERMISSION_FAULT_AS_ROOT(Fault(fault));
    QVERIFY(OpenOnEarlierRecordsWithPersonTwo());
    const StoreContents before = StoreContents::Of(dir());
    QCOMPARE(Match(), QStringList{Text(messages::kMatched)});

    StoreFault injected(dir(), Fault(fault));
    QVERIFY(injected.Inject());
    const QByteArray databaseUnderFault = ReadFileBytes(dir().databasePath());
    const QStringList boxes = Match();
    if (KeepsRecordsReadable(Fault(fault))) {
      QCOMPARE(boxes, QStringList{Text(messages::kMatched)});
      QCOMPARE(Box("Text1")->text(), QStringLiteral("2"));
    } else {
      ExpectOneBoxStartingWith(boxes, kNotRead);
      for (const char* name : {"Text1", "Text2", "Text3", "Text4", "Text5"}) {
        QVERIFY2(Box(name)->text().isEmpty(), name);
      }
      QVERIFY(!desk_->HasPicture("Image2"));
    }
    ExpectIdle();
    QCOMPARE(ReadFileBytes(dir().databasePath()), databaseUnderFault);
    QVERIFY(injected.Remove());
    QCOMPARE(StoreContents::Of(dir()), before);

    QCOMPARE(Match(), QStringList{Text(messages::kMatched)});
    QCOMPARE(Box("Text1")->text(), QStringLiteral("2"));
    QCOMPARE(Box("Text2")->text(), QStringLiteral("person 2"));
  }

  // "del" of a matched record under the fault: a box says it was not
  // deleted, the window keeps showing the record, nothing changes; the next
  // "del" after the fault deletes it (its picture stays).
  void DeleteUnderFault_data() {
    AddFaultRows({kDatabaseFaults});
  }
  void DeleteUnderFault() {
    QFETCH(int, fault);
    SKIP_PERMISSION_FAULT_AS_ROOT(Fault(fault));
    QVERIFY(OpenOnEarlierRecordsWithPersonTwo());
    QCOMPARE(Match(), QStringList{Text(messages::kMatched)});
    StoreContents before = StoreContents::Of(dir());

    StoreFault injected(dir(), Fault(fault));
    QVERIFY(injected.Inject());
    const QByteArray databaseUnderFault = ReadFileBytes(dir().databasePath());
    ExpectOneBoxStartingWith(ConfirmedDelete(), kNotDeleted);
    QCOMPARE(Box("Text1")->text(), QStringLiteral("2"));
    QCOMPARE(Box("Text2")->text(), QStringLiteral("person 2"));
    QCOMPARE(desk_->Message(), Text(messages::kIdle));
    QCOMPARE(ReadFileBytes(dir().databasePath()), databaseUnderFault);
    QVERIFY(injected.Remove());
    QCOMPARE(StoreContents::Of(dir()), before);

    QCOMPARE(ConfirmedDelete(), QStringList());
    QCOMPARE(Box("Text1")->text(), QString());
    before.rows.removeAt(1);
    QCOMPARE(StoreContents::Of(dir()), before);
  }
};

}  // namespace printdesk

PRINTDESK_TEST_MAIN(printdesk::StoreFaultsTest)
#include "store_faults_test.moc"
