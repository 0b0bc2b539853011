// Whether a connection to the record store may carry fingerprint pictures
// (and codes). Over a connection without encryption they cross the network
// in the clear; such a connection is accepted only when it does not leave
// this machine, or when the operator has said that the network is trusted.
// The desk and `ridgekit store copy` into a server ask the same question
// here, on the connection libpq made.
#pragma once

#include <string>

struct pg_conn;

namespace ridgekit::recordstore {

// What libpq says of a connection it made.
struct Transport {
  std::string host;       // PQhost: a host name, an address, or a socket folder
  std::string address;    // PQhostaddr: the address connected to; "" for a socket
  bool encrypted = false;  // TLS (PQsslInUse) or GSSAPI encryption
};

Transport TransportOf(pg_conn* connection);

// A Unix socket, or a host named "localhost" or given as a loopback address
// (127.0.0.0/8, ::1) and connected to a loopback address. A name is judged
// by itself, not by what it resolves to: "db.site" is another machine even
// when it resolves to 127.0.0.1 today.
bool StaysOnThisMachine(const Transport& transport);

// Empty when pictures may go over the connection: it is encrypted, it stays
// on this machine, or `plainAllowed`. Otherwise the reason, naming the host,
// for a message; the caller adds how its operator allows plain connections.
std::string PlainTransportRefusal(const Transport& transport, bool plainAllowed);

// "yes" in RIDGEKIT_ALLOW_PLAIN: the tool's operator allows plain
// connections to a store on another machine (the desk has allow_plain=yes in
// its settings file instead).
bool PlainAllowedByEnvironment();

}  // namespace ridgekit::recordstore
