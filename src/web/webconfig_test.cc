/*
 * Checks that the loader refuses or accepts fixture files as it must, that GnuTLS priority strings
 * come out exactly, that bcrypt hashes are told from other texts, and that loosening changes
 * between two configurations are named. The tests walk tables of cases, mostly with a fresh
 * configuration or reason for each, so nothing carries over. refusal() turns a load into one
 * string, "" for success, which the loading tests compare. The weakening tests build their
 * configurations by hand, save for a last pair that is loaded from fixtures to tie both halves
 * together.
 */
#include "web/webconfig.h"

#include <gtest/gtest.h>

#include <cstring>

#include "web/testdata.h"

namespace web {

namespace {

/// Returns why the fixture name is refused, "" when it is read.
std::string refusal(const std::string& name, webconfig& c) {
  // The reason alone tells success from failure here, so a load that failed with no reason would
  // pass for a good one. The caller's c is filled either way, and Refusals looks at it after a
  // failed load.
  std::string why;
  return loadwebconfig(testdata + "/" + name, c, why) ? "" : why;
}

// The expected strings are compared whole, so the order of their parts counts: the versions, then
// the key exchanges, ciphers and MACs when suites are named, then the groups, then the server's
// preference. Versions 10 to 11 without that preference, for one, give TLS1.0 and TLS1.1 added
// back and no %SERVER_PRECEDENCE.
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
      // TLS 1.3's names choose nothing; alone, they leave TLS 1.2 no suite.
      {12,
       13,
       {"TLS_AES_128_GCM_SHA256"},
       {},
       true,
       "NORMAL:-VERS-ALL:+VERS-TLS1.3:%SERVER_PRECEDENCE"},
      {12, 12, {"TLS_AES_128_GCM_SHA256"}, {}, true, ""},
      {12,
       13,
       {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS_CHACHA20_POLY1305_SHA256"},
       {},
       false,
       "NORMAL:-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.3:-KX-ALL:-CIPHER-ALL:-MAC-ALL:+ECDHE-RSA:"
       "+AES-128-GCM:+AEAD"},
      // Names Go refuses: its insecure suites, ChaCha20's older spelling.
      {12, 13, {"TLS_RSA_WITH_3DES_EDE_CBC_SHA"}, {}, true, ""},
      {12, 13, {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256"}, {}, true, ""},
      {12, 13, {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305"}, {}, true, ""},
      {12, 13, {}, {"CurveP224"}, true, ""},
  };
  for (const auto& c : cases) {
    // Declared inside the loop, so that the reason of one refused case cannot make the next good
    // one look refused.
    std::string why;
    std::string p = tlspriorities(c.min, c.max, c.suites, c.curves, c.order, why);
    EXPECT_EQ(p, c.want);
    // The reason must be set exactly when the string is refused: a good case that leaves a reason
    // behind fails here just as a refusal without one does.
    EXPECT_EQ(why.empty(), *c.want != '\0') << why;
  }
}

// The good hashes have 60 characters, a prefix of 7 such as "$2y$10$" and 53 after it. Most bad
// ones change one thing of that: the letter x, a cost just outside 4 to 31, one character too few,
// or a "!" at the right length.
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

// Each fixture must be refused for its own reason, not merely refused, since a file meant to test
// one rule could otherwise fail by another and hide that its rule is gone. The expected texts are
// beginnings: the numbers of many digits are cut after "1000", and the parser's own words after
// the line.
TEST(WebConfig, Refusals) {
  const struct {
    const char* file;
    const char* why;  // what the message says after the file's name
  } cases[] = {
      // Duplicates and documents that would turn off what they configure.
      {"duplicate-users.bad.yml", "basic_auth_users: key given twice (again at line 3)"},
      {"duplicate-tls.bad.yml", "tls_server_config: key given twice (again at line 2)"},
      {"duplicate-cert-file.bad.yml", "tls_server_config.cert_file: key given twice"},
      {"duplicate-header.bad.yml", "http_server_config.headers.X-Frame-Options: key given twice"},
      {"duplicate-user.bad.yml", "basic_auth_users.prom: key given twice"},
      {"two-documents.bad.yml", "a second YAML document at line 2: the file holds one"},
      {"nul-user.bad.yml", "basic_auth_users: a user name with a NUL in it"},
      {"billion-laughs.bad.yml", "more than 100000 YAML nodes"},
      {"alias-loop.bad.yml", "e[2][2][2]"},  // an alias inside what it names
      {"deep.bad.yml", "yaml-cpp: error at line 1"},
      {"broken.bad.yml", "yaml-cpp: error at line 2"},
      {"unknown-key.bad.yml", "basic_auth_user: unknown key"},
      {"not-bcrypt.bad.yml", "basic_auth_users.prom: not a bcrypt hash"},
      {"header-list.bad.yml", "http_server_config.headers.Content-Security-Policy: not a string"},
      {"missing-cert.bad.yml",
       "tls_server_config.cert_file: cannot read " TESTDATA "/none.crt: No such file or directory"},
      {"sans-unverified.bad.yml", "tls_server_config.client_allowed_sans: needs a verified client"},
      {"null-flag.bad.yml", "tls_server_config.prefer_server_cipher_suites: not true or false"},
      {"rate-interval.bad.yml", "rate_limit.interval: not a duration \"fast\""},
      {"rate-burst.bad.yml", "rate_limit.burst: not a count \"-1\""},
      {"rate-zero-burst.bad.yml", "rate_limit.burst: at least 1 with an interval"},
      {"rate-huge-burst.bad.yml", "rate_limit.burst: not a count \"4294967297\""},
      // Each number at the edge of what its user holds, and past it.
      {"rate-burst-past-edge.bad.yml", "rate_limit.burst: not a count \"4294967296\""},
      {"rate-long-burst.bad.yml", "rate_limit.burst: not a count \"1000"},
      {"rate-long-interval.bad.yml", "rate_limit.interval: not a duration \"1000"},
      {"rate-overflow.bad.yml", "rate_limit.interval: not a duration \"2600000h\""},
      {"rate-past-edge.bad.yml",
       "rate_limit.interval: not a duration \"2562047h47m16.854775808s\""},
      {"rate-days.bad.yml", "rate_limit.interval: not a duration \"1d\""},
      {"rate-bare-number.bad.yml", "rate_limit.interval: not a duration \"5\""},
      {"rate-key.bad.yml", "rate_limit.per: unknown key"},
      {"none.yml", "No such file or directory"},
      {"junk.bad.yml", "the file: not a map"},
      {"tls-no-cert.bad.yml", "tls_server_config: missing cert_file or cert"},
      // Every section's fault, and a file cut short called so first.
      {"two-faults.bad.yml",
       "basic_auth_users.prom: not a bcrypt hash ($2y$, $2b$ or $2a$); basic_auth_users.graf: not "
       "a bcrypt hash ($2y$, $2b$ or $2a$); rate_limit.interval: not a duration \"fast\""},
      {"half-written.bad.yml",
       "incomplete: the file ends mid-way, without its last newline; basic_auth_users.prom: not a "
       "bcrypt hash"},
  };
  for (const auto& c : cases) {
    // A new one for each file, as the check of w.files below would otherwise be met by the files
    // of the case before.
    webconfig w;
    // The message starts with the full path, as in "PATH: rate_limit.per: unknown key", so the
    // expected text is put together the same way.
    std::string want = testdata + "/" + c.file + ": " + c.why;
    // Only as much of the message as is expected is compared. A message shorter than that is taken
    // whole and differs, and so does the "" of a file that was read after all.
    EXPECT_EQ(refusal(c.file, w).substr(0, want.size()), want);
    // This holds for none.yml too, which does not exist: its path is recorded although there was
    // nothing to read.
    EXPECT_FALSE(w.files.empty()) << c.file;  // watched for a fix
  }
}

// Loads are checked with ASSERT, which ends the test, because the fields of a configuration that
// was refused say nothing worth comparing.
TEST(WebConfig, Goods) {
  webconfig w;
  ASSERT_EQ(refusal("empty.good.yml", w), "");
  EXPECT_FALSE(w.tls.on);
  EXPECT_TRUE(w.users.empty());
  // An interval of 0 stands for no limit, so an empty file must leave it there.
  EXPECT_EQ(w.rate.interval.count(), 0);

  webconfig t;
  ASSERT_EQ(refusal("tls.good.yml", t), "");
  EXPECT_TRUE(t.tls.on);
  EXPECT_EQ(t.tls.auth, clientauth::requireandverify);
  EXPECT_EQ(t.tls.allowedsans, (std::vector<std::string>{"scraper.example", "192.0.2.7"}));
  // One version and no %SERVER_PRECEDENCE: the whole string is compared, so a version too many
  // would show.
  EXPECT_EQ(t.tls.priorities, "NORMAL:-VERS-ALL:+VERS-TLS1.3");
  // The certificate's text itself is looked for, not its path: the loader has to have read the
  // file by the time it returns.
  EXPECT_NE(t.tls.cert.find("BEGIN CERTIFICATE"), std::string::npos);
  EXPECT_NE(t.tls.clientca.find("BEGIN CERTIFICATE"), std::string::npos);
  std::vector<std::string> files;
  for (const auto& [name, s] : t.files) {
    // Cuts the folder and the slash after it, hence the 1, to leave the bare file name.
    files.push_back(name.substr(testdata.size() + 1));
    // The empty stamp is for a file that could not be read; one that was read carries its inode
    // number.
    EXPECT_NE(s.ino, 0u) << name;
  }
  // The order is part of the check: the configuration itself comes first, then the client CA, the
  // certificate and the key.
  EXPECT_EQ(files,
            (std::vector<std::string>{"tls.good.yml", "ca.crt", "server.crt", "server.key"}));

  webconfig a;
  ASSERT_EQ(refusal("auth.good.yml", a), "");
  EXPECT_EQ(a.users.size(), 2u);
  // The interval is held in nanoseconds and the comparison converts, so this is 90000000000 of
  // them.
  EXPECT_EQ(a.rate.interval, std::chrono::seconds(90));
  EXPECT_EQ(a.rate.burst, 5u);
  EXPECT_EQ(a.headers.size(), 2u);

  // An inline certificate with its key in a file: the file is watched.
  webconfig m;
  ASSERT_EQ(refusal("mixed.good.yml", m), "");
  EXPECT_TRUE(m.tls.certfile.empty());
  // Ends the test on another count, since the next line indexes the second entry. Two are right:
  // the configuration and the key, as an inline certificate adds no file.
  ASSERT_EQ(m.files.size(), 2u);
  EXPECT_EQ(m.files[1].first, testdata + "/server.key");
  EXPECT_NE(m.tls.key.find("PRIVATE KEY"), std::string::npos);

  // The rate limit at its edges, and the toolkit's configurations.
  using std::chrono::hours;
  const struct {
    const char* file;
    // The largest, nanoseconds::max(), is 2562047h47m16.854775807s, one nanosecond less than the
    // interval that Refusals expects to be turned down.
    std::chrono::nanoseconds interval;
    // The largest, 4294967295, is the most that 32 bits hold; Refusals has 4294967296 turned down.
    unsigned burst;
    const char* priorities;  // "" without TLS
    clientauth auth;
  } cases[] = {
      {"rate-edge.good.yml", std::chrono::nanoseconds::max(), 4294967295u, "", clientauth::none},
      {"rate-long.good.yml", hours(1000000), 1, "", clientauth::none},
      {"rate-off.good.yml", {}, 0, "", clientauth::none},
      {"http2-only.good.yml", {}, 0, "", clientauth::none},
      {"tls13-suites.good.yml",
       {},
       0,
       "NORMAL:-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.3:-KX-ALL:-CIPHER-ALL:-MAC-ALL:+ECDHE-ECDSA:"
       "+ECDHE-RSA:+AES-128-CBC:+AES-128-GCM:+AES-256-CBC:+AES-256-GCM:+CHACHA20-POLY1305:+AEAD:"
       "+SHA1:%SERVER_PRECEDENCE",
       clientauth::none},
      {"tls13-only.good.yml",
       {},
       0,
       "NORMAL:-VERS-ALL:+VERS-TLS1.3:%SERVER_PRECEDENCE",
       clientauth::none},
      {"require-client-cert.good.yml",
       {},
       0,
       "NORMAL:-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.3:%SERVER_PRECEDENCE",
       clientauth::requireany},
  };
  for (const auto& c : cases) {
    webconfig g;
    // The first file refused ends the whole test, so the files after it in the table are then not
    // tried.
    ASSERT_EQ(refusal(c.file, g), "") << c.file;
    EXPECT_EQ(g.rate.interval, c.interval) << c.file;
    EXPECT_EQ(g.rate.burst, c.burst) << c.file;
    EXPECT_EQ(g.tls.priorities, c.priorities) << c.file;
    EXPECT_EQ(g.tls.auth, c.auth) << c.file;
  }
}

// Several pairs are tried in both directions, because a change that tightens one way loosens the
// other: verified to sans is let through, sans to verified is not. TLS is the exception, reported
// whether it goes on or off.
TEST(WebConfig, Weakening) {
  webconfig plain, users, tls, verified, sans;
  users.users["prom"] = "$2y$10$isRCLq14H7x3KAdvu7vEsuBnepPLia5NPczWrXnEBNBS4srOgxNlu";
  tls.tls.on = verified.tls.on = sans.tls.on = true;
  // These two differ in the allowed SANs alone, so a reason given between them can come only from
  // those.
  verified.tls.auth = sans.tls.auth = clientauth::requireandverify;
  sans.tls.allowedsans = {"scraper.example"};
  // A copy, so that it differs from verified only in the client certificate rule set next.
  webconfig given = verified;
  given.tls.auth = clientauth::verifyifgiven;
  const struct {
    // Pointers to the configurations above, as each of them stands in several cases, on either
    // side.
    const webconfig *was, *next;
    const char* why;  // "" when the change may be made
  } cases[] = {
      {&plain, &users, ""},
      {&users, &users, ""},
      {&users, &plain, "basic_auth_users: turning basic authentication off"},
      {&plain, &tls, "tls_server_config: turning TLS on"},
      {&tls, &plain, "tls_server_config: turning TLS off"},
      {&tls, &verified, ""},
      {&verified, &sans, ""},
      {&verified, &tls, "tls_server_config: weakening the client certificate check"},
      {&verified, &given, "tls_server_config: weakening the client certificate check"},
      {&given, &verified, ""},
      {&sans, &verified, "tls_server_config: weakening the client certificate check"},
  };
  for (const auto& c : cases) {
    std::string w = weakening(*c.was, *c.next);
    // With an expected "" this compares nothing with nothing and holds for any result; the next
    // line is what catches a reason given where none is due.
    EXPECT_EQ(w.substr(0, std::strlen(c.why)), c.why);
    EXPECT_EQ(w.empty(), *c.why == '\0') << w;
  }
}

TEST(WebConfig, WeakeningWhatIsInForce) {
  // Each case changes one thing of a configuration that has all of them.
  webconfig base;
  // The versions keep their defaults, 12 and 13. That is why a maximum of 12 or a minimum of 13
  // narrows them in the cases below, and a minimum of 10 is told as lowered from TLS12.
  base.tls.on = true;
  base.tls.auth = clientauth::requireandverify;
  // A real certificate, so that the case which appends client.crt makes a bundle of two and is
  // seen as adding a CA.
  base.tls.clientca = fixture("ca.crt");
  base.tls.allowedsans = {"scraper.example", "192.0.2.7"};
  // The lists here have two entries each, so that a case can drop one, or swap both, without
  // emptying the list; an emptied list means the defaults, which admit more.
  base.tls.suites = {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256",
                     "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"};
  base.tls.curves = {"X25519", "CurveP256"};
  base.users["prom"] = "$2y$10$isRCLq14H7x3KAdvu7vEsuBnepPLia5NPczWrXnEBNBS4srOgxNlu";
  base.headers = {{"X-Frame-Options", "deny"}, {"Strict-Transport-Security", "max-age=600"}};
  // One token a second and at most two kept. Half a second or a burst of 20 is looser than this.
  base.rate = {std::chrono::seconds(1), 2};
  using edit = void (*)(webconfig&);
  const struct {
    // A plain function pointer, so the lambdas in the table must capture nothing and work on their
    // argument alone.
    edit change;
    const char* why;  // how the reason starts; "" when no weakening
  } cases[] = {
      {[](webconfig&) {}, ""},
      // What admits no more than before.
      {[](webconfig& c) { c.users["new"] = c.users["prom"]; }, ""},
      {[](webconfig& c) { c.users["prom"][10] = 'X'; }, ""},  // a new password
      {[](webconfig& c) { c.tls.maxversion = 12; }, ""},
      {[](webconfig& c) { c.tls.minversion = 13; }, ""},
      {[](webconfig& c) { c.tls.suites.pop_back(); }, ""},
      {[](webconfig& c) { std::swap(c.tls.curves[0], c.tls.curves[1]); }, ""},
      {[](webconfig& c) { c.tls.allowedsans.pop_back(); }, ""},
      {[](webconfig& c) { c.headers.emplace_back("X-Content-Type-Options", "nosniff"); }, ""},
      {[](webconfig& c) { std::swap(c.headers[0], c.headers[1]); }, ""},
      {[](webconfig& c) {
         // Stricter on both counts, a longer interval and a smaller burst.
         c.rate = {std::chrono::seconds(2), 1};
       },
       ""},
      {[](webconfig& c) { c.tls.cert = "a renewed certificate"; }, ""},
      // What admits more.
      {[](webconfig& c) { c.users.clear(); }, "basic_auth_users: turning basic authentication off"},
      {[](webconfig& c) { c.tls.auth = clientauth::verifyifgiven; },
       "tls_server_config: weakening the client certificate check: client_auth_type: a client "
       "certificate no longer required"},
      {[](webconfig& c) { c.tls.allowedsans.push_back("other.example"); },
       "tls_server_config: weakening the client certificate check: client_allowed_sans"},
      {[](webconfig& c) { c.tls.allowedsans.clear(); },
       "tls_server_config: weakening the client certificate check: client_allowed_sans"},
      {[](webconfig& c) { c.tls.clientca += fixture("client.crt"); },
       "tls_server_config: weakening the client certificate check: client_ca_file: a client CA "
       "added"},
      {[](webconfig& c) { c.tls.minversion = 10; },
       "tls_server_config.min_version: lowered from TLS12 to TLS10"},
      {[](webconfig& c) { c.tls.suites.push_back("TLS_RSA_WITH_AES_128_GCM_SHA256"); },
       "tls_server_config.cipher_suites: suites added"},
      {[](webconfig& c) { c.tls.suites.clear(); }, "tls_server_config.cipher_suites: suites added"},
      {[](webconfig& c) { c.tls.curves.push_back("CurveP521"); },
       "tls_server_config.curve_preferences: curves added"},
      {[](webconfig& c) { c.tls.curves.clear(); },
       "tls_server_config.curve_preferences: curves added"},
      {[](webconfig& c) { c.headers.pop_back(); },
       "http_server_config.headers.Strict-Transport-Security: dropped"},
      {[](webconfig& c) { c.headers[1].second = "max-age=0"; },
       "http_server_config.headers.Strict-Transport-Security: changed"},
      {[](webconfig& c) { c.rate = {}; }, "rate_limit: dropped"},
      {[](webconfig& c) { c.rate.interval = std::chrono::milliseconds(500); },
       "rate_limit.interval: shortened"},
      {[](webconfig& c) { c.rate.burst = 20; }, "rate_limit.burst: raised from 2 to 20"},
  };
  for (const auto& c : cases) {
    // Each edit starts from a new copy of base; on a shared one the edits would add up and a case
    // would report those before it.
    webconfig next = base;
    c.change(next);
    std::string w = weakening(base, next);
    EXPECT_EQ(w.substr(0, std::strlen(c.why)), c.why);
    EXPECT_EQ(w.empty(), *c.why == '\0') << w;
  }
  // Every weakening at once, in full.
  const struct {
    // Unlike the table above, each edit here loosens several things, or drops a whole section.
    edit change;
    const char* why;
  } several[] = {
      {[](webconfig& c) {
         c.users.clear();
         c.tls.minversion = 10;
       },
       "basic_auth_users: turning basic authentication off; tls_server_config.min_version: "
       "lowered from TLS12 to TLS10"},
      {[](webconfig& c) { c.headers.clear(); },
       "http_server_config.headers.X-Frame-Options: dropped; "
       "http_server_config.headers.Strict-Transport-Security: dropped"},
      {[](webconfig& c) {
         // This also resets the client certificate rule, the SANs and the suites, yet one reason
         // is expected for them all: with TLS off there is nothing left to compare within it.
         c.tls = {};
         c.rate = {};
       },
       "tls_server_config: turning TLS off takes a restart; rate_limit: dropped"},
  };
  for (const auto& c : several) {
    webconfig next = base;
    c.change(next);
    // Compared whole, so the order of the reasons, the "; " between them and the absence of any
    // further one are all checked.
    EXPECT_EQ(weakening(base, next), c.why);
  }
  // What a file gives is what is compared: TLS 1.3's names alone serve
  // TLS 1.3 alone, and the defaults are more than any list.
  webconfig only13, suites;
  ASSERT_EQ(refusal("tls13-only.good.yml", only13), "");
  ASSERT_EQ(refusal("tls13-suites.good.yml", suites), "");
  // The minimum goes up from 12 to 13 here, which is no weakening.
  EXPECT_EQ(weakening(suites, only13), "");
  // The way back lowers the minimum from 13 to 12. The whole text is compared, so the TLS 1.2
  // suites that return with it must not be given as a second reason.
  EXPECT_EQ(weakening(only13, suites),
            "tls_server_config.min_version: lowered from TLS13 to TLS12");
}

}  // namespace

}  // namespace web
