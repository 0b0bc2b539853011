// The desk on a PostgreSQL record store, against a real server started for
// the test: the store's operations, the number choice past 100000, names as
// plain text, the browser, other desks' changes, the faults an operator
// meets (no server, wrong password, the server stopped at F8) and several
// desk processes saving at once while another scans.
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableView>
#include <QtTest>

#include <memory>
#include <set>
#include <string>
#include <thread>

#include "library/library_binding.h"
#include "postgres_schema.h"
#include "postgres_server.h"
#include "state/program_state.h"
#include "store/record_gallery.h"
#include "store/record_scan.h"
#include "store/record_store.h"
#include "store/server_test_records.h"
#include "store/store_location.h"
#include "testing/desk_fixture.h"
#include "testing/find_control.h"
#include "testing/modal_script.h"
#include "testing/program_dir.h"
#include "testing/scripted_library.h"
#include "testing/test_main.h"
#include "window/messages.h"
#include "window/record_browser.h"

namespace printdesk {
namespace {

using ridgekit::testing::PostgresServer;
using testing::DeskFixture;
using testing::ProgramDir;
using testing::ReadFileBytes;
using testing::ScriptedLibrary;
using testing::TestRecordCode;
using testing::TestRecordName;
using testing::TestRecordPicture;
using testing::WriteFileBytes;

QString Text(const char* text) { return QString::fromUtf8(text); }

QByteArray Bytes(const FeatureCode& code) {
  return QByteArray(reinterpret_cast<const char*>(code.data()), kCodeSize);
}

}  // namespace

class ServerStoreTest : public QObject {
  Q_OBJECT

 private:
  PostgresServer server_;
  QString url_;
  std::unique_ptr<ProgramDir> folder_;  // the desk's working folder (tmp.bmp)
  QString previousDir_;

  // psql as the superuser; the output's lines.
  QStringList Query(const std::string& sql) {
    std::string output;
    std::string error;
    if (!server_.Query(sql, &output, &error)) {
      qWarning("psql: %s", error.c_str());
      return {QStringLiteral("<failed>")};
    }
    return QString::fromStdString(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  bool PutWorkingPicture(const QByteArray& bytes) {
    return WriteFileBytes(QDir(folder_->path()).filePath(QStringLiteral("tmp.bmp")), bytes);
  }

  std::int32_t Save(int desk, int n) {
    if (!PutWorkingPicture(TestRecordPicture(desk, n))) return -1;
    std::int32_t id = -1;
    const StoreResult result = RecordStore(url_).SaveRecord(
        TestRecordCode(desk, n), {TestRecordName(desk, n), {}, {}, {}}, &id);
    if (!result.ok()) qWarning("%s", qPrintable(result.error));
    return result.ok() ? id : -1;
  }

  QList<std::int32_t> ScanIdsOf(const QString& selText) {
    RecordScan scan(url_);
    if (!scan.Start(selText).ok()) return {-1};
    QList<std::int32_t> ids;
    ScannedRecord record;
    while (scan.Next(&record)) ids << record.id;
    return ids;
  }

  // A store URL whose password libpq finds in a file of its own.
  void UsePasswordFile(const QByteArray& password) {
    const QString file = QDir(folder_->path()).filePath(QStringLiteral("pgpass"));
    QVERIFY(WriteFileBytes(file, "127.0.0.1:" + QByteArray::number(server_.port()) +
                                     ":records:desk:" + password + "\n"));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    qputenv("PGPASSFILE", file.toLocal8Bit());
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    std::string error;
    QVERIFY2(server_.Start(&error), error.c_str());
    server_.SetClientEnvironment();
    url_ = QString::fromStdString(server_.Url());
    QVERIFY(IsServerStore(url_));
    const StoreResult prepared = PrepareStore(url_);
    QVERIFY2(prepared.ok(), qPrintable(prepared.error));
    previousDir_ = QDir::currentPath();
  }

  void init() {
    if (!server_.running()) {
      std::string error;
      QVERIFY2(server_.Start(&error), error.c_str());
    }
    server_.SetClientEnvironment();
    QCOMPARE(Query("TRUNCATE table1; TRUNCATE pictures"), QStringList());
    folder_ = std::make_unique<ProgramDir>();
    QVERIFY(QDir::setCurrent(folder_->path()));
  }

  void cleanup() { QDir::setCurrent(previousDir_); }

  // Numbers from 1, the code byte for byte, the picture in the store (not in
  // "res"), a deleted number reused with its picture replaced.
  void SavesReadsAndDeletesOnTheServer() {
    for (int n = 1; n <= 3; ++n) QCOMPARE(Save(1, n), n);
    QCOMPARE(Query("SELECT ID, encode(finger, 'hex'), name FROM table1 WHERE ID = 2"),
             QStringList{QStringLiteral("2|%1|%2")
                             .arg(QString::fromLatin1(Bytes(TestRecordCode(1, 2)).toHex()),
                                  TestRecordName(1, 2))});
    QVERIFY(!QFileInfo::exists(QDir(folder_->path()).filePath(QStringLiteral("res"))));
    QByteArray picture;
    QVERIFY(RecordStore(url_).ReadPicture(3, &picture).ok());
    QCOMPARE(picture, TestRecordPicture(1, 3));

    bool found = false;
    QVERIFY(RecordStore(url_).DeleteRecord(2, &found).ok());
    QVERIFY(found);
    QVERIFY(RecordStore(url_).ReadPicture(2, &picture).ok());
    QCOMPARE(picture, TestRecordPicture(1, 2));  // deleting keeps the picture
    QCOMPARE(Save(2, 9), 2);
    QVERIFY(RecordStore(url_).ReadPicture(2, &picture).ok());
    QCOMPARE(picture, TestRecordPicture(2, 9));
    QCOMPARE(ScanIdsOf(QString()), (QList<std::int32_t>{1, 2, 3}));

    std::vector<StoredCode> codes;
    QVERIFY(ReadStoredCodes(url_, &codes).ok());
    QCOMPARE(codes.size(), std::size_t(3));
    QCOMPARE(codes[1].code, TestRecordCode(2, 9));
  }

  // The smallest free number, past 100000 too, and the first 100000 chosen
  // as always.
  void NumberChoice_data() {
    QTest::addColumn<QString>("stored");  // SQL giving the stored numbers
    QTest::addColumn<int>("expected");
    QTest::newRow("gap at 2") << "VALUES (1), (3)" << 2;
    QTest::newRow("1 free") << "VALUES (2), (3)" << 1;
    QTest::newRow("numbers below 1 ignored") << "VALUES (-4), (0), (1)" << 2;
    QTest::newRow("1..100000 taken") << "SELECT generate_series(1, 100000)" << 100001;
    QTest::newRow("1..100005 taken") << "SELECT generate_series(1, 100005)" << 100006;
    QTest::newRow("largest 32-bit number stored") << "VALUES (1), (2147483647)" << 2;
  }
  void NumberChoice() {
    QFETCH(QString, stored);
    QFETCH(int, expected);
    QCOMPARE(Query("INSERT INTO table1 (ID, finger, name) SELECT n, decode(repeat('ab', 256), "
                   "'hex'), 'x' FROM (" +
                   stored.toStdString() + ") AS s(n)"),
             QStringList());
    QCOMPARE(Save(1, 1), expected);
  }

  // A name is a value, never SQL: stored as typed and found by the name rule
  // of db1.mdb (full case folding: "STRASSE" finds "Straße").
  void NamesArePlainTextAndCaseFolded() {
    const QString kNames[] = {
        QStringLiteral("O'Brien\"); DROP TABLE table1; --"),
        QStringLiteral("x' OR '1'='1"),
        QStringLiteral("Straße"),
    };
    for (int n = 0; n < 3; ++n) {
      QVERIFY(PutWorkingPicture(TestRecordPicture(1, n)));
      std::int32_t id = 0;
      QVERIFY(RecordStore(url_).SaveRecord(TestRecordCode(1, n), {kNames[n], {}, {}, {}}, &id).ok());
    }
    QCOMPARE(Query("SELECT count(*) FROM table1"), QStringList{"3"});
    QCOMPARE(Query("SELECT name FROM table1 WHERE ID = 1"), QStringList{kNames[0]});
    QCOMPARE(ScanIdsOf(kNames[0]), QList<std::int32_t>{1});
    QCOMPARE(ScanIdsOf(kNames[1]), QList<std::int32_t>{2});
    QCOMPARE(ScanIdsOf(QStringLiteral("o'brien\"); drop table table1; --")),
             QList<std::int32_t>{1});
    QCOMPARE(ScanIdsOf(QStringLiteral("STRASSE")), QList<std::int32_t>{3});
    QCOMPARE(ScanIdsOf(QStringLiteral("x")), QList<std::int32_t>{});
  }

  // The browser on the server as on db1.mdb: every record by number, the
  // searches, an edit and the delete.
  void BrowserWorksOnTheServer() {
    for (int n = 1; n <= 3; ++n) QCOMPARE(Save(1, n), n);
    QCOMPARE(Query("UPDATE table1 SET name = 'Straße' WHERE ID = 2"), QStringList());
    FrmTable1 browser(url_);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    auto* grid = testing::FindControl<QTableView>(&browser, "grdDataGrid");
    const auto shownIds = [grid] {
      QList<int> ids;
      for (int row = 0; row < grid->model()->rowCount(); ++row) {
        ids << grid->model()->index(row, 0).data().toInt();
      }
      return ids;
    };
    QCOMPARE(shownIds(), (QList<int>{1, 2, 3}));
    const auto search = [&browser](const QString& id, const QString& name) {
      testing::FindControl<QLineEdit>(&browser, "txt_id")->setText(id);
      testing::FindControl<QLineEdit>(&browser, "txt_name")->setText(name);
      testing::ModalScript script(QList<testing::ModalScript::Answer>{});
      QTest::mouseClick(testing::FindControl<QPushButton>(&browser, "Command1"), Qt::LeftButton);
      QCoreApplication::processEvents();
      return script.texts();
    };
    QCOMPARE(search(QString(), QStringLiteral("STRASSE")), QStringList());
    QCOMPARE(shownIds(), QList<int>{2});
    QCOMPARE(search(QStringLiteral("3"), QString()), QStringList());
    QCOMPARE(shownIds(), QList<int>{3});
    QCOMPARE(search(QString(), QStringLiteral("x'); DELETE FROM table1; --")), QStringList());
    QCOMPARE(shownIds(), QList<int>{});
    QCOMPARE(search(QString(), QString()), QStringList());
    QCOMPARE(shownIds(), (QList<int>{1, 2, 3}));

    // An edit of a name is written when the current record changes.
    const int nameColumn =
        qobject_cast<QSqlTableModel*>(grid->model())->fieldIndex(QStringLiteral("name"));
    QVERIFY(grid->model()->setData(grid->model()->index(0, nameColumn), QStringLiteral("Li Lei")));
    grid->setCurrentIndex(grid->model()->index(1, nameColumn));
    QCoreApplication::processEvents();
    testing::ModalScript confirm({testing::Click("Command1")});
    QTest::mouseClick(testing::FindControl<QPushButton>(&browser, "Command2"), Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(confirm.texts(), QStringList());
    browser.done(0);
    QCOMPARE(Query("SELECT ID, name, octet_length(finger) FROM table1 ORDER BY ID"),
             (QStringList{QStringLiteral("1|Li Lei|256"),
                          QStringLiteral("3|%1|256").arg(TestRecordName(1, 3))}));
  }

  // Another desk's enrollments and deletions move the store's signature, so
  // that the next match reads the records again; the gallery then holds
  // them.
  void OtherDesksChangesAreSeenAtTheNextMatch() {
    QCOMPARE(Save(1, 1), 1);
    const StoreSignature first = ReadStoreSignature(url_);
    QVERIFY(first.valid);
    QCOMPARE(ReadStoreSignature(url_), first);
    QCOMPARE(Query("INSERT INTO table1 (ID, finger, name) VALUES (7, decode(repeat('cd', 256),"
                   " 'hex'), 'other desk')"),
             QStringList());
    const StoreSignature added = ReadStoreSignature(url_);
    QVERIFY(added.valid && !(added == first));
    QCOMPARE(ScanIdsOf(QString()), (QList<std::int32_t>{1, 7}));
    QCOMPARE(Query("DELETE FROM table1 WHERE ID = 1"), QStringList());
    const StoreSignature removed = ReadStoreSignature(url_);
    QVERIFY(removed.valid && !(removed == added));
  }

  // The real window and library: F8 on this desk, then another desk's
  // enrollment and deletion; each F2 shows what the store holds now, through
  // the engine's gallery kept in step by the change counter.
  void MatchFollowsOtherDesks() {
    DeskFixture desk(QString(), url_);
    QVERIFY(desk.ready());
    QVERIFY(desk.PlaceFinger(QStringLiteral("101_1.bmp")));
    QCOMPARE(desk.Press(Qt::Key_F1, QMessageBox::No), QStringList());
    QVERIFY(mymodule1.detailsPending);
    auto* name = desk.Control<QLineEdit>("Text2");
    QTest::keyClicks(name, QStringLiteral("this desk"));
    QCOMPARE(desk.Press(Qt::Key_F8, QMessageBox::Ok, name), QStringList());
    QCOMPARE(desk.Control<QLineEdit>("Text1")->text(), QStringLiteral("1"));
    const bool engine = fpdll::HasEngine();

    QCOMPARE(desk.Press(Qt::Key_F2), QStringList{Text(messages::kMatched)});
    QCOMPARE(desk.Control<QLineEdit>("Text1")->text(), QStringLiteral("1"));
    QVERIFY(desk.HasPicture("Image2"));  // the picture comes from the store
    if (engine) QCOMPARE(desk.window().GalleryCount(), 1);

    // Another desk enrolls the same finger as record 5 and deletes record 1.
    QCOMPARE(Query("INSERT INTO table1 (ID, finger, name, telephone, stamp_code, address)"
                   " SELECT 5, finger, 'other desk', '', '', '' FROM table1 WHERE ID = 1;"
                   " INSERT INTO pictures SELECT 5, picture FROM pictures WHERE ID = 1;"
                   " DELETE FROM table1 WHERE ID = 1"),
             QStringList());
    QCOMPARE(desk.Press(Qt::Key_F2), QStringList{Text(messages::kMatched)});
    QCOMPARE(desk.Control<QLineEdit>("Text1")->text(), QStringLiteral("5"));
    QCOMPARE(desk.Control<QLineEdit>("Text2")->text(), QStringLiteral("other desk"));
    if (engine) QCOMPARE(desk.window().GalleryCount(), 1);

    QCOMPARE(Query("DELETE FROM table1"), QStringList());
    QCOMPARE(desk.Press(Qt::Key_F2), QStringList{Text(messages::kNoRecord)});
  }

  // The faults an operator meets when the desk starts, with the real program.
  void StartWithoutTheServerOrWithAWrongPassword_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("says");
    QTest::newRow("no server at that port") << "unreachable" << "no record store server answers";
    QTest::newRow("wrong password in PGPASSFILE") << "password" << "wrong password";
    QTest::newRow("database missing") << "database" << "does not exist";
  }
  void StartWithoutTheServerOrWithAWrongPassword() {
    QFETCH(QString, fault);
    QFETCH(QString, says);
    QString url = url_;
    if (fault == u"unreachable") {
      url.replace(QStringLiteral(":%1/").arg(server_.port()), QStringLiteral(":1/"));
    } else if (fault == u"password") {
      UsePasswordFile("not-the-password");
    } else {
      url.replace(QStringLiteral("/records"), QStringLiteral("/nosuchdb"));
    }
    const StoreResult prepared = PrepareStore(url);
    QVERIFY(!prepared.ok());
    QVERIFY2(prepared.error.startsWith(QStringLiteral("Cannot connect to the record store")),
             qPrintable(prepared.error));
    QVERIFY2(prepared.error.contains(says), qPrintable(prepared.error));

    QProcess program;
    program.start(QStringLiteral(PRINTDESK_PROGRAM),
                  {QStringLiteral("--prepare-store"), QStringLiteral("--dir"), folder_->path(),
                   QStringLiteral("--store"), url});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 1);
    const QByteArray error = program.readAllStandardError();
    QVERIFY2(error.contains(says.toUtf8()), error.constData());
    QVERIFY2(!error.contains(QByteArray::fromStdString(server_.password())), error.constData());
    server_.SetClientEnvironment();
  }

  // store= in printdesk.ini chooses the server (a URL with '?' and '&'
  // unquoted, as a site writes it): the program creates the tables there and
  // no db1.mdb in its folder.
  void SettingsFileChoosesTheServer() {
    std::string error;
    QVERIFY2(server_.CreateDatabase("second", &error), error.c_str());
    const QString url = QString::fromStdString(server_.Url("second")) +
                        QStringLiteral("&application_name=desk");
    QVERIFY(WriteFileBytes(QDir(folder_->path()).filePath(QStringLiteral("printdesk.ini")),
                           "store=" + url.toUtf8() + "\n"));
    QProcess program;
    program.start(QStringLiteral(PRINTDESK_PROGRAM),
                  {QStringLiteral("--prepare-store"), QStringLiteral("--dir"), folder_->path()});
    QVERIFY(program.waitForFinished(20000));
    QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
    QVERIFY(!QFileInfo::exists(QDir(folder_->path()).filePath(QStringLiteral("db1.mdb"))));
    std::string output;
    QVERIFY2(server_.Query("SELECT count(*) FROM table1, pictures, store_version", &output, &error,
                           "second"),
             error.c_str());
    QCOMPARE(QString::fromStdString(output).trimmed(), QStringLiteral("0"));
  }

  // F8 in the real window while the server is stopped: a clear message, the
  // details kept, nothing stored; after the restart the next F8 stores the
  // record and its picture once.
  void ServerStoppedAtF8() {
    ScriptedLibrary standIn(QStringLiteral(SCRIPTED_LIBRARY));
    QVERIFY(standIn.isLoaded());
    standIn.Reset();
    standIn.SetSamplesPerCapture(3);
    standIn.SetGrades({65});
    standIn.SetFinger(5);
    DeskFixture desk(standIn.path(), url_);
    QVERIFY(desk.ready());
    QVERIFY(desk.PlaceFinger(QStringLiteral("103_1.bmp")));
    QCOMPARE(desk.Press(Qt::Key_F1), QStringList());
    QVERIFY(mymodule1.detailsPending);
    auto* name = desk.Control<QLineEdit>("Text2");
    QTest::keyClicks(name, QStringLiteral("Wang Fang"));

    std::string error;
    QVERIFY2(server_.Stop(&error), error.c_str());
    const QStringList boxes = desk.Press(Qt::Key_F8, QMessageBox::Yes, name);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].startsWith(QStringLiteral("The record was not stored.\nCannot connect to"
                                                " the record store")),
             qPrintable(boxes[0]));
    QVERIFY2(boxes[0].contains(QStringLiteral("no record store server answers")),
             qPrintable(boxes[0]));
    QVERIFY(mymodule1.detailsPending);
    QCOMPARE(name->text(), QStringLiteral("Wang Fang"));

    QVERIFY2(server_.Start(&error), error.c_str());
    QCOMPARE(Query("SELECT count(*) FROM table1 UNION ALL SELECT count(*) FROM pictures"),
             (QStringList{"0", "0"}));
    QCOMPARE(desk.Press(Qt::Key_F8, QMessageBox::Ok, name), QStringList());
    QCOMPARE(desk.Control<QLineEdit>("Text1")->text(), QStringLiteral("1"));
    QCOMPARE(Query("SELECT ID, name, encode(finger, 'hex') FROM table1"),
             QStringList{QStringLiteral("1|Wang Fang|%1")
                             .arg(QString::fromLatin1(Bytes(standIn.CodeOf(5)).toHex()))});
    QCOMPARE(Query("SELECT md5(picture) FROM pictures WHERE ID = 1"),
             QStringList{QString::fromLatin1(
                 QCryptographicHash::hash(ReadFileBytes(desk.dir().file(QStringLiteral("tmp.bmp"))),
                                          QCryptographicHash::Md5)
                     .toHex())});
  }

  // The server stopped while a save waits inside its transaction (another
  // desk holds the number lock): the save fails with a message, nothing of
  // it is stored, and the same save works after the restart.
  void ServerStoppedInsideTheSave() {
    QCOMPARE(Save(1, 1), 1);
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("other"));
    {
      ServerAddress address;
      QString parseError;
      QVERIFY(ParseServerUrl(url_, &address, &parseError));
      other.setHostName(address.host);
      other.setPort(address.port);
      other.setDatabaseName(address.database);
      other.setUserName(address.user);
      QVERIFY2(other.open(), qPrintable(other.lastError().text()));
      QVERIFY(other.transaction());
      QVERIFY(QSqlQuery(other).exec(QString::fromLatin1(ridgekit::recordstore::kSaveLock)));
    }
    std::string stopError;
    bool stopped = false;
    std::thread stopper([this, &stopError, &stopped] {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      stopped = server_.Stop(&stopError);
    });
    QVERIFY(PutWorkingPicture(TestRecordPicture(1, 2)));
    std::int32_t id = -1;
    const StoreResult result =
        RecordStore(url_).SaveRecord(TestRecordCode(1, 2), {TestRecordName(1, 2), {}, {}, {}}, &id);
    stopper.join();
    QVERIFY2(stopped, stopError.c_str());
    QVERIFY(!result.ok());
    QCOMPARE(id, -1);
    qInfo("%s", qPrintable(result.error));
    QVERIFY2(result.error.contains(QStringLiteral("record store server")), qPrintable(result.error));
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));

    std::string error;
    QVERIFY2(server_.Start(&error), error.c_str());
    QCOMPARE(Query("SELECT ID FROM table1 UNION ALL SELECT ID FROM pictures"),
             (QStringList{"1", "1"}));
    QCOMPARE(Save(1, 2), 2);
  }

  // Two desk processes each store 100 records at once while a third scans:
  // 200 records with distinct numbers 1..200, each with its own code and
  // picture, and no failure anywhere.
  void TwoDesksSaveWhileAThirdScans() {
    constexpr int kPerDesk = 100;
    ProgramDir deskFolders[2];
    QProcess desks[2];
    QProcess scanner;
    const auto start = [](QProcess& process, const QString& folder, const QStringList& arguments) {
      process.setWorkingDirectory(folder);
      process.setProcessChannelMode(QProcess::SeparateChannels);
      process.start(QStringLiteral(SERVER_DESK_DRIVER), arguments);
      return process.waitForStarted() && process.waitForReadyRead(10000) &&
             process.readLine().trimmed() == "ready";
    };
    for (int desk = 0; desk < 2; ++desk) {
      QVERIFY(start(desks[desk], deskFolders[desk].path(),
                    {QStringLiteral("save"), url_, QString::number(desk + 1),
                     QString::number(kPerDesk)}));
    }
    QVERIFY(start(scanner, folder_->path(), {QStringLiteral("scan"), url_, QStringLiteral("3000")}));
    for (QProcess* process : {&desks[0], &desks[1], &scanner}) process->write("go\n");
    for (QProcess* process : {&desks[0], &desks[1], &scanner}) {
      QVERIFY(process->waitForFinished(60000));
      QVERIFY2(process->exitCode() == 0, process->readAllStandardError().constData());
    }
    const QByteArray scans = scanner.readAllStandardOutput();
    QVERIFY2(scans.startsWith("scans ") && scans.mid(6).trimmed().toInt() > 0, scans.constData());

    const QStringList rows = Query(
        "SELECT t.ID, t.name, encode(t.finger, 'hex'), encode(p.picture, 'hex')"
        " FROM table1 t LEFT JOIN pictures p ON p.ID = t.ID ORDER BY t.ID");
    QCOMPARE(rows.size(), 2 * kPerDesk);
    std::set<QString> names;
    for (int row = 0; row < rows.size(); ++row) {
      const QStringList columns = rows[row].split(QLatin1Char('|'));
      QCOMPARE(columns.size(), 4);
      QCOMPARE(columns[0].toInt(), row + 1);  // distinct, smallest free first
      const QStringList parts = columns[1].split(QLatin1Char(' '));  // "desk D no N"
      QCOMPARE(parts.size(), 4);
      const int desk = parts[1].toInt();
      const int n = parts[3].toInt();
      QCOMPARE(columns[1], TestRecordName(desk, n));
      QCOMPARE(columns[2].toLatin1(), Bytes(TestRecordCode(desk, n)).toHex());
      QCOMPARE(columns[3].toLatin1(), TestRecordPicture(desk, n).toHex());
      names.insert(columns[1]);
    }
    QCOMPARE(names.size(), std::size_t(2 * kPerDesk));
  }
};

}  // namespace printdesk

PRINTDESK_TEST_MAIN(printdesk::ServerStoreTest)
#include "server_store_test.moc"
