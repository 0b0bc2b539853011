/*
 * Turns libpq calls into results that free themselves and failures that read as one line. Connect
 * comes first, and the connection then lives until the PgConnection is destroyed. Exec runs one
 * statement and waits for it, and Run, CreateSchema and HasRecordTable are built on it. For
 * batches, BeginPipeline, Send and EndPipeline share the count in sent_; errors of queued
 * statements surface only in EndPipeline, which must be called before Exec can be used again. Both
 * routes bind parameters through BoundParams and ask for binary results, which Int32 and Bytes
 * expect.
 */
#include "postgres_client.h"

#include <arpa/inet.h>
#include <libpq-fe.h>

#include <cstring>
#include <regex>

#include "postgres_schema.h"

namespace ridgekit::recordstore {

namespace {

// The server's type number for bytea, given with binary parameters so that the server need not
// infer their type.
constexpr Oid kByteaOid = 17;

// The first line of a libpq or server message, without its severity and the
// "connection to server at ... failed:" that libpq puts before it.
std::string FirstLine(const char* message) {
  // The order of the steps counts: the severity is recognised only at the start of the text, so
  // the connection prefix must go first. "connection to server at ... failed: FATAL:  no such
  // role" becomes "FATAL:  no such role" and then "no such role". The 9 is the length of " failed:
  // ".
  std::string text = message ? message : "";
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
  // libpq may return null or an empty string for either part: an empty host is shown as localhost,
  // and an empty port is left out together with its colon.
  const char* host = PQhost(connection);
  const char* port = PQport(connection);
  std::string where = host && *host ? host : "localhost";
  if (port && *port) where += std::string(":") + port;
  return where;
}

}  // namespace

bool IsPostgresUrl(std::string_view text) {
  // rfind with position 0 can match only at the very start, so this is a prefix test; it is
  // case-sensitive.
  return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

std::string RedactedUrl(const std::string& url) {
  // user:PASSWORD@ in the authority, password=... among the query parameters.
  static const std::regex inAuthority(R"(^(postgres(ql)?://[^/?#@:]*):[^/?#@]*@)");
  static const std::regex inQuery(R"(([?&]password=)[^&#]*)");
  std::string text = std::regex_replace(url, inAuthority, "$1:***@");
  return std::regex_replace(text, inQuery, "$1***");
}

bool UrlCarriesPassword(const std::string& url) {
  char* failure = nullptr;
  // Parsing reports just what the URL says, without defaults or the environment. A URL that libpq
  // cannot parse gives null and counts as carrying no password; the message it allocates must
  // still be freed.
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &failure);
  if (failure) PQfreemem(failure);
  if (!options) return false;
  bool carries = false;
  // The array ends with an entry whose keyword is null. An empty password counts as none.
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (!std::strcmp(o->keyword, "password") && o->val && *o->val) carries = true;
  PQconninfoFree(options);
  return carries;
}

// shared_ptr runs its deleter even for a null pointer given with one; PQclear accepts null, so a
// statement that produced no result needs no special case.
void PgResult::Clear(pg_result* result) { PQclear(result); }

bool PgResult::ok() const {
  // libpq returns null when it could not even make a result, for instance when out of memory; that
  // counts as a failure.
  if (!result_) return false;
  const ExecStatusType status = PQresultStatus(result_.get());
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

int PgResult::rows() const { return result_ ? PQntuples(result_.get()) : 0; }

bool PgResult::IsNull(int row, int column) const {
  return PQgetisnull(result_.get(), row, column) != 0;
}

std::int32_t PgResult::Int32(int row, int column) const {
  // Anything but four bytes reads as 0: SQL NULL, which has length 0, but also an eight-byte
  // bigint. Callers that must tell NULL from a real 0 ask IsNull first.
  if (PQgetlength(result_.get(), row, column) != 4) return 0;
  std::uint32_t network = 0;
  // Copied rather than cast, as the value need not be aligned for an integer. It arrives with the
  // high byte first: 00 00 01 02 is 258.
  std::memcpy(&network, PQgetvalue(result_.get(), row, column), 4);
  return static_cast<std::int32_t>(ntohl(network));
}

std::string_view PgResult::Bytes(int row, int column) const {
  // The view points into the result's own memory, so it is valid only while this PgResult or a
  // copy of it lives.
  return {PQgetvalue(result_.get(), row, column),
          static_cast<std::size_t>(PQgetlength(result_.get(), row, column))};
}

std::string PgResult::State() const {
  const char* state = result_ ? PQresultErrorField(result_.get(), PG_DIAG_SQLSTATE) : nullptr;
  return state ? state : "";
}

PgConnection::~PgConnection() {
  if (connection_) PQfinish(connection_);
}

bool PgConnection::Connect(const std::string& url, std::string& error) {
  // A server that does not answer is given up after 10 s unless the URL says
  // otherwise: keywords before dbname are overridden by the URL's own.
  const char* keywords[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
  const char* values[] = {"10", "ridgekit", url.c_str(), nullptr};
  // The final 1 makes libpq expand dbname as a connection string, which is how the whole URL gets
  // in through that keyword.
  connection_ = PQconnectdbParams(keywords, values, 1);
  if (!connection_) {
    error = "out of memory for the connection";
    return false;
  }
  // A failed attempt still leaves a connection object, which holds the message and the host, port
  // and user read below. It stays in connection_ and the destructor frees it.
  if (PQstatus(connection_) == CONNECTION_OK) {
    // The server's notices ("relation ... already exists, skipping" of the
    // schema's statements) are not for the user: failures come as errors.
    PQsetNoticeProcessor(connection_, [](void*, const char*) {}, nullptr);
    return true;
  }
  // The tests below search the whole message, which can run over several lines, while the user
  // sees only line. The first match decides the wording, and text that matches nothing falls
  // through to the general one.
  const std::string message = PQerrorMessage(connection_);
  const std::string line = FirstLine(message.c_str());
  const char* user = PQuser(connection_);
  const std::string who = std::string("user \"") + (user ? user : "") + "\"";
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

std::string PgConnection::Failure(const PgResult& result) const {
  // The SQLSTATE is tested first because, unlike the message text, it does not depend on the
  // server's language.
  if (result.State() == "42P01") return "no record store there: table1 is missing";
  if (PQstatus(connection_) != CONNECTION_OK)
    return "the connection to the server was lost (" + FirstLine(PQerrorMessage(connection_)) + ")";
  return FirstLine(result.get() ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection_));
}

namespace {

// The arrays PQexecParams and PQsendQueryParams take, pointing into params.
struct BoundParams {
  // Only pointers are stored, so params must outlive this object and stay unchanged. An empty
  // value still has a non-null pointer and is sent as an empty string or empty bytes; only the
  // null flag makes SQL NULL.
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

PgResult PgConnection::Exec(const std::string& sql, const std::vector<PgParam>& params,
                            std::string& error) {
  const BoundParams bound(params);
  // error is written only on failure, so callers judge by ok() and not by whether error is empty.
  // libpq refuses this call in pipeline mode.
  PgResult result(PQexecParams(connection_, sql.c_str(), bound.count(), bound.types.data(),
                               bound.values.data(), bound.lengths.data(), bound.formats.data(), 1));
  if (!result.ok()) error = Failure(result);
  return result;
}

bool PgConnection::BeginPipeline(std::string& error) {
  sent_ = 0;
  if (PQenterPipelineMode(connection_) == 1) return true;
  error = FirstLine(PQerrorMessage(connection_));
  return false;
}

bool PgConnection::Send(const std::string& sql, const std::vector<PgParam>& params,
                        std::string& error) {
  const BoundParams bound(params);
  // libpq copies the statement and its values before returning, so bound may go at the end of this
  // call. Success means only that the statement was queued, not that the server accepted it.
  if (PQsendQueryParams(connection_, sql.c_str(), bound.count(), bound.types.data(),
                        bound.values.data(), bound.lengths.data(), bound.formats.data(), 1) != 1) {
    error = PQstatus(connection_) != CONNECTION_OK
                ? "the connection to the server was lost (" + FirstLine(PQerrorMessage(connection_)) + ")"
                : FirstLine(PQerrorMessage(connection_));
    return false;
  }
  ++sent_;
  return true;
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
    // With two statements sent, the normal sequence is result, null, result, null, sync: two
    // nulls. The loop gives up at the fourth, so a broken connection that yields nothing but nulls
    // cannot keep it running forever.
    for (;;) {
      PGresult* raw = PQgetResult(connection_);
      if (!raw) {
        if (++nulls > sent_ + 1) break;
        continue;
      }
      // Takes ownership at once, so each result is cleared on every way out of the loop body, the
      // sync's included.
      const PgResult result(raw);
      const ExecStatusType status = PQresultStatus(raw);
      if (status == PGRES_PIPELINE_SYNC) break;
      // Statements after a failed one come back as aborted. They are skipped, and only the first
      // real failure is kept, since that is the cause.
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK &&
          status != PGRES_PIPELINE_ABORTED && first.empty())
        first = Failure(result);
    }
  } else if (first.empty()) {
    first = FirstLine(PQerrorMessage(connection_));
  }
  // Leaving pipeline mode is tried after failures too, so that the caller can go on to run its
  // ROLLBACK through Exec.
  if (PQexitPipelineMode(connection_) != 1 && first.empty())
    first = "the connection to the server was lost (" + FirstLine(PQerrorMessage(connection_)) + ")";
  sent_ = 0;
  if (first.empty()) return true;
  error = first;
  return false;
}

bool PgConnection::Run(const std::string& sql, std::string& error) {
  return Exec(sql, {}, error).ok();
}

bool PgConnection::CreateSchema(std::string& error) {
  if (!Run("BEGIN", error)) return false;
  for (const char* statement : kPostgresSchema) {
    if (!Run(statement, error)) {
      // The rollback gets its own error string, so that its outcome cannot overwrite the reason
      // the statement failed.
      std::string ignored;
      Run("ROLLBACK", ignored);
      error = "cannot create the record store: " + error;
      return false;
    }
  }
  return Run("COMMIT", error);
}

bool PgConnection::HasRecordTable(bool& exists, std::string& error) {
  // to_regclass gives NULL for a missing table instead of an error, so absence is an ordinary
  // answer. The boolean arrives in binary as one byte, 1 for true; exists is left untouched when
  // the query fails.
  const PgResult result = Exec("SELECT to_regclass('table1') IS NOT NULL", {}, error);
  if (!result.ok() || result.rows() != 1) return false;
  const std::string_view value = result.Bytes(0, 0);
  exists = value.size() == 1 && value[0] == 1;
  return true;
}

}  // namespace ridgekit::recordstore
