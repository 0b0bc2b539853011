/*
 * Opens the SQLite record store through Qt and makes sure that its table and index exist. Each
 * StoreConnection registers a Qt connection under a name of its own and unregisters it when
 * destroyed; Open must succeed before the connection is used. PrepareStore does the same once for
 * a path, creating the folder beside the database first.
 */
#include "store_connection.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

#include <atomic>

namespace printdesk {
namespace {

// A locked database (another program writing to it) fails after this wait
// instead of freezing the window.
constexpr const char* kConnectOptions = "QSQLITE_BUSY_TIMEOUT=1000";

// The checks keep what the record browser writes within the column types:
// a 32-bit record number and an untouched 256-byte code.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS table1 ("
    " ID INTEGER NOT NULL"
    "  CHECK (typeof(ID) = 'integer' AND ID BETWEEN -2147483648 AND 2147483647),"
    " finger BLOB NOT NULL CHECK (typeof(finger) = 'blob' AND length(finger) = 256),"
    " name TEXT, telephone TEXT, stamp_code TEXT, address TEXT,"
    " relation TEXT, extern TEXT)",
    "CREATE UNIQUE INDEX IF NOT EXISTS \"ID\" ON table1 (ID)",
};

// Qt replaces a connection when its name is used again, so each gets a new number:
// printdesk-store-1, then printdesk-store-2. The atomic counter keeps names distinct across
// threads.
QString NewConnectionName() {
  static std::atomic<int> serial{0};
  return QStringLiteral("printdesk-store-%1").arg(++serial);
}

}  // namespace

StoreResult StoreResult::Failure(const QString& what, const QSqlError& cause) {
  return Failure(what, cause.text());
}

StoreResult StoreResult::Failure(const QString& what, const QString& cause) {
  // The cause follows after a colon, as in "Cannot open the database a.mdb: reason"; an empty
  // cause leaves the first text alone, without the colon.
  return {cause.isEmpty() ? what : what + QStringLiteral(": ") + cause};
}

StoreConnection::StoreConnection(const QString& databasePath)
    : connectionName_(NewConnectionName()),
      database_(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_)) {
  database_.setDatabaseName(databasePath);
  database_.setConnectOptions(QString::fromLatin1(kConnectOptions));
}

StoreConnection::~StoreConnection() {
  database_.close();
  // Qt requires that no QSqlDatabase object still refers to a connection when it is removed, so
  // the member is emptied first.
  database_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(connectionName_);
}

StoreResult StoreConnection::Open() {
  // The database object is invalid when Qt could not load the driver, which is told apart from a
  // file that cannot be opened.
  if (!database_.isValid()) {
    return StoreResult::Failure(QStringLiteral("The SQLite driver of Qt is not installed"),
                                QString());
  }
  if (!database_.open()) {
    return StoreResult::Failure(
        QStringLiteral("Cannot open the database %1").arg(database_.databaseName()),
        database_.lastError());
  }
  QSqlQuery query(database_);
  // The statements run at every opening; IF NOT EXISTS leaves an existing table as it is,
  // including its column checks.
  for (const char* statement : kSchema) {
    if (!query.exec(QString::fromLatin1(statement))) {
      return StoreResult::Failure(
          QStringLiteral("The database %1 cannot be used").arg(database_.databaseName()),
          query.lastError());
    }
  }
  return StoreResult::Success();
}

StoreResult PrepareStore(const QString& databasePath) {
  const QDir folder = QFileInfo(databasePath).absoluteDir();
  // mkpath also creates missing parents, the database's own folder among them, and succeeds when
  // the folder is already there. SQLite creates a missing file but not its folder, so this comes
  // before the opening.
  if (!folder.mkpath(QStringLiteral("res"))) {
    return StoreResult::Failure(
        QStringLiteral("Cannot create the folder %1").arg(folder.filePath(QStringLiteral("res"))),
        QString());
  }
  StoreConnection connection(databasePath);
  return connection.Open();
}

}  // namespace printdesk
