// Measures the desk on a PostgreSQL record store (not a test): the time of a
// save (F8's RecordStore::SaveRecord, its connection included), of a match scan (RecordScan over every
// record, and the gallery's read of every code) and of opening the record
// browser, at the record counts given.
//
//   QT_QPA_PLATFORM=offscreen server_store_measure [COUNT...]
//
// It starts a throwaway server of its own (as the tests do), fills table1
// with COUNT records in one statement (codes of 256 bytes, no pictures: they
// live in a table of their own that neither scans nor the browser read),
// then measures each operation several times and prints the median.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "postgres_server.h"
#include "store/record_scan.h"
#include "store/record_store.h"
#include "store/store_connection.h"
#include "testing/program_dir.h"
#include "window/record_browser.h"

namespace {

// `after` runs outside the timing (it puts the store back as it was).
double MedianMs(int runs, const std::function<bool()>& operation,
                const std::function<bool()>& after = [] { return true; }) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer clock;
    clock.start();
    if (!operation()) return -1;
    times.push_back(clock.nsecsElapsed() / 1e6);
    if (!after()) return -1;
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace printdesk;
  QApplication application(argc, argv);
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {100000, 1000000};

  ridgekit::testing::PostgresServer server;
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "server_store_measure: %s\n", error.c_str());
    return 1;
  }
  server.SetClientEnvironment();
  const QString url = QString::fromStdString(server.Url());
  const StoreResult prepared = PrepareStore(url);
  if (!prepared.ok()) {
    std::fprintf(stderr, "server_store_measure: %s\n", qPrintable(prepared.error));
    return 1;
  }
  QTemporaryDir folder;
  QDir::setCurrent(folder.path());
  QFile picture(QStringLiteral("tmp.bmp"));
  const QByteArray frame = testing::ReadFileBytes(testing::TestDataPath(QStringLiteral("101_1.bmp")));
  picture.open(QIODevice::WriteOnly);
  picture.write(frame);
  picture.close();

  std::printf("records  connect_ms  save_ms  scan_ms  codes_ms  browser_open_ms\n");
  for (int count : counts) {
    std::string output;
    const std::string fill =
        "TRUNCATE table1; TRUNCATE pictures;"
        " INSERT INTO table1 (ID, finger, name, telephone, stamp_code, address)"
        " SELECT i, decode(repeat(md5(i::text), 16), 'hex'), 'person ' || i, 'tel', 'post',"
        " 'address ' || i FROM generate_series(1, " +
        std::to_string(count) + ") AS i";
    if (!server.Query(fill, &output, &error) ||
        !server.Query("VACUUM ANALYZE table1", &output, &error)) {
      std::fprintf(stderr, "server_store_measure: %s\n", error.c_str());
      return 1;
    }
    // Each save takes the number after the last one: the gap search walks
    // the whole index, the worst case of the smallest-free rule. The saved
    // records are deleted again, so that every run sees `count` records.
    const RecordStore store(url);
    FeatureCode code{};
    code.fill(7);
    std::int32_t id = 0;
    const double save = MedianMs(
        9, [&] { return store.SaveRecord(code, {QStringLiteral("measure"), {}, {}, {}}, &id).ok(); },
        [&] {
          bool found = false;
          return store.DeleteRecord(id, &found).ok() && found;
        });
    // What every operation pays first: a new connection (TCP, password check).
    const double connect = MedianMs(9, [&] { return StoreConnection(url).Open().ok(); });
    const double scan = MedianMs(3, [&] {
      RecordScan records(url);
      if (!records.Start(QString()).ok()) return false;
      ScannedRecord record;
      int seen = 0;
      while (records.Next(&record)) ++seen;
      return records.result().ok() && seen == count;
    });
    const double codes = MedianMs(3, [&] {
      std::vector<StoredCode> stored;
      return ReadStoredCodes(url, &stored).ok() && int(stored.size()) == count;
    });
    const double browser = MedianMs(3, [&] {
      FrmTable1 window(url);
      window.show();
      QCoreApplication::processEvents();
      return true;
    });
    std::printf("%7d  %10.1f  %7.1f  %7.0f  %8.0f  %15.0f\n", count, connect, save, scan, codes,
                browser);
    std::fflush(stdout);
  }
  return 0;
}
