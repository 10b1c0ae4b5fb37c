#include "web/tls.h"

#include <gnutls/x509.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "web/testdata.h"

namespace web {

namespace {

/// Returns the TLS configuration of the test server, with client rules.
tlsconfig server(clientauth auth = clientauth::none, std::vector<std::string> sans = {}) {
  tlsconfig t;
  t.on = true;
  t.cert = fixture("server.crt");
  t.key = fixture("server.key");
  t.auth = auth;
  t.clientca = auth == clientauth::none ? "" : fixture("ca.crt");
  t.allowedsans = std::move(sans);
  std::string why;
  t.priorities = tlspriorities(12, 13, {}, {}, true, why);
  return t;
}

/// Returns whether the server of s takes a handshake from a client that
/// shows the fixture certificate name (none when empty), with the GnuTLS
/// priorities given (its defaults when null).
bool shake(const tlsstate& s, const std::string& name, const char* priorities = nullptr) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
    return false;
  std::thread client([&] {
    gnutls_certificate_credentials_t creds;
    gnutls_certificate_allocate_credentials(&creds);
    if (!name.empty())
      gnutls_certificate_set_x509_key_file(creds, (testdata + "/" + name + ".crt").c_str(),
                                           (testdata + "/" + name + ".key").c_str(),
                                           GNUTLS_X509_FMT_PEM);
    gnutls_session_t c;
    gnutls_init(&c, GNUTLS_CLIENT);
    if (!priorities || gnutls_priority_set_direct(c, priorities, nullptr) < 0)
      gnutls_set_default_priority(c);
    gnutls_credentials_set(c, GNUTLS_CRD_CERTIFICATE, creds);
    gnutls_transport_set_int(c, sv[1]);
    int e;
    while ((e = gnutls_handshake(c)) < 0 && !gnutls_error_is_fatal(e)) {
    }
    gnutls_deinit(c);
    gnutls_certificate_free_credentials(creds);
    close(sv[1]);
  });
  gnutls_session_t session;
  gnutls_init(&session, GNUTLS_SERVER);
  int e = tlsuse(session, s) ? GNUTLS_E_AGAIN : GNUTLS_E_INTERNAL_ERROR;
  gnutls_transport_set_int(session, sv[0]);
  while (e == GNUTLS_E_AGAIN && (e = gnutls_handshake(session)) < 0 && !gnutls_error_is_fatal(e))
    e = GNUTLS_E_AGAIN;
  gnutls_deinit(session);
  close(sv[0]);
  client.join();
  return e == 0;
}

TEST(Tls, States) {
  const struct {
    std::string cert, key, ca;
    const char* why;  // how the refusal starts; "" when made
  } cases[] = {
      {"server.crt", "server.key", "", ""},
      {"server.crt", "server.key", "ca.crt", ""},
      // Each file named, with what it holds and what it should.
      {"server.crt", "other.key", "", "key: the key does not match the certificate in cert"},
      {"server.crt", "", "", "key: no PEM block found; it must hold a private key in PEM"},
      {"server.crt", "garbage.key", "", "key: no PEM block found"},
      {"server.crt", "cut.key", "", "key: its PEM block ends mid-way"},
      {"server.crt", "bad-base64.key", "", "key: its private key cannot be decoded (GnuTLS: "},
      {"server.crt", "server.csr", "", "key holds a certificate request (CSR), not a private key"},
      {"server.key", "server.crt", "",
       "cert holds a private key, not a certificate; key holds a certificate, not a private key"},
      {"server.crt", "server.key", "server.key", "client_ca holds no certificate"},
      // keyEncipherment alone: GnuTLS could serve static RSA in TLS 1.2
      // and nothing else. server.crt has no key usage at all: any usage.
      {"keyencipherment.crt", "keyencipherment.key", "",
       "cert: its key usage (keyEncipherment) lacks "
       "digitalSignature, which ECDHE and TLS 1.3 need"},
  };
  for (const auto& c : cases) {
    tlsconfig t = server();
    t.cert = c.cert.empty() ? "" : fixture(c.cert);
    t.key = c.key.empty() ? "" : fixture(c.key);
    t.clientca = c.ca.empty() ? "" : fixture(c.ca);
    std::string why;
    auto s = tlsmake(t, why);
    EXPECT_EQ(s != nullptr, *c.why == '\0') << c.cert << " " << c.key << " " << c.ca;
    EXPECT_EQ(why.substr(0, std::strlen(c.why)), c.why);
  }
}

TEST(Tls, WhatACertificateSays) {
  // As openssl x509 -subject -serial -enddate -nameopt RFC2253 gives them;
  // a serial with its top bit set is a DER integer with a leading zero.
  const struct {
    const char* file;
    const char* subject;
    const char* serial;
    int64_t expires;
  } cases[] = {
      {"server.crt", "CN=server", "7730B0122B3DBF299A17C7F235B725AB71A0EF73", 4951719669},
      {"highserial.crt", "O=whoson\\, testdata,CN=high serial", "8000000000000001", 4952556814},
  };
  for (const auto& c : cases) {
    certinfo info;
    ASSERT_TRUE(describecert(fixture(c.file), info)) << c.file;
    EXPECT_EQ(info.subject, c.subject);
    EXPECT_EQ(info.serial, c.serial);
    EXPECT_EQ(info.expires, c.expires) << c.file;
  }
  certinfo none;
  EXPECT_FALSE(describecert(fixture("server.key"), none));
}

TEST(Tls, ClientCertificates) {
  const struct {
    clientauth auth;
    std::vector<std::string> sans;
    const char* client;  // "" for none
    bool served;
  } cases[] = {
      {clientauth::none, {}, "", true},
      {clientauth::none, {}, "serveronly", true},  // not asked for: not looked at
      {clientauth::requireandverify, {}, "client", true},
      {clientauth::requireandverify, {}, "", false},
      {clientauth::requireandverify, {}, "serveronly", false},  // for servers alone
      {clientauth::requireandverify, {}, "noeku", true},        // no key purpose: any, as in Go
      {clientauth::requireandverify, {}, "server", false},
      {clientauth::verifyifgiven, {}, "", true},
      {clientauth::verifyifgiven, {}, "client", true},
      {clientauth::verifyifgiven, {}, "serveronly", false},
      {clientauth::requireany, {}, "serveronly", true},  // any certificate, unchecked
      {clientauth::requireany, {}, "", false},
      {clientauth::requireandverify, {"scraper.example"}, "client", true},
      {clientauth::requireandverify, {"other.example", "192.0.2.7"}, "client", true},
      {clientauth::requireandverify, {"other.example"}, "client", false},
      {clientauth::requireandverify, {"client"}, "client", false},  // the CN is no SAN
      {clientauth::requireandverify, {"scraper.example"}, "serveronly", false},
  };
  for (const auto& c : cases) {
    std::string why;
    auto s = tlsmake(server(c.auth, c.sans), why);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(shake(*s, c.client), c.served)
        << static_cast<int>(c.auth) << " " << c.client << " " << c.sans.size();
  }
}

TEST(Tls, SuitesAsConfigured) {
  // The toolkit's lists: TLS 1.3's names among TLS 1.2's, and alone.
  const char *tls12 = "NORMAL:-VERS-ALL:+VERS-TLS1.2", *tls13 = "NORMAL:-VERS-ALL:+VERS-TLS1.3";
  const struct {
    const char* file;
    const char* client;
    bool served;
  } cases[] = {
      {"tls13-suites.good.yml", tls12, true},
      {"tls13-suites.good.yml", tls13, true},
      {"tls13-suites.good.yml", "NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+CHACHA20-POLY1305",
       true},
      // A suite the list leaves out: no common suite.
      {"tls13-suites.good.yml", "NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+CAMELLIA-128-GCM",
       false},
      {"tls13-only.good.yml", tls12, false},  // TLS 1.2 has no suite left, as in Go
      {"tls13-only.good.yml", tls13, true},
  };
  for (const auto& c : cases) {
    webconfig w;
    std::string why;
    ASSERT_TRUE(loadwebconfig(testdata + "/" + c.file, w, why)) << why;
    auto s = tlsmake(w.tls, why);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(shake(*s, "", c.client), c.served) << c.file << " " << c.client;
  }
}

TEST(Tls, Sans) {
  std::string pem = fixture("client.crt");
  gnutls_datum_t in{reinterpret_cast<unsigned char*>(pem.data()),
                    static_cast<unsigned>(pem.size())},
      der{};
  ASSERT_EQ(gnutls_pem_base64_decode2("CERTIFICATE", &in, &der), 0);
  const struct {
    std::vector<std::string> allowed;
    bool found;
  } cases[] = {
      {{"scraper.example"}, true},
      {{"prom@example.org"}, true},
      {{"spiffe://example.org/prom"}, true},
      {{"192.0.2.7"}, true},
      {{"2001:db8::7"}, true},  // as Go writes an address
      {{"2001:DB8:0:0:0:0:0:7"}, false},
      {{"nobody", "scraper.example"}, true},
      {{"Scraper.example"}, false},
      {{"client"}, false},
      {{}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sansallowed(der, c.allowed), c.found) << (c.allowed.empty() ? "" : c.allowed[0]);
  gnutls_free(der.data);
}

}  // namespace

}  // namespace web
