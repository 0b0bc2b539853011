// A connection to the record database that lives as long as one operation
// (or, for the record browser, as long as its window), and the schema the
// program creates when the database, the table, its index or "res" is missing.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace printdesk {

// What a store operation reports: nothing on success, otherwise a sentence the
// window shows to the user. The store itself never shows anything.
struct StoreResult {
  QString error;
  // The failure came after the store was asked to commit, and its answer
  // never came: what was to be stored may be stored (a server's connection
  // lost at COMMIT). Saving the same again does not store it twice.
  bool outcomeUnknown = false;

  bool ok() const { return error.isEmpty(); }
  static StoreResult Success() { return {}; }
  static StoreResult Failure(const QString& what, const QSqlError& cause);
  static StoreResult Failure(const QString& what, const QString& cause);
};

class StoreConnection {
 public:
  // The commands only ever open the database the program prepared at
  // start-up: a database that has vanished since is reported, not replaced by
  // an empty one (that would hide the loss and hand out the numbers, and so
  // the pictures, of the records it held).
  enum class Missing { kReport, kCreate };

  // `databasePath` is the path of a database file, or the URL of a
  // PostgreSQL record store (store/store_location.h).
  explicit StoreConnection(const QString& databasePath, Missing missing = Missing::kReport);
  ~StoreConnection();
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;

  // Opens the file; with Missing::kCreate also creates it when missing and
  // makes sure `table1` and its unique index "ID" exist.
  // On a server: connects, and with Missing::kCreate creates the schema.
  StoreResult Open();
  QSqlDatabase& database() { return database_; }
  // The store is a PostgreSQL server (its SQL differs here and there).
  bool onServer() const { return onServer_; }

 private:
  QString databasePath_;
  Missing missing_;
  bool onServer_;
  QString connectionName_;
  QSqlDatabase database_;
};

// Whether the store has the `templates` table beside `table1` (a store an
// older desk made may lack it, and a desk that cannot create it works without).
StoreResult FindTemplatesTable(QSqlDatabase& database, bool onServer, bool* exists);

// Creates the database, the table with its index and the folder "res" beside
// the database when they are missing; leaves existing ones untouched. On a
// server: the tables of the record store (no folder: pictures live there).
StoreResult PrepareStore(const QString& databasePath);

}  // namespace printdesk
