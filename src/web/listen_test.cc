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
  } cases[] = {
      {":9788", true, "", 9788},
      {"127.0.0.1:9788", true, "127.0.0.1", 9788},
      {"[::1]:0", true, "::1", 0},
      {"[fe80::1%lo]:1", false, "", 0},
      {"localhost:65535", true, "localhost", 65535},
      {"ftp-1.example.org:80", true, "ftp-1.example.org", 80},
      {"19000,127.0.0.1:19001", false, "", 0},
      {"256.0.0.0:80", false, "", 0},
      {"1.2.3:80", false, "", 0},
      {"127.0.0.1:80x", false, "", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:+80", false, "", 0},
      {"[::1:80", false, "", 0},
      {"::1:80", false, "", 0},
      {"[127.0.0.1]:80", false, "", 0},
      {"9788", false, "", 0},
      {":", false, "", 0},
      {"-host:80", false, "", 0},
      // IPv4 in dotted-quad form only, though getaddrinfo takes the others.
      {"0x0:80", false, "", 0},
      {"0x7f000001:80", false, "", 0},
      {"0X7F.1:80", false, "", 0},
      {"127.0x0.0.1:80", false, "", 0},
      {"0177.0.0.1:80", false, "", 0},
      {"0:80", false, "", 0},
      {"127.1:80", false, "", 0},
      {"0x-host:80", true, "0x-host", 80},
  };
  for (const auto& c : cases) {
    listenaddr a{};
    EXPECT_EQ(parselisten(c.text, a), c.good) << c.text;
    if (c.good) {
      EXPECT_EQ(a.host, c.host) << c.text;
      EXPECT_EQ(a.port, c.port) << c.text;
    }
  }
}

}  // namespace

}  // namespace web
