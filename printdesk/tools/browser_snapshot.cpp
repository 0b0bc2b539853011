// Shows the record browser on a few sample records, for a screenshot of the
// window; the records live in a temporary folder that goes with the program.
// It closes itself after a while. Usage: browser_snapshot [seconds]
#include <QApplication>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "frm_table1.h"
#include "record_store.h"
#include "store_connection.h"

namespace {

bool StoreSamples(const QString& databasePath, const QString& workingCopy) {
  QFile picture(workingCopy);
  if (!picture.open(QIODevice::WriteOnly) || picture.write("BM") != 2) return false;
  picture.close();
  const printdesk::PersonDetails kSamples[] = {
      {QString::fromUtf8("\xE5\xBC\xA0\xE4\xB8\x89"), "010-62751234", "100871",
       QString::fromUtf8("\xE5\x8C\x97\xE4\xBA\xAC")},
      {"Li Lei", "021-5550198", "200433", "Shanghai"},
      {"Han Meimei", "020-8888123", "510275", "Guangzhou"},
      {"O'Neil", "0755-261234", "518057", "Shenzhen"},
  };
  const printdesk::RecordStore store(databasePath);
  for (const auto& details : kSamples) {
    printdesk::FeatureCode code{};
    std::int32_t id = 0;
    if (!store.SaveRecord(code, details, &id).ok()) return false;
  }
  printdesk::StoreConnection connection(databasePath);
  if (!connection.Open().ok()) return false;
  return QSqlQuery(connection.database())
      .exec(QStringLiteral("UPDATE table1 SET relation = 'brother', extern = 'enrolled twice'"
                           " WHERE ID = 2"));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  const int seconds = arguments.size() > 1 ? arguments[1].toInt() : 10;
  QTemporaryDir dir;
  const QString databasePath = dir.filePath(QStringLiteral("db1.mdb"));
  if (!dir.isValid() || !printdesk::PrepareStore(databasePath).ok() ||
      !StoreSamples(databasePath, dir.filePath(QStringLiteral("tmp.bmp")))) {
    std::fprintf(stderr, "browser_snapshot: cannot prepare the sample records\n");
    return 1;
  }
  printdesk::FrmTable1 browser(databasePath);
  browser.move(0, 0);
  browser.show();
  QTimer::singleShot(seconds * 1000, &application, &QApplication::quit);
  return application.exec();
}
