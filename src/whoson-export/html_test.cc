/*
 * Checks the page builders by calling them with fixed arguments and searching the strings they
 * return, so no online table or clock is read. A page is made as its caller makes it, the head
 * joined to the tail, with no rows between. The tests share no state: each starts from its own
 * tally.
 */
#include "whoson-export/html.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gtest/gtest.h>

#include "reading/wording.h"

namespace wexport {

namespace {

TEST(Html, Sizes) {
  // The cases sit on the unit boundaries: 1023 is still whole bytes, while 4294967295, one byte
  // short of 4 GiB, rounds up to "4.0 GiB".
  const struct {
    double n;
    const char* want;
  } cases[] = {{0, "0 B"},
               {1023, "1023 B"},
               {1024, "1.0 KiB"},
               {1048576, "1.0 MiB"},
               {262144, "256.0 KiB"},
               {1536 * 1048576.0, "1.5 GiB"},
               {4294967295.0, "4.0 GiB"}};
  for (const auto& c : cases)
    EXPECT_EQ(reading::humansize(c.n), c.want) << c.n;
}

TEST(Html, EmptyPageAndRefresh) {
  pagetally t;
  // The angle brackets in the title show that it is escaped in both places it appears. 1797897600
  // is 20809 whole days after the epoch, hence midnight in the time looked for below.
  std::string page = pagehead(0, "ftp<1>") + pagetail(t, 0, 1797897600, true);
  EXPECT_NE(page.find("<title>Who is online at ftp&lt;1&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>Who is online at ftp&lt;1&gt;</h1>"), std::string::npos);
  EXPECT_NE(pagetail(t, 0, 1797897600, false)
                .find("<p class=\"empty\">The FTP server's online table is not there.</p>"),
            std::string::npos);
  std::string down = pageunavailable("ftp", 1797897600);
  EXPECT_NE(down.find("unavailable right now"), std::string::npos);
  EXPECT_EQ(down.find("<table"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"empty\">Nobody is online.</p>"), std::string::npos);
  // Only a row opens the table, so a page without rows must have none.
  EXPECT_EQ(page.find("<table"), std::string::npos);
  EXPECT_EQ(page.find("http-equiv=\"refresh\""), std::string::npos);
  EXPECT_NE(page.find("0 users shown, 0 uploads, 0 downloads, 0 slots in the table. Read at "
                      "<time datetime=\"2026-12-22T00:00:00Z\">"),
            std::string::npos);
  EXPECT_NE(pagehead(30, "x").find("<meta http-equiv=\"refresh\" content=\"30\">\n"),
            std::string::npos);
}

TEST(Html, PolicyNamesTheStyleByItsHash) {
  // The policy allows the one style whose hash it names: a change to the
  // style that leaves the hash as it was gives a page with no style.
  std::string page = pagehead(0, "x");
  // The 7 is the length of "<style>"; the hash covers exactly the bytes between the tags,
  // whitespace included.
  size_t from = page.find("<style>") + 7, to = page.find("</style>");
  ASSERT_LT(from, to);
  unsigned char d[32];
  ASSERT_EQ(gnutls_hash_fast(GNUTLS_DIG_SHA256, page.data() + from, to - from, d), 0);
  // GnuTLS allocates b64.data, so it is copied into a string before gnutls_free.
  gnutls_datum_t raw{d, sizeof d}, b64{};
  ASSERT_EQ(gnutls_base64_encode2(&raw, &b64), 0);
  std::string hash(reinterpret_cast<char*>(b64.data), b64.size);
  gnutls_free(b64.data);
  EXPECT_NE(std::string(pagecsp).find("style-src 'sha256-" + hash + "'"), std::string::npos)
      << "the style's hash is now " << hash;
  EXPECT_NE(page.find(std::string("<meta http-equiv=\"Content-Security-Policy\" content=\"") +
                      pagecsp + "\">"),
            std::string::npos);
  EXPECT_EQ(std::string(pagecsp).find('"'), std::string::npos);  // it sits in an attribute
  // Position 0 means the failure page opens with the same bytes through the style, so the one hash
  // serves both.
  EXPECT_EQ(pageunavailable("x", 0).find(page.substr(0, to)), 0u);
}

TEST(Html, NoSessionMatchesTheFilter) {
  pagetally t;
  // With nothing shown, a nonzero unmatched count alone turns "Nobody is online." into this
  // message.
  t.unmatched = 2;
  EXPECT_NE(pagetail(t, 4, 0, true).find("<p class=\"empty\">No session matches.</p>"),
            std::string::npos);
  EXPECT_NE(pagetail(t, 4, 0, true).find("0 users shown"), std::string::npos);
}

}  // namespace

}  // namespace wexport
