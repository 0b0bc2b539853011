// Test support: a PostgreSQL server of a test's own.
//
// Each server gets a fresh data folder and a unix socket in a temporary
// folder, and listens on a free port of 127.0.0.1. Run as root (as CI runs),
// the server runs as the unprivileged user "postgres" that the server package
// creates; otherwise it runs as the current user. Connections over the socket
// are trusted (the test's own administration); TCP connections need a
// password (scram-sha-256), so a wrong password can be tried.
//
// The server knows one login role, `desk`, with a password made at random for
// each server, and one database, `records`, owned by it. Clients find the
// password through libpq's own means: the password file passwordFile(), given
// to them as PGPASSFILE (SetClientEnvironment() sets it for this process and
// its children).
//
// EnableTls() gives a server a certificate of its own: a certificate
// authority made for the test signs it for a host name of the test's choice,
// which clients reach on 127.0.0.1 through libpq's hostaddr (TlsUrl()).
//
// Not thread-safe: one thread starts, stops and queries a server.
#pragma once

#include <string>

namespace ridgekit::testing {

// Makes a certificate authority of its own in `folder` with openssl:
// folder/ca.crt and folder/ca.key. False with openssl's message in *error.
bool MakeTlsAuthority(const std::string& folder, std::string* error);

class PostgresServer {
 public:
  PostgresServer();
  // Stops the server when running and removes its folders.
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Creates the cluster on the first call, then starts the server and waits
  // until it accepts connections. False with a message in *error otherwise.
  bool Start(std::string* error);
  // Stops the server (fast shutdown: open sessions are cut) and waits until
  // it has ended. The data stays, so Start() brings the same records back.
  bool Stop(std::string* error);
  bool running() const { return running_; }

  // Runs SQL as the superuser over the socket with psql; returns psql's
  // unaligned output (rows a line, columns separated by '|'). False with
  // psql's message in *error when a statement fails.
  bool Query(const std::string& sql, std::string* output, std::string* error,
             const std::string& database = "records") const;

  // Runs SQL with psql as a client of `url` (a libpq connection URL), with
  // this process's environment (PGPASSFILE included). The same output and
  // errors as Query().
  static bool QueryAs(const std::string& url, const std::string& sql, std::string* output,
                      std::string* error);

  // Makes the server take TLS connections with a certificate for
  // `hostName` (and 127.0.0.1), signed by an authority made for it
  // (tlsAuthority()); plain connections are still taken. Call it before
  // Start(). The password file gets a line for `hostName`.
  bool EnableTls(const std::string& hostName, std::string* error);
  // The authority's certificate, for a client's sslrootcert.
  const std::string& tlsAuthority() const { return tlsAuthority_; }
  // "postgresql://HOST:PORT/records?hostaddr=127.0.0.1&user=desk": the
  // server under the name `hostName`, without a word on TLS.
  std::string UrlNamed(const std::string& hostName) const;
  // The same with sslmode=verify-full and sslrootcert=tlsAuthority().
  std::string TlsUrl(const std::string& hostName) const;

  // Makes the server load the extensions staged under `stage` (a PGXS
  // `make install DESTDIR=stage`: stage/usr/share/postgresql/V/extension and
  // stage/usr/lib/postgresql/V/lib) beside the installed ones, without
  // touching the installed server. The server then runs a private copy of
  // the installed `postgres` program in a folder tree of the server's own
  // whose share and lib folders link to the installed files and the staged
  // ones: a server finds its extensions relative to its own program, and
  // PostgreSQL 15 has no setting for another folder. Call it before Start().
  bool ServeExtensions(const std::string& stage, std::string* error);

  // Creates an empty database owned by `desk`.
  bool CreateDatabase(const std::string& name, std::string* error) const;

  int port() const { return port_; }
  const std::string& socketDir() const { return root_; }
  const std::string& password() const { return password_; }
  const std::string& passwordFile() const { return passwordFile_; }

  // "postgresql://127.0.0.1:PORT/DATABASE?user=desk"; the password comes
  // from passwordFile().
  std::string Url(const std::string& database = "records") const;
  // A libpq URL of the superuser over the socket, for a test's own
  // administration in its own process.
  std::string SuperuserUrl(const std::string& database = "records") const;
  // The same with a password that is wrong, written into the URL.
  std::string UrlWithWrongPassword(const std::string& database = "records") const;

  // Sets PGPASSFILE to passwordFile() (overwriting an existing value).
  void SetClientEnvironment() const;

  // The server's log, for a failing test's message.
  std::string Log() const;

 private:
  bool Initialise(std::string* error);
  bool StartServer(std::string* output) const;
  bool RunServerTool(const std::string& tool, const std::initializer_list<std::string>& args,
                     std::string* output) const;

  std::string binDir_;
  std::string root_;
  std::string dataDir_;
  std::string logFile_;
  std::string passwordFile_;
  std::string password_;
  std::string tlsAuthority_;
  std::string serverProgram_;  // a private copy of postgres, or empty for the installed one
  int port_ = 0;
  bool asRoot_ = false;
  bool initialised_ = false;
  bool rolesMade_ = false;  // the login role and its database
  bool running_ = false;
};

}  // namespace ridgekit::testing
