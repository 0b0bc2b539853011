// The desk over a db1.mdb whose table has no checks (an old desk's, or another
// program's): a row whose ID is no record number (NULL, 2.5, text, beyond 32
// bits) is never shown as the record of another number. F2 through the
// engine's gallery, F2 over a name through the scan, and `ridgekit identify`
// all show the same record, and the scan gives the reason of each row it
// leaves out.
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <memory>

#include "library/feature_code.h"
#include "library/library_binding.h"
#include "testing/desk_fixture.h"
#include "testing/program_dir.h"
#include "testing/test_main.h"
#include "window/messages.h"

namespace printdesk {
namespace {

using testing::DeskFixture;

const QString kMatched = QString::fromUtf8(messages::kMatched);

QByteArray EnrolledCode(int sample) {
  return testing::ReadFileBytes(
             testing::TestDataPath(QStringLiteral("codes/fvc2002_db1_b.enrolled")))
      .mid(sample * kCodeSize, kCodeSize);
}

struct Row {
  QVariant id;
  QByteArray finger;
};

// table1 made again without checks, holding these rows in this order.
QString WriteUncheckedTable(const QString& databasePath, const QList<Row>& rows) {
  QString failure;
  {
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "unchecked");
    database.setDatabaseName(databasePath);
    QSqlQuery query(database);
    const bool ok =
        database.open() && query.exec(QStringLiteral("DROP TABLE table1")) &&
        query.exec(QStringLiteral("CREATE TABLE table1 (ID INTEGER, finger BLOB, name TEXT,"
                                  " telephone TEXT, stamp_code TEXT, address TEXT,"
                                  " relation TEXT, extern TEXT)")) &&
        query.prepare(QStringLiteral("INSERT INTO table1 (ID, finger, name, telephone,"
                                     " stamp_code, address) VALUES (?, ?, 'Someone', '', '', '')"));
    if (!ok) failure = query.lastError().text() + database.lastError().text();
    for (const Row& row : rows) {
      query.addBindValue(row.id);
      query.addBindValue(row.finger);
      if (failure.isEmpty() && !query.exec()) failure = query.lastError().text();
    }
    database.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("unchecked"));
  return failure;
}

QString Tool(const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral(RIDGEKIT_TOOL), arguments);
  if (!process.waitForFinished(60000)) return QStringLiteral("<did not finish>");
  return QString::fromUtf8(process.readAll());
}

}  // namespace

class RecordScanTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<DeskFixture> desk_;

  // F2 with this text in "match specified user"; the ID shown, or -1 when no
  // record was shown.
  int MatchShows(const QString& selText) {
    desk_->Control<QLineEdit>("selText")->setText(selText);
    const QStringList boxes = desk_->Press(Qt::Key_F2);
    if (boxes != QStringList{kMatched}) {
      qWarning() << "boxes" << boxes;
      return -1;
    }
    return desk_->Control<QLineEdit>("Text1")->text().toInt();
  }

 private slots:
  void cleanup() { desk_.reset(); }

  void RowsWithoutARecordNumberAreNeverShown() {
    desk_ = std::make_unique<DeskFixture>();
    QVERIFY(desk_->ready());
    QVERIFY(fpdll::HasEngine());
    // The finger placed is 101_2; the first four rows hold 101_1's code.
    const QByteArray matching = EnrolledCode(0);
    const QString failure = WriteUncheckedTable(desk_->dir().databasePath(),
                                                {{QVariant(), matching},
                                                 {QVariant(2.5), matching},
                                                 {QVariant(QStringLiteral("seven")), matching},
                                                 {QVariant(qlonglong{5000000000}), matching},
                                                 {QVariant(12), matching},
                                                 {QVariant(2), EnrolledCode(40)}});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(desk_->PlaceFinger(QStringLiteral("101_2.bmp")));

    QCOMPARE(MatchShows(QString()), 12);  // the engine's gallery
    QCOMPARE(desk_->window().GalleryCount(), 2);
    QCOMPARE(MatchShows(QStringLiteral("someone")), 12);  // the scan of one name

    for (const char* reason : {"(ID NULL): no ID (NULL)", "(ID 2.5): the ID is not a whole number",
                               "(ID seven): the ID is text, not a number",
                               "(ID 5000000000): the ID lies outside 32 bits"}) {
      QTest::ignoreMessage(QtWarningMsg,
                           qPrintable(QStringLiteral("printdesk: a stored record skipped %1")
                                          .arg(QString::fromLatin1(reason))));
    }
    QCOMPARE(testing::ScanIds(desk_->dir().databasePath()), (QList<std::int32_t>{12, 2}));

    const QString identified = Tool({"identify", testing::TestDataPath(QStringLiteral("101_2.bmp")),
                                     "--db", desk_->dir().databasePath()});
    const QRegularExpression shown(QStringLiteral("^ID (\\d+) matched \\(score"),
                                   QRegularExpression::MultilineOption);
    QCOMPARE(shown.match(identified).captured(1), QStringLiteral("12"));
  }
};

}  // namespace printdesk

PRINTDESK_TEST_MAIN(printdesk::RecordScanTest)
#include "record_scan_test.moc"
