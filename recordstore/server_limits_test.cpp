// The limits the tool's connections keep with a real server: TCP keepalives
// and tcp_user_timeout on the socket, the session's settings on the server,
// the URL's own values winning, and a server that goes silent in the middle
// of a statement (through a proxy that stops forwarding) given up in time.
#include "server_limits.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <string>

#include "fault_proxy.h"
#include "postgres_client.h"
#include "postgres_server.h"

namespace ridgekit::recordstore {
namespace {

using ridgekit::testing::FaultProxy;
using ridgekit::testing::PostgresServer;

int SocketOption(int fd, int level, int name) {
  int value = -1;
  socklen_t size = sizeof value;
  return getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
}

std::string Setting(PgConnection& connection, const std::string& name) {
  std::string error;
  const PgResult shown =
      connection.Exec("SELECT current_setting($1)", {PgParam::Text(name)}, error);
  if (shown.rows() != 1) return "<" + error + ">";
  return std::string(shown.Bytes(0, 0));
}

class ToolConnectionLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    server_.SetClientEnvironment();
  }
  PostgresServer server_;
};

TEST_F(ToolConnectionLimits, EveryConnectionCarriesTheLimitsUnlessTheUrlSetsItsOwn) {
  PgConnection connection;
  std::string error;
  ASSERT_TRUE(connection.Connect(server_.Url(), error)) << error;
  const int fd = PQsocket(connection.get());
  EXPECT_EQ(SocketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(SocketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), kKeepaliveIdleSeconds);
  EXPECT_EQ(SocketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), kKeepaliveIntervalSeconds);
  EXPECT_EQ(SocketOption(fd, IPPROTO_TCP, TCP_KEEPCNT), kKeepaliveCount);
  EXPECT_EQ(SocketOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), kTcpUserTimeoutMs);
  EXPECT_EQ(Setting(connection, "lock_timeout"), "10s");
  EXPECT_EQ(Setting(connection, "idle_in_transaction_session_timeout"), "1min");
  EXPECT_EQ(Setting(connection, "tcp_keepalives_idle"), "5");
  EXPECT_EQ(Setting(connection, "tcp_user_timeout"), "10000");

  PgConnection own;
  ASSERT_TRUE(own.Connect(server_.Url() +
                              "&keepalives_idle=7&tcp_user_timeout=3000"
                              "&options=-c%20lock_timeout%3D2500",
                          error))
      << error;
  const int ownFd = PQsocket(own.get());
  EXPECT_EQ(SocketOption(ownFd, IPPROTO_TCP, TCP_KEEPIDLE), 7);
  EXPECT_EQ(SocketOption(ownFd, IPPROTO_TCP, TCP_USER_TIMEOUT), 3000);
  EXPECT_EQ(Setting(own, "lock_timeout"), "2500ms");
  EXPECT_EQ(Setting(own, "idle_in_transaction_session_timeout"), "1min");
}

// The proxy forwards the login and goes silent at the statement: the tool
// gives the connection up after kToolSilenceLimitMs and says why.
TEST_F(ToolConnectionLimits, AServerThatGoesSilentIsGivenUpInTime) {
  FaultProxy proxy;
  std::string error;
  ASSERT_TRUE(proxy.Start(server_.port(), "never answered", FaultProxy::Fault::kSilence, &error))
      << error;
  PgConnection connection;
  ASSERT_TRUE(connection.Connect(proxy.Through(server_.Url()), error)) << error;
  const auto started = std::chrono::steady_clock::now();
  std::future<std::string> statement = std::async(std::launch::async, [&connection] {
    std::string failure;
    const PgResult result = connection.Exec("SELECT 'never answered'", {}, failure);
    return result.ok() ? std::string("answered") : failure;
  });
  const auto bound = std::chrono::milliseconds(kToolSilenceLimitMs + 5000);
  if (statement.wait_for(bound) != std::future_status::ready) {
    proxy.Stop();  // frees the statement, so that the test can end
    statement.wait();
    FAIL() << "the statement still waited after " << bound.count() << " ms";
  }
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(proxy.broken());
  EXPECT_GE(waited, std::chrono::milliseconds(kToolSilenceLimitMs - 500));
  EXPECT_EQ(statement.get(),
            "the server did not answer for 20 s (the network or the server is down); the"
            " connection was given up");
  // The connection is gone: what follows fails at once.
  const auto next = std::chrono::steady_clock::now();
  EXPECT_FALSE(connection.Run("SELECT 1", error));
  EXPECT_LT(std::chrono::steady_clock::now() - next, std::chrono::seconds(2));
}

}  // namespace
}  // namespace ridgekit::recordstore
