// Another program changing the record database while the desk runs:
//   store_editor <db> delete <id>          deletes record <id>
//   store_editor <db> copy-code <from> <to> gives record <to> the code of <from>
//   store_editor <db> renumber <id> <new>  gives record <id> the number <new>
// Each change is one transaction; exit status 0 when it changed one record.
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>
#include <cstring>

namespace {

struct Change {
  const char* name;
  int arguments;
  const char* statement;
  int bound[2];  // the argument each placeholder takes, in the statement's order
};

constexpr Change kChanges[] = {
    {"delete", 1, "DELETE FROM table1 WHERE ID = ?", {0}},
    {"copy-code", 2,
     "UPDATE table1 SET finger = (SELECT finger FROM table1 WHERE ID = ?) WHERE ID = ?", {0, 1}},
    {"renumber", 2, "UPDATE table1 SET ID = ? WHERE ID = ?", {1, 0}},
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const Change* change = nullptr;
  for (const Change& candidate : kChanges) {
    if (argc >= 3 && std::strcmp(argv[2], candidate.name) == 0) change = &candidate;
  }
  if (!change || argc != 3 + change->arguments) {
    std::fprintf(stderr, "usage: store_editor <database> delete <id> | copy-code <from> <to> |"
                         " renumber <id> <new>\n");
    return 2;
  }
  QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
  database.setDatabaseName(QString::fromLocal8Bit(argv[1]));
  if (!database.open()) {
    std::fprintf(stderr, "store_editor: %s\n", qPrintable(database.lastError().text()));
    return 1;
  }
  QSqlQuery query(database);
  query.prepare(QString::fromLatin1(change->statement));
  for (int i = 0; i < change->arguments; ++i) {
    query.bindValue(i, QString::fromLocal8Bit(argv[3 + change->bound[i]]).toInt());
  }
  if (!query.exec()) {
    std::fprintf(stderr, "store_editor: %s\n", qPrintable(query.lastError().text()));
    return 1;
  }
  return query.numRowsAffected() == 1 ? 0 : 1;
}
