// The desk on a PostgreSQL record store, against a real server started for
// the test: the store's operations, the number choice past 100000, names as
// plain text, the browser, other desks' changes, the faults an operator
// meets (no server, wrong password, the server stopped at F8, a network that
// goes silent, a commit whose answer is lost), older desks on the same
// store, TLS, and several desk processes saving at once while another
// scans.
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableView>
#include <QtTest>

#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "fault_proxy.h"
#include "library/library_binding.h"
#include "postgres_schema.h"
#include "postgres_server.h"
#include "server_limits.h"
#include "state/program_state.h"
#include "store/record_gallery.h"
#include "store/record_scan.h"
#include "store/record_store.h"
#include "store/server_test_records.h"
#include "store/store_connection.h"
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

using ridgekit::testing::FaultProxy;
using ridgekit::testing::PostgresServer;
using testing::DeskFixture;
using testing::ProgramDir;
using testing::ReadFileBytes;
using testing::ScriptedLibrary;
using testing::TestRecordCode;
using testing::TestRecordName;
using testing::TestRecordPicture;
using testing::WriteFileBytes;

// Turns a UTF-8 message constant into the QString type in which the desk's boxes are reported, so
// the two can be compared.
QString Text(const char* text) { return QString::fromUtf8(text); }

// Copies the code's kCodeSize bytes, so the result may outlive `code`. The tests take its hex form
// to compare it with what encode(finger, 'hex') prints.
QByteArray Bytes(const FeatureCode& code) {
  return QByteArray(reinterpret_cast<const char*>(code.data()), kCodeSize);
}

// The save lock's statement, and the commit after it: where the proxy
// breaks a save.
constexpr char kSaveLockText[] = "pg_advisory_xact_lock(7319002)";

int SocketOption(int fd, int level, int name) {
  int value = -1;
  socklen_t size = sizeof value;
  return getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
}

// The schema as desks before save tokens created it.
constexpr const char* kOlderDeskSchema =
    "CREATE TABLE table1 (ID integer NOT NULL,"
    " finger bytea NOT NULL CHECK (octet_length(finger) = 256),"
    " name text, telephone text, stamp_code text, address text, relation text, extern text);"
    "CREATE UNIQUE INDEX \"ID\" ON table1 (ID);"
    "CREATE TABLE pictures (ID integer PRIMARY KEY, picture bytea NOT NULL);"
    "CREATE TABLE store_version (only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),"
    " version bigint NOT NULL);"
    "INSERT INTO store_version VALUES (true, 0);"
    "CREATE FUNCTION raise_store_version() RETURNS trigger LANGUAGE plpgsql AS $$"
    " BEGIN UPDATE store_version SET version = version + 1; RETURN NULL; END $$;"
    "CREATE TRIGGER table1_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE"
    " ON table1 FOR EACH STATEMENT EXECUTE FUNCTION raise_store_version()";

}  // namespace

class ServerStoreTest : public QObject {
  Q_OBJECT

 private:
  PostgresServer server_;
  // Taken once after the first start and still used after restarts, so a restarted server must
  // answer at the same address. Tests that need a faulty URL change a copy.
  QString url_;
  // Replaced in init for each test. cleanup leaves the folder first, so the current directory is
  // not inside it when it is replaced.
  std::unique_ptr<ProgramDir> folder_;  // the desk's working folder (tmp.bmp)
  QString previousDir_;

  // psql as the superuser; the output's lines.
  QStringList Query(const std::string& sql) {
    std::string output;
    std::string error;
    // A failure gives a marker line instead of an empty list, because an empty list is what the
    // tests expect from a successful INSERT or TRUNCATE. A row comes back as one string with its
    // columns parted by '|', such as "1|Li Lei|256".
    if (!server_.Query(sql, &output, &error)) {
      qWarning("psql: %s", error.c_str());
      return {QStringLiteral("<failed>")};
    }
    return QString::fromStdString(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  // SaveRecord takes the picture from tmp.bmp in the current folder, which init has set to this
  // one, so this must run before each save.
  bool PutWorkingPicture(const QByteArray& bytes) {
    return WriteFileBytes(QDir(folder_->path()).filePath(QStringLiteral("tmp.bmp")), bytes);
  }

  // Saves the test record that `desk` and `n` determine and returns the number the store chose.
  // Numbers start at 1, so -1 for a failed write or save cannot equal an expected number.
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
    // A scan that cannot start returns {-1}, which no test expects, so it is not mistaken for a
    // search that found nothing.
    if (!scan.Start(selText).ok()) return {-1};
    QList<std::int32_t> ids;
    ScannedRecord record;
    while (scan.Next(&record)) ids << record.id;
    return ids;
  }

  // psql as the superuser in another database; the output's lines.
  QStringList QueryIn(const std::string& database, const std::string& sql) {
    std::string output;
    std::string error;
    if (!server_.Query(sql, &output, &error, database)) {
      qWarning("psql: %s", error.c_str());
      return {QStringLiteral("<failed>")};
    }
    return QString::fromStdString(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  // F1 at `desk` with the stand-in library's `finger` on the reader, then
  // the name typed; the name box, for F8.
  QLineEdit* EnrollAt(DeskFixture& desk, ScriptedLibrary& standIn, int finger,
                      const QString& name) {
    standIn.SetFinger(finger);
    if (!desk.PlaceFinger(QStringLiteral("103_1.bmp"))) return nullptr;
    if (!desk.Press(Qt::Key_F1).isEmpty() || !mymodule1.detailsPending) return nullptr;
    auto* box = desk.Control<QLineEdit>("Text2");
    QTest::keyClicks(box, name);
    return box;
  }

  // A store URL whose password libpq finds in a file of its own.
  void UsePasswordFile(const QByteArray& password) {
    const QString file = QDir(folder_->path()).filePath(QStringLiteral("pgpass"));
    // The fields are libpq's host, port, database, user and password. An entry counts only if the
    // first four match the connection, so the host must be written here as the URL gives it. A
    // QVERIFY that fails in this helper leaves only the helper; the calling test goes on.
    QVERIFY(WriteFileBytes(file, "127.0.0.1:" + QByteArray::number(server_.port()) +
                                     ":records:desk:" + password + "\n"));
    // On Unix, libpq ignores a password file that group or others can access, and the test would
    // then meet a missing password instead of a wrong one.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    // The variable holds for this process and for programs it starts later, so PrepareStore and
    // the real program both read this file. It stays set until SetClientEnvironment is called
    // again.
    qputenv("PGPASSFILE", file.toLocal8Bit());
  }

 private slots:
  void initTestCase() {
    // Tests open and close windows; without this, closing the last one would ask the application
    // to quit while later tests still have to run.
    QApplication::setQuitOnLastWindowClosed(false);
    std::string error;
    QVERIFY2(server_.Start(&error), error.c_str());
    // libpq reads its environment variables when it connects, so this has to come before
    // PrepareStore.
    server_.SetClientEnvironment();
    url_ = QString::fromStdString(server_.Url());
    // Makes sure that the tests below do not run on a file store by mistake.
    QVERIFY(IsServerStore(url_));
    // Creates the tables that the TRUNCATE in init relies on.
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
    QCOMPARE(Query("TRUNCATE table1; TRUNCATE pictures; TRUNCATE save_tokens"), QStringList());
    folder_ = std::make_unique<ProgramDir>();
    QVERIFY(QDir::setCurrent(folder_->path()));
  }

  void cleanup() { QDir::setCurrent(previousDir_); }

  // Numbers from 1, the code byte for byte, the picture in the store (not in
  // "res"), a deleted number reused with its picture replaced.
  void SavesReadsAndDeletesOnTheServer() {
    for (int n = 1; n <= 3; ++n) QCOMPARE(Save(1, n), n);
    // The query goes through psql and not through RecordStore, so an error made alike in writing
    // and reading would still show.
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
    // Number 2 is the smallest free one, but picture 2 is still stored. The save therefore has to
    // overwrite that row: the picture read back must be that of desk 2, record 9, and no longer
    // that of desk 1, record 2.
    QCOMPARE(Save(2, 9), 2);
    QVERIFY(RecordStore(url_).ReadPicture(2, &picture).ok());
    QCOMPARE(picture, TestRecordPicture(2, 9));
    QCOMPARE(ScanIdsOf(QString()), (QList<std::int32_t>{1, 2, 3}));

    std::vector<StoredCode> codes;
    QVERIFY(ReadStoredCodes(url_, &codes).ok());
    QCOMPARE(codes.size(), std::size_t(3));
    // Index 1 stands for record 2, so this also checks that the codes arrive in order of their
    // numbers.
    QCOMPARE(codes[1].code, TestRecordCode(2, 9));
  }

  // The smallest free number, past 100000 too, and the first 100000 chosen
  // as always.
  void NumberChoice_data() {
    QTest::addColumn<QString>("stored");  // SQL giving the stored numbers
    QTest::addColumn<int>("expected");
    // Counting the records and adding one would give 3, which is taken.
    QTest::newRow("gap at 2") << "VALUES (1), (3)" << 2;
    // A search that only looks behind stored numbers would miss the gap in front of the first one
    // and answer 4.
    QTest::newRow("1 free") << "VALUES (2), (3)" << 1;
    QTest::newRow("numbers below 1 ignored") << "VALUES (-4), (0), (1)" << 2;
    // The first 100000 numbers are full, so the choice has to go on beyond them; the next row puts
    // the free number a few places further on.
    QTest::newRow("1..100000 taken") << "SELECT generate_series(1, 100000)" << 100001;
    QTest::newRow("1..100005 taken") << "SELECT generate_series(1, 100005)" << 100006;
    // 2147483647 is the largest std::int32_t. Taking the maximum plus one would overflow, while
    // the smallest free number is simply 2.
    QTest::newRow("largest 32-bit number stored") << "VALUES (1), (2147483647)" << 2;
  }
  void NumberChoice() {
    QFETCH(QString, stored);
    QFETCH(int, expected);
    // One statement fills the table, since saving up to 100005 records one by one would take far
    // longer. `s(n)` names the single column of either kind of source, and 256 times 'ab' in hex
    // makes a code of 256 bytes.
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
    // The table starts empty, so kNames[n] becomes record n + 1; the searches below count on that.
    for (int n = 0; n < 3; ++n) {
      QVERIFY(PutWorkingPicture(TestRecordPicture(1, n)));
      std::int32_t id = 0;
      QVERIFY(RecordStore(url_).SaveRecord(TestRecordCode(1, n), {kNames[n], {}, {}, {}}, &id).ok());
    }
    // Three rows also show that the DROP TABLE inside the first name was not carried out.
    QCOMPARE(Query("SELECT count(*) FROM table1"), QStringList{"3"});
    QCOMPARE(Query("SELECT name FROM table1 WHERE ID = 1"), QStringList{kNames[0]});
    QCOMPARE(ScanIdsOf(kNames[0]), QList<std::int32_t>{1});
    // Pasted into the SQL text, this name would make the condition true for every record; as a
    // value it finds only record 2.
    QCOMPARE(ScanIdsOf(kNames[1]), QList<std::int32_t>{2});
    QCOMPARE(ScanIdsOf(QStringLiteral("o'brien\"); drop table table1; --")),
             QList<std::int32_t>{1});
    // Full folding turns "ß" into "ss", so both spellings become "strasse". Plain lower case would
    // keep the "ß" and find nothing.
    QCOMPARE(ScanIdsOf(QStringLiteral("STRASSE")), QList<std::int32_t>{3});
    // Record 2 begins with "x", but a search compares whole names.
    QCOMPARE(ScanIdsOf(QStringLiteral("x")), QList<std::int32_t>{});
  }

  // The browser on the server as on db1.mdb: every record by number, the
  // searches, an edit and the delete.
  void BrowserWorksOnTheServer() {
    for (int n = 1; n <= 3; ++n) QCOMPARE(Save(1, n), n);
    // Changed before the browser is built, so the browser reads the new name when it loads.
    QCOMPARE(Query("UPDATE table1 SET name = 'Straße' WHERE ID = 2"), QStringList());
    FrmTable1 browser(url_);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    auto* grid = testing::FindControl<QTableView>(&browser, "grdDataGrid");
    // Reads the numbers from the model, column 0, in the order the grid shows them.
    const auto shownIds = [grid] {
      QList<int> ids;
      for (int row = 0; row < grid->model()->rowCount(); ++row) {
        ids << grid->model()->index(row, 0).data().toInt();
      }
      return ids;
    };
    QCOMPARE(shownIds(), (QList<int>{1, 2, 3}));
    // Returns the texts of the boxes that came up during the search, so an empty list means that
    // it ran without a message. The script has to exist before the click, because a modal box
    // would hold mouseClick until it is answered.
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
    // Two empty fields lift the filter. That all three records are back also shows that the DELETE
    // typed into the last search did not run.
    QCOMPARE(search(QString(), QString()), QStringList());
    QCOMPARE(shownIds(), (QList<int>{1, 2, 3}));

    // An edit of a name is written when the current record changes.
    const int nameColumn =
        qobject_cast<QSqlTableModel*>(grid->model())->fieldIndex(QStringLiteral("name"));
    QVERIFY(grid->model()->setData(grid->model()->index(0, nameColumn), QStringLiteral("Li Lei")));
    // This step also makes record 2 the current one, which is the record Command2 deletes next.
    // The final query therefore expects 1 and 3.
    grid->setCurrentIndex(grid->model()->index(1, nameColumn));
    QCoreApplication::processEvents();
    // The script stands ready before the click because the delete waits for a confirmation; it
    // presses Command1 there.
    testing::ModalScript confirm({testing::Click("Command1")});
    QTest::mouseClick(testing::FindControl<QPushButton>(&browser, "Command2"), Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(confirm.texts(), QStringList());
    browser.done(0);
    // The length of 256 shows that editing the name left the binary code whole.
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
    // Without a change the signature must stay equal, or each match would read all records again.
    QCOMPARE(ReadStoreSignature(url_), first);
    // The row is inserted through psql, past the desk's code, so the signature can only move
    // through something the database itself keeps.
    QCOMPARE(Query("INSERT INTO table1 (ID, finger, name) VALUES (7, decode(repeat('cd', 256),"
                   " 'hex'), 'other desk')"),
             QStringList());
    const StoreSignature added = ReadStoreSignature(url_);
    QVERIFY(added.valid && !(added == first));
    QCOMPARE(ScanIdsOf(QString()), (QList<std::int32_t>{1, 7}));
    QCOMPARE(Query("DELETE FROM table1 WHERE ID = 1"), QStringList());
    const StoreSignature removed = ReadStoreSignature(url_);
    // Compared with the signature read just before, since that is the one a desk would still hold.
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
    // Without an engine the matches must give the same answers, but there is no gallery whose size
    // could be checked.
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
    // Record 5 holds a copy of record 1's code, so the same finger still matches, but the answer
    // must now be 5. A gallery left as it was would still say 1.
    QCOMPARE(desk.Press(Qt::Key_F2), QStringList{Text(messages::kMatched)});
    QCOMPARE(desk.Control<QLineEdit>("Text1")->text(), QStringLiteral("5"));
    QCOMPARE(desk.Control<QLineEdit>("Text2")->text(), QStringLiteral("other desk"));
    // One record came and one went. A gallery that only took in new records would now hold 2.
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
    // These words come from the server's own text in brackets; the reason put before it says that
    // the server does not know the database or user.
    QTest::newRow("database missing") << "database" << "does not exist";
  }
  void StartWithoutTheServerOrWithAWrongPassword() {
    QFETCH(QString, fault);
    QFETCH(QString, says);
    QString url = url_;
    if (fault == u"unreachable") {
      // The pattern includes the colon and the slash, so only the port is replaced and not the
      // same digits elsewhere in the URL.
      url.replace(QStringLiteral(":%1/").arg(server_.port()), QStringLiteral(":1/"));
    } else if (fault == u"password") {
      UsePasswordFile("not-the-password");
    } else {
      url.replace(QStringLiteral("/records"), QStringLiteral("/nosuchdb"));
    }
    // The same fault is tried twice: here in this process, where the whole message can be checked,
    // and then in the real program, for its exit code and error output.
    const StoreResult prepared = PrepareStore(url);
    QVERIFY(!prepared.ok());
    QVERIFY2(prepared.error.startsWith(QStringLiteral("Cannot connect to the record store")),
             qPrintable(prepared.error));
    QVERIFY2(prepared.error.contains(says), qPrintable(prepared.error));

    QProcess program;
    program.start(QStringLiteral(PRINTDESK_PROGRAM),
                  {QStringLiteral("--prepare-store"), QStringLiteral("--dir"), folder_->path(),
                   QStringLiteral("--store"), url});
    // The limit must stay well above the connect timeout of 5 seconds, which the program may use
    // up before it gives in.
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 1);
    const QByteArray error = program.readAllStandardError();
    QVERIFY2(error.contains(says.toUtf8()), error.constData());
    // The message quotes the URL and the server's text, and the password must not get out through
    // either.
    QVERIFY2(!error.contains(QByteArray::fromStdString(server_.password())), error.constData());
    server_.SetClientEnvironment();
  }

  // store= in printdesk.ini chooses the server (a URL with '?' and '&'
  // unquoted, as a site writes it): the program creates the tables there and
  // no db1.mdb in its folder.
  void SettingsFileChoosesTheServer() {
    std::string error;
    QVERIFY2(server_.CreateDatabase("second", &error), error.c_str());
    // Added with '&', which relies on Url() already having a part after '?'.
    const QString url = QString::fromStdString(server_.Url("second")) +
                        QStringLiteral("&application_name=desk");
    QVERIFY(WriteFileBytes(QDir(folder_->path()).filePath(QStringLiteral("printdesk.ini")),
                           "store=" + url.toUtf8() + "\n"));
    QProcess program;
    // No --store is passed, so the address can only come from printdesk.ini.
    program.start(QStringLiteral(PRINTDESK_PROGRAM),
                  {QStringLiteral("--prepare-store"), QStringLiteral("--dir"), folder_->path()});
    QVERIFY(program.waitForFinished(20000));
    QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
    QVERIFY(!QFileInfo::exists(QDir(folder_->path()).filePath(QStringLiteral("db1.mdb"))));
    std::string output;
    // The query fails unless all three tables exist. Joined without a condition, their row counts
    // multiply, so the empty table1 makes the count 0 whatever store_version holds.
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
    // The finger is fixed so that the stored code can be compared with CodeOf(5) at the end.
    standIn.SetFinger(5);
    DeskFixture desk(standIn.path(), url_);
    QVERIFY(desk.ready());
    QVERIFY(desk.PlaceFinger(QStringLiteral("103_1.bmp")));
    QCOMPARE(desk.Press(Qt::Key_F1), QStringList());
    QVERIFY(mymodule1.detailsPending);
    auto* name = desk.Control<QLineEdit>("Text2");
    QTest::keyClicks(name, QStringLiteral("Wang Fang"));

    std::string error;
    // Stopped only after F1 and the typing, so that F8 is the first step to meet the missing
    // server.
    QVERIFY2(server_.Stop(&error), error.c_str());
    const QStringList boxes = desk.Press(Qt::Key_F8, QMessageBox::Yes, name);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].startsWith(QStringLiteral("The record was not stored.\nCannot connect to"
                                                " the record store")),
             qPrintable(boxes[0]));
    QVERIFY2(boxes[0].contains(QStringLiteral("no record store server answers")),
             qPrintable(boxes[0]));
    // The pending state has to survive the failure, because the second F8 below stores the record
    // without another F1.
    QVERIFY(mymodule1.detailsPending);
    QCOMPARE(name->text(), QStringLiteral("Wang Fang"));

    QVERIFY2(server_.Start(&error), error.c_str());
    // UNION ALL keeps both counts; a plain UNION would merge the two equal zeros into one row.
    QCOMPARE(Query("SELECT count(*) FROM table1 UNION ALL SELECT count(*) FROM pictures"),
             (QStringList{"0", "0"}));
    QCOMPARE(desk.Press(Qt::Key_F8, QMessageBox::Ok, name), QStringList());
    QCOMPARE(desk.Control<QLineEdit>("Text1")->text(), QStringLiteral("1"));
    QCOMPARE(Query("SELECT ID, name, encode(finger, 'hex') FROM table1"),
             QStringList{QStringLiteral("1|Wang Fang|%1")
                             .arg(QString::fromLatin1(Bytes(standIn.CodeOf(5)).toHex()))});
    // Comparing MD5 sums keeps the psql output short. The picture is read from the fixture's own
    // folder, not from folder_.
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
    // A second connection plays the other desk. It takes the lock in an open transaction and keeps
    // it, so the save below has to wait.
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
      // The query is a temporary and is gone at the end of this line, so it does not hold on to
      // the connection when that is removed later.
      QVERIFY(QSqlQuery(other).exec(QString::fromLatin1(ridgekit::recordstore::kSaveLock)));
    }
    std::string stopError;
    bool stopped = false;
    // The save blocks this thread, so the server has to be stopped from another one. The 700 ms
    // give the save time to reach the lock; stopped sooner, the server would already be missing
    // when the save connects.
    std::thread stopper([this, &stopError, &stopped] {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      stopped = server_.Stop(&stopError);
    });
    QVERIFY(PutWorkingPicture(TestRecordPicture(1, 2)));
    std::int32_t id = -1;
    const StoreResult result =
        RecordStore(url_).SaveRecord(TestRecordCode(1, 2), {TestRecordName(1, 2), {}, {}, {}}, &id);
    // The thread writes `stopped` and `stopError` without a lock, so they may be read only after
    // the join.
    stopper.join();
    QVERIFY2(stopped, stopError.c_str());
    QVERIFY(!result.ok());
    // A failed save must leave the caller's number untouched.
    QCOMPARE(id, -1);
    qInfo("%s", qPrintable(result.error));
    // ServerReason uses these words both for a server that reports its shutdown (57P) and for a
    // connection that just broke, so either course of the stop passes.
    QVERIFY2(result.error.contains(QStringLiteral("record store server")), qPrintable(result.error));
    other.close();
    // removeDatabase expects that no QSqlDatabase object still refers to the connection, so this
    // last handle is emptied first.
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));

    std::string error;
    QVERIFY2(server_.Start(&error), error.c_str());
    // One 1 from each table: the first record and its picture are there, and no number 2 of the
    // broken save in either.
    QCOMPARE(Query("SELECT ID FROM table1 UNION ALL SELECT ID FROM pictures"),
             (QStringList{"1", "1"}));
    QCOMPARE(Save(1, 2), 2);
  }

  // A store URL the desk refuses keeps its secrets out of the message,
  // however it is written (libpq quotes the whole URL of one it cannot read).
  void RefusedStoreUrlsKeepTheirSecrets_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("says");
    QTest::newRow("unreadable host") << "postgresql://desk:PW1@[::1/records"
                                     << "the store URL cannot be read";
    QTest::newRow("unreadable value") << "postgresql://db.site/records?password=PW2%zz"
                                      << "invalid percent-encoded token";
    QTest::newRow("another scheme") << "postgressql://desk:PW3@db.site/records"
                                    << "is not a PostgreSQL URL";
    QTest::newRow("encoded name") << "postgresql://db.site/records?user=desk&pass%77ord=PW4"
                                  << "holds a password";
  }
  void RefusedStoreUrlsKeepTheirSecrets() {
    QFETCH(QString, url);
    QFETCH(QString, says);
    const StoreChoice choice = ChooseStore(folder_->path(), url);
    QVERIFY(choice.location.isEmpty());
    QVERIFY2(choice.error.contains(says), qPrintable(choice.error));
    QVERIFY2(!choice.error.contains(QStringLiteral("PW")), qPrintable(choice.error));
  }

  // Every connection of the desk carries its limits with a server: TCP
  // keepalives and tcp_user_timeout on the socket, the session's statement,
  // lock and idle-in-transaction limits on the server.
  void DeskConnectionsCarryTheLimits() {
    using namespace ridgekit::recordstore;
    StoreConnection connection(url_);
    const StoreResult opened = connection.Open();
    QVERIFY2(opened.ok(), qPrintable(opened.error));
    const QVariant handle = connection.database().driver()->handle();
    QCOMPARE(handle.typeName(), "pg_conn*");
    const int fd = PQsocket(*static_cast<PGconn* const*>(handle.constData()));
    QCOMPARE(SocketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    QCOMPARE(SocketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), kKeepaliveIdleSeconds);
    QCOMPARE(SocketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), kKeepaliveIntervalSeconds);
    QCOMPARE(SocketOption(fd, IPPROTO_TCP, TCP_KEEPCNT), kKeepaliveCount);
    QCOMPARE(SocketOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), kTcpUserTimeoutMs);
    QSqlQuery show(connection.database());
    const auto setting = [&show](const char* name) {
      if (!show.exec(QStringLiteral("SHOW %1").arg(QLatin1String(name))) || !show.next()) {
        return show.lastError().text();
      }
      return show.value(0).toString();
    };
    QCOMPARE(setting("statement_timeout"), QStringLiteral("30s"));
    QCOMPARE(setting("idle_in_transaction_session_timeout"), QStringLiteral("5s"));
    QCOMPARE(setting("lock_timeout"), QStringLiteral("10s"));
    QCOMPARE(setting("tcp_keepalives_idle"), QStringLiteral("5"));
  }

  // The network goes silent while F8 holds the save lock (the proxy stops
  // forwarding right after the lock's statement), as when a desk's host or
  // its network vanishes. The operator hears within the save's limit; the
  // server ends the silent session, so that a second desk, started while the
  // first hangs and waiting for the lock, stores its record; and a save after
  // goes through at once.
  void SilentNetworkAtF8() {
    FaultProxy proxy;
    std::string error;
    QVERIFY2(proxy.Start(server_.port(), kSaveLockText, FaultProxy::Fault::kSilence, &error),
             error.c_str());
    ScriptedLibrary standIn(QStringLiteral(SCRIPTED_LIBRARY));
    QVERIFY(standIn.isLoaded());
    standIn.Reset();
    standIn.SetSamplesPerCapture(3);
    standIn.SetGrades({65});
    DeskFixture desk(standIn.path(), QString::fromStdString(proxy.Through(server_.Url())));
    QVERIFY(desk.ready());
    QLineEdit* name = EnrollAt(desk, standIn, 5, QStringLiteral("Li Lei"));
    QVERIFY(name);

    // The second desk is a process of its own in a folder of its own,
    // started once the first holds the lock.
    ProgramDir secondFolder;
    const std::string second = "cd '" + secondFolder.path().toStdString() +
                               "' && echo go | timeout 60 '" SERVER_DESK_DRIVER "' save '" +
                               server_.Url() + "' 2 1 > out.txt 2> err.txt";
    std::atomic<bool> answered{false};
    int secondStatus = -1;
    qint64 secondMs = -1;
    std::thread secondDesk([&] {
      QElapsedTimer clock;
      clock.start();
      while (!proxy.broken() && clock.elapsed() < 10000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      QElapsedTimer own;
      own.start();
      secondStatus = std::system(second.c_str());
      secondMs = own.elapsed();
      // A desk that never gives up is freed by ending the proxy, so that
      // the test can end and say so.
      while (!answered && clock.elapsed() < 60000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (!answered) proxy.Stop();
    });
    QElapsedTimer clock;
    clock.start();
    const QStringList boxes = desk.Press(Qt::Key_F8, QMessageBox::Yes, name);
    const qint64 answeredMs = clock.elapsed();
    answered = true;
    secondDesk.join();

    QVERIFY(proxy.broken());
    QVERIFY2(answeredMs < ridgekit::recordstore::kDeskSaveLimitMs + 3000,
             qPrintable(QString::number(answeredMs)));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].startsWith(QStringLiteral(
                 "The record was not stored.\nCannot store the record: the record store server did"
                 " not answer within 15 s")),
             qPrintable(boxes[0]));
    QVERIFY(mymodule1.detailsPending);
    QCOMPARE(name->text(), QStringLiteral("Li Lei"));
    // The second desk waited for the lock until the server ended the first
    // desk's session, well within its own lock limit.
    QCOMPARE(secondStatus, 0);
    QVERIFY2(secondMs < ridgekit::recordstore::kLockTimeoutMs,
             qPrintable(QString::number(secondMs)));
    QCOMPARE(ReadFileBytes(secondFolder.file(QStringLiteral("out.txt"))),
             QByteArray("ready\n1 1\n"));
    QCOMPARE(Query("SELECT ID, name FROM table1"), QStringList{"1|" + TestRecordName(2, 1)});
    QCOMPARE(Query("SELECT count(*) FROM pg_stat_activity WHERE state LIKE 'idle in transaction%'"),
             QStringList{"0"});
    QElapsedTimer next;
    next.start();
    QCOMPARE(Save(3, 1), 2);
    QVERIFY2(next.elapsed() < 2000, qPrintable(QString::number(next.elapsed())));
  }

  // The connection breaks right after the server carried out F8's COMMIT
  // (the proxy drops the answer and closes): the desk says it does not know
  // whether the record was stored, and F8 again finds the record instead of
  // storing the person a second time, with the details as now typed.
  void LostCommitAnswerAtF8() {
    FaultProxy proxy;
    std::string error;
    QVERIFY2(proxy.Start(server_.port(), "COMMIT", FaultProxy::Fault::kCut, &error, kSaveLockText),
             error.c_str());
    ScriptedLibrary standIn(QStringLiteral(SCRIPTED_LIBRARY));
    QVERIFY(standIn.isLoaded());
    standIn.Reset();
    standIn.SetSamplesPerCapture(3);
    standIn.SetGrades({65});
    DeskFixture desk(standIn.path(), QString::fromStdString(proxy.Through(server_.Url())));
    QVERIFY(desk.ready());
    QLineEdit* name = EnrollAt(desk, standIn, 5, QStringLiteral("Zhang Wei"));
    QVERIFY(name);

    const QStringList boxes = desk.Press(Qt::Key_F8, QMessageBox::Yes, name);
    QVERIFY(proxy.broken());
    QVERIFY(mymodule1.detailsPending);
    QCOMPARE(Query("SELECT ID, name FROM table1"), QStringList{"1|Zhang Wei"});

    QTest::keyClicks(desk.Control<QLineEdit>("Text3"), QStringLiteral("555 0101"));
    const QStringList again = desk.Press(Qt::Key_F8, QMessageBox::Ok, name);
    QCOMPARE(Query("SELECT ID, name, telephone, encode(finger, 'hex') FROM table1"),
             QStringList{QStringLiteral("1|Zhang Wei|555 0101|%1")
                             .arg(QString::fromLatin1(Bytes(standIn.CodeOf(5)).toHex()))});
    QCOMPARE(Query("SELECT ID FROM pictures UNION ALL SELECT ID FROM save_tokens"),
             (QStringList{"1", "1"}));
    QCOMPARE(again, QStringList());
    QCOMPARE(desk.Control<QLineEdit>("Text1")->text(), QStringLiteral("1"));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].startsWith(QStringLiteral(
                 "It is not known whether the record was stored.\nThe record store did not"
                 " confirm that record 1 was stored")),
             qPrintable(boxes[0]));

    // The next enrollment is a record of its own.
    name = EnrollAt(desk, standIn, 6, QStringLiteral("Wang Fang"));
    QVERIFY(name);
    QCOMPARE(desk.Press(Qt::Key_F8, QMessageBox::Ok, name), QStringList());
    QCOMPARE(desk.Control<QLineEdit>("Text1")->text(), QStringLiteral("2"));
    QCOMPARE(Query("SELECT count(*) FROM table1"), QStringList{"2"});
  }

  // A store that older desks made and still use. The first start of a desk
  // of today adds the token table and leaves every record as it was; a save
  // repeated after a lost commit answer does not take for its own the
  // record an older desk stored (without a token) under the number it had.
  void OlderDesksOnTheSameStore() {
    std::string error;
    QVERIFY2(server_.CreateDatabase("older", &error), error.c_str());
    const std::string older = server_.Url("older");
    // The older desks' login made the tables, as the first older desk did.
    std::string output;
    QVERIFY2(PostgresServer::QueryAs(
                 older,
                 std::string(kOlderDeskSchema) +
                     "; INSERT INTO table1 (ID, finger, name) VALUES (1, decode(repeat('ab', 256),"
                     " 'hex'), 'older desk'); INSERT INTO pictures VALUES (1, '\\x424d')",
                 &output, &error),
             error.c_str());
    const StoreResult prepared = PrepareStore(QString::fromStdString(older));
    QVERIFY2(prepared.ok(), qPrintable(prepared.error));
    QCOMPARE(QueryIn("older", "SELECT ID, name, encode(finger, 'hex') = repeat('ab', 256),"
                              " encode(picture, 'hex') FROM table1 JOIN pictures USING (ID);"
                              " SELECT count(*) FROM save_tokens;"
                              " SELECT version FROM store_version"),
             (QStringList{"1|older desk|t|424d", "0", "1"}));

    FaultProxy proxy;
    QVERIFY2(proxy.Start(server_.port(), "COMMIT", FaultProxy::Fault::kCut, &error, kSaveLockText),
             error.c_str());
    const QString through = QString::fromStdString(proxy.Through(older));
    QVERIFY(PutWorkingPicture(TestRecordPicture(1, 2)));
    std::int32_t id = -1;
    const PersonDetails details{TestRecordName(1, 2), {}, {}, {}};
    StoreResult result = RecordStore(through).SaveRecord(TestRecordCode(1, 2), details, &id);
    QVERIFY(proxy.broken());
    QVERIFY(result.outcomeUnknown);
    QCOMPARE(id, -1);
    // Meanwhile an older desk deletes record 2 and stores another person
    // under that number, as older desks do: without a token.
    QCOMPARE(QueryIn("older", "DELETE FROM table1 WHERE ID = 2; INSERT INTO table1 (ID, finger,"
                              " name) VALUES (2, decode(repeat('cd', 256), 'hex'), 'another');"
                              " UPDATE pictures SET picture = '\\x424d00' WHERE ID = 2"),
             QStringList());

    result = RecordStore(through).SaveRecord(TestRecordCode(1, 2), details, &id);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(id, 3);
    QCOMPARE(QueryIn("older",
                     "SELECT ID, name FROM table1 ORDER BY ID; SELECT ID FROM save_tokens"),
             (QStringList{"1|older desk", "2|another", "3|" + TestRecordName(1, 2), "3"}));
  }

  // A store on another machine reached without TLS is refused from the
  // desk's start on, since codes and pictures would cross the network in
  // the clear, unless printdesk.ini says allow_plain=yes; with
  // sslmode=verify-full and the site's authority the desk works, encrypted.
  // By its loopback address the server is this machine.
  void EncryptionToAnotherMachine() {
    PostgresServer tls;
    std::string error;
    QVERIFY2(tls.EnableTls("records.test", &error), error.c_str());
    QVERIFY2(tls.Start(&error), error.c_str());
    tls.SetClientEnvironment();
    const QString plain = QString::fromStdString(tls.UrlNamed("records.test") + "&sslmode=disable");

    QProcess program;
    program.start(QStringLiteral(PRINTDESK_PROGRAM),
                  {QStringLiteral("--prepare-store"), QStringLiteral("--dir"), folder_->path(),
                   QStringLiteral("--store"), plain});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 1);
    const QByteArray refused = program.readAllStandardError();
    QVERIFY2(refused.contains("Cannot use the record store postgresql://desk@records.test:"),
             refused.constData());
    QVERIFY2(refused.contains("the connection to records.test is not encrypted and leaves this"
                              " machine"),
             refused.constData());
    QVERIFY2(refused.contains("allow_plain=yes into printdesk.ini"), refused.constData());
    std::string output;
    QVERIFY2(tls.Query("SELECT to_regclass('table1') IS NULL", &output, &error), error.c_str());
    QCOMPARE(output, std::string("t\n"));

    const QString settings = QDir(folder_->path()).filePath(QString::fromLatin1(kSettingsFile));
    QVERIFY(WriteFileBytes(settings, "allow_plain=yes\n"));
    StoreResult result = PrepareStore(plain);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QVERIFY(QFile::remove(settings));
    QVERIFY(!PrepareStore(plain).ok());

    const QString verified = QString::fromStdString(tls.TlsUrl("records.test"));
    result = PrepareStore(verified);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QVERIFY(PutWorkingPicture(TestRecordPicture(4, 1)));
    std::int32_t id = -1;
    result = RecordStore(verified).SaveRecord(TestRecordCode(4, 1),
                                              {TestRecordName(4, 1), {}, {}, {}}, &id);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QByteArray picture;
    QVERIFY(RecordStore(verified).ReadPicture(id, &picture).ok());
    QCOMPARE(picture, TestRecordPicture(4, 1));
    StoreConnection connection(verified);
    QVERIFY(connection.Open().ok());
    QSqlQuery ssl(connection.database());
    QVERIFY(ssl.exec(QStringLiteral("SELECT ssl, version FROM pg_stat_ssl"
                                    " WHERE pid = pg_backend_pid()")) &&
            ssl.next());
    QCOMPARE(ssl.value(0).toBool(), true);
    QCOMPARE(ssl.value(1).toString(), QStringLiteral("TLSv1.3"));

    result = PrepareStore(QString::fromStdString(tls.Url() + "&sslmode=disable"));
    QVERIFY2(result.ok(), qPrintable(result.error));
  }

  // Two desk processes each store 100 records at once while a third scans:
  // 200 records with distinct numbers 1..200, each with its own code and
  // picture, and no failure anywhere.
  void TwoDesksSaveWhileAThirdScans() {
    constexpr int kPerDesk = 100;
    // Each desk writes its own tmp.bmp into its current folder. In a shared folder one desk could
    // store the other's picture.
    ProgramDir deskFolders[2];
    QProcess desks[2];
    QProcess scanner;
    // Returns true once the process has printed "ready", which means that it now waits for its
    // line of input.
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
    // The "ready" line was already read in `start`, so the rest begins with "scans ". Those six
    // characters are cut off: "scans 12" gives 12. At least one full scan is required, or the test
    // would show nothing about reading during the saves.
    const QByteArray scans = scanner.readAllStandardOutput();
    QVERIFY2(scans.startsWith("scans ") && scans.mid(6).trimmed().toInt() > 0, scans.constData());

    // With the LEFT JOIN a record without a picture still gives a row, whose empty last column
    // then fails the picture check. An inner join would drop it.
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
      // The name tells which desk stored the record and as which of its saves. Code and picture
      // are worked out again from these two numbers, so parts of two saves mixed in one record
      // would be noticed.
      const int desk = parts[1].toInt();
      const int n = parts[3].toInt();
      QCOMPARE(columns[1], TestRecordName(desk, n));
      QCOMPARE(columns[2].toLatin1(), Bytes(TestRecordCode(desk, n)).toHex());
      QCOMPARE(columns[3].toLatin1(), TestRecordPicture(desk, n).toHex());
      names.insert(columns[1]);
    }
    // As many different names as rows means that no save was stored twice and none was lost.
    QCOMPARE(names.size(), std::size_t(2 * kPerDesk));
  }
};

}  // namespace printdesk

// A class with Q_OBJECT in a .cpp file needs its .moc file included after the class, as done
// below.
PRINTDESK_TEST_MAIN(printdesk::ServerStoreTest)
#include "server_store_test.moc"
