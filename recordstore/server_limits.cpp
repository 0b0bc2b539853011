#include "server_limits.h"

#include <libpq-fe.h>

#include <memory>

namespace ridgekit::recordstore {
namespace {

struct OptionsFree {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

std::string Number(int value) { return std::to_string(value); }

// The server's own settings of a session; libpq passes them in the startup
// packet, so they hold from the session's first statement on.
std::string SessionSettings(StoreClient client) {
  const bool desk = client == StoreClient::kDesk;
  std::vector<ConnectionParameter> settings = {
      {"lock_timeout", Number(kLockTimeoutMs)},
      {"idle_in_transaction_session_timeout",
       Number(desk ? kDeskIdleInTransactionMs : kToolIdleInTransactionMs)},
      {"tcp_keepalives_idle", Number(kKeepaliveIdleSeconds)},
      {"tcp_keepalives_interval", Number(kKeepaliveIntervalSeconds)},
      {"tcp_keepalives_count", Number(kKeepaliveCount)},
      {"tcp_user_timeout", Number(kTcpUserTimeoutMs)},
  };
  if (desk) settings.push_back({"statement_timeout", Number(kDeskStatementTimeoutMs)});
  std::string options;
  for (const ConnectionParameter& setting : settings) {
    if (!options.empty()) options += ' ';
    options += "-c " + setting.keyword + "=" + setting.value;
  }
  return options;
}

}  // namespace

std::vector<ConnectionParameter> ConnectionParameters(StoreClient client, const std::string& url) {
  char* message = nullptr;
  const std::unique_ptr<PQconninfoOption, OptionsFree> parsed(
      PQconninfoParse(url.c_str(), &message));
  if (message) PQfreemem(message);
  if (!parsed) return {};
  const auto set = [&parsed](const std::string& keyword) -> const char* {
    for (const PQconninfoOption* option = parsed.get(); option->keyword; ++option) {
      if (keyword == option->keyword) return option->val;
    }
    return nullptr;
  };
  const bool desk = client == StoreClient::kDesk;
  const std::vector<ConnectionParameter> defaults = {
      {"connect_timeout", Number(desk ? kDeskConnectTimeoutSeconds : kToolConnectTimeoutSeconds)},
      {"keepalives", "1"},
      {"keepalives_idle", Number(kKeepaliveIdleSeconds)},
      {"keepalives_interval", Number(kKeepaliveIntervalSeconds)},
      {"keepalives_count", Number(kKeepaliveCount)},
      {"tcp_user_timeout", Number(kTcpUserTimeoutMs)},
  };
  std::vector<ConnectionParameter> parameters;
  for (const ConnectionParameter& parameter : defaults) {
    if (!set(parameter.keyword)) parameters.push_back(parameter);
  }
  const char* ownOptions = set("options");
  std::string options = SessionSettings(client);
  if (ownOptions && *ownOptions) options += std::string(" ") + ownOptions;
  parameters.push_back({"options", options});
  return parameters;
}

}  // namespace ridgekit::recordstore
