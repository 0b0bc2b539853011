#include "store/store_connection.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QUrl>
#include <sqlite3.h>

#include <atomic>

#include "folder/desk_files.h"
#include "name_collation.h"
#include "sqlite_schema.h"
#include "store/server_connection.h"
#include "store/store_location.h"

namespace printdesk {
namespace {

// A database another program is writing to is waited for this long, then
// reported instead of freezing the window. In write-ahead-log mode readers
// and a writer never wait for each other, so only two writers meet this
// wait, and a commit takes milliseconds. The name is a URI so that it can
// say whether a missing file may be created.
constexpr const char* kConnectOptions = "QSQLITE_BUSY_TIMEOUT=10000;QSQLITE_OPEN_URI";

// Every connection of the desk and the tool asks for the write-ahead log: a
// scan of a large table (another desk, `ridgekit identify`) then never makes
// a save fail, and a save never makes a scan fail. The mode is stored in the
// file, so this changes the file once; a database that cannot change it (a
// read-only file) stays as it is and is still read.
constexpr const char* kJournalMode = "PRAGMA journal_mode=WAL";

QString DatabaseUri(const QString& path, StoreConnection::Missing missing) {
  const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())
                          .toString(QUrl::FullyEncoded);
  return missing == StoreConnection::Missing::kCreate ? uri : uri + QStringLiteral("?mode=rw");
}

// What the operator can do something about, in the words of the store; the
// engine's own text follows it.
struct EngineReason {
  int code;  // primary SQLite result code
  const char* reason;
};
constexpr EngineReason kEngineReasons[] = {
    {5, "another program is using the database; try again when it has finished"},   // BUSY
    {6, "another program is using the database; try again when it has finished"},   // LOCKED
    {8, "the database is read-only"},                                                // READONLY
    {10, "the database file cannot be read or written"},                            // IOERR
    {11, "the database file is damaged"},                                            // CORRUPT
    {13, "the disk is full"},                                                        // FULL
    {14, "the database file cannot be opened"},                                      // CANTOPEN
    {26, "the database file is damaged or is not a database"},                       // NOTADB
};

QString ReasonOf(const QSqlError& error) {
  if (IsServerState(error.nativeErrorCode()) || error.nativeErrorCode().isEmpty()) {
    return ServerReason(error);
  }
  bool number = false;
  const int code = error.nativeErrorCode().toInt(&number) & 0xFF;
  if (!number) return {};
  for (const EngineReason& entry : kEngineReasons) {
    if (entry.code == code) return QString::fromLatin1(entry.reason);
  }
  return {};
}

using ridgekit::recordstore::kSqliteSchema;

// The collation behind every comparison of `name` (name_collation.h), on the
// engine's own connection. Qt's SQLite driver and the program use the same
// system libsqlite3.
bool RegisterNameCollation(const QSqlDatabase& database) {
  const QVariant handle = database.driver()->handle();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return false;
  sqlite3* const connection = *static_cast<sqlite3* const*>(handle.constData());
  return connection && ridgekit::casefold::RegisterNameCollation(connection) == SQLITE_OK;
}

// SQLite writes the database and the files beside it through whatever link
// stands in their place; a link there is refused before it is opened.
constexpr const char* kDatabaseFileSuffixes[] = {"", "-wal", "-shm", "-journal"};

StoreResult RefuseLinks(const QString& databasePath) {
  for (const char* suffix : kDatabaseFileSuffixes) {
    const QString file = databasePath + QString::fromLatin1(suffix);
    const QString fault = FileFault(file);
    if (!fault.isEmpty()) {
      return StoreResult::Failure(QStringLiteral("Cannot use the database file %1").arg(file),
                                  fault);
    }
  }
  return StoreResult::Success();
}

QString NewConnectionName() {
  static std::atomic<int> serial{0};
  return QStringLiteral("printdesk-store-%1").arg(++serial);
}

}  // namespace

StoreResult StoreResult::Failure(const QString& what, const QSqlError& cause) {
  const QString reason = ReasonOf(cause);
  if (reason.isEmpty()) return Failure(what, cause.text());
  return Failure(what, QStringLiteral("%1 (%2)").arg(reason, cause.text()));
}

StoreResult StoreResult::Failure(const QString& what, const QString& cause) {
  return {cause.isEmpty() ? what : what + QStringLiteral(": ") + cause};
}

StoreConnection::StoreConnection(const QString& databasePath, Missing missing)
    : databasePath_(databasePath),
      missing_(missing),
      onServer_(IsServerStore(databasePath)),
      connectionName_(NewConnectionName()),
      database_(QSqlDatabase::addDatabase(
          onServer_ ? QString::fromLatin1(kServerDriver) : QStringLiteral("QSQLITE"),
          connectionName_)) {
  if (onServer_) return;  // Open() takes the URL apart
  database_.setDatabaseName(DatabaseUri(databasePath, missing));
  database_.setConnectOptions(QString::fromLatin1(kConnectOptions));
}

StoreConnection::~StoreConnection() {
  database_.close();
  database_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(connectionName_);
}

StoreResult StoreConnection::Open() {
  if (onServer_) {
    StoreResult result = OpenServer(database_, databasePath_);
    if (result.ok() && missing_ == Missing::kCreate) result = CreateServerSchema(database_);
    return result;
  }
  if (!database_.isValid()) {
    return StoreResult::Failure(QStringLiteral("The SQLite driver of Qt is not installed"),
                                QString());
  }
  if (missing_ == Missing::kReport && !QFileInfo::exists(databasePath_) && !IsLink(databasePath_)) {
    return StoreResult::Failure(
        QStringLiteral("The database %1 is missing (deleted or moved since the program started)")
            .arg(databasePath_),
        QString());
  }
  StoreResult result = RefuseLinks(databasePath_);
  if (!result.ok()) return result;
  // Made here rather than by SQLite, with the desk's mode (SQLite's files
  // beside it take the database's mode).
  QString reason;
  if (missing_ == Missing::kCreate && !CreateDeskFile(databasePath_, &reason)) {
    return StoreResult::Failure(QStringLiteral("Cannot create the database %1").arg(databasePath_),
                                reason);
  }
  if (!database_.open()) {
    return StoreResult::Failure(QStringLiteral("Cannot open the database %1").arg(databasePath_),
                                database_.lastError());
  }
  QSqlQuery(database_).exec(QString::fromLatin1(kJournalMode));
  if (!RegisterNameCollation(database_)) {
    return StoreResult::Failure(
        QStringLiteral("Cannot compare names in the database %1").arg(databasePath_),
        QStringLiteral("the Unicode collation cannot be registered"));
  }
  if (missing_ == Missing::kReport) return StoreResult::Success();
  QSqlQuery query(database_);
  for (const char* statement : kSqliteSchema) {
    if (!query.exec(QString::fromLatin1(statement))) {
      return StoreResult::Failure(
          QStringLiteral("The database %1 cannot be used").arg(databasePath_),
          query.lastError());
    }
  }
  return StoreResult::Success();
}

StoreResult FindTemplatesTable(QSqlDatabase& database, bool onServer, bool* exists) {
  *exists = false;
  QSqlQuery query(database);
  query.setForwardOnly(true);
  const QString statement =
      onServer ? QStringLiteral("SELECT to_regclass('templates') IS NOT NULL")
               : QStringLiteral("SELECT count(*) FROM sqlite_master"
                                " WHERE type = 'table' AND name = 'templates'");
  if (!query.exec(statement) || !query.next()) {
    return StoreResult::Failure(QStringLiteral("Cannot read the record store"), query.lastError());
  }
  *exists = query.value(0).toBool();
  return StoreResult::Success();
}

StoreResult PrepareStore(const QString& databasePath) {
  if (IsServerStore(databasePath)) {
    StoreConnection connection(databasePath, StoreConnection::Missing::kCreate);
    return connection.Open();
  }
  const QString pictures = QFileInfo(databasePath).absoluteDir().filePath(QStringLiteral("res"));
  QString reason;
  if (!CreateDeskFolder(pictures, &reason)) {
    return StoreResult::Failure(QStringLiteral("Cannot create the folder %1").arg(pictures),
                                reason);
  }
  StoreConnection connection(databasePath, StoreConnection::Missing::kCreate);
  return connection.Open();
}

}  // namespace printdesk
