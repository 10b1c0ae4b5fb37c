#include "whoson-export/html.h"

#include "reading/wording.h"

#include <gtest/gtest.h>

namespace {

TEST(Html, TextIsSafe) {
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"plain", "plain"},
      {"<b>&amp;\"'", "&lt;b&gt;&amp;amp;&quot;&#39;"},
      {"a\x1b[2Jb\x7f\tc\n", "a?[2Jb??c?"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xc2\x85\xc2\x9f\xc2\xa0", "??\xc2\xa0"},  // C1 controls, then NBSP
      {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},    // never UTF-8
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},    // overlong "/"
      {"\xe0\x80\xaf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"x\xe2\x82", "x\xef\xbf\xbd\xef\xbf\xbd"},  // cut short at the end
      {"\x80<", "\xef\xbf\xbd&lt;"},               // a lone continuation byte
      {std::string_view("a\0b", 3), "a?b"},
      // The bidi embedding, override and isolate controls; the marks stay.
      {"a\xe2\x80\xae"
       "evil",
       "a\xef\xbf\xbd"
       "evil"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xe2\x81\xa6\xe2\x81\xa9", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xe2\x80\x8f\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\xe2\x80\x8f\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
  };
  for (const auto& c : cases) {
    std::string out;
    htmltext(c.in, out);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(Html, Sizes) {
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
    EXPECT_EQ(humansize(c.n), c.want) << c.n;
}

TEST(Html, EmptyPageAndRefresh) {
  pagetally t;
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
  EXPECT_EQ(page.find("<table"), std::string::npos);
  EXPECT_EQ(page.find("http-equiv"), std::string::npos);
  EXPECT_NE(page.find("0 users shown, 0 uploads, 0 downloads, 0 slots in the table. Read at "
                      "<time datetime=\"2026-12-22T00:00:00Z\">"),
            std::string::npos);
  EXPECT_NE(pagehead(30, "x").find("<meta http-equiv=\"refresh\" content=\"30\">\n"),
            std::string::npos);
}

}  // namespace
