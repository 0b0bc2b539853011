// The record store's URL as the desk and the tool show it: every part taken
// from libpq's own parse (PQconninfoParse), so that a URL means here exactly
// what it means to libpq, percent-encoded parameter names included, and a
// secret never shows however it was written.
#pragma once

#include <string>
#include <string_view>

namespace ridgekit::recordstore {

// "postgresql://..." or "postgres://...": a record store on a server, not a
// database file.
bool IsPostgresUrl(std::string_view text);

// The URL for messages and reports, rebuilt from libpq's parse: the user,
// hosts, ports and database, then every other parameter in libpq's order.
// A password or a key's password (password, sslpassword) shows as "***".
// The user and password stand in the authority when the URL has one there
// (user:pw@host), otherwise among the parameters. A URL libpq cannot read
// shows as its scheme and "(unreadable URL)". Anything that is not a
// PostgreSQL URL (a database file's path) is returned as it is.
std::string RedactedUrl(const std::string& url);

// Whether the URL itself carries a password (libpq's parse says so).
bool UrlCarriesPassword(const std::string& url);

// libpq's reason for refusing a URL, without the parts of the URL it quotes
// (it quotes whole URLs and values, a password among them).
std::string UnreadableUrlReason(const char* libpqMessage);

}  // namespace ridgekit::recordstore
