// A small libpq client for the PostgreSQL record store, used by the tool:
// connecting with one-line messages for what goes wrong, statements with
// bound parameters only, binary results, and the schema of postgres_schema.h.
//
// Passwords come from libpq's own means (~/.pgpass, PGPASSFILE, a service
// file); one written in the URL is accepted as libpq accepts it, but every
// URL this client shows has its password replaced by "***" (postgres_url.h).
//
// A server that goes silent never holds the tool for good: every connection
// carries the limits of server_limits.h (keepalives, tcp_user_timeout, the
// session's lock and idle limits), and a statement whose server sends
// nothing for kToolSilenceLimitMs is given up and its connection cut.
//
// Not thread-safe: one connection is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "postgres_url.h"

struct pg_conn;
struct pg_result;

namespace ridgekit::recordstore {

// One parameter of a statement. Texts and numbers go as text, bytes as
// binary; a null parameter is SQL NULL.
struct PgParam {
  static PgParam Text(std::string value) { return {std::move(value), false, false}; }
  static PgParam Int(std::int64_t value) { return {std::to_string(value), false, false}; }
  static PgParam Bytes(const std::uint8_t* data, std::size_t size) {
    return {std::string(reinterpret_cast<const char*>(data), size), true, false};
  }
  static PgParam Null() { return {std::string(), false, true}; }

  std::string value;
  bool binary = false;
  bool null = false;
};

// A statement's result, cleared when it goes.
class PgResult {
 public:
  PgResult() = default;
  explicit PgResult(pg_result* result) : result_(result, &Clear) {}
  bool ok() const;  // a command or rows, no error
  int rows() const;
  bool IsNull(int row, int column) const;
  // Binary-format values (the client asks for binary results).
  std::int32_t Int32(int row, int column) const;
  std::string_view Bytes(int row, int column) const;
  // The server's SQLSTATE, "" when none.
  std::string State() const;
  pg_result* get() const { return result_.get(); }

 private:
  static void Clear(pg_result* result);
  std::shared_ptr<pg_result> result_;
};

class PgConnection {
 public:
  PgConnection() = default;
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Connects to the libpq connection URL. On failure, error is one line:
  // "the URL cannot be read: ...", "cannot reach the PostgreSQL server ...",
  // "wrong password for ...", "no password for ...", "no database ...", or
  // libpq's own first line.
  bool Connect(const std::string& url, std::string& error);

  // Whether fingerprint pictures may be sent over this connection
  // (transport_security.h): false, with the reason and how to allow it, for
  // a connection without encryption that leaves this machine, unless
  // RIDGEKIT_ALLOW_PLAIN=yes.
  bool MayCarryPictures(std::string& error) const;

  // Runs a statement with its parameters bound; binary results. On failure
  // error is the server's or libpq's first line, summarised: a missing
  // table1 reads "no record store there: table1 is missing", a lost
  // connection "the connection to the server was lost", a server that sent
  // nothing for kToolSilenceLimitMs "the server did not answer ...".
  PgResult Exec(const std::string& sql, const std::vector<PgParam>& params, std::string& error);
  // A statement without parameters whose result is not wanted.
  bool Run(const std::string& sql, std::string& error);

  // Statements sent one after another without waiting for each answer
  // (libpq's pipeline mode), for many small writes: BeginPipeline, Send
  // each, then EndPipeline, which waits for all answers and gives the first
  // failure. After a failure the statements after it were not run; the
  // transaction they belong to must be rolled back.
  bool BeginPipeline(std::string& error);
  bool Send(const std::string& sql, const std::vector<PgParam>& params, std::string& error);
  bool EndPipeline(std::string& error);
  bool InPipeline() const;

  // Creates the record store's tables when missing (postgres_schema.h), in
  // one transaction of its own.
  bool CreateSchema(std::string& error);
  // Whether table1 exists (in the connection's search path).
  bool HasRecordTable(bool& exists, std::string& error);

  pg_conn* get() const { return connection_; }

 private:
  std::string Failure(const PgResult& result) const;
  std::string LostConnection() const;
  // Waits until the socket is ready for `events`; after kToolSilenceLimitMs
  // without, cuts the connection and says so in error.
  bool AwaitSocket(short events, std::string& error);
  // Sends what libpq holds, reading meanwhile so that the server never
  // blocks on its own answers.
  bool FlushOutput(std::string& error);
  // Waits until libpq holds a whole result (or the end of the results).
  bool AwaitResult(std::string& error);
  pg_conn* connection_ = nullptr;
  std::size_t sent_ = 0;  // statements of the pipeline under way
};

}  // namespace ridgekit::recordstore
