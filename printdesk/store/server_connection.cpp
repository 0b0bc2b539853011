/*
 * Opens and prepares the PostgreSQL connection behind a QSqlDatabase. Opening goes from the parsed
 * URL through Qt's driver to the raw libpq handle, which is used to judge the transport; the same
 * handle later tells whether the connection broke and gives a deadline the socket to shut down.
 * Two ordered tables turn failures into sentences: one matches libpq's connect texts, the other
 * SQLSTATE prefixes.
 */
#include "store/server_connection.h"

#include <QDir>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <libpq-fe.h>
#include <sys/socket.h>

#include "postgres_schema.h"
#include "store/store_connection.h"
#include "store/store_location.h"
#include "transport_security.h"

namespace printdesk {
namespace {

struct StateReason {
  const char* state;  // an SQLSTATE, or its first characters for a class
  const char* reason;
};
// The first entry that the state starts with wins, so a full code has to stand before its class:
// 28P01 gives the password reason, while 28000 falls through to 28.
constexpr StateReason kStateReasons[] = {
    {"08", "the connection to the record store server was lost"},
    {"57P", "the record store server was stopped or is restarting"},
    {"28P01", "the record store server refused the password"},
    {"28", "the record store server refused the login"},
    {"3D000", "the database does not exist on the record store server"},
    {"42P01", "the record store has no table1 (start a desk once to create it)"},
    {"53", "the record store server is out of room (disk full or too many connections)"},
    {"55P03", "another desk or program held the record store's lock for too long; try again"},
    {"57014", "the record store server broke the statement off at its time limit"},
    {"25P03", "the record store server ended the session: it waited too long inside a transaction"},
    {"40", "the record store server broke the transaction off; try again"},
    {"25P02", "the record store server broke the transaction off; try again"},
};

// libpq's own texts for a connection that never came about.
struct ConnectReason {
  const char* contains;
  const char* reason;
};
// Searched from the top for a contained text, so the general "could not connect" stays last: a
// message that also holds "Connection refused" gets the more telling reason.
constexpr ConnectReason kConnectReasons[] = {
    {"password authentication failed",
     "the server refused the login: wrong password (libpq reads it from ~/.pgpass or the file"
     " PGPASSFILE names)"},
    {"no password supplied",
     "the server wants a password and none was found (put it into ~/.pgpass or the file"
     " PGPASSFILE names)"},
    {"does not exist", "the server does not know that database or user"},
    {"Connection refused", "no record store server answers at that address (is it running?)"},
    {"timeout expired", "the record store server did not answer in time"},
    {"could not translate host name", "the server's host name is unknown"},
    {"No such file or directory", "no record store server answers at that address (is it running?)"},
    {"could not connect", "the record store server cannot be reached"},
};

// libpq's connection behind Qt's driver; null when there is none.
PGconn* LibpqConnection(const QSqlDatabase& database) {
  if (!database.driver()) return nullptr;
  const QVariant handle = database.driver()->handle();
  // The driver names the type by its C name.
  if (!handle.isValid() || qstrcmp(handle.typeName(), "pg_conn*") != 0) return nullptr;
  // The variant holds the pointer itself, so constData() is the address of a PGconn*; the type
  // check above makes this cast valid.
  return *static_cast<PGconn* const*>(handle.constData());
}

QString ConnectReasonOf(const QString& text) {
  for (const ConnectReason& entry : kConnectReasons) {
    if (text.contains(QLatin1String(entry.contains))) return QString::fromLatin1(entry.reason);
  }
  return {};
}

}  // namespace

// SQLite's codes, extended ones included, have at most four digits.
bool IsServerState(const QString& nativeCode) { return nativeCode.size() == 5; }

// An empty or unlisted state matches no prefix and falls through to the message texts. For
// example, 08006 is caught by 08, whereas 23505 with an ordinary text ends in an empty string.
QString ServerReason(const QSqlError& error) {
  const QString state = error.nativeErrorCode();
  for (const StateReason& entry : kStateReasons) {
    if (state.startsWith(QLatin1String(entry.state))) return QString::fromLatin1(entry.reason);
  }
  // A connection cut while a statement ran has no state of its own.
  if (error.driverText().contains(QLatin1String("server closed the connection")) ||
      error.databaseText().contains(QLatin1String("server closed the connection")) ||
      error.databaseText().contains(QLatin1String("no connection to the server"))) {
    return QStringLiteral("the connection to the record store server was lost");
  }
  return {};
}

StoreResult OpenServer(QSqlDatabase& database, const QString& url) {
  if (!database.isValid()) {
    return StoreResult::Failure(
        QStringLiteral("The PostgreSQL driver of Qt is not installed (Debian: libqt6sql6-psql)"),
        QString());
  }
  ServerAddress address;
  QString error;
  if (!ParseServerUrl(url, &address, &error)) {
    return StoreResult::Failure(QStringLiteral("Cannot use the record store"), error);
  }
  database.setHostName(address.host);
  database.setPort(address.port);
  database.setDatabaseName(address.database);
  database.setUserName(address.user);
  database.setConnectOptions(address.options);
  if (!database.open()) {
    const QSqlError cause = database.lastError();
    const QString text = cause.databaseText().trimmed().isEmpty()
                             ? cause.text().trimmed()
                             : cause.databaseText().trimmed();
    const QString reason = ConnectReasonOf(text);
    return StoreResult::Failure(
        QStringLiteral("Cannot connect to the record store %1").arg(ShownServer(url)),
        reason.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(reason, text));
  }
  // The transport can be judged only on an open connection, so this follows open() and a refusal
  // closes the connection again. An empty refusal lets it stand.
  const std::string refusal = ridgekit::recordstore::PlainTransportRefusal(
      ridgekit::recordstore::TransportOf(LibpqConnection(database)),
      PlainConnectionAllowed(QDir::currentPath()));
  if (!refusal.empty()) {
    database.close();
    return StoreResult::Failure(
        QStringLiteral("Cannot use the record store %1").arg(ShownServer(url)),
        QStringLiteral("%1 (or, on a network you trust, put %2=yes into %3)")
            .arg(QString::fromStdString(refusal), QString::fromLatin1(kAllowPlainKey),
                 QString::fromLatin1(kSettingsFile)));
  }
  return StoreResult::Success();
}

bool ServerConnectionLost(const QSqlDatabase& database) {
  const PGconn* connection = LibpqConnection(database);
  // A missing handle counts as lost. PQstatus returns the state libpq last recorded and sends
  // nothing, so a break shows only after an operation has run into it.
  return !connection || PQstatus(connection) != CONNECTION_OK;
}

// Without a usable socket no watcher starts, and passed() stays false. The descriptor is captured
// by number, so the database has to stay open while this object lives.
ServerDeadline::ServerDeadline(const QSqlDatabase& database, std::chrono::milliseconds limit) {
  const PGconn* connection = LibpqConnection(database);
  const int socket = connection ? PQsocket(connection) : -1;
  if (socket < 0) return;
  watcher_ = std::thread([this, socket, limit] {
    std::unique_lock<std::mutex> lock(mutex_);
    // True once done_ is set, even if that happened before the wait began: with a limit of 5000
    // ms, an object destroyed after 200 ms leaves the socket untouched.
    if (ended_.wait_for(lock, limit, [this] { return done_; })) return;
    // Set before the shutdown, so the thread that the cut wakes already finds passed() true.
    passed_ = true;
    shutdown(socket, SHUT_RDWR);
  });
}

ServerDeadline::~ServerDeadline() {
  {
    // Setting done_ under the mutex keeps the watcher from missing the wake-up between its check
    // and its sleep.
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  ended_.notify_one();
  // Joining ends the watcher's use of the members before they are destroyed.
  if (watcher_.joinable()) watcher_.join();
}

StoreResult CreateServerSchema(QSqlDatabase& database) {
  if (!database.transaction()) {
    return StoreResult::Failure(QStringLiteral("Cannot create the record store's tables"),
                                database.lastError());
  }
  QSqlQuery query(database);
  for (const char* statement : ridgekit::recordstore::kPostgresSchema) {
    if (!query.exec(QString::fromLatin1(statement))) {
      const StoreResult failure = StoreResult::Failure(
          QStringLiteral("Cannot create the record store's tables"), query.lastError());
      // PostgreSQL rolls back schema statements too, so tables created earlier in this loop vanish
      // with the failed one.
      database.rollback();
      return failure;
    }
  }
  if (!database.commit()) {
    return StoreResult::Failure(QStringLiteral("Cannot create the record store's tables"),
                                database.lastError());
  }
  return StoreResult::Success();
}

}  // namespace printdesk
