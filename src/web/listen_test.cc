/*
 * Runs parselisten over a table of listen addresses, good and bad, and checks the verdict, the
 * message and the parsed parts. It only parses: no socket is opened and no name is looked up. A
 * row with an empty message either is good or leaves the wording unchecked.
 */
#include "web/listen.h"

#include <gtest/gtest.h>

namespace web {

namespace {

TEST(Listen, Addresses) {
  const struct {
    const char* text;
    bool good;
    const char* host;
    int port;
    const char* why;  // how the fault is told, for some
  } cases[] = {
      {":9788", true, "", 9788, ""},
      {"127.0.0.1:9788", true, "127.0.0.1", 9788, ""},
      {"[::1]:1", true, "::1", 1, ""},
      {"[::1]:0", false, "", 0, "the port must be 1 to 65535"},
      {"[fe80::1%lo]:1", false, "", 0, "\"fe80::1%lo\" is no IPv6 address"},
      {"localhost:65535", true, "localhost", 65535, ""},
      {"ftp-1.example.org:80", true, "ftp-1.example.org", 80, ""},
      {"19000,127.0.0.1:19001", false, "", 0, "is no host name or address"},
      {"256.0.0.0:80", false, "", 0, "is no IPv4 address in the dotted form"},
      {"1.2.3:80", false, "", 0, ""},
      {"127.0.0.1:80x", false, "", 0, "the port \"80x\" is not a number"},
      {"127.0.0.1:65536", false, "", 0, "the port must be 1 to 65535"},
      {"127.0.0.1:99999", false, "", 0, "the port must be 1 to 65535"},
      {"127.0.0.1:+80", false, "", 0, ""},
      {"[::1:80", false, "", 0, "a bracket left open; give [IPV6]:PORT, as in [::1]:9788"},
      {"::1:80", false, "", 0, "an IPv6 address goes in brackets, as in [::1]:80"},
      {"[127.0.0.1]:80", false, "", 0, ""},
      {"9788", false, "", 0, "no host and no colon; give HOST:PORT, or :9788 for every address"},
      {"localhost", false, "", 0, "no port; give HOST:PORT, as in localhost:9788"},
      {":", false, "", 0, "no port after the colon"},
      {"-host:80", false, "", 0, ""},
      // IPv4 in dotted-quad form only, though getaddrinfo takes the others.
      {"0x0:80", false, "", 0, "\"0x0\" is no IPv4 address in the dotted form"},
      {"0x7f000001:80", false, "", 0, ""},
      {"0X7F.1:80", false, "", 0, ""},
      {"127.0x0.0.1:80", false, "", 0, ""},
      {"0177.0.0.1:80", false, "", 0, ""},
      {"0:80", false, "", 0, ""},
      {"127.1:80", false, "", 0, ""},
      {"0x-host:80", true, "0x-host", 80, ""},
  };
  // The text is put in each failure message, since all rows share these few lines.
  for (const auto& c : cases) {
    listenaddr a{};
    std::string why;
    EXPECT_EQ(parselisten(c.text, a, why), c.good) << c.text;
    // Holds parselisten to both sides of its contract: a refusal says why, and a success leaves
    // the message untouched.
    EXPECT_EQ(why.empty(), c.good) << c.text << ": " << why;
    // Looks for a part of the message, so a row need not give it whole. An empty part is found in
    // any string, so such rows pass here.
    EXPECT_NE(why.find(c.why), why.npos) << c.text << ": " << why;
    if (c.good) {
      EXPECT_EQ(a.host, c.host) << c.text;
      EXPECT_EQ(a.port, c.port) << c.text;
    }
  }
}

}  // namespace

}  // namespace web
