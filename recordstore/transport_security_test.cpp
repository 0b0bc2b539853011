// TLS to a real server with a certificate made for the test, and the rule
// for pictures over a connection without encryption: the rule's table, and
// libpq's own connections to a server named as another machine.
#include "transport_security.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "postgres_client.h"
#include "postgres_server.h"

namespace ridgekit::recordstore {
namespace {

using ridgekit::testing::MakeTlsAuthority;
using ridgekit::testing::PostgresServer;

TEST(PictureTransport, PlainConnectionsAreRefusedOnlyWhenTheyLeaveThisMachine) {
  struct Case {
    Transport transport;
    bool plainAllowed;
    bool refused;
  };
  const Case cases[] = {
      {{"db.site", "192.0.2.7", false}, false, true},
      {{"db.site", "192.0.2.7", true}, false, false},   // TLS
      {{"db.site", "192.0.2.7", false}, true, false},   // the operator allows it
      {{"/run/postgresql", "", false}, false, false},   // a Unix socket
      {{"@pgsocket", "", false}, false, false},         // an abstract socket
      {{"localhost", "127.0.0.1", false}, false, false},
      {{"LOCALHOST", "::1", false}, false, false},
      {{"127.0.0.1", "127.0.0.1", false}, false, false},
      {{"127.4.5.6", "127.4.5.6", false}, false, false},
      {{"::1", "::1", false}, false, false},
      {{"::ffff:127.0.0.1", "::ffff:127.0.0.1", false}, false, false},
      // A name is another machine even when it resolves to this one today.
      {{"records.test", "127.0.0.1", false}, false, true},
      // A local name sent elsewhere by hostaddr leaves the machine.
      {{"localhost", "192.0.2.7", false}, false, true},
      {{"192.0.2.7", "192.0.2.7", false}, false, true},
      {{"128.0.0.1", "128.0.0.1", false}, false, true},
  };
  for (const Case& c : cases) {
    const std::string refusal = PlainTransportRefusal(c.transport, c.plainAllowed);
    EXPECT_EQ(!refusal.empty(), c.refused) << c.transport.host << " " << c.transport.address;
    if (c.refused) {
      EXPECT_NE(refusal.find("the connection to " + c.transport.host + " is not encrypted"),
                std::string::npos)
          << refusal;
    }
  }
}

class TlsServer : public ::testing::Test {
 protected:
  static constexpr char kHost[] = "records.test";

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.EnableTls(kHost, &error)) << error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    server_.SetClientEnvironment();
    unsetenv("RIDGEKIT_ALLOW_PLAIN");
  }
  void TearDown() override { unsetenv("RIDGEKIT_ALLOW_PLAIN"); }

  PostgresServer server_;
};

// verify-full: the server proves that it is records.test with a certificate
// of the site's authority; the session is encrypted and may carry pictures.
TEST_F(TlsServer, VerifyFullConnectsAndCarriesPictures) {
  PgConnection connection;
  std::string error;
  ASSERT_TRUE(connection.Connect(server_.TlsUrl(kHost), error)) << error;
  EXPECT_EQ(PQsslInUse(connection.get()), 1);
  EXPECT_STREQ(PQsslAttribute(connection.get(), "protocol"), "TLSv1.3");
  const PgResult ssl = connection.Exec("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()",
                                       {}, error);
  ASSERT_EQ(ssl.rows(), 1) << error;
  EXPECT_EQ(ssl.Bytes(0, 0), std::string(1, '\1'));
  EXPECT_TRUE(connection.MayCarryPictures(error)) << error;
}

// A certificate of another authority, or for another name, is refused by
// libpq before anything is sent.
TEST_F(TlsServer, VerifyFullRefusesAnotherAuthorityAndAnotherName) {
  const std::string otherAuthority =
      std::filesystem::path(server_.tlsAuthority()).parent_path().string() + "-other";
  std::string error;
  ASSERT_TRUE(MakeTlsAuthority(otherAuthority, &error)) << error;
  const std::string url = server_.TlsUrl(kHost);
  const std::string withOther =
      url.substr(0, url.find("&sslrootcert=")) + "&sslrootcert=" + otherAuthority + "/ca.crt";
  PgConnection stranger;
  EXPECT_FALSE(stranger.Connect(withOther, error));
  EXPECT_NE(error.find("certificate verify failed"), std::string::npos) << error;

  PgConnection misnamed;
  EXPECT_FALSE(misnamed.Connect(server_.TlsUrl("elsewhere.test"), error));
  EXPECT_NE(error.find("does not match host name \"elsewhere.test\""), std::string::npos) << error;
  std::filesystem::remove_all(otherAuthority);
}

// The same server by a name, without TLS: no pictures unless the operator
// allows plain connections; by its loopback address, pictures may go.
TEST_F(TlsServer, APlainConnectionToAnotherMachineCarriesNoPictures) {
  PgConnection plain;
  std::string error;
  ASSERT_TRUE(plain.Connect(server_.UrlNamed(kHost) + "&sslmode=disable", error)) << error;
  EXPECT_FALSE(plain.MayCarryPictures(error));
  EXPECT_EQ(error,
            "the connection to records.test is not encrypted and leaves this machine: fingerprint"
            " codes and pictures would cross the network in the clear; add sslmode=verify-full to"
            " the store URL and give the server a certificate (or, on a network you trust, set"
            " RIDGEKIT_ALLOW_PLAIN=yes)");
  setenv("RIDGEKIT_ALLOW_PLAIN", "yes", 1);
  EXPECT_TRUE(plain.MayCarryPictures(error)) << error;
  setenv("RIDGEKIT_ALLOW_PLAIN", "1", 1);
  EXPECT_FALSE(plain.MayCarryPictures(error));

  PgConnection local;
  ASSERT_TRUE(local.Connect(server_.Url() + "&sslmode=disable", error)) << error;
  EXPECT_TRUE(local.MayCarryPictures(error)) << error;
}

}  // namespace
}  // namespace ridgekit::recordstore
