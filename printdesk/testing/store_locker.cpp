// Another program holding the record database: `store_locker <db> exclusive`
// holds an exclusive transaction (nobody else may read or write), `store_locker
// <db> read` an open read transaction (others may read, nobody may commit a
// write). It prints "locked" once it holds the lock and keeps it until its
// standard input ends, or, given a third argument, for that many milliseconds.
#include <QCoreApplication>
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
    std::fprintf(stderr, "usage: store_locker <database> exclusive|read [milliseconds]\n");
    return 2;
  }
  QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
  database.setDatabaseName(QString::fromLocal8Bit(argv[1]));
  if (!database.open()) {
    std::fprintf(stderr, "store_locker: %s\n", qPrintable(database.lastError().text()));
    return 1;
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
