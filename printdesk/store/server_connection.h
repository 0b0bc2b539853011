// The desk's connection to a PostgreSQL record store, through Qt's PostgreSQL
// driver: opening it with the parts of the store URL, the schema the desk
// creates at start-up, and the reasons an operator can act on.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace printdesk {

struct StoreResult;

// Qt's name of the driver.
inline constexpr char kServerDriver[] = "QPSQL";

// Opens `database` (of kServerDriver) on the server `url` names. A server
// that cannot be reached, a refused login and a missing database each get a
// sentence of their own, followed by the server's or libpq's text. The wait
// for a server that does not answer is bounded (connect_timeout, 5 s unless
// the URL sets it).
StoreResult OpenServer(QSqlDatabase& database, const QString& url);

// Creates table1, its index "ID", the pictures and the change counter when
// they are missing, in one transaction; existing ones stay as they are.
StoreResult CreateServerSchema(QSqlDatabase& database);

// The reason behind a server error, by its SQLSTATE; empty when the state
// is not one an operator can act on.
QString ServerReason(const QSqlError& error);

// True for an SQLSTATE (five characters), as Qt's PostgreSQL driver reports
// it; SQLite's codes are numbers.
bool IsServerState(const QString& nativeCode);

}  // namespace printdesk
