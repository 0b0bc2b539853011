/*
 * Judges from what libpq reports of a connection whether pictures may cross it. TransportOf copies
 * out the host, address and encryption state, and PlainTransportRefusal turns these into an empty
 * string or a reason. The checks between them work on the text alone and look up no names.
 */
#include "transport_security.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace ridgekit::recordstore {
namespace {

bool IsLoopbackAddress(const std::string& text) {
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool IsSocket(const std::string& host) {
  return !host.empty() && (host[0] == '/' || host[0] == '@');
}

}  // namespace

Transport TransportOf(pg_conn* connection) {
  Transport transport;
  // Leaves the host empty and encryption false, which PlainTransportRefusal refuses unless plain
  // is allowed.
  if (!connection) return transport;
  const char* host = PQhost(connection);
  const char* address = PQhostaddr(connection);
  transport.host = host ? host : "";
  transport.address = address ? address : "";
  transport.encrypted = PQsslInUse(connection) == 1 || PQgssEncInUse(connection) == 1;
  return transport;
}

bool StaysOnThisMachine(const Transport& transport) {
  if (IsSocket(transport.host)) return true;
  const bool localName =
      strcasecmp(transport.host.c_str(), "localhost") == 0 || IsLoopbackAddress(transport.host);
  // Both must be local, because hostaddr can send "localhost" to another machine.
  return localName && IsLoopbackAddress(transport.address);
}

std::string PlainTransportRefusal(const Transport& transport, bool plainAllowed) {
  if (transport.encrypted || plainAllowed || StaysOnThisMachine(transport)) return "";
  return "the connection to " + transport.host +
         " is not encrypted and leaves this machine: fingerprint codes and pictures would cross"
         " the network in the clear; add sslmode=verify-full to the store URL and give the"
         " server a certificate";
}

bool PlainAllowedByEnvironment() {
  // Only the exact lowercase word counts; "1" does not.
  const char* value = std::getenv("RIDGEKIT_ALLOW_PLAIN");
  return value && std::strcmp(value, "yes") == 0;
}

}  // namespace ridgekit::recordstore
