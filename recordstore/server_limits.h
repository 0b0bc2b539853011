// How long the desk and the tool wait for a record store server, and what
// the desks' sessions allow themselves on it. A server or a network that
// goes silent (a vanished host, a cut cable, a hung server) must end in a
// message within a stated time and must not keep the save lock from the
// other desks. A store URL that sets one of libpq's parameters itself
// (keepalives_idle=..., tcp_user_timeout=..., options=-c ...) wins over
// these.
#pragma once

#include <string>
#include <vector>

namespace ridgekit::recordstore {

// A connection that does not come about is given up after this long
// (connect_timeout).
inline constexpr int kDeskConnectTimeoutSeconds = 5;
inline constexpr int kToolConnectTimeoutSeconds = 10;

// TCP keepalives on every connection of the desk and the tool, on both
// ends: a peer that has vanished while the other waits is found after 5 s of
// silence and three unanswered probes 2 s apart, 11 s in all. The server's
// end matters too: a client that vanished in the middle of a statement (or
// of store copy's pipeline) is not idle in a transaction, and without them
// the server would hold its locks for the system's two hours.
inline constexpr int kKeepaliveIdleSeconds = 5;
inline constexpr int kKeepaliveIntervalSeconds = 2;
inline constexpr int kKeepaliveCount = 3;
// Data sent and not acknowledged for this long ends the connection
// (tcp_user_timeout, on both ends): a host that vanished while the other
// sent.
inline constexpr int kTcpUserTimeoutMs = 10000;

// The server ends a statement of a desk's session after this long
// (statement_timeout). A desk's longest statement is the match's scan of
// every record: 1.5 s at a million records.
inline constexpr int kDeskStatementTimeoutMs = 30000;
// The server ends a desk's session that sits inside a transaction without a
// statement for this long (idle_in_transaction_session_timeout): a desk that
// vanished holding the save lock frees it after 5 s. A desk runs a
// transaction's statements back to back, milliseconds apart.
inline constexpr int kDeskIdleInTransactionMs = 5000;
// No statement of the desk or the tool waits longer than this for a lock
// (lock_timeout), the save lock among them. Longer than the idle limit
// above, so that a save waiting behind a desk that vanished gets the lock
// once the server has ended that desk's session.
inline constexpr int kLockTimeoutMs = 10000;
// A desk's save, from its BEGIN to the answer to its COMMIT, ends after this
// long even when the server never answers: the desk then cuts the
// connection. Longer than the lock wait, so that a busy store reports its
// own reason first. With the connection's own limit (connect_timeout, 5 s)
// F8 answers within 20 s.
inline constexpr int kDeskSaveLimitMs = 15000;

// The tool gives a connection up when the server sends nothing for this
// long while the tool waits for an answer. Longer than the lock wait.
inline constexpr int kToolSilenceLimitMs = 20000;
// The tool's sessions inside a transaction without a statement: store copy
// holds the save lock within its batches, identify and a copy out of a
// server read inside one snapshot between their fetches.
inline constexpr int kToolIdleInTransactionMs = 60000;

enum class StoreClient { kDesk, kTool };

struct ConnectionParameter {
  std::string keyword, value;
};

// The libpq parameters a connection of `client` adds to the store URL: each
// of the limits above that the URL does not set itself, and `options` with
// the session's server settings ("-c lock_timeout=10000 ...") put before the
// URL's own options, which therefore win. A URL libpq cannot read gets none.
std::vector<ConnectionParameter> ConnectionParameters(StoreClient client, const std::string& url);

}  // namespace ridgekit::recordstore
