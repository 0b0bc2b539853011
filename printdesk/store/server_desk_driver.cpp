// A desk process for the concurrency test, on the desk's own store code:
//
//   server_desk_driver save URL DESK COUNT   stores COUNT records as F8 does
//       (RecordStore::SaveRecord: the working picture "tmp.bmp" of the
//       current folder and the code), one after another as fast as it can;
//   server_desk_driver scan URL MS           scans the records as a match
//       does (RecordScan, then the gallery's read of every code), one whole
//       scan after another, for MS milliseconds.
//
// It prints "ready", then waits for a line on its standard
// input before it starts, so that the processes start together. It ends 0
// when every operation succeeded, 1 at the first failure (with the message).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "store/record_scan.h"
#include "store/record_store.h"
#include "store/server_test_records.h"

namespace {

int Fail(const QString& message) {
  std::fprintf(stderr, "server_desk_driver: %s\n", qPrintable(message));
  return 1;
}

void WaitForStart() {
  std::printf("ready\n");
  std::fflush(stdout);
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) std::exit(2);
}

int Save(const QString& url, int desk, int count) {
  using namespace printdesk;
  const RecordStore store(url);
  WaitForStart();
  for (int n = 1; n <= count; ++n) {
    QFile picture(store.WorkingCopyPath());
    const QByteArray bytes = testing::TestRecordPicture(desk, n);
    if (!picture.open(QIODevice::WriteOnly) || picture.write(bytes) != bytes.size()) {
      return Fail(QStringLiteral("cannot write tmp.bmp"));
    }
    picture.close();
    std::int32_t id = 0;
    const PersonDetails details{testing::TestRecordName(desk, n), QStringLiteral("tel"),
                                QStringLiteral("post"), QStringLiteral("addr")};
    const StoreResult result = store.SaveRecord(testing::TestRecordCode(desk, n), details, &id);
    if (!result.ok()) return Fail(result.error);
    std::printf("%d %d\n", n, id);
  }
  std::fflush(stdout);
  return 0;
}

int Scan(const QString& url, int milliseconds) {
  using namespace printdesk;
  WaitForStart();
  QElapsedTimer clock;
  clock.start();
  long scans = 0;
  while (clock.elapsed() < milliseconds) {
    RecordScan scan(url);
    StoreResult result = scan.Start(QString());
    if (!result.ok()) return Fail(result.error);
    ScannedRecord record;
    while (scan.Next(&record)) {
      if (record.finger.size() != kCodeSize) return Fail(QStringLiteral("a code of another size"));
    }
    if (!scan.result().ok()) return Fail(scan.result().error);
    std::vector<StoredCode> codes;
    result = ReadStoredCodes(url, &codes);
    if (!result.ok()) return Fail(result.error);
    ++scans;
  }
  std::printf("scans %ld\n", scans);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc == 5 && std::strcmp(argv[1], "save") == 0) {
    return Save(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (argc == 4 && std::strcmp(argv[1], "scan") == 0) {
    return Scan(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
  }
  std::fprintf(stderr, "usage: server_desk_driver save URL DESK COUNT | scan URL MS\n");
  return 2;
}
