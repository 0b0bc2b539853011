// The desk's connection to a PostgreSQL record store, through Qt's PostgreSQL
// driver: opening it with the parts of the store URL and the desk's limits
// with a server (recordstore/server_limits.h), the refusal of a connection
// that would carry codes and pictures in the clear to another machine, the
// schema the desk creates at start-up, a deadline for a server that goes
// silent, and the reasons an operator can act on.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace printdesk {

struct StoreResult;

// Qt's name of the driver.
inline constexpr char kServerDriver[] = "QPSQL";

// Opens `database` (of kServerDriver) on the server `url` names. A server
// that cannot be reached, a refused login and a missing database each get a
// sentence of their own, followed by the server's or libpq's text. The wait
// for a server that does not answer is bounded (connect_timeout, 5 s unless
// the URL sets it). A connection without encryption to another machine is
// closed again and refused unless allow_plain=yes stands in the settings
// file of the working folder (store/store_location.h).
StoreResult OpenServer(QSqlDatabase& database, const QString& url);

// Whether the connection of `database` has broken (the server went away,
// or a ServerDeadline cut it): a statement that failed on it may or may not
// have been carried out.
bool ServerConnectionLost(const QSqlDatabase& database);

// Cuts the connection of `database` when `limit` passes before the deadline
// goes out of scope, so that a statement waiting for a server that went
// silent ends with an error. Qt's driver waits inside libpq without a limit
// of its own, and a silent server keeps the connection's TCP alive (its
// host still acknowledges); shutting the socket down ends that wait, while
// the descriptor stays the driver's to close.
class ServerDeadline {
 public:
  ServerDeadline(const QSqlDatabase& database, std::chrono::milliseconds limit);
  ~ServerDeadline();
  ServerDeadline(const ServerDeadline&) = delete;
  ServerDeadline& operator=(const ServerDeadline&) = delete;

  bool passed() const { return passed_; }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::atomic<bool> passed_{false};
  std::thread watcher_;
};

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
