/*
 * Runs SQL on a PostgreSQL server through libpq and turns failures into one-line messages in the
 * caller's `error`. Connect comes first and switches the connection to non-blocking mode; from
 * then on sending and receiving wait in AwaitSocket, which gives up on a silent server. Exec sends
 * one statement and reads its result at once. Between BeginPipeline and EndPipeline, Send only
 * queues statements, and their failures come to light in EndPipeline, which reports the first.
 */
#include "postgres_client.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "postgres_schema.h"
#include "server_limits.h"
#include "transport_security.h"

namespace ridgekit::recordstore {

namespace {

constexpr Oid kByteaOid = 17;

// The first line of a libpq or server message, without its severity and the
// "connection to server at ... failed:" that libpq puts before it.
std::string FirstLine(const char* message) {
  std::string text = message ? message : "";
  // The connection prefix goes first because the severity stands behind it: `connection to server
  // at "db", port 5432 failed: FATAL:  no such role` becomes `no such role`. The 9 is the length
  // of " failed: ".
  const std::size_t failed = text.find(" failed: ");
  if (text.rfind("connection to server", 0) == 0 && failed != std::string::npos)
    text.erase(0, failed + 9);
  for (const char* severity : {"FATAL:  ", "ERROR:  "})
    if (text.rfind(severity, 0) == 0) text.erase(0, std::strlen(severity));
  const std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text.empty() ? "unknown failure" : text;
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// Where the connection went, as "host:port" (a socket folder for a host
// starting with '/').
std::string Where(PGconn* connection) {
  const char* host = PQhost(connection);
  const char* port = PQport(connection);
  std::string where = host && *host ? host : "localhost";
  if (port && *port) where += std::string(":") + port;
  return where;
}

}  // namespace

void PgResult::Clear(pg_result* result) { PQclear(result); }

bool PgResult::ok() const {
  if (!result_) return false;
  const ExecStatusType status = PQresultStatus(result_.get());
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

int PgResult::rows() const { return result_ ? PQntuples(result_.get()) : 0; }

bool PgResult::IsNull(int row, int column) const {
  return PQgetisnull(result_.get(), row, column) != 0;
}

// Expects a four-byte integer in the binary result format, high byte first: 00 00 01 02 gives 258.
// A value of another length, a null included, gives 0, so IsNull is what tells a null from a
// stored 0.
std::int32_t PgResult::Int32(int row, int column) const {
  if (PQgetlength(result_.get(), row, column) != 4) return 0;
  std::uint32_t network = 0;
  std::memcpy(&network, PQgetvalue(result_.get(), row, column), 4);
  return static_cast<std::int32_t>(ntohl(network));
}

// The view points into the result's own memory and must not outlive this PgResult. Its length
// comes from libpq, so zero bytes inside the value are kept.
std::string_view PgResult::Bytes(int row, int column) const {
  return {PQgetvalue(result_.get(), row, column),
          static_cast<std::size_t>(PQgetlength(result_.get(), row, column))};
}

std::string PgResult::State() const {
  const char* state = result_ ? PQresultErrorField(result_.get(), PG_DIAG_SQLSTATE) : nullptr;
  return state ? state : "";
}

PgConnection::~PgConnection() {
  // A failed connection also needs PQfinish: Connect keeps it, since the error text is read from
  // it.
  if (connection_) PQfinish(connection_);
}

bool PgConnection::Connect(const std::string& url, std::string& error) {
  // libpq's reasons for an unreadable URL quote the URL, its password too.
  char* unreadable = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(url.c_str(), &unreadable);
  if (!parsed) {
    error = "the URL cannot be read: " + UnreadableUrlReason(unreadable);
    PQfreemem(unreadable);
    return false;
  }
  PQconninfoFree(parsed);
  // Keywords after dbname override the URL's; the limits come only where
  // the URL sets none of its own.
  const std::vector<ConnectionParameter> limits = ConnectionParameters(StoreClient::kTool, url);
  // The fallback name yields to an application_name in the URL. The two lists run in parallel and
  // hold bare pointers, so `url` and `limits` must live until the connecting call returns.
  std::vector<const char*> keywords = {"fallback_application_name", "dbname"};
  std::vector<const char*> values = {"ridgekit", url.c_str()};
  for (const ConnectionParameter& limit : limits) {
    keywords.push_back(limit.keyword.c_str());
    values.push_back(limit.value.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  // The last argument makes libpq expand dbname as a connection string; with 0 the whole URL would
  // be taken for a database name. This call blocks until the connection stands or has failed.
  connection_ = PQconnectdbParams(keywords.data(), values.data(), 1);
  if (!connection_) {
    error = "out of memory for the connection";
    return false;
  }
  if (PQstatus(connection_) == CONNECTION_OK) {
    // The server's notices ("relation ... already exists, skipping" of the
    // schema's statements) are not for the user: failures come as errors.
    PQsetNoticeProcessor(connection_, [](void*, const char*) {}, nullptr);
    // Every wait for the server is then one of AwaitSocket's, bounded.
    if (PQsetnonblocking(connection_, 1) != 0) {
      error = "cannot connect to the PostgreSQL server: " + FirstLine(PQerrorMessage(connection_));
      return false;
    }
    return true;
  }
  const std::string message = PQerrorMessage(connection_);
  const std::string line = FirstLine(message.c_str());
  const char* user = PQuser(connection_);
  const std::string who = std::string("user \"") + (user ? user : "") + "\"";
  // The tests search the whole message, though only its first line is shown, and the first match
  // wins. They depend on English wording: a translated message ends in the last branch, which
  // still quotes the line.
  if (Contains(message, "password authentication failed"))
    error = "wrong password for " + who + " at " + Where(connection_) + " (" + line + ")";
  else if (Contains(message, "no password supplied"))
    error = "no password for " + who + " at " + Where(connection_) +
            ": put it in ~/.pgpass or the file PGPASSFILE names";
  else if (Contains(message, "does not exist"))
    error = "not found on the server " + Where(connection_) + ": " + line;
  else if (Contains(message, "Connection refused") || Contains(message, "timeout expired") ||
           Contains(message, "could not translate host name") ||
           Contains(message, "No such file or directory") ||
           Contains(message, "Network is unreachable") || Contains(message, "No route to host"))
    error = "cannot reach the PostgreSQL server at " + Where(connection_) + " (" + line + ")";
  else
    error = "cannot connect to the PostgreSQL server: " + line;
  return false;
}

// Judges the transport of the live connection, so it is asked after Connect. Exec and Send do not
// ask it themselves; the caller does so before sending pictures.
bool PgConnection::MayCarryPictures(std::string& error) const {
  const std::string refusal =
      PlainTransportRefusal(TransportOf(connection_), PlainAllowedByEnvironment());
  if (refusal.empty()) return true;
  error = refusal + " (or, on a network you trust, set RIDGEKIT_ALLOW_PLAIN=yes)";
  return false;
}

std::string PgConnection::Failure(const PgResult& result) const {
  // 42P01 is the SQLSTATE for an undefined table; unlike the message text, the code does not
  // change with the server's language.
  if (result.State() == "42P01") return "no record store there: table1 is missing";
  if (PQstatus(connection_) != CONNECTION_OK) return LostConnection();
  return FirstLine(result.get() ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection_));
}

std::string PgConnection::LostConnection() const {
  return "the connection to the server was lost (" + FirstLine(PQerrorMessage(connection_)) + ")";
}

// The limit is for one silence, not for a whole statement: each call starts a new deadline, so a
// slow transfer may go on as long as something keeps arriving. An interrupting signal does not
// extend it, since the time left is computed again.
bool PgConnection::AwaitSocket(short events, std::string& error) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kToolSilenceLimitMs);
  const int socket = PQsocket(connection_);
  if (socket < 0) {
    error = LostConnection();
    return false;
  }
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd watched{socket, events, 0};
    // A negative timeout would make poll wait without end, so a deadline already passed counts as
    // "nothing ready".
    const int ready = left > 0 ? poll(&watched, 1, static_cast<int>(left)) : 0;
    // A hang-up or socket error also counts as ready; the caller meets the failure in its next
    // libpq call.
    if (ready > 0) return true;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      error = std::string("cannot wait for the server: ") + std::strerror(errno);
      return false;
    }
    // The statement's answer will not come: libpq sees the connection end
    // and refuses whatever is sent on it after.
    shutdown(socket, SHUT_RDWR);
    PQconsumeInput(connection_);
    error = "the server did not answer for " + std::to_string(kToolSilenceLimitMs / 1000) +
            " s (the network or the server is down); the connection was given up";
    return false;
  }
}

bool PgConnection::FlushOutput(std::string& error) {
  for (;;) {
    const int pending = PQflush(connection_);
    if (pending == 0) return true;
    if (pending < 0) {
      error = LostConnection();
      return false;
    }
    // Waiting for input as well avoids a deadlock: a server whose answers are not being read may
    // stop reading the rest of what is sent here.
    if (!AwaitSocket(POLLIN | POLLOUT, error)) return false;
    if (PQconsumeInput(connection_) == 0) {
      error = LostConnection();
      return false;
    }
  }
}

bool PgConnection::AwaitResult(std::string& error) {
  if (!FlushOutput(error)) return false;
  // A read that fails leaves libpq with the failure as the next result.
  while (PQconsumeInput(connection_) == 1 && PQisBusy(connection_)) {
    if (!AwaitSocket(POLLIN, error)) return false;
  }
  return true;
}

namespace {

// The arrays PQexecParams and PQsendQueryParams take, pointing into params.
struct BoundParams {
  // Copies no values: `params` must stay alive and unchanged while these arrays are in use.
  explicit BoundParams(const std::vector<PgParam>& params) {
    for (const PgParam& p : params) {
      values.push_back(p.null ? nullptr : p.value.data());
      lengths.push_back(static_cast<int>(p.value.size()));
      formats.push_back(p.binary ? 1 : 0);
      types.push_back(p.binary ? kByteaOid : 0);  // the others: as the statement wants them
    }
  }
  int count() const { return static_cast<int>(values.size()); }
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  std::vector<Oid> types;
};

}  // namespace

// Takes a single statement per call, as libpq allows no more with parameters. Call it outside a
// pipeline, where its results would mix with those EndPipeline counts. `error` is written only on
// failure.
PgResult PgConnection::Exec(const std::string& sql, const std::vector<PgParam>& params,
                            std::string& error) {
  const BoundParams bound(params);
  // The final 1 asks for binary results, which Int32 and HasRecordTable rely on.
  if (PQsendQueryParams(connection_, sql.c_str(), bound.count(), bound.types.data(),
                        bound.values.data(), bound.lengths.data(), bound.formats.data(), 1) != 1) {
    error = PQstatus(connection_) != CONNECTION_OK ? LostConnection()
                                                    : FirstLine(PQerrorMessage(connection_));
    return PgResult();
  }
  // The statement's own result, then the end of its results.
  PgResult result;
  // Reading goes on until the null even when the result is already there; before that libpq
  // refuses the next statement.
  for (;;) {
    if (!AwaitResult(error)) return PgResult();
    PGresult* raw = PQgetResult(connection_);
    if (!raw) break;
    result = PgResult(raw);
  }
  if (!result.ok()) error = Failure(result);
  return result;
}

bool PgConnection::BeginPipeline(std::string& error) {
  sent_ = 0;
  if (PQenterPipelineMode(connection_) == 1) return true;
  error = FirstLine(PQerrorMessage(connection_));
  return false;
}

// True means that the statement was handed over, not that it succeeded.
bool PgConnection::Send(const std::string& sql, const std::vector<PgParam>& params,
                        std::string& error) {
  const BoundParams bound(params);
  if (PQsendQueryParams(connection_, sql.c_str(), bound.count(), bound.types.data(),
                        bound.values.data(), bound.lengths.data(), bound.formats.data(), 1) != 1) {
    error = PQstatus(connection_) != CONNECTION_OK ? LostConnection()
                                                    : FirstLine(PQerrorMessage(connection_));
    return false;
  }
  // Counted before the flush, so that EndPipeline expects this statement's results even when the
  // flush fails.
  ++sent_;
  return FlushOutput(error);
}

bool PgConnection::InPipeline() const {
  return connection_ && PQpipelineStatus(connection_) != PQ_PIPELINE_OFF;
}

bool PgConnection::EndPipeline(std::string& error) {
  std::string first;
  if (PQpipelineSync(connection_) == 1) {
    // Each statement's result, then a null; at the end the sync's result.
    // More nulls than statements mean that the connection broke.
    std::size_t nulls = 0;
    // With two statements the sequence is result, null, result, null, sync: two nulls. Three are
    // tolerated, and the fourth ends the loop, which could otherwise spin on a dead connection.
    for (;;) {
      std::string silence;
      if (!AwaitResult(silence)) {
        if (first.empty()) first = silence;
        break;
      }
      PGresult* raw = PQgetResult(connection_);
      if (!raw) {
        if (++nulls > sent_ + 1) break;
        continue;
      }
      const PgResult result(raw);
      const ExecStatusType status = PQresultStatus(raw);
      if (status == PGRES_PIPELINE_SYNC) break;
      // After one failure the server skips the statements behind it and marks them aborted; they
      // are passed over so that the message names the cause.
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK &&
          status != PGRES_PIPELINE_ABORTED && first.empty())
        first = Failure(result);
    }
  } else if (first.empty()) {
    first = FirstLine(PQerrorMessage(connection_));
  }
  // Pipeline mode is left after a failure too, or a later Exec would still run inside it. An
  // earlier message is not replaced.
  if (PQexitPipelineMode(connection_) != 1 && first.empty()) first = LostConnection();
  sent_ = 0;
  if (first.empty()) return true;
  error = first;
  return false;
}

bool PgConnection::Run(const std::string& sql, std::string& error) {
  return Exec(sql, {}, error).ok();
}

// One transaction holds all the statements, so a failure part way leaves no half-made schema. The
// rollback writes to its own string to keep the message of the statement that failed.
bool PgConnection::CreateSchema(std::string& error) {
  if (!Run("BEGIN", error)) return false;
  for (const char* statement : kPostgresSchema) {
    if (!Run(statement, error)) {
      std::string ignored;
      Run("ROLLBACK", ignored);
      error = "cannot create the record store: " + error;
      return false;
    }
  }
  return Run("COMMIT", error);
}

bool PgConnection::HasRecordTable(bool& exists, std::string& error) {
  // to_regclass gives null for an unknown name where a plain query on the table would fail. On a
  // failed query `exists` keeps its old value, so check the return value first.
  const PgResult result = Exec("SELECT to_regclass('table1') IS NOT NULL", {}, error);
  if (!result.ok() || result.rows() != 1) return false;
  const std::string_view value = result.Bytes(0, 0);
  // A binary boolean is a single byte, 1 for true.
  exists = value.size() == 1 && value[0] == 1;
  return true;
}

}  // namespace ridgekit::recordstore
