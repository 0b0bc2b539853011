// Test support: a network that breaks once, between a client and a test's
// PostgreSQL server. The proxy is a process of its own (fault_proxy_main.cpp)
// that forwards every connection until a client sends a chosen text, and
// then either goes silent (a vanished host or network: nothing crosses any
// more, the sockets stay open) or cuts that one connection after the server
// has answered the message (a connection lost just after, say, a COMMIT).
//
// Not thread-safe: one thread starts and asks a proxy.
#pragma once

#include <string>
#include <sys/types.h>

namespace ridgekit::testing {

class FaultProxy {
 public:
  enum class Fault { kSilence, kCut };

  FaultProxy() = default;
  // Ends the proxy and every connection through it.
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  // Starts a proxy to the server on 127.0.0.1:serverPort that breaks at the
  // first message a client sends containing `text`, on a connection that
  // has sent `after` before (any connection when it is empty). False with a
  // message in *error when it cannot be started.
  bool Start(int serverPort, const std::string& text, Fault fault, std::string* error,
             const std::string& after = "");
  // Ends the proxy now (as if the network came back with none of its
  // connections).
  void Stop();

  int port() const { return port_; }
  // `url` (a test server's "postgresql://127.0.0.1:PORT/...") through the
  // proxy instead.
  std::string Through(const std::string& url) const;
  // Whether the proxy has broken the network by now.
  bool broken();

 private:
  pid_t pid_ = -1;
  int input_ = -1;   // the proxy's standard input; closing it ends the proxy
  int output_ = -1;  // its standard output, read without waiting
  int port_ = 0;
  std::string said_;  // what the proxy printed after its port
};

}  // namespace ridgekit::testing
