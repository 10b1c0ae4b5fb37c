#include "prometheus-whoson-exporter/webconfig.h"

#include <gtest/gtest.h>

#include "prometheus-whoson-exporter/listen.h"
#include "prometheus-whoson-exporter/web.h"
#include "version.h"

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

TEST(WebConfig, Priorities) {
  const struct {
    int min, max;
    std::vector<std::string> suites, curves;
    bool order;
    const char* want;  // "" when refused
  } cases[] = {
      {12, 13, {}, {}, true, "NORMAL:-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.3:%SERVER_PRECEDENCE"},
      {10, 11, {}, {}, false, "NORMAL:-VERS-ALL:+VERS-TLS1.0:+VERS-TLS1.1"},
      {12,
       12,
       {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"},
       {"X25519", "CurveP384"},
       false,
       "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:-CIPHER-ALL:-MAC-ALL:+ECDHE-RSA:+AES-128-GCM:"
       "+AES-256-GCM:+AEAD:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP384R1"},
      // Two key exchanges by two ciphers make four suites: two were asked.
      {12,
       12,
       {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"},
       {},
       true,
       ""},
      {12, 13, {"TLS_RSA_WITH_RC4_128_SHA"}, {}, true, ""},
      {12, 13, {"TLS_AES_128_GCM_SHA256"}, {}, true, ""},
      {12, 13, {}, {"CurveP224"}, true, ""},
  };
  for (const auto& c : cases) {
    std::string why;
    std::string p = tlspriorities(c.min, c.max, c.suites, c.curves, c.order, why);
    EXPECT_EQ(p, c.want);
    EXPECT_EQ(why.empty(), *c.want != '\0') << why;
  }
}

TEST(WebConfig, BcryptHashes) {
  const struct {
    const char* hash;
    bool good;
  } cases[] = {
      {"$2y$10$isRCLq14H7x3KAdvu7vEsuBnepPLia5NPczWrXnEBNBS4srOgxNlu", true},
      {"$2b$04$isRCLq14H7x3KAdvu7vEsuBnepPLia5NPczWrXnEBNBS4srOgxNlu", true},
      {"$2a$31$isRCLq14H7x3KAdvu7vEsuBnepPLia5NPczWrXnEBNBS4srOgxNlu", true},
      {"$2x$10$isRCLq14H7x3KAdvu7vEsuBnepPLia5NPczWrXnEBNBS4srOgxNlu", false},
      {"$2y$03$isRCLq14H7x3KAdvu7vEsuBnepPLia5NPczWrXnEBNBS4srOgxNlu", false},
      {"$2y$32$isRCLq14H7x3KAdvu7vEsuBnepPLia5NPczWrXnEBNBS4srOgxNlu", false},
      {"$2y$10$isRCLq14H7x3KAdvu7vEsuBnepPLia5NPczWrXnEBNBS4srOgxNl", false},
      {"$2y$10$isRCLq14H7x3KAdvu7vEsuBnepPLia5NPczWrXnEBNBS4srOgxNl!", false},
      {"$6$salt$hash", false},
      {"secret", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isbcrypt(c.hash), c.good) << c.hash;
}

TEST(Landing, PathIsText) {
  std::string page = landingpage("/m&\"<x>'");
  EXPECT_NE(page.find("<a href=\"/m&amp;&quot;&lt;x&gt;&#39;\">Metrics</a>"), std::string::npos)
      << page;
  EXPECT_NE(page.find("Version " WHOSON_VERSION ".</p>"), std::string::npos) << page;
}

}  // namespace
