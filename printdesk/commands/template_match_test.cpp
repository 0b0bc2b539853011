// Matching by whole-finger templates (match=templates) in the real window
// with the real library on real images, on db1.mdb and on a PostgreSQL
// server the test starts: every enrollment stores its template, F2 shows the
// best-scoring record, an enrollment of a finger already stored says so,
// deleting removes the template, records without a readable template are
// matched by code, and match=codes stays as it was.
#include <QApplication>
#include <QLineEdit>
#include <QSqlQuery>
#include <QtTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/capture_loop.h"
#include "commands/first_match.h"
#include "commands/match_setting.h"
#include "commands/template_match.h"
#include "library/finger_template.h"
#include "library/library_binding.h"
#include "postgres_server.h"
#include "ridgekit.h"
#include "state/program_state.h"
#include "store/record_scan.h"
#include "store/store_connection.h"
#include "store/template_gallery.h"
#include "testing/desk_fixture.h"
#include "testing/desk_tests.h"
#include "testing/modal_script.h"
#include "testing/test_main.h"
#include "window/messages.h"

namespace printdesk {
namespace {

using ridgekit::testing::PostgresServer;
using testing::DeskFixture;
using testing::Text;

const QString kMatched = Text(messages::kMatched);
const QString kNoMatch = Text(messages::kNoMatch);
const QString kNoRecord = Text(messages::kNoRecord);
const QString kDetailsEntry = Text(messages::kDetailsEntry);

// Statements run on the store as another program (or an older desk) would.
bool Execute(const QString& databasePath, const QString& statement,
             const QVariantList& values = {}) {
  StoreConnection connection(databasePath);
  if (!connection.Open().ok()) return false;
  QSqlQuery query(connection.database());
  // A server prepares no schema change: those run as they are.
  if (values.isEmpty() ? !query.exec(statement) : !query.prepare(statement)) {
    qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    return false;
  }
  for (const QVariant& value : values) query.addBindValue(value);
  if (!values.isEmpty() && !query.exec()) {
    qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    return false;
  }
  return true;
}

std::vector<StoredTemplate> Stored(const QString& databasePath) {
  std::vector<StoredTemplate> stored;
  if (!ReadStoredTemplates(databasePath, &stored).ok()) return {};
  return stored;
}

// The rows of `templates`, whatever records they belong to.
int TemplateRows(const QString& databasePath) {
  StoreConnection connection(databasePath);
  if (!connection.Open().ok()) return -1;
  QSqlQuery query(connection.database());
  if (!query.exec(QStringLiteral("SELECT count(*) FROM templates")) || !query.next()) return -1;
  return query.value(0).toInt();
}

// The finger quality a stored template record carries.
int QualityOf(const QByteArray& record) {
  FP_RecordInfo info{};
  std::vector<FP_TemplateMinutia> minutiae(FP_MAX_TEMPLATE_MINUTIAE);
  std::int32_t count = 0;
  if (fpdll::FP_ReadTemplateRecord(reinterpret_cast<const std::uint8_t*>(record.constData()),
                                   static_cast<std::int32_t>(record.size()), 0, &info,
                                   minutiae.data(), FP_MAX_TEMPLATE_MINUTIAE, &count) != FP_OK) {
    return -1;
  }
  return info.fingerQuality;
}

// How another program's store without templates looks: an older desk's
// db1.mdb or server, where this desk could not add the table.
QStringList DropTemplates(bool onServer) {
  if (onServer) {
    return {QStringLiteral("DROP TRIGGER table1_template_follows ON table1"),
            QStringLiteral("DROP FUNCTION follow_record_template()"),
            QStringLiteral("DROP TABLE templates")};
  }
  return {QStringLiteral("DROP TRIGGER table1_deleted_template"),
          QStringLiteral("DROP TRIGGER table1_renumbered_template"),
          QStringLiteral("DROP TABLE templates")};
}

}  // namespace

class TemplateMatchTest : public QObject {
  Q_OBJECT

 private:
  PostgresServer server_;
  QString url_;
  std::unique_ptr<DeskFixture> desk_;

  QString Store() { return mymodule1.databasePath; }
  // The data rows of every test name their store first.
  bool IsServer() const {
    const char* tag = QTest::currentDataTag();
    return tag && QString::fromLatin1(tag).startsWith(QStringLiteral("server"));
  }

  // A desk on the real library, on db1.mdb or on the server, emptied.
  bool OpenDesk(Matcher matcher) {
    SetMatchSetting(matcher);
    if (!IsServer()) {
      desk_ = std::make_unique<DeskFixture>();
      return desk_->ready();
    }
    std::string output, error;
    if (!PrepareStore(url_).ok() ||
        !server_.Query("TRUNCATE table1; TRUNCATE pictures; TRUNCATE save_tokens;"
                       " TRUNCATE templates",
                       &output, &error)) {
      qWarning("%s", error.c_str());
      return false;
    }
    desk_ = std::make_unique<DeskFixture>(QString(), url_);
    return desk_->ready();
  }

  // F1 with `image` on the reader, `name` typed, F8; the boxes F1 showed,
  // every one answered with `answer`. Nothing typed or stored when the
  // enrollment did not reach details entry.
  QStringList Enroll(const QString& image, const QString& name,
                     QMessageBox::StandardButton answer = QMessageBox::Yes) {
    if (!desk_->PlaceFinger(image)) return {QStringLiteral("<no image>")};
    const QStringList boxes = desk_->Press(Qt::Key_F1, answer);
    if (!mymodule1.detailsPending) return boxes;
    desk_->Control<QLineEdit>("Text2")->setText(name);
    desk_->Press(Qt::Key_F8);
    return boxes;
  }

  // F2 with `image` on the reader and `selText` typed: the boxes and the
  // number shown.
  std::pair<QStringList, QString> Match(const QString& image, const QString& selText = {}) {
    desk_->Control<QLineEdit>("selText")->setText(selText);
    if (!desk_->PlaceFinger(image)) return {{QStringLiteral("<no image>")}, {}};
    const QStringList boxes = desk_->Press(Qt::Key_F2);
    return {boxes, desk_->Control<QLineEdit>("Text1")->text()};
  }

  // F3 with "del" clicked in Form1: the boxes it showed.
  QStringList DeleteShown() {
    testing::ModalScript script({testing::Click("Command1")});
    QTest::keyClick(&desk_->window(), Qt::Key_F3);
    return script.texts();
  }

  QString Note() { return desk_->Control<QLabel>("EnrollNote")->text(); }

  // The capture of `image` as F2 takes it: its code and its template.
  bool Capture(const QString& image, FeatureCode* code, FingerTemplate* finger) {
    if (!desk_->PlaceFinger(image)) return false;
    const std::int32_t capture = fpdll::FP_OpenCapture();
    int samples = 0;
    while (fpdll::FP_CatchFinger(capture) != 0) {
      if (++samples > 50) return false;
    }
    fpdll::FP_GetPrimaryCode(code->data());
    *finger = TakeCapturedTemplate();
    fpdll::FP_CloseCapture(capture);
    return !finger->empty();
  }

  void StoresBoth_data() {
    QTest::addColumn<bool>("unused");
    QTest::newRow("db1.mdb") << true;
    QTest::newRow("server") << true;
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    std::string error;
    QVERIFY2(server_.Start(&error), error.c_str());
    server_.SetClientEnvironment();
    url_ = QString::fromStdString(server_.Url());
  }

  void cleanup() {
    desk_.reset();
    SetMatchSetting(Matcher::kCodes);
  }

  // Two fingers enrolled, each with its template; F2 with other impressions
  // finds each one's record (103_5 is one the code comparison refuses), an
  // impostor finds none, and a name restricts the search to its records.
  void TemplatesFindTheRightRecord_data() { StoresBoth_data(); }
  void TemplatesFindTheRightRecord() {
    QVERIFY(OpenDesk(Matcher::kTemplates));
    QCOMPARE(Enroll(QStringLiteral("101_1.bmp"), QStringLiteral("Li")), QStringList());
    QCOMPARE(Enroll(QStringLiteral("103_1.bmp"), QStringLiteral("Wang")), QStringList());
    QCOMPARE(Enroll(QStringLiteral("110_1.bmp"), QStringLiteral("wang")), QStringList());
    const std::vector<StoredTemplate> stored = Stored(Store());
    QCOMPARE(stored.size(), std::size_t(3));
    for (const StoredTemplate& record : stored) QVERIFY(IsReadableTemplate(record.record));

    const struct {
      const char* image;
      const char* selText;
      QString box;
      const char* id;
    } kCases[] = {
        {"101_2.bmp", "", kMatched, "1"},
        {"101_3.bmp", "", kMatched, "1"},
        {"103_5.bmp", "", kMatched, "2"},
        {"102_1.bmp", "", kNoMatch, ""},
        {"108_5.bmp", "", kNoMatch, ""},
        {"110_3.bmp", "", kMatched, "3"},
        {"103_5.bmp", "Wang", kMatched, "2"},
        {"110_3.bmp", "WANG", kMatched, "3"},
        {"101_2.bmp", "Wang", kNoMatch, ""},
        {"101_2.bmp", "li", kMatched, "1"},
        {"101_2.bmp", "Zhou", kNoRecord, ""},
    };
    for (const auto& matchCase : kCases) {
      const auto [boxes, id] = Match(Text(matchCase.image), Text(matchCase.selText));
      QVERIFY2(boxes == QStringList{matchCase.box},
               qPrintable(QStringLiteral("%1 / '%2': %3")
                              .arg(matchCase.image, matchCase.selText, boxes.join('|'))));
      QCOMPARE(id, Text(matchCase.id));
      if (!id.isEmpty()) {
        QCOMPARE(desk_->Control<QLineEdit>("Text2")->text(),
                 QStringList({"Li", "Wang", "wang"}).at(id.toInt() - 1));
        QVERIFY(desk_->HasPicture("Image2"));
      }
      QCOMPARE(desk_->Message(), Text(messages::kIdle));
      QVERIFY(desk_->AllButtonsEnabled(true));
    }
    QCOMPARE(desk_->window().TemplateGalleryCount(), 3);
  }

  // A finger already stored is named before F8: Yes stores it all the
  // same, No gives the enrollment up. The note shows the grade with the
  // finger quality of the template stored.
  void EnrollingAStoredFingerSaysSo_data() { StoresBoth_data(); }
  void EnrollingAStoredFingerSaysSo() {
    QVERIFY(OpenDesk(Matcher::kTemplates));
    QCOMPARE(Enroll(QStringLiteral("101_1.bmp"), QStringLiteral("Li Lei")), QStringList());
    const QByteArray first = Stored(Store()).at(0).record;
    QCOMPARE(Note(), QStringLiteral("grade A, finger quality %1 of 100").arg(QualityOf(first)));

    const QString warning = QStringLiteral(
        "This finger matches record 1 (Li Lei), already stored.\n\n"
        "Yes: enter the details and store it with F8 all the same.\n"
        "No: give up this enrollment.");
    QVERIFY(desk_->PlaceFinger(QStringLiteral("101_3.bmp")));
    QCOMPARE(desk_->Press(Qt::Key_F1, QMessageBox::Yes), QStringList{warning});
    QVERIFY(mymodule1.detailsPending);
    QCOMPARE(desk_->Message(), kDetailsEntry);
    QCOMPARE(Note(), QStringLiteral("grade A, finger quality %1 of 100\nalready stored as record 1"
                                    " (Li Lei)")
                         .arg(mymodule1.enrolledTemplate.fingerQuality));
    QLabel* note = desk_->Control<QLabel>("EnrollNote");
    QVERIFY(note->sizeHint().height() <= note->height());
    QVERIFY(note->sizeHint().width() <= note->width());
    desk_->Press(Qt::Key_F8);
    QCOMPARE(desk_->Control<QLineEdit>("Text1")->text(), QStringLiteral("2"));

    QVERIFY(desk_->PlaceFinger(QStringLiteral("101_2.bmp")));
    const QStringList boxes = desk_->Press(Qt::Key_F1, QMessageBox::No);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].startsWith(QStringLiteral("This finger matches record ")),
             qPrintable(boxes[0]));
    QVERIFY(!mymodule1.detailsPending);
    QCOMPARE(desk_->Message(), Text(messages::kIdle));
    QVERIFY(desk_->AllButtonsEnabled(true));
    QCOMPARE(Note(), QString());
    QCOMPARE(Stored(Store()).size(), std::size_t(2));

    // Another finger: no question, straight to details entry.
    QVERIFY(desk_->PlaceFinger(QStringLiteral("104_1.bmp")));
    QCOMPARE(desk_->Press(Qt::Key_F1, QMessageBox::No), QStringList());
    QVERIFY(mymodule1.detailsPending);
  }

  // F3 deletes the template with the record; so does any other program's
  // delete, and a renumbered record takes its template along.
  void DeletingARecordDeletesItsTemplate_data() { StoresBoth_data(); }
  void DeletingARecordDeletesItsTemplate() {
    QVERIFY(OpenDesk(Matcher::kTemplates));
    QCOMPARE(Enroll(QStringLiteral("101_1.bmp"), QStringLiteral("Li")), QStringList());
    QCOMPARE(Enroll(QStringLiteral("103_1.bmp"), QStringLiteral("Wang")), QStringList());
    QCOMPARE(Enroll(QStringLiteral("104_1.bmp"), QStringLiteral("Zhao")), QStringList());
    QCOMPARE(TemplateRows(Store()), 3);
    QCOMPARE(Match(QStringLiteral("101_2.bmp")).second, QStringLiteral("1"));
    QCOMPARE(DeleteShown(), QStringList());
    QCOMPARE(TemplateRows(Store()), 2);
    QCOMPARE(Match(QStringLiteral("101_2.bmp")).first, QStringList{kNoMatch});

    QVERIFY(Execute(Store(), QStringLiteral("DELETE FROM table1 WHERE ID = 2")));
    QCOMPARE(TemplateRows(Store()), 1);
    QVERIFY(Execute(Store(), QStringLiteral("UPDATE table1 SET ID = 7 WHERE ID = 3")));
    QCOMPARE(TemplateRows(Store()), 1);
    QCOMPARE(Match(QStringLiteral("104_3.bmp")), std::make_pair(QStringList{kMatched},
                                                               QStringLiteral("7")));
    // Number 1 is reused: the new record gets its own template.
    QCOMPARE(Enroll(QStringLiteral("108_1.bmp"), QStringLiteral("Zhou")), QStringList());
    QCOMPARE(desk_->Control<QLineEdit>("Text1")->text(), QStringLiteral("1"));
    QCOMPARE(Match(QStringLiteral("108_5.bmp")).second, QStringLiteral("1"));
    QCOMPARE(Match(QStringLiteral("101_2.bmp")).first, QStringList{kNoMatch});
  }

  // match=codes: every enrollment still stores its template, the code is
  // the one the enrollment gives without it, and F2 decides by code as
  // before (103_5 is not accepted by its code).
  void CodesMatchAsBefore_data() { StoresBoth_data(); }
  void CodesMatchAsBefore() {
    QVERIFY(OpenDesk(Matcher::kCodes));
    // The code of 101_1 as the nine exports alone make it.
    QVERIFY(desk_->PlaceFinger(QStringLiteral("101_1.bmp")));
    FeatureCode primary{};
    FeatureCode expected{};
    const std::int32_t capture = fpdll::FP_OpenCapture();
    while (fpdll::FP_CatchFinger(capture) != 0) {
    }
    QCOMPARE(fpdll::FP_GetPrimaryCode(primary.data()), 0);
    const std::int32_t enroll = fpdll::FP_OpenEnroll(0);
    for (int call = 0; call < 3; ++call) fpdll::FP_Enroll(enroll, primary.data(), expected.data());
    fpdll::FP_CloseEnroll(enroll);
    fpdll::FP_CloseCapture(capture);

    QCOMPARE(Enroll(QStringLiteral("101_1.bmp"), QStringLiteral("Li")), QStringList());
    QCOMPARE(Note(), QString());
    const std::vector<StoredTemplate> stored = Stored(Store());
    QCOMPARE(stored.size(), std::size_t(1));
    QCOMPARE(stored[0].code, expected);
    QVERIFY(IsReadableTemplate(stored[0].record));
    // No question even for a finger stored already.
    QCOMPARE(Enroll(QStringLiteral("101_3.bmp"), QStringLiteral("Li again")), QStringList());
    QCOMPARE(Match(QStringLiteral("101_2.bmp")), std::make_pair(QStringList{kMatched},
                                                               QStringLiteral("1")));
    QCOMPARE(Match(QStringLiteral("103_5.bmp")).first, QStringList{kNoMatch});
    QCOMPARE(desk_->window().TemplateGalleryCount(), -1);
  }

  // Records without a template (an older desk's, or a store without the
  // table) are matched by code; a template the library cannot read is
  // skipped and its record matched by code too.
  void RecordsWithoutAReadableTemplate_data() {
    QTest::addColumn<QString>("damage");  // what becomes of record 2's template
    for (const char* store : {"db1.mdb", "server"}) {
      for (const char* damage : {"none stored", "garbage", "cut short", "no table"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(store, damage))) << damage;
      }
    }
  }
  void RecordsWithoutAReadableTemplate() {
    QFETCH(QString, damage);
    QVERIFY(OpenDesk(Matcher::kTemplates));
    QCOMPARE(Enroll(QStringLiteral("101_1.bmp"), QStringLiteral("Li")), QStringList());
    QCOMPARE(Enroll(QStringLiteral("103_1.bmp"), QStringLiteral("Wang")), QStringList());
    const QByteArray second = Stored(Store()).at(1).record;
    if (damage == "none stored") {
      QVERIFY(Execute(Store(), QStringLiteral("DELETE FROM templates WHERE ID = 2")));
    } else if (damage == "garbage") {
      QVERIFY(Execute(Store(), QStringLiteral("UPDATE templates SET template = ? WHERE ID = 2"),
                      {QByteArray(100, '\x5a')}));
    } else if (damage == "cut short") {
      QVERIFY(Execute(Store(), QStringLiteral("UPDATE templates SET template = ? WHERE ID = 2"),
                      {second.left(second.size() - 7)}));
    } else {
      for (const QString& statement : DropTemplates(IsServer())) {
        QVERIFY(Execute(Store(), statement));
      }
    }
    const int withTemplates = damage == "no table" ? 0 : 1;
    // By template, record 1; by code, record 2 for its own image only.
    QCOMPARE(Match(QStringLiteral("101_2.bmp")).second, QStringLiteral("1"));
    QCOMPARE(Match(QStringLiteral("103_1.bmp")), std::make_pair(QStringList{kMatched},
                                                               QStringLiteral("2")));
    QCOMPARE(Match(QStringLiteral("103_5.bmp")).first, QStringList{kNoMatch});
    QCOMPARE(desk_->window().TemplateGalleryCount(), withTemplates);
    // Enrolling and deleting still work.
    QCOMPARE(Enroll(QStringLiteral("104_1.bmp"), QStringLiteral("Zhao")), QStringList());
    QCOMPARE(desk_->Control<QLineEdit>("Text1")->text(), QStringLiteral("3"));
    QCOMPARE(Match(QStringLiteral("104_3.bmp")).second, QStringLiteral("3"));
    QCOMPARE(DeleteShown(), QStringList());
    QCOMPARE(Match(QStringLiteral("104_3.bmp")).first, QStringList{kNoMatch});
    QCOMPARE(Stored(Store()).size(), std::size_t(2));
  }

  // A template the store refuses takes its record along: F8 reports the
  // failure, and the store holds neither (nor, in db1.mdb's folder, its
  // picture).
  void ARefusedTemplateStoresNoRecord_data() { StoresBoth_data(); }
  void ARefusedTemplateStoresNoRecord() {
    QVERIFY(OpenDesk(Matcher::kCodes));
    const QStringList refuse =
        IsServer()
            ? QStringList{QStringLiteral(
                              "CREATE FUNCTION refuse_template() RETURNS trigger LANGUAGE plpgsql"
                              " AS $$ BEGIN RAISE EXCEPTION 'no templates today'; END $$"),
                          QStringLiteral("CREATE TRIGGER refuse_template BEFORE INSERT ON templates"
                                         " FOR EACH ROW EXECUTE FUNCTION refuse_template()")}
            : QStringList{QStringLiteral(
                  "CREATE TRIGGER refuse_template BEFORE INSERT ON templates"
                  " BEGIN SELECT RAISE(ABORT, 'no templates today'); END")};
    for (const QString& statement : refuse) QVERIFY(Execute(Store(), statement));
    QVERIFY(desk_->PlaceFinger(QStringLiteral("101_1.bmp")));
    QCOMPARE(desk_->Press(Qt::Key_F1), QStringList());
    QVERIFY(mymodule1.detailsPending);
    desk_->Control<QLineEdit>("Text2")->setText(QStringLiteral("Li"));
    const QStringList boxes = desk_->Press(Qt::Key_F8, QMessageBox::No);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].startsWith(QStringLiteral("The record was not stored.\nCannot store the"
                                                " template of record 1")),
             qPrintable(boxes[0]));
    QVERIFY(boxes[0].contains(QStringLiteral("no templates today")));
    QVERIFY(!mymodule1.detailsPending);
    QCOMPARE(Stored(Store()).size(), std::size_t(0));
    QCOMPARE(TemplateRows(Store()), 0);
    QVERIFY(!QFile::exists(desk_->dir().file(QStringLiteral("res/1.bmp"))));
    QCOMPARE(desk_->Control<QLineEdit>("Text1")->text(), QString());
    const QStringList cleanUp =
        IsServer() ? QStringList{QStringLiteral("DROP TRIGGER refuse_template ON templates"),
                                 QStringLiteral("DROP FUNCTION refuse_template()")}
                   : QStringList{QStringLiteral("DROP TRIGGER refuse_template")};
    for (const QString& statement : cleanUp) QVERIFY(Execute(Store(), statement));
  }

  // The template gallery and the plain road give the same record for every
  // probe, also with a record that only its code can match.
  void GalleryAndPlainRoadAgree_data() { StoresBoth_data(); }
  void GalleryAndPlainRoadAgree() {
    QVERIFY(OpenDesk(Matcher::kTemplates));
    for (const char* image : {"101_1.bmp", "102_1.bmp", "103_1.bmp", "104_1.bmp", "107_1.bmp",
                              "108_1.bmp", "101_3.bmp"}) {
      mymodule1.detailsPending = false;
      Enroll(Text(image), Text(image));
      QVERIFY2(!mymodule1.detailsPending, image);
    }
    QVERIFY(Execute(Store(), QStringLiteral("DELETE FROM templates WHERE ID = 5")));  // 107_1
    TemplateGallery gallery;
    for (const char* image : {"101_2.bmp", "101_3.bmp", "102_1.bmp", "103_5.bmp", "104_3.bmp",
                              "107_1.bmp", "107_5.bmp", "108_5.bmp", "110_3.bmp"}) {
      FeatureCode code{};
      FingerTemplate probe;
      QVERIFY2(Capture(Text(image), &code, &probe), image);
      TemplateMatch byGallery, plain;
      QString error;
      const ScanOutcome galleryOutcome = FindBestTemplateMatch(
          &gallery, QString(), kDeskMatchLevel, probe, code, &byGallery, &error);
      const ScanOutcome plainOutcome =
          ScanForBestTemplateMatch(QString(), kDeskMatchLevel, probe, code, &plain, &error);
      QCOMPARE(galleryOutcome, plainOutcome);
      QCOMPARE(byGallery.record.id, plain.record.id);
      QCOMPARE(byGallery.byTemplate, plain.byTemplate);
      QCOMPARE(byGallery.score, plain.score);
    }
    QCOMPARE(gallery.Count(), 6);
  }
};

}  // namespace printdesk

PRINTDESK_TEST_MAIN(printdesk::TemplateMatchTest)
#include "template_match_test.moc"
