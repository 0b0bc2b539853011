// Which record store a desk works on: "db1.mdb" in its working folder (the
// default, nothing to set up), or a PostgreSQL server shared by several
// desks. The server is chosen by `--store URL` on the command line or by
// `store=URL` in "printdesk.ini" in the working folder; the URL is a libpq
// connection URL (postgresql://host:port/dbname?user=...). The password never
// stands in either: libpq finds it in ~/.pgpass, the file PGPASSFILE names,
// or a service file (PGSERVICEFILE, ?service=...).
#pragma once

#include <QString>

namespace printdesk {

// The settings file in the working folder, and its keys.
inline constexpr char kSettingsFile[] = "printdesk.ini";
inline constexpr char kStoreKey[] = "store";
// "yes": the desk may reach a server on another machine without TLS (a
// network the site trusts); otherwise it refuses such a connection, since
// codes and pictures would cross the network in the clear.
inline constexpr char kAllowPlainKey[] = "allow_plain";

// True for a location that names a PostgreSQL server (postgresql:// or
// postgres://); anything else is the path of a database file.
bool IsServerStore(const QString& location);

// The parts of a server URL as Qt's PostgreSQL driver takes them.
struct ServerAddress {
  QString host;      // empty: libpq's default (the local socket)
  int port = -1;     // -1: libpq's default
  QString database;  // empty: libpq's default
  QString user;      // empty: libpq's default
  QString options;   // every other parameter and the desk's limits with a server
                     // (recordstore/server_limits.h), "key='value';..." for the driver
  bool hasPassword = false;
};

// Parses a server URL with libpq's own parser. False with a reason in *error
// (without the URL's text, which may hold a password) for a URL libpq
// refuses or a parameter the driver cannot pass on.
bool ParseServerUrl(const QString& url, ServerAddress* address, QString* error);

// The URL as the desk shows it in messages: host, port, database and user.
QString ShownServer(const QString& url);

// Whether allow_plain=yes stands in the settings file of `folder`.
bool PlainConnectionAllowed(const QString& folder);

struct StoreChoice {
  QString location;  // a database path or a server URL; empty when error is set
  QString error;
};

// `commandLine` (--store, may be empty) wins over `store=` in the settings
// file of `folder`; with neither the store is "db1.mdb" in `folder`. A URL
// with a password in it is refused, from either place: the settings file is
// plain text and a command line is visible to every user of the machine.
StoreChoice ChooseStore(const QString& folder, const QString& commandLine);

}  // namespace printdesk
