// F2 on a PostgreSQL store whose server has the extension ridgekit, against
// a real server that loads the built extension: the server's answer is the
// first record in ID order that FP_CodeMatch accepts, the desk builds no
// gallery, and a server without the extension leaves the search to the desk.
#include <QApplication>
#include <QtTest>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/first_match.h"
#include "postgres_server.h"
#include "ridgekit.h"
#include "state/program_state.h"
#include "store/record_gallery.h"
#include "store/server_identify.h"
#include "store/store_connection.h"
#include "testing/test_main.h"

namespace printdesk {
namespace {

using ridgekit::testing::PostgresServer;

std::vector<FeatureCode> ReadCodes(const char* name) {
  std::ifstream in(std::string(PRINTDESK_TESTDATA_DIR) + "/codes/" + name, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<FeatureCode> codes(bytes.size() / kCodeSize);
  for (std::size_t i = 0; i < codes.size(); ++i)
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i * kCodeSize), kCodeSize, codes[i].begin());
  return codes;
}

std::string Hex(const FeatureCode& code) {
  std::string text;
  char two[3];
  for (std::uint8_t b : code) {
    std::snprintf(two, sizeof two, "%02x", b);
    text += two;
  }
  return text;
}

class ServerIdentifyTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    std::string error;
    QVERIFY2(server_.ServeExtensions(RIDGEKIT_PGEXTENSION_STAGE, &error) && server_.Start(&error),
             error.c_str());
    server_.SetClientEnvironment();
    url_ = QString::fromStdString(server_.Url());
    std::string output;
    QVERIFY2(server_.Query("CREATE EXTENSION ridgekit", &output, &error), error.c_str());
    QVERIFY(PrepareStore(url_).ok());
    enrolled_ = ReadCodes("fvc2002_db1_b.enrolled");
    primary_ = ReadCodes("fvc2002_db1_b.primary");
    // Record 100 + i holds sample i, so that record numbers and places differ.
    std::string sql = "INSERT INTO table1 (ID, finger, name) VALUES ";
    for (std::size_t i = 0; i < enrolled_.size(); ++i)
      sql += (i ? "," : "") + std::string("(") + std::to_string(100 + i) + ", '\\x" +
             Hex(enrolled_[i]) + "'::bytea, 'person " + std::to_string(i) + "')";
    QVERIFY2(server_.Query(sql, &output, &error), error.c_str());
  }

  // The server's answer for every finger's probe at two levels: the record
  // a scan in ID order stops at.
  void TheServerFindsTheRecordTheScanStopsAt() {
    for (const int level : {1, 7}) {
      for (std::size_t p = 2; p < primary_.size(); p += 8) {
        long expected = -1;
        for (std::size_t i = 0; i < enrolled_.size() && expected < 0; ++i) {
          std::int32_t score = 0;
          if (FP_CodeMatch(primary_[p].data(), enrolled_[i].data(), level, &score) == 0)
            expected = static_cast<long>(100 + i);
        }
        ScannedRecord matched;
        QString error;
        const ServerIdentifyOutcome outcome = IdentifyOnServer(url_, primary_[p], level, &matched, &error);
        if (expected < 0) {
          QCOMPARE(outcome, ServerIdentifyOutcome::kNoMatch);
          continue;
        }
        QCOMPARE(outcome, ServerIdentifyOutcome::kMatch);
        QCOMPARE(matched.id, expected);
        QCOMPARE(matched.name, QStringLiteral("person %1").arg(expected - 100));
        QCOMPARE(matched.finger.size(), kCodeSize);
      }
    }
  }

  // F2's decision through the server: no gallery is built for it.
  void F2OnTheServerBuildsNoGallery() {
    mymodule1.databasePath = url_;
    mymodule1.primaryCodeBuffer = primary_[42];
    RecordGallery gallery;
    ScannedRecord matched;
    QString error;
    QCOMPARE(FindFirstMatch(&gallery, QString(), 1, &matched, &error), ScanOutcome::kMatch);
    std::size_t first = 0;
    std::int32_t score = 0;
    while (FP_CodeMatch(primary_[42].data(), enrolled_[first].data(), 1, &score) != 0) ++first;
    QCOMPARE(matched.id, static_cast<std::int32_t>(100 + first));
    QCOMPARE(gallery.Count(), -1);
    QCOMPARE(mymodule1.enrolledCodeBuffer, enrolled_[first]);
  }

  void AServerWithoutTheExtensionLeavesTheSearchToTheDesk() {
    std::string output, error;
    QVERIFY2(server_.Query("DROP EXTENSION ridgekit", &output, &error), error.c_str());
    ScannedRecord matched;
    QString failure;
    const ServerIdentifyOutcome outcome = IdentifyOnServer(url_, primary_[2], 1, &matched, &failure);
    QVERIFY2(server_.Query("CREATE EXTENSION ridgekit", &output, &error), error.c_str());
    QCOMPARE(outcome, ServerIdentifyOutcome::kNoExtension);
  }

  void AnEmptyStoreHasNoRecords() {
    std::string output, error;
    QVERIFY2(server_.CreateDatabase("empty", &error), error.c_str());
    QVERIFY2(server_.Query("CREATE EXTENSION ridgekit", &output, &error, "empty"), error.c_str());
    const QString empty = QString::fromStdString(server_.Url("empty"));
    QVERIFY(PrepareStore(empty).ok());
    ScannedRecord matched;
    QString failure;
    QCOMPARE(IdentifyOnServer(empty, primary_[2], 1, &matched, &failure),
             ServerIdentifyOutcome::kNoRecords);
  }

 private:
  PostgresServer server_;
  QString url_;
  std::vector<FeatureCode> enrolled_, primary_;
};

}  // namespace
}  // namespace printdesk

PRINTDESK_TEST_MAIN(printdesk::ServerIdentifyTest)
#include "server_identify_test.moc"
