// The record store on real SQLite files in a temporary program directory.
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QtTest>

#include <unistd.h>

#include "store/browser_source.h"
#include "store/record_scan.h"
#include "store/record_store.h"
#include "store/store_connection.h"
#include "testing/program_dir.h"
#include "testing/test_main.h"

// PersonDetails travels from a test's data rows to its body inside a QVariant, so Qt must know the
// type. The macro specializes a Qt template and therefore stands outside the namespace.
Q_DECLARE_METATYPE(printdesk::PersonDetails)

namespace printdesk {
namespace {

using testing::ProgramDir;
using testing::ScanIds;
using testing::ReadFileBytes;
using testing::TestDataPath;
using testing::WriteFileBytes;

// A code whose bytes differ from record to record and include 0 and 255.
FeatureCode CodeOf(int seed) {
  FeatureCode code{};
  // Byte i is (7 * i + seed) mod 256: with seed 1, byte 1 is 8 and byte 2 is 15. Seeds 256 apart
  // give the same code, so a long run of InsertRecords repeats codes; the table requires unique
  // numbers, not unique codes.
  for (int i = 0; i < kCodeSize; ++i) code[i] = static_cast<std::uint8_t>((i * 7u + unsigned(seed)) & 0xFFu);
  // With a zero in front, a code handled as a C string anywhere on its way would come out empty,
  // and the comparisons of stored bytes would show it.
  code[0] = 0;
  code[255] = 255;
  return code;
}

PersonDetails Named(const char* name) { return {QString::fromUtf8(name), "", "", ""}; }

QByteArray Bytes(const FeatureCode& code) {
  // The length is passed explicitly because the codes of CodeOf begin with a zero byte, where a
  // length found by the constructor itself would end.
  return QByteArray(reinterpret_cast<const char*>(code.data()), kCodeSize);
}

// Every row of table1, all columns with their SQL types, in ID order.
QStringList ReadRows(const QString& databasePath) {
  StoreConnection connection(databasePath);
  // A marker row, so that a store that cannot be opened is not taken for an empty table.
  if (!connection.Open().ok()) return {QStringLiteral("<cannot open>")};
  QSqlQuery query(connection.database());
  // hex() turns the blob into text that can be compared and printed. typeof() tells NULL from an
  // empty text, which toString() would show alike.
  query.exec(QStringLiteral(
      "SELECT ID, hex(finger), typeof(finger), name, typeof(name), telephone, stamp_code,"
      " address, typeof(relation), typeof(extern) FROM table1 ORDER BY ID"));
  QStringList rows;
  while (query.next()) {
    QStringList columns;
    for (int i = 0; i < query.record().count(); ++i) columns << query.value(i).toString();
    rows << columns.join(QLatin1Char('|'));
  }
  return rows;
}

// Adds records with the given numbers directly, as an earlier session left them.
void InsertRecords(const QString& databasePath, const QList<int>& ids) {
  StoreConnection connection(databasePath);
  // On a failure QVERIFY marks the running test as failed but returns from this helper alone; the
  // test that called it goes on.
  QVERIFY(connection.Open().ok());
  QSqlDatabase& database = connection.database();
  // One transaction for the whole list: NewRecordNumber stores more than 100000 rows here, and a
  // commit for each would be very slow.
  QVERIFY(database.transaction());
  QSqlQuery insert(database);
  insert.prepare(QStringLiteral("INSERT INTO table1 (ID, finger, name) VALUES (?, ?, ?)"));
  for (int id : ids) {
    // Binding by position overwrites the values of the previous pass, so one prepared statement
    // serves the whole loop.
    insert.bindValue(0, id);
    insert.bindValue(1, Bytes(CodeOf(id)));
    insert.bindValue(2, QStringLiteral("person %1").arg(id));
    QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
  }
  QVERIFY(database.commit());
}

// A program directory of its own for one test, with a prepared store and a working picture in it.
// SaveRecord needs both: it writes the row and copies "tmp.bmp" to "res/<id>.bmp" before it
// commits.
class StoreFixture {
 public:
  // The store can be built before the database exists, since its constructor works out paths and
  // opens nothing.
  StoreFixture() : store(dir.databasePath()) {
    // The result is kept rather than checked here, so that a test can show its error text.
    prepared = PrepareStore(dir.databasePath());
    picture = ReadFileBytes(TestDataPath(QStringLiteral("101_1.bmp")));
    // This has to be a complete bitmap: a save refuses a working picture whose header declares
    // more bytes than the file holds.
    WriteFileBytes(dir.file(QStringLiteral("tmp.bmp")), picture);
  }
  std::int32_t Save(const FeatureCode& code, const PersonDetails& details = {}) {
    // Saved records are numbered from 1, so -1 cannot be mistaken for one. The error text is
    // dropped here; tests that look at it call SaveRecord themselves.
    std::int32_t id = -1;
    const StoreResult result = store.SaveRecord(code, details, &id);
    return result.ok() ? id : -1;
  }

  // Members are initialized in the order of declaration, so dir must stay above store, whose
  // initializer asks it for the database path. Destruction runs the other way round and removes
  // the directory last.
  ProgramDir dir;
  RecordStore store;
  StoreResult prepared;
  QByteArray picture;
};

}  // namespace

// Qt Test runs each private slot as a test; a slot named with "_data" fills the table for the test
// of the same name, which then runs once per row. The fixture is a local variable of the test
// body, so each row starts with a fresh directory and no test depends on what another stored.
class RecordStoreTest : public QObject {
  Q_OBJECT

 private slots:
  void PreparesMissingDatabaseTableIndexAndFolder() {
    StoreFixture f;
    QVERIFY2(f.prepared.ok(), qPrintable(f.prepared.error));
    QVERIFY(QFileInfo(f.dir.file(QStringLiteral("res"))).isDir());
    StoreConnection connection(f.dir.databasePath());
    QVERIFY(connection.Open().ok());
    QSqlQuery query(connection.database());
    // The columns come back in the order of the table's declaration, so the comparison fixes their
    // order as well as their names and types.
    QVERIFY(query.exec(QStringLiteral("SELECT name, type FROM pragma_table_info('table1')")));
    QStringList columns;
    while (query.next()) columns << query.value(0).toString() + u' ' + query.value(1).toString();
    QCOMPARE(columns, QStringList({"ID INTEGER", "finger BLOB", "name TEXT", "telephone TEXT",
                                   "stamp_code TEXT", "address TEXT", "relation TEXT",
                                   "extern TEXT"}));
    // The search for a free number relies on this index being unique: it takes a range as full
    // when the count of rows equals its length. Were number 1 stored twice, the range 1 to 2 would
    // count 2 and look full although 2 is free.
    QVERIFY(query.exec(QStringLiteral(
        "SELECT il.\"unique\", ii.name FROM pragma_index_list('table1') AS il,"
        " pragma_index_info(il.name) AS ii WHERE il.name = 'ID'")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 1);
    QCOMPARE(query.value(1).toString(), QStringLiteral("ID"));
  }

  void PreparingAgainKeepsStoredRecords() {
    StoreFixture f;
    InsertRecords(f.dir.databasePath(), {1, 2});
    // The fixture has already prepared this store once, so the call below meets an existing table
    // with rows in it.
    const QStringList before = ReadRows(f.dir.databasePath());
    QVERIFY(PrepareStore(f.dir.databasePath()).ok());
    QCOMPARE(ReadRows(f.dir.databasePath()), before);
  }

  void FirstRecordGetsNumberOneAndPictureOne() {
    StoreFixture f;
    QCOMPARE(f.Save(CodeOf(1)), 1);
    QCOMPARE(ReadFileBytes(f.store.PicturePath(1)), f.picture);
    QCOMPARE(f.store.PicturePath(1), f.dir.file(QStringLiteral("res/1.bmp")));
  }

  // The database is opened by a URI: a program directory whose name holds
  // blanks or characters that mean something in a URI still finds its files.
  void ProgramDirectoryWithUriCharacters() {
    ProgramDir dir;
    // In a URI "#" starts the fragment, "?" starts the query and "%41" decodes to "A". A path put
    // into the URI unescaped would therefore name some other file.
    const QString folder = dir.file(QStringLiteral("my programs #1 ?a=b %41"));
    QVERIFY(QDir().mkpath(folder));
    const QString databasePath = QDir(folder).filePath(QStringLiteral("db1.mdb"));
    QVERIFY(PrepareStore(databasePath).ok());
    QVERIFY(QFileInfo(databasePath).isFile());
    QVERIFY(WriteFileBytes(QDir(folder).filePath(QStringLiteral("tmp.bmp")),
                           ReadFileBytes(TestDataPath(QStringLiteral("101_1.bmp")))));
    std::int32_t id = 0;
    const StoreResult saved = RecordStore(databasePath).SaveRecord(CodeOf(1), Named("a"), &id);
    QVERIFY2(saved.ok(), qPrintable(saved.error));
    QCOMPARE(ScanIds(databasePath, QString()), QList<std::int32_t>{1});
    // The filter leaves out the folder "res". The list also shows that the save left no temporary
    // or journal file behind.
    QCOMPARE(QDir(folder).entryList(QDir::Files),
             QStringList({"db1.mdb", "tmp.bmp"}));  // no other file made under another name
  }

  // A store that vanished since start-up is reported by every operation and
  // not replaced by an empty one.
  void MissingDatabaseIsReportedNotCreated() {
    StoreFixture f;
    QVERIFY(QFile::remove(f.dir.databasePath()));
    std::int32_t id = -1;
    const StoreResult saved = f.store.SaveRecord(CodeOf(1), Named("a"), &id);
    QVERIFY(!saved.ok());
    QVERIFY2(saved.error.contains(u"missing"), qPrintable(saved.error));
    bool found = true;
    QVERIFY(!f.store.DeleteRecord(1, &found).ok());
    // The helper answers -1 for a scan that failed, which keeps it apart from the empty list of a
    // scan that matched nothing.
    QCOMPARE(ScanIds(f.dir.databasePath(), QString()), QList<std::int32_t>{-1});
    QVERIFY(!QFileInfo::exists(f.dir.databasePath()));
    // The save fails while opening the store, before it has chosen a number or touched a picture.
    QVERIFY(!QFileInfo::exists(f.store.PicturePath(1)));
  }

  void NewRecordNumber_data() {
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<int>("expected");
    // With no rows the largest number counts as 0, so the search starts with lo = hi = 1 and ends
    // at once.
    QTest::newRow("empty table") << QList<int>{} << 1;
    QTest::newRow("no gap") << QList<int>{1, 2, 3} << 4;
    // The search starts with the range 1 to 6. Numbers 1 to 3 hold two rows, not three, so hi
    // becomes 3; 1 to 2 hold one, so hi becomes 2; 1 is taken, so lo becomes 2, the answer.
    QTest::newRow("lowest gap first") << QList<int>{1, 3, 5} << 2;
    QTest::newRow("number 1 free") << QList<int>{2, 3} << 1;
    // Numbers below 1 are left out of the maximum and of the counts. The 200000 merely sets the
    // upper end to 200001, which the halving soon brings down to 2.
    QTest::newRow("numbers out of the search ignored") << QList<int>{1, -5, 0, 200000} << 2;
    QList<int> all;
    for (int n = 1; n <= kHighestSearchedNumber; ++n) all << n;
    // Each range counted is full, so lo climbs until it meets hi, which started at 100001.
    QTest::newRow("every searched number taken") << all << kHighestSearchedNumber + 1;
    // Once 100001 exists the search goes on upwards to the first gap.
    QList<int> past = all;
    for (int n = kHighestSearchedNumber + 1; n <= kHighestSearchedNumber + 5; ++n) past << n;
    QTest::newRow("searched numbers and the next five taken")
        << past << kHighestSearchedNumber + 6;
    // Number 100006 is left out. The answer equals that of the row before, but here it is a gap
    // below the largest number, not the number just past it.
    past << kHighestSearchedNumber + 7;
    QTest::newRow("gap past the searched numbers") << past << kHighestSearchedNumber + 6;
    // The upper end starts at 2147483648, one more than 32 bits can hold, which is why the query
    // computes in bigint.
    QTest::newRow("largest 32-bit number stored") << QList<int>{1, kHighestRecordNumber} << 2;
    QTest::newRow("chain up to the largest number")
        << QList<int>{1, 2, kHighestRecordNumber - 1, kHighestRecordNumber} << 3;
  }
  void NewRecordNumber() {
    QFETCH(QList<int>, stored);
    QFETCH(int, expected);
    StoreFixture f;
    InsertRecords(f.dir.databasePath(), stored);
    QCOMPARE(f.Save(CodeOf(9)), expected);
  }

  void DeletedNumberIsReusedAndItsPictureReplaced() {
    StoreFixture f;
    for (int expected : {1, 2, 3}) QCOMPARE(f.Save(CodeOf(expected)), expected);
    bool found = false;
    QVERIFY(f.store.DeleteRecord(2, &found).ok());
    QVERIFY(found);
    QVERIFY(QFile::exists(f.store.PicturePath(2)));  // deleting keeps the picture

    const QByteArray newPicture = ReadFileBytes(TestDataPath(QStringLiteral("102_1.bmp")));
    QVERIFY(newPicture != f.picture);
    WriteFileBytes(f.dir.file(QStringLiteral("tmp.bmp")), newPicture);
    // Records 1 and 3 remain, so 2 is the lowest free number. "res/2.bmp" still holds the old
    // picture, so this save also goes through reading the earlier bytes, kept for a failed commit,
    // before it replaces the file.
    QCOMPARE(f.Save(CodeOf(20)), 2);
    QCOMPARE(ReadFileBytes(f.store.PicturePath(2)), newPicture);
    QCOMPARE(ReadFileBytes(f.store.PicturePath(1)), f.picture);
    // With 2 filled again there is no gap, and the next number follows the largest.
    QCOMPARE(f.Save(CodeOf(21)), 4);
  }

  void DeleteOfAMissingNumberFindsNothing() {
    StoreFixture f;
    InsertRecords(f.dir.databasePath(), {1});
    // Set to true beforehand, so that the check below proves that DeleteRecord cleared it. A
    // number nobody has is a success with nothing found, not an error.
    bool found = true;
    QVERIFY(f.store.DeleteRecord(0, &found).ok());
    QVERIFY(!found);
    QCOMPARE(ScanIds(f.dir.databasePath(), QString()), QList<std::int32_t>{1});
  }

  void StoresCodeAndTextsExactly_data() {
    QTest::addColumn<PersonDetails>("details");
    QTest::addColumn<QString>("storedTexts");  // name|telephone|stamp_code|address
    // These texts are null QStrings, which Qt would bind as NULL; the store has to turn them into
    // empty texts. The next row starts from texts that are empty but not null and must end up the
    // same.
    QTest::newRow("empty boxes") << PersonDetails{} << QStringLiteral("|||");
    QTest::newRow("empty but not null") << PersonDetails{"", "", "", ""} << QStringLiteral("|||");
    QTest::newRow("blanks kept")
        << PersonDetails{"  Li ", " 1", "2 ", " "} << QStringLiteral("  Li | 1|2 | ");
    QTest::newRow("chinese") << PersonDetails{QString::fromUtf8("\xE5\xBC\xA0\xE4\xB8\x89"),
                                              "010", "100871", QString::fromUtf8("\xE5\x8C\x97")}
                             << QString::fromUtf8("\xE5\xBC\xA0\xE4\xB8\x89|010|100871|\xE5\x8C\x97");
  }
  void StoresCodeAndTextsExactly() {
    QFETCH(PersonDetails, details);
    QFETCH(QString, storedTexts);
    StoreFixture f;
    const FeatureCode code = CodeOf(3);
    QCOMPARE(f.Save(code, details), 1);
    StoreConnection connection(f.dir.databasePath());
    QVERIFY(connection.Open().ok());
    QSqlQuery query(connection.database());
    // In SQL, joining anything with NULL gives NULL, so a single text stored as NULL would make
    // the joined column NULL instead of "|||".
    QVERIFY(query.exec(QStringLiteral(
        "SELECT finger, typeof(finger), length(finger), name || '|' || telephone || '|' ||"
        " stamp_code || '|' || address, typeof(name), typeof(telephone), typeof(stamp_code),"
        " typeof(address), relation IS NULL, extern IS NULL FROM table1")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toByteArray(), Bytes(code));
    QCOMPARE(query.value(1).toString(), QStringLiteral("blob"));
    QCOMPARE(query.value(2).toInt(), kCodeSize);
    QCOMPARE(query.value(3).toString(), storedTexts);
    for (int column = 4; column <= 7; ++column) {
      QCOMPARE(query.value(column).toString(), QStringLiteral("text"));
    }
    // The INSERT of a save does not name relation and extern, so both stay NULL.
    QVERIFY(query.value(8).toBool());
    QVERIFY(query.value(9).toBool());
  }

  void NameWithQuotesOrSqlIsPlainText() {
    StoreFixture f;
    const QString name = QStringLiteral("O'Brien\"); DROP TABLE table1; --");
    QCOMPARE(f.Save(CodeOf(1), Named("other")), 1);
    QCOMPARE(f.Save(CodeOf(2), {name, "x'", "%", "_"}), 2);
    QCOMPARE(ScanIds(f.dir.databasePath(), name), QList<std::int32_t>{2});
    // The same record must be found in capitals, so the quotes and the semicolon have to survive a
    // comparison that ignores letter case.
    QCOMPARE(ScanIds(f.dir.databasePath(), name.toUpper()), QList<std::int32_t>{2});
    // As a LIKE pattern "%" would match both records; as a plain name it matches none.
    QCOMPARE(ScanIds(f.dir.databasePath(), QStringLiteral("%")), QList<std::int32_t>{});
    QCOMPARE(ReadRows(f.dir.databasePath()).size(), 2);
    RecordScan scan(f.dir.databasePath());
    QVERIFY(scan.Start(name).ok());
    ScannedRecord record;
    QVERIFY(scan.Next(&record));
    QCOMPARE(record.name, name);
    QCOMPARE(record.telephone, QStringLiteral("x'"));
  }

  void ScanSelectsByName_data() {
    QTest::addColumn<QString>("selText");
    QTest::addColumn<QList<std::int32_t>>("ids");
    QTest::newRow("empty: all in stored order") << QString() << QList<std::int32_t>{3, 1, 2, 4};
    QTest::newRow("blanks only: all") << QStringLiteral("   ") << QList<std::int32_t>{3, 1, 2, 4};
    QTest::newRow("a name") << QStringLiteral("Wang") << QList<std::int32_t>{1, 4};
    QTest::newRow("letter case ignored") << QStringLiteral("wANG") << QList<std::int32_t>{1, 4};
    // Blanks alone mean no selection, but a blank in front of other letters makes a different
    // name.
    QTest::newRow("blanks are part of the name") << QStringLiteral(" Wang")
                                                 << QList<std::int32_t>{};
    QTest::newRow("no such name") << QStringLiteral("Zhou") << QList<std::int32_t>{};
  }
  void ScanSelectsByName() {
    QFETCH(QString, selText);
    QFETCH(QList<std::int32_t>, ids);
    StoreFixture f;
    // Stored in the order 3, 1, 2, 4: the scan keeps the order of storing.
    InsertRecords(f.dir.databasePath(), {3});
    InsertRecords(f.dir.databasePath(), {1, 2, 4});
    StoreConnection connection(f.dir.databasePath());
    QVERIFY(connection.Open().ok());
    QSqlQuery query(connection.database());
    // Records 2 and 3 become 'Li'. The names are changed in place after storing, which leaves the
    // order of the rows as it was.
    QVERIFY(query.exec(QStringLiteral(
        "UPDATE table1 SET name = CASE ID WHEN 1 THEN 'Wang' WHEN 4 THEN 'WANG' ELSE 'Li' END")));
    QCOMPARE(ScanIds(f.dir.databasePath(), selText), ids);
  }

  void ScanReadsEveryColumnOfEachRecord() {
    StoreFixture f;
    QCOMPARE(f.Save(CodeOf(1), {"a", "b", "c", "d"}), 1);
    QCOMPARE(f.Save(CodeOf(2), {"e", "f", "g", "h"}), 2);
    RecordScan scan(f.dir.databasePath());
    QVERIFY(scan.Start(QString()).ok());
    // Asking for records first must not use one up: the two calls of Next below still have to
    // reach record 2. The same struct serves both calls, so the second must overwrite each field
    // left by the first.
    QVERIFY(scan.HasRecords());
    ScannedRecord record;
    QVERIFY(scan.Next(&record));
    QVERIFY(scan.Next(&record));
    QCOMPARE(record.id, 2);
    QCOMPARE(record.finger, Bytes(CodeOf(2)));
    QCOMPARE(QStringList({record.name, record.telephone, record.stamp_code, record.address}),
             QStringList({"e", "f", "g", "h"}));
    // The false return alone does not tell the end of the rows from a failure; result() does.
    QVERIFY(!scan.Next(&record));
    QVERIFY(scan.result().ok());
  }

  void ScanOfAnEmptyTableHasNoRecords() {
    StoreFixture f;
    RecordScan scan(f.dir.databasePath());
    QVERIFY(scan.Start(QString()).ok());
    QVERIFY(!scan.HasRecords());
  }

  void CopyStoredCodeNeverOverrunsTheBuffer_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray code = Bytes(CodeOf(5));
    QTest::newRow("256 bytes") << code << code;
    QTest::newRow("longer") << code + QByteArray(10, 'x') << code;
    // Ten stored bytes are kept and 246 zeros fill the code up to 256.
    QTest::newRow("shorter") << code.left(10) << code.left(10) + QByteArray(246, '\0');
    QTest::newRow("empty") << QByteArray() << QByteArray(256, '\0');
  }
  void CopyStoredCodeNeverOverrunsTheBuffer() {
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, expected);
    FeatureCode code;
    // The buffer starts with a value other than zero, so bytes that the copy neither writes nor
    // clears show up in the comparison.
    code.fill(0xAA);
    CopyStoredCode(stored, &code);
    QCOMPARE(Bytes(code), expected);
  }

  // Every failure leaves the records stored before as they were, adds none
  // and is reported with a reason.
  void FailingStoreKeepsEarlierRecords_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("damaged database file") << QStringLiteral("damaged");
    QTest::newRow("database locked by another program") << QStringLiteral("locked");
    QTest::newRow("picture cannot be written") << QStringLiteral("picture");
    QTest::newRow("working picture missing") << QStringLiteral("no tmp.bmp");
    QTest::newRow("read-only folder") << QStringLiteral("read-only");
  }
  void FailingStoreKeepsEarlierRecords() {
    QFETCH(QString, failure);
    StoreFixture f;
    QCOMPARE(f.Save(CodeOf(1), Named("first")), 1);
    QCOMPARE(f.Save(CodeOf(2), Named("second")), 2);
    const QString databasePath = f.dir.databasePath();
    const QStringList rowsBefore = ReadRows(databasePath);
    // Taken before the failure is set up, and compared byte for byte after the save. The damaged
    // case changes this copy too, since there the damaged file is what must stay as it is.
    QByteArray fileBefore = ReadFileBytes(databasePath);

    std::unique_ptr<StoreConnection> locker;
    if (failure == u"damaged") {
      // An SQLite file begins with a signature of 16 bytes. The replacement has the same length,
      // so the rest of the file keeps its place.
      fileBefore.replace(0, 16, QByteArray("not a database!!"));
      QVERIFY(WriteFileBytes(databasePath, fileBefore));
    } else if (failure == u"locked") {
      locker = std::make_unique<StoreConnection>(databasePath);
      QVERIFY(locker->Open().ok());
      // This lock holds off the BEGIN IMMEDIATE of the save, which fails once its wait is over.
      QSqlQuery(locker->database()).exec(QStringLiteral("BEGIN EXCLUSIVE"));
    } else if (failure == u"picture") {
      // Records 1 and 2 exist, so the save will pick 3 and find a folder where its picture should
      // go. By then the row has been inserted in the open transaction, and the rollback has to
      // take it out again.
      QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("res/3.bmp")));
    } else if (failure == u"no tmp.bmp") {
      QVERIFY(QFile::remove(f.dir.file(QStringLiteral("tmp.bmp"))));
    } else if (failure == u"read-only") {
      if (geteuid() == 0) QSKIP("permissions do not hold back root");
      QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    }

    std::int32_t id = -1;
    const StoreResult result = f.store.SaveRecord(CodeOf(3), Named("third"), &id);
    // The exclusive lock has to go before ReadRows opens the store below. Destroying the
    // connection ends its transaction.
    locker.reset();
    // The rights come back before the first check, because a check that fails leaves the test at
    // once and the temporary directory must still be removable.
    QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!result.ok());
    QVERIFY(!result.error.isEmpty());
    // SaveRecord writes the number after a successful COMMIT, so the caller's value is untouched
    // by a failure.
    QCOMPARE(id, -1);
    QCOMPARE(ReadFileBytes(databasePath), fileBefore);
    if (failure != u"damaged") QCOMPARE(ReadRows(databasePath), rowsBefore);
    // In the "picture" case the test itself made a folder of that name, so the path exists.
    if (failure != u"picture") QVERIFY(!QFile::exists(f.store.PicturePath(3)));
  }

  void DamagedDatabaseIsReportedByEveryOperation() {
    StoreFixture f;
    QVERIFY(WriteFileBytes(f.dir.databasePath(), QByteArray(4096, 'x')));
    QVERIFY(!PrepareStore(f.dir.databasePath()).ok());
    bool found = false;
    QVERIFY(!f.store.DeleteRecord(1, &found).ok());
    RecordScan scan(f.dir.databasePath());
    QVERIFY(!scan.Start(QString()).ok());
    QVERIFY(!scan.HasRecords());
    // Preparing must not replace a file it cannot read as a database with a new, empty one.
    QCOMPARE(ReadFileBytes(f.dir.databasePath()), QByteArray(4096, 'x'));
  }

  void BrowserSearches_data() {
    QTest::addColumn<QString>("idText");
    QTest::addColumn<QString>("nameText");
    QTest::addColumn<QList<int>>("ids");
    QTest::newRow("no search: all by ID") << "" << "" << QList<int>{1, 2, 3, 5};
    QTest::newRow("by ID") << "3" << "" << QList<int>{3};
    QTest::newRow("ID nobody has") << "4" << "" << QList<int>{};
    // Record 5 is named 'Li', so it can be found here only if the name is ignored once a number is
    // given.
    QTest::newRow("ID before name") << "5" << "Wang" << QList<int>{5};
    // Put into the filter as typed, this text would select the whole table; it has to find
    // nothing.
    QTest::newRow("ID not a number") << "1 OR 1=1" << "" << QList<int>{};
    QTest::newRow("by name, any letter case") << "" << "wang" << QList<int>{2, 3};
    QTest::newRow("name with a quote") << "" << "O'Neil" << QList<int>{1};
    QTest::newRow("blanks are searched for") << "" << " " << QList<int>{};
  }
  void BrowserSearches() {
    QFETCH(QString, idText);
    QFETCH(QString, nameText);
    QFETCH(QList<int>, ids);
    StoreFixture f;
    InsertRecords(f.dir.databasePath(), {5, 3, 1, 2});
    {
      StoreConnection connection(f.dir.databasePath());
      QVERIFY(connection.Open().ok());
      QSqlQuery(connection.database())
          .exec(QStringLiteral("UPDATE table1 SET name = CASE ID WHEN 1 THEN 'O''Neil'"
                               " WHEN 5 THEN 'Li' ELSE 'WANG' END"));
    }
    BrowserSource source(f.dir.databasePath());
    QVERIFY(source.Open().ok());
    QString filter;
    QVERIFY(source.SetSearch(idText, nameText, &filter).ok());
    QSqlTableModel model(nullptr, source.database());
    model.setTable(QStringLiteral("table1"));
    model.setFilter(filter);
    // The records were stored as 5, 3, 1, 2, so the expected ascending lists depend on this sort.
    model.setSort(model.fieldIndex(QStringLiteral("ID")), Qt::AscendingOrder);
    QVERIFY2(model.select(), qPrintable(model.lastError().text()));
    QList<int> found;
    // For a driver that cannot report the size of a result, the model loads rows in batches of
    // 256; these few records fit in the first, so rowCount() is complete without fetching more.
    for (int row = 0; row < model.rowCount(); ++row) found << model.record(row).value(0).toInt();
    QCOMPARE(found, ids);
  }

  void BrowserInitialQueryListsAllByNumber() {
    StoreFixture f;
    // Stored in descending order, so that an ascending result shows the query's own sorting.
    InsertRecords(f.dir.databasePath(), {2, 1});
    BrowserSource source(f.dir.databasePath());
    QVERIFY(source.Open().ok());
    QSqlQuery query(source.database());
    QVERIFY(query.exec(QString::fromLatin1(kBrowserInitialQuery)));
    QList<int> ids;
    while (query.next()) ids << query.value(QStringLiteral("ID")).toInt();
    QCOMPARE(ids, (QList<int>{1, 2}));
  }

  // The browser edits columns in place; the table refuses what would break
  // the record number or the stored code.
  void TableRefusesEditsThatBreakTheColumnTypes_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("name") << "name" << QVariant(QStringLiteral("new name")) << true;
    QTest::newRow("relation") << "relation" << QVariant(QStringLiteral("brother")) << true;
    QTest::newRow("ID to a free number") << "ID" << QVariant(7) << true;
    QTest::newRow("ID to a taken number") << "ID" << QVariant(2) << false;
    // SQLite by itself lets an INTEGER column hold a text that is no number, so the table needs a
    // rule of its own to refuse this edit.
    QTest::newRow("ID to a text") << "ID" << QVariant(QStringLiteral("abc")) << false;
    // The value is widened before the shift, since 1 << 40 does not fit an int. SQLite integers
    // have 64 bits, so the limit to 32 must come from the table.
    QTest::newRow("ID beyond 32 bits") << "ID" << QVariant(qint64(1) << 40) << false;
    QTest::newRow("finger as text") << "finger" << QVariant(QStringLiteral("x")) << false;
  }
  void TableRefusesEditsThatBreakTheColumnTypes() {
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    StoreFixture f;
    InsertRecords(f.dir.databasePath(), {1, 2});
    StoreConnection connection(f.dir.databasePath());
    QVERIFY(connection.Open().ok());
    QSqlQuery update(connection.database());
    // A column name cannot be bound as a parameter, so it goes into the statement's text; the
    // value is bound and keeps its type, which is what the table judges.
    update.prepare(QStringLiteral("UPDATE table1 SET %1 = ? WHERE ID = 1").arg(column));
    update.addBindValue(value);
    QCOMPARE(update.exec(), accepted);
  }
};

}  // namespace printdesk

// The class with Q_OBJECT is declared in a .cpp file, so the .moc file made from it has to be
// included after the class, at the end.
PRINTDESK_GUILESS_TEST_MAIN(printdesk::RecordStoreTest)
#include "record_store_test.moc"
