#include "postgres_url.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace ridgekit::recordstore {
namespace {

struct OptionsFree {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using ParsedOptions = std::unique_ptr<PQconninfoOption, OptionsFree>;

ParsedOptions Parse(const std::string& url) {
  char* message = nullptr;
  ParsedOptions options(PQconninfoParse(url.c_str(), &message));
  if (message) PQfreemem(message);
  return options;
}

// What libpq's parse set, in its order.
struct Setting {
  std::string keyword, value;
};

std::vector<Setting> SettingsOf(const PQconninfoOption* options) {
  std::vector<Setting> settings;
  for (const PQconninfoOption* option = options; option->keyword; ++option) {
    if (option->val) settings.push_back({option->keyword, option->val});
  }
  return settings;
}

const std::string* Find(const std::vector<Setting>& settings, std::string_view keyword) {
  for (const Setting& setting : settings) {
    if (setting.keyword == keyword) return &setting.value;
  }
  return nullptr;
}

bool IsSecret(std::string_view keyword) {
  return keyword == "password" || keyword == "sslpassword";
}

// Percent-encodes what would end the part the text stands in (`reserved`),
// and control characters, so that the shown URL reads back as the same.
std::string Encoded(std::string_view text, std::string_view reserved) {
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7f || c == '%' || reserved.find(c) != std::string_view::npos) {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      encoded += escape;
    } else {
      encoded += c;
    }
  }
  return encoded;
}

std::vector<std::string> SplitAtCommas(const std::string& list) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t comma; (comma = list.find(',', from)) != std::string::npos; from = comma + 1) {
    parts.push_back(list.substr(from, comma - from));
  }
  parts.push_back(list.substr(from));
  return parts;
}

// A socket folder ("/run/postgresql") or an abstract socket ("@name")
// cannot stand in the authority.
bool IsSocketHost(const std::string& host) {
  return !host.empty() && (host[0] == '/' || host[0] == '@');
}

// Whether the URL writes a user or password before the host (user:pw@host).
// Only where the parts stand is read from the text; every value shown comes
// from libpq's parse.
bool HasUserInfo(std::string_view url) {
  const std::size_t start = url.find("://");
  if (start == std::string_view::npos) return false;
  const std::string_view rest = url.substr(start + 3);
  return rest.substr(0, rest.find_first_of("/?")).find('@') != std::string_view::npos;
}

// "host:port,host:port" for the authority, or "" when the hosts must go
// among the parameters (sockets, or ports that do not pair with the hosts).
std::string AuthorityHosts(const std::string* host, const std::string* port) {
  if (!host || host->empty()) return "";
  const std::vector<std::string> hosts = SplitAtCommas(*host);
  const std::vector<std::string> ports =
      port ? SplitAtCommas(*port) : std::vector<std::string>(hosts.size());
  if (ports.size() != hosts.size()) return "";
  std::string shown;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (hosts[i].empty() || IsSocketHost(hosts[i])) return "";
    if (i > 0) shown += ',';
    shown += hosts[i].find(':') != std::string::npos ? "[" + hosts[i] + "]"
                                                      : Encoded(hosts[i], "/?#@,[]");
    if (!ports[i].empty()) shown += ":" + Encoded(ports[i], "/?#@,");
  }
  return shown;
}

}  // namespace

bool IsPostgresUrl(std::string_view text) {
  return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

std::string RedactedUrl(const std::string& url) {
  if (!IsPostgresUrl(url)) return url;
  const std::string scheme = url.substr(0, url.find("://") + 3);
  const ParsedOptions options = Parse(url);
  if (!options) return scheme + "(unreadable URL)";
  const std::vector<Setting> settings = SettingsOf(options.get());

  std::string shown = scheme;
  const bool userInAuthority = HasUserInfo(url);
  if (userInAuthority) {
    const std::string* user = Find(settings, "user");
    if (user) shown += Encoded(*user, ":@/?#");
    if (Find(settings, "password")) shown += ":***";
    shown += '@';
  }
  const std::string hosts = AuthorityHosts(Find(settings, "host"), Find(settings, "port"));
  shown += hosts;
  const std::string* database = Find(settings, "dbname");
  shown += "/" + (database ? Encoded(*database, "/?#") : std::string());

  std::string query;
  for (const Setting& setting : settings) {
    const std::string& keyword = setting.keyword;
    if (keyword == "dbname") continue;
    if (userInAuthority && (keyword == "user" || keyword == "password")) continue;
    if (!hosts.empty() && (keyword == "host" || keyword == "port")) continue;
    query += query.empty() ? '?' : '&';
    query += keyword + "=" + (IsSecret(keyword) ? "***" : Encoded(setting.value, "&=#"));
  }
  return shown + query;
}

bool UrlCarriesPassword(const std::string& url) {
  const ParsedOptions options = Parse(url);
  if (!options) return false;
  const std::vector<Setting> settings = SettingsOf(options.get());
  const std::string* password = Find(settings, "password");
  return password && !password->empty();
}

std::string UnreadableUrlReason(const char* libpqMessage) {
  std::string message = libpqMessage ? libpqMessage : "";
  message = message.substr(0, message.find('\n'));
  // A quoted single character ("=", ":") names a delimiter and stays.
  std::string reason;
  for (std::size_t at = 0; at < message.size();) {
    const std::size_t open = message.find('"', at);
    const std::size_t close =
        open == std::string::npos ? std::string::npos : message.find('"', open + 1);
    if (close == std::string::npos) {
      reason += message.substr(at);
      break;
    }
    std::string before = message.substr(at, open - at);
    if (close - open - 1 > 1) {
      if (before.size() >= 2 && before.compare(before.size() - 2, 2, ": ") == 0) {
        before.resize(before.size() - 2);
      }
      reason += before;
    } else {
      reason += before + message.substr(open, close - open + 1);
    }
    at = close + 1;
  }
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == ':')) reason.pop_back();
  return reason.empty() ? "libpq cannot read it" : reason;
}

}  // namespace ridgekit::recordstore
