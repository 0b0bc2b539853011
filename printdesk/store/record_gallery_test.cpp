// F2 through the library's identification engine, with the real library on
// real enrolled codes: the engine chooses the record the plain scan chooses,
// the gallery follows the desk's own changes and those of another program,
// and the window handles events while the engine works.
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

#include "commands/first_match.h"
#include "library/library_binding.h"
#include "state/program_state.h"
#include "store/record_gallery.h"
#include "store/record_store.h"
#include "testing/desk_fixture.h"
#include "testing/modal_script.h"
#include "testing/program_dir.h"
#include "testing/test_main.h"
#include "window/messages.h"

namespace printdesk {
namespace {

using testing::DeskFixture;
using testing::ModalScript;

constexpr std::int32_t kMatchLevel = 1;
constexpr int kSampleCount = 80;  // 10 fingers, 8 impressions each
constexpr std::int32_t kDamagedId = 500;

const QString kNoMatch = QString::fromUtf8(messages::kNoMatch);
const QString kMatched = QString::fromUtf8(messages::kMatched);

std::vector<FeatureCode> ReadCodes(const char* file) {
  const QByteArray bytes =
      testing::ReadFileBytes(testing::TestDataPath(QStringLiteral("codes/%1").arg(file)));
  std::vector<FeatureCode> codes(static_cast<std::size_t>(bytes.size() / kCodeSize));
  for (std::size_t k = 0; k < codes.size(); ++k) {
    std::memcpy(codes[k].data(), bytes.constData() + k * kCodeSize, kCodeSize);
  }
  return codes;
}

QStringList SampleNames() {
  return QString::fromLatin1(
             testing::ReadFileBytes(testing::TestDataPath(QStringLiteral("codes/fvc2002_db1_b.names"))))
      .split(u'\n', Qt::SkipEmptyParts);
}

struct Row {
  std::int32_t id;
  FeatureCode code;
  QString name;
};

// Written in one transaction, as another program would; far faster than
// storing each record through F8.
bool InsertRows(const QString& databasePath, const std::vector<Row>& rows) {
  StoreConnection connection(databasePath);
  if (!connection.Open().ok() || !connection.database().transaction()) return false;
  QSqlQuery insert(connection.database());
  insert.prepare(QStringLiteral(
      "INSERT INTO table1 (ID, finger, name, telephone, stamp_code, address)"
      " VALUES (?, ?, ?, '', '', '')"));
  for (const Row& row : rows) {
    insert.addBindValue(row.id);
    insert.addBindValue(QByteArray(reinterpret_cast<const char*>(row.code.data()), kCodeSize));
    insert.addBindValue(row.name);
    if (!insert.exec()) return false;
  }
  return connection.database().commit();
}

// Every sample's enrolled code under a number that does not follow the order
// of storing (so a gallery in number order would be caught), after a damaged
// code of the first finger; each record is named after its finger, so that
// eight records of one finger (and one name) compete for "first".
std::vector<Row> SampleRows() {
  const std::vector<FeatureCode> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
  const QStringList names = SampleNames();
  std::vector<Row> rows;
  FeatureCode damaged = enrolled[1];
  damaged[10] ^= 0x01;
  rows.push_back({kDamagedId, damaged, QStringLiteral("finger 101")});
  for (int k = 0; k < kSampleCount; ++k) {
    rows.push_back({1 + (k * 37) % kSampleCount, enrolled[static_cast<std::size_t>(k)],
                    QStringLiteral("finger %1").arg(names[k].left(3))});
  }
  return rows;
}

struct Choice {
  ScanOutcome outcome;
  std::int32_t id;
  friend bool operator==(const Choice&, const Choice&) = default;
};

char* toString(const Choice& choice) {
  return qstrdup(QStringLiteral("outcome %1, record %2")
                     .arg(static_cast<int>(choice.outcome))
                     .arg(choice.id)
                     .toLatin1()
                     .constData());
}

// What the plain scan shows for the code in primaryCodeBuffer.
Choice ScanChoice(const QString& selText = QString()) {
  ScannedRecord record;
  QString error;
  const ScanOutcome outcome = ScanForFirstMatch(selText, kMatchLevel, &record, &error);
  return {outcome, outcome == ScanOutcome::kMatch ? record.id : 0};
}

Choice EngineChoice(RecordGallery* gallery, const QString& selText = QString()) {
  ScannedRecord record;
  QString error;
  const ScanOutcome outcome = FindFirstMatch(gallery, selText, kMatchLevel, &record, &error);
  return {outcome, outcome == ScanOutcome::kMatch ? record.id : 0};
}

}  // namespace

class RecordGalleryTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<DeskFixture> desk_;

  bool Open(const std::vector<Row>& rows, const QString& libraryPath = QString()) {
    desk_ = std::make_unique<DeskFixture>(libraryPath);
    return desk_->ready() && InsertRows(desk_->dir().databasePath(), rows) &&
           fpdll::HasEngine() && desk_->PlaceFinger(QStringLiteral("101_2.bmp"));
  }

  std::int32_t ShownId() { return desk_->Control<QLineEdit>("Text1")->text().toInt(); }

  // F2 in the window; the record it shows must be the scan's choice for the
  // code it captured.
  Choice PressMatch(const QString& selText = QString()) {
    desk_->Control<QLineEdit>("selText")->setText(selText);
    const QStringList boxes = desk_->Press(Qt::Key_F2);
    const Choice shown{boxes == QStringList{kMatched} ? ScanOutcome::kMatch : ScanOutcome::kNoMatch,
                       boxes == QStringList{kMatched} ? ShownId() : 0};
    const Choice scanned = ScanChoice(selText);
    if (!(shown == scanned)) qWarning() << "boxes" << boxes;
    return shown == scanned ? shown : Choice{ScanOutcome::kFailed, -1};
  }

  bool RunStoreEditor(const QStringList& arguments) {
    QProcess editor;
    editor.start(QStringLiteral(STORE_EDITOR),
                 QStringList{desk_->dir().databasePath()} + arguments);
    return editor.waitForFinished(10000) && editor.exitStatus() == QProcess::NormalExit &&
           editor.exitCode() == 0;
  }

 private slots:
  void cleanup() { desk_.reset(); }

  // For every sample's primary code (and two codes that cannot match), the
  // engine and the scan decide alike, with and without a name.
  void EngineAndScanChooseTheSameRecord() {
    QVERIFY(Open(SampleRows()));
    const std::vector<FeatureCode> primary = ReadCodes("fvc2002_db1_b.primary");
    std::vector<FeatureCode> probes = primary;
    FeatureCode flipped = primary[0];
    flipped[20] ^= 0x40;
    probes.push_back(flipped);
    probes.push_back(FeatureCode{});
    RecordGallery gallery;
    int matches = 0;
    int firstIsNotItsOwn = 0;
    for (std::size_t k = 0; k < probes.size(); ++k) {
      mymodule1.primaryCodeBuffer = probes[k];
      const Choice scanned = ScanChoice();
      QCOMPARE(EngineChoice(&gallery), scanned);
      QCOMPARE(EngineChoice(&gallery, QStringLiteral("FINGER 101")),
               ScanChoice(QStringLiteral("FINGER 101")));
      if (scanned.outcome == ScanOutcome::kMatch) {
        ++matches;
        if (k < primary.size() && scanned.id != 1 + int(k * 37) % kSampleCount) ++firstIsNotItsOwn;
      }
    }
    QCOMPARE(gallery.Count(), kSampleCount + 1);
    // The samples must exercise the rule: most probes match, and for some
    // another impression of the same finger comes first.
    QVERIFY2(matches > kSampleCount / 2, qPrintable(QString::number(matches)));
    QVERIFY2(firstIsNotItsOwn > 0, qPrintable(QString::number(firstIsNotItsOwn)));
  }

  // F2 in the window shows the scan's record; a name keeps to the scan over
  // that person's records and builds no gallery.
  void F2ShowsTheRecordTheScanShows_data() {
    QTest::addColumn<QString>("selText");
    QTest::addColumn<int>("galleryCount");
    QTest::newRow("every record") << QString() << kSampleCount + 1;
    QTest::newRow("blanks only") << QStringLiteral("   ") << kSampleCount + 1;
    QTest::newRow("a name") << QStringLiteral("Finger 101") << -1;
    QTest::newRow("another person's name") << QStringLiteral("finger 105") << -1;
  }

  void F2ShowsTheRecordTheScanShows() {
    QFETCH(QString, selText);
    QFETCH(int, galleryCount);
    QVERIFY(Open(SampleRows()));
    const Choice shown = PressMatch(selText);
    QCOMPARE_NE(shown.outcome, ScanOutcome::kFailed);
    QCOMPARE(desk_->window().GalleryCount(), galleryCount);
    QVERIFY(desk_->AllButtonsEnabled(true));
  }

  // F8 adds the stored record to the built gallery, F3 and the browser's
  // delete take theirs out, without a new read; each following F2 still shows
  // the scan's record.
  void GalleryFollowsF8AndBothDeletes() {
    QVERIFY(Open(SampleRows()));
    Choice shown = PressMatch();
    QCOMPARE(shown.outcome, ScanOutcome::kMatch);
    QCOMPARE(desk_->window().GalleryCount(), kSampleCount + 1);

    {  // F3 on the record just shown
      ModalScript script({testing::Click("Command1")});
      QTest::keyClick(&desk_->window(), Qt::Key_F3);
      QCOMPARE(script.windows(), QStringList{QStringLiteral("Form1")});
    }
    QCOMPARE(desk_->window().GalleryCount(), kSampleCount);
    const std::int32_t deleted = shown.id;
    shown = PressMatch();
    QCOMPARE(shown.outcome, ScanOutcome::kMatch);
    QCOMPARE_NE(shown.id, deleted);

    {  // the browser's delete of the record now shown
      const std::int32_t target = shown.id;
      // Form1 opens inside this answer, while the outer script's timer
      // cannot fire: a script of its own answers it.
      QStringList confirmed;
      const auto deleteShown = [target, &confirmed](QWidget* browser) {
        browser->findChild<QLineEdit*>(QStringLiteral("txt_id"))->setText(QString::number(target));
        browser->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        ModalScript confirm({testing::Click("Command1")});
        browser->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
        confirmed = confirm.windows();
        browser->findChild<QPushButton*>(QStringLiteral("Command3"))->click();
      };
      ModalScript script({deleteShown});
      QTest::keyClick(&desk_->window(), Qt::Key_F4);
      QCOMPARE(script.windows(), QStringList{QStringLiteral("frmTable1")});
      QCOMPARE(confirmed, QStringList{QStringLiteral("Form1")});
    }
    QCOMPARE(desk_->window().GalleryCount(), kSampleCount - 1);
    QCOMPARE_NE(PressMatch().id, -1);

    // F8 of a new enrollment of the first finger (the picture is the frame
    // on the reader)
    QVERIFY(testing::WriteFileBytes(desk_->dir().file(QStringLiteral("tmp.bmp")),
                                    testing::ReadFileBytes(testing::TestDataPath(QStringLiteral("101_2.bmp")))));
    mymodule1.enrolledCodeBuffer = ReadCodes("fvc2002_db1_b.enrolled")[1];
    desk_->window().SaveRecord();
    QCOMPARE(desk_->window().GalleryCount(), kSampleCount);
    QCOMPARE_NE(PressMatch().id, -1);
    QCOMPARE(testing::ScanIds(desk_->dir().databasePath()).size(), qsizetype(kSampleCount));
  }

  // Another program changes the records between two F2s: the second shows
  // what the scan finds in the database as it now is. "SHOWN" stands for the
  // record the first F2 showed; an expected record of 0: any but that one.
  void ChangesByAnotherProgramAreSeen_data() {
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("recordsRemoved");
    QTest::newRow("the shown record deleted") << QStringList{"delete", "SHOWN"} << 0 << 1;
    QTest::newRow("its code given to the first record")
        << QStringList{"copy-code", "SHOWN", "900"} << 900 << 0;
    QTest::newRow("the shown record renumbered")
        << QStringList{"renumber", "SHOWN", "7000"} << 7000 << 0;
  }

  void ChangesByAnotherProgramAreSeen() {
    QFETCH(QStringList, change);
    QFETCH(int, expected);
    QFETCH(int, recordsRemoved);
    std::vector<Row> rows = SampleRows();
    // A first record of another finger that the change can give a match.
    rows.insert(rows.begin(), {900, rows[20].code, QStringLiteral("first")});
    QVERIFY(Open(rows));
    const Choice before = PressMatch();
    QCOMPARE(before.outcome, ScanOutcome::kMatch);
    QCOMPARE_NE(before.id, 900);
    change.replaceInStrings(QStringLiteral("SHOWN"), QString::number(before.id));
    QVERIFY(RunStoreEditor(change));
    const Choice after = PressMatch();
    QCOMPARE_NE(after.outcome, ScanOutcome::kFailed);
    if (expected == 0) {
      QCOMPARE_NE(after.id, before.id);
    } else {
      QCOMPARE(after.id, expected);
    }
    // The gallery read the database again (not only the scan's fallback).
    QCOMPARE(desk_->window().GalleryCount(), int(rows.size()) - recordsRemoved);
  }

  // A library of 1.1 has the engine but not FP_GalleryAddMany: the gallery is
  // built, and read again after another program's change, by adding the
  // records one by one, and the engine still chooses what the scan chooses.
  void OlderLibraryBuildsTheGalleryOneByOne() {
    std::vector<Row> rows = SampleRows();
    rows.insert(rows.begin(), {900, rows[20].code, QStringLiteral("first")});
    QVERIFY(Open(rows, QStringLiteral(RIDGEKIT_BEFORE_ADD_MANY)));
    QVERIFY(!fpdll::HasGalleryAddMany());
    const std::vector<FeatureCode> primary = ReadCodes("fvc2002_db1_b.primary");
    RecordGallery gallery;
    int matches = 0;
    for (std::size_t k = 0; k < primary.size(); k += 3) {
      mymodule1.primaryCodeBuffer = primary[k];
      const Choice scanned = ScanChoice();
      QCOMPARE(EngineChoice(&gallery), scanned);
      matches += scanned.outcome == ScanOutcome::kMatch;
    }
    QVERIFY2(matches > 0, "no probe matched");
    QCOMPARE(gallery.Count(), int(rows.size()));

    // Another program gives the first record a code of the 101 finger: the
    // entries from there on are added again, one by one.
    const Choice before = PressMatch();
    QCOMPARE(before.outcome, ScanOutcome::kMatch);
    QCOMPARE_NE(before.id, 900);
    QVERIFY(RunStoreEditor({QStringLiteral("copy-code"), QString::number(before.id),
                            QStringLiteral("900")}));
    QCOMPARE(PressMatch().id, 900);
    QCOMPARE(desk_->window().GalleryCount(), int(rows.size()));
    QVERIFY(!fpdll::HasGalleryAddMany());
  }

  // While the engine builds and searches a large gallery the window handles
  // its events (a timer keeps firing); the plain scan over the same records
  // handles none. Esc pressed meanwhile is read, stops nothing, and the search
  // ends with its answer.
  void WindowHandlesEventsDuringALongSearch() {
    const std::vector<FeatureCode> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
    std::vector<Row> rows;
    constexpr int kRecords = 20000;
    // Copies of the codes of every finger but the first: the first finger's
    // probe matches none, so every entry is compared.
    for (int k = 0; k < kRecords; ++k) {
      rows.push_back({k + 1, enrolled[static_cast<std::size_t>(8 + k % (kSampleCount - 8))],
                      QStringLiteral("copy")});
    }
    QVERIFY(Open(rows));
    mymodule1.primaryCodeBuffer = ReadCodes("fvc2002_db1_b.primary")[1];
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    QCOMPARE(ScanChoice().outcome, ScanOutcome::kNoMatch);
    QCOMPARE(ticks, 0);
    RecordGallery gallery;
    QCOMPARE(EngineChoice(&gallery).outcome, ScanOutcome::kNoMatch);
    QVERIFY2(ticks > 0, "no event handled while the engine worked");
    timer.stop();

    // Through the window: the first timer tick once extraction has shown its
    // picture falls into the engine's work, which reads the database first
    // without handling events.
    bool escPressed = false;
    QTimer esc;
    esc.setInterval(1);
    connect(&esc, &QTimer::timeout, [this, &escPressed] {
      if (escPressed || !desk_->HasPicture("Image3") || QApplication::activeModalWidget()) return;
      escPressed = true;
      QTest::keyClick(&desk_->window(), Qt::Key_Escape);
    });
    esc.start();
    QCOMPARE(desk_->Press(Qt::Key_F2), QStringList{kNoMatch});
    esc.stop();
    QVERIFY(escPressed);
    QVERIFY(!mymodule1.captureRunning);
    QVERIFY(desk_->window().isVisible());
    QVERIFY(desk_->AllButtonsEnabled(true));
    QCOMPARE(desk_->window().GalleryCount(), kRecords);
  }
};

}  // namespace printdesk

PRINTDESK_TEST_MAIN(printdesk::RecordGalleryTest)
#include "record_gallery_test.moc"
