// A store URL as the desk and the tool show it: rebuilt from libpq's parse,
// so a secret stays hidden however the URL spells its name.
#include "postgres_url.h"

#include <gtest/gtest.h>

#include <string>

namespace ridgekit::recordstore {
namespace {

TEST(ShownUrl, ASecretNeverShowsHoweverItsNameIsWritten) {
  struct Case {
    const char* url;
    const char* shown;
    const char* secret;  // must not show; "" when there is none
  };
  const Case cases[] = {
      // Percent-encoded parameter names are names to libpq.
      {"postgresql://db.site/records?user=desk&pass%77ord=PW1",
       "postgresql://db.site/records?user=desk&password=***", "PW1"},
      {"postgresql://db.site/records?%70assword=PW2&user=desk",
       "postgresql://db.site/records?user=desk&password=***", "PW2"},
      {"postgresql://db.site/records?%70%61%73%73%77%6F%72%64=PW3",
       "postgresql://db.site/records?password=***", "PW3"},
      // The key's password is a secret too.
      {"postgresql://db.site/records?sslmode=verify-full&sslpassword=KEY4",
       "postgresql://db.site/records?sslmode=verify-full&sslpassword=***", "KEY4"},
      // A later parameter wins in libpq, and is the one shown.
      {"postgresql://desk:PW5@db.site/records?pass%77ord=PW6",
       "postgresql://desk:***@db.site/records", "PW"},
      // Several hosts and ports, a socket folder, values that need encoding.
      {"postgresql://a.site:5432,b.site:5433/records?application_name=front%20desk",
       "postgresql://a.site:5432,b.site:5433/records?application_name=front%20desk", ""},
      {"postgresql:///records?host=/run/postgresql&port=5433&user=desk",
       "postgresql:///records?user=desk&host=/run/postgresql&port=5433", ""},
      // What libpq cannot read shows nothing of the URL.
      {"postgresql://db.site/records?password=PW7%zz", "postgresql://(unreadable URL)", "PW7"},
      {"postgresql://desk:PW8@[::1/records", "postgresql://(unreadable URL)", "PW8"},
      // A database file's path is no URL.
      {"run/db1.mdb", "run/db1.mdb", ""},
  };
  for (const Case& c : cases) {
    const std::string shown = RedactedUrl(c.url);
    EXPECT_EQ(shown, c.shown) << c.url;
    if (*c.secret) {
      EXPECT_EQ(shown.find(c.secret), std::string::npos) << c.url;
    }
  }
}

TEST(ShownUrl, APasswordIsFoundWhereverLibpqFindsIt) {
  EXPECT_TRUE(UrlCarriesPassword("postgresql://db.site/records?pass%77ord=PW"));
  EXPECT_TRUE(UrlCarriesPassword("postgresql://db.site/records?%70assword=PW"));
  EXPECT_TRUE(UrlCarriesPassword("postgresql://desk:PW@db.site/records"));
  EXPECT_FALSE(UrlCarriesPassword("postgresql://desk@db.site/records?passfile=/x"));
}

// libpq's reasons quote the URL or the value it cannot read.
TEST(ShownUrl, AnUnreadableUrlsReasonQuotesNothingOfIt) {
  struct Case {
    const char* message;
    const char* reason;
  };
  const Case cases[] = {
      {"invalid percent-encoded token: \"PW%zz\"\n", "invalid percent-encoded token"},
      {"end of string reached when looking for matching \"]\" in IPv6 host address in URI: "
       "\"postgresql://desk:PW@[::1/records\"\n",
       "end of string reached when looking for matching \"]\" in IPv6 host address in URI"},
      {"extra key/value separator \"=\" in URI query parameter: \"password=a=b\"",
       "extra key/value separator \"=\" in URI query parameter"},
      {"", "libpq cannot read it"},
  };
  for (const Case& c : cases) EXPECT_EQ(UnreadableUrlReason(c.message), c.reason) << c.message;
  EXPECT_EQ(UnreadableUrlReason(nullptr), "libpq cannot read it");
}

}  // namespace
}  // namespace ridgekit::recordstore
