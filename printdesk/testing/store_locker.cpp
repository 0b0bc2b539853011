// Another program holding the record database: `store_locker <db> exclusive`
// holds an exclusive transaction (nobody else may read or write), `store_locker
// <db> read` an open read transaction (others may read, nobody may commit a
// write), `store_locker <db> scan <ms>` scans every record of table1 (its
// number and code), one whole scan after another, for that many milliseconds,
// as another desk's match or `ridgekit identify` would. It prints "locked"
// once it holds the lock (or has read the first record) and keeps it until
// its standard input ends, or, given a third argument, for that many
// milliseconds.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: store_locker <database> exclusive|read|scan [milliseconds]\n");
    return 2;
  }
  if (std::strcmp(argv[2], "scan") == 0 && argc != 4) return 2;
  QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
  database.setDatabaseName(QString::fromLocal8Bit(argv[1]));
  if (!database.open()) {
    std::fprintf(stderr, "store_locker: %s\n", qPrintable(database.lastError().text()));
    return 1;
  }
  if (std::strcmp(argv[2], "scan") == 0) {
    QElapsedTimer clock;
    clock.start();
    const qint64 duration = std::strtoll(argv[3], nullptr, 10);
    bool first = true;
    long scans = 0;
    while (clock.elapsed() < duration) {
      QSqlQuery scan(database);
      scan.setForwardOnly(true);
      if (!scan.exec(QStringLiteral("SELECT ID, finger FROM table1 ORDER BY rowid"))) {
        std::fprintf(stderr, "store_locker: %s\n", qPrintable(scan.lastError().text()));
        return 1;
      }
      while (scan.next()) {
        if (first) {
          std::printf("locked\n");
          std::fflush(stdout);
          first = false;
        }
        if (scan.value(1).toByteArray().size() != 256) return 1;
      }
      if (scan.lastError().isValid()) {
        std::fprintf(stderr, "store_locker: %s\n", qPrintable(scan.lastError().text()));
        return 1;
      }
      ++scans;
    }
    std::fprintf(stderr, "store_locker: %ld whole scans\n", scans);
    return 0;
  }
  const bool exclusive = std::strcmp(argv[2], "exclusive") == 0;
  QSqlQuery query(database);
  // A read transaction keeps its shared lock from its first read to its end.
  const bool locked = exclusive ? query.exec(QStringLiteral("BEGIN EXCLUSIVE"))
                                : query.exec(QStringLiteral("BEGIN")) &&
                                      query.exec(QStringLiteral("SELECT count(*) FROM table1")) &&
                                      query.next();
  if (!locked) {
    std::fprintf(stderr, "store_locker: %s\n", qPrintable(query.lastError().text()));
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  if (argc == 4) {
    QThread::msleep(std::strtoul(argv[3], nullptr, 10));
  } else {
    while (std::fgetc(stdin) != EOF) {
    }
  }
  query.finish();
  QSqlQuery(database).exec(QStringLiteral("ROLLBACK"));
  return 0;
}
