// Shows the record browser on a few sample records, for a screenshot of the
// window; the records live in a temporary folder that goes with the program.
// It closes itself after a while, or saves its own picture and ends.
// Usage: browser_snapshot [seconds] [--save PNG]
// Run it under xvfb-run for the picture: xvfb-run -a build/printdesk/browser_snapshot 1 --save docs/browser.png
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "store/record_store.h"
#include "store/store_connection.h"
#include "window/record_browser.h"

namespace {

bool StoreSamples(const QString& databasePath, const QString& workingCopy) {
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::white);
  if (!picture.save(workingCopy, "BMP")) return false;
  const printdesk::PersonDetails kSamples[] = {
      {QString::fromUtf8("\xE9\x9F\xA9\xE6\xA2\x85\xE6\xA2\x85 Han Meimei"), "+86 10 1234 5678",
       "100080", "Zhongguancun Street 59, Haidian District, Beijing"},
      {"Li Lei", "021-5550198", "200433", "Shanghai"},
      {QString::fromUtf8("\xC3\x96laf \xC3\x84rger"), "+49 30 1234567", "10115",
       QString::fromUtf8("Invalidenstra\xC3\x9F" "e 12, Berlin")},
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
      .exec(QStringLiteral("UPDATE table1 SET relation = 'sister of Li Lei',"
                           " extern = 'enrolled twice, left index finger' WHERE ID = 1"));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  const int seconds = arguments.size() > 1 ? arguments[1].toInt() : 10;
  const int save = arguments.indexOf(QStringLiteral("--save"));
  const QString picture = save > 0 && save + 1 < arguments.size() ? arguments[save + 1] : QString();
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
  int status = 0;
  QTimer::singleShot(seconds * 1000, &application, [&] {
    if (!picture.isEmpty() && !browser.grab().save(picture)) status = 1;
    application.quit();
  });
  application.exec();
  return status;
}
