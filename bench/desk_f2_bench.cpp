// The desk's F2 decision over a database of 100,000 records, as the window
// makes it: through the engine's gallery once it is built, the building of
// that gallery (reading the records and preparing their codes), the re-read
// after the database files changed, and the plain scan it replaces.
//
// The database: copies of the real enrolled codes of testdata/codes under
// the numbers 1 to N (100,000; RIDGEKIT_DESK_RECORDS sets another number),
// stored in that order; records 1 to N - 1 hold the codes of the fingers 102
// to 110, record N the code of 101_2. The probe is the primary code of
// 101_2, so the matching record is the last one and every record is
// compared, as for a finger that is not enrolled.
//
// BM_DeskF2Gallery also reports the first F2's time, which builds the
// gallery (build_s), and the memory the process holds once it is built
// (rss_MB, the database's pages in the page cache not counted).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <memory>
#include <vector>

#include "commands/first_match.h"
#include "library/library_binding.h"
#include "state/program_state.h"
#include "store/record_gallery.h"
#include "store/record_scan.h"
#include "store/store_connection.h"

namespace printdesk {
namespace {

const int kRecords = [] {
  const char* records = std::getenv("RIDGEKIT_DESK_RECORDS");
  const long n = records ? std::strtol(records, nullptr, 10) : 0;
  return n >= 2 && n <= 10000000 ? static_cast<int>(n) : 100000;
}();
constexpr int kSampleCount = 80;
constexpr int kFirstFingerImpressions = 8;  // 101_1 .. 101_8
constexpr std::size_t kProbeSample = 1;     // 101_2
constexpr std::int32_t kMatchLevel = 1;

std::vector<FeatureCode> ReadCodes(const char* file) {
  QFile in(QStringLiteral(RIDGEKIT_TESTDATA_DIR "/codes/%1").arg(QString::fromLatin1(file)));
  if (!in.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = in.readAll();
  std::vector<FeatureCode> codes(static_cast<std::size_t>(bytes.size() / kCodeSize));
  for (std::size_t k = 0; k < codes.size(); ++k) {
    std::memcpy(codes[k].data(), bytes.constData() + k * kCodeSize, kCodeSize);
  }
  return codes;
}

// The database, made once for all benchmarks.
class DeskDatabase {
 public:
  DeskDatabase() {
    mymodule1.databasePath = QDir(folder_.path()).filePath(QStringLiteral("db1.mdb"));
    const std::vector<FeatureCode> enrolled = ReadCodes("fvc2002_db1_b.enrolled");
    const std::vector<FeatureCode> primary = ReadCodes("fvc2002_db1_b.primary");
    if (enrolled.size() != kSampleCount || primary.size() != kSampleCount ||
        !PrepareStore(mymodule1.databasePath).ok()) {
      return;
    }
    StoreConnection connection(mymodule1.databasePath);
    if (!connection.Open().ok() || !connection.database().transaction()) return;
    QSqlQuery insert(connection.database());
    insert.prepare(QStringLiteral(
        "INSERT INTO table1 (ID, finger, name, telephone, stamp_code, address)"
        " VALUES (?, ?, 'copy', '', '', '')"));
    for (int id = 1; id <= kRecords; ++id) {
      const FeatureCode& code =
          id == kRecords ? enrolled[kProbeSample]
                         : enrolled[kFirstFingerImpressions +
                                    static_cast<std::size_t>(id) % (kSampleCount - kFirstFingerImpressions)];
      insert.addBindValue(id);
      insert.addBindValue(QByteArray(reinterpret_cast<const char*>(code.data()), kCodeSize));
      if (!insert.exec()) return;
    }
    if (!connection.database().commit()) return;
    mymodule1.primaryCodeBuffer = primary[kProbeSample];
    ready_ = true;
  }

  bool ready() const { return ready_; }

 private:
  QTemporaryDir folder_;
  bool ready_ = false;
};

DeskDatabase& Database() {
  static DeskDatabase database;
  return database;
}

bool Ready(benchmark::State& state) {
  if (!Database().ready() || !fpdll::HasEngine()) {
    state.SkipWithError("the database or the library's engine is not available");
    return false;
  }
  return true;
}

// One F2 decision; the benchmark fails unless it found the last record.
void Decide(benchmark::State& state, RecordGallery* gallery) {
  ScannedRecord matched;
  QString error;
  const ScanOutcome outcome =
      gallery ? FindFirstMatch(gallery, QString(), kMatchLevel, &matched, &error)
              : ScanForFirstMatch(QString(), kMatchLevel, &matched, &error);
  if (outcome != ScanOutcome::kMatch || matched.id != kRecords) {
    state.SkipWithError("F2 did not find the last record");
  }
}

double ResidentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096 / 1e6;
}

// F2 once the gallery is built: the signature check, the search on the
// engine's threads while events are handled, the matched record's details.
void BM_DeskF2Gallery(benchmark::State& state) {
  if (!Ready(state)) return;
  RecordGallery gallery;
  const auto start = std::chrono::steady_clock::now();
  Decide(state, &gallery);  // builds it
  const std::chrono::duration<double> build = std::chrono::steady_clock::now() - start;
  for (auto _ : state) Decide(state, &gallery);
  state.counters["records"] = kRecords;
  state.counters["build_s"] = build.count();
  state.counters["rss_MB"] = ResidentMegabytes();
}
BENCHMARK(BM_DeskF2Gallery)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The gallery built from nothing: every record read and its code prepared.
void BM_DeskGalleryBuild(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    auto gallery = std::make_unique<RecordGallery>();
    if (!gallery->ReadChanges(mymodule1.databasePath).ok()) state.SkipWithError("read failed");
    // A damaged probe: the gallery is built, nothing is searched.
    RecordGallery::Found found;
    gallery->Search(FeatureCode{}, kMatchLevel, &found);
    if (gallery->Count() != kRecords) state.SkipWithError("gallery incomplete");
    state.PauseTiming();
    gallery.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeskGalleryBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Reading the records alone (the part of the build on the window's thread).
void BM_DeskReadRecords(benchmark::State& state) {
  if (!Ready(state)) return;
  std::vector<StoredCode> codes;
  for (auto _ : state) {
    if (!ReadStoredCodes(mymodule1.databasePath, &codes).ok() || codes.size() != static_cast<std::size_t>(kRecords)) {
      state.SkipWithError("read failed");
    }
  }
}
BENCHMARK(BM_DeskReadRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// F2 after the database file was touched behind the desk's back: the records
// are read again and found unchanged, nothing is prepared again.
void BM_DeskF2AfterOutsideWrite(benchmark::State& state) {
  if (!Ready(state)) return;
  RecordGallery gallery;
  Decide(state, &gallery);
  const std::filesystem::path file = mymodule1.databasePath.toStdString();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) +
                                               std::chrono::seconds(1));
    state.ResumeTiming();
    Decide(state, &gallery);
  }
}
BENCHMARK(BM_DeskF2AfterOutsideWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The plain scan: one FP_CodeMatch after another, on the window's thread.
void BM_DeskF2Scan(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) Decide(state, nullptr);
}
BENCHMARK(BM_DeskF2Scan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace printdesk

// The desk's code needs an application object (event loops, SQL driver).
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  printdesk::fpdll::SetLibraryPath(QStringLiteral(RIDGEKIT_LIBRARY));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
