// `ridgekit identify` on a record store written by the desk program itself.
#include <QProcess>
#include <QtTest>

#include "store/record_store.h"
#include "testing/program_dir.h"
#include "testing/test_main.h"

namespace printdesk {
namespace {

using testing::ProgramDir;
using testing::ReadFileBytes;
using testing::TestDataPath;
using testing::WriteFileBytes;

struct ToolRun {
  int status;
  QString out;
};

ToolRun Tool(const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral(RIDGEKIT_TOOL), arguments);
  if (!process.waitForFinished(60000)) return {-1, QStringLiteral("<did not finish>")};
  return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

class IdentifyDeskTest : public QObject {
  Q_OBJECT

 private:
  // The enrolled code of one image, made by the tool as the desk would make it.
  static FeatureCode Enrolled(const ProgramDir& dir, const QString& image) {
    const QString path = dir.file(QStringLiteral("enrolled.code"));
    const ToolRun run = Tool({"enroll", TestDataPath(image), "-o", path});
    FeatureCode code{};
    const QByteArray bytes = ReadFileBytes(path);
    if (run.status == 0 && bytes.size() == kCodeSize) std::copy(bytes.begin(), bytes.end(), code.begin());
    return code;
  }

 private slots:
  void FindsTheFirstMatchingRecordAsTheDeskScansThem() {
    ProgramDir dir;
    QVERIFY(PrepareStore(dir.databasePath()).ok());  // as the program does at start-up
    QVERIFY(WriteFileBytes(dir.file("tmp.bmp"), ReadFileBytes(TestDataPath("101_1.bmp"))));
    RecordStore store(dir.databasePath());
    std::int32_t id = 0;
    QVERIFY(store.SaveRecord(Enrolled(dir, "102_1.bmp"), {"Li Si", "1", "2", "3"}, &id).ok());
    QCOMPARE(id, 1);
    QVERIFY(store.SaveRecord(Enrolled(dir, "101_1.bmp"), {"Zhang San", "010", "100871", "Beijing"}, &id)
                .ok());
    QCOMPARE(id, 2);

    ToolRun run = Tool({"identify", TestDataPath("101_2.bmp"), "--db", dir.databasePath()});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains("ID 2 matched"), qPrintable(run.out));
    QVERIFY2(run.out.contains("name: Zhang San") && run.out.contains("address: Beijing"),
             qPrintable(run.out));

    // Only that person's records, the name compared without regard to case.
    run = Tool({"identify", TestDataPath("101_2.bmp"), "--db", dir.databasePath(), "--name", "li si"});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.contains("no record matched (1 scanned)"), qPrintable(run.out));
    run = Tool({"identify", TestDataPath("101_2.bmp"), "--db", dir.databasePath(), "--name", "zhang san"});
    QCOMPARE(run.status, 0);

    // A name that differs only in case, beyond A to Z.
    QVERIFY(store.SaveRecord(Enrolled(dir, "102_1.bmp"), {"Ölaf Ärger", "4", "5", "6"}, &id).ok());
    QCOMPARE(id, 3);
    run = Tool({"identify", TestDataPath("102_1.bmp"), "--db", dir.databasePath(), "--name",
                QStringLiteral("ölaf ärger")});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains("ID 3 matched"), qPrintable(run.out));
    QCOMPARE(testing::ScanIds(dir.databasePath(), QStringLiteral("ÖLAF ÄRGER")), QList<std::int32_t>{3});

    // A finger nobody enrolled.
    run = Tool({"identify", TestDataPath("103_1.bmp"), "--db", dir.databasePath()});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.contains("no record matched (3 scanned)"), qPrintable(run.out));
  }
};

}  // namespace
}  // namespace printdesk

PRINTDESK_GUILESS_TEST_MAIN(printdesk::IdentifyDeskTest)
#include "identify_desk_test.moc"
