#include "whoson-export/html.h"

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
  };
  for (const auto& c : cases) {
    std::string out;
    htmltext(c.in, out);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(Html, EmptyPageAndRefresh) {
  pagetally t;
  std::string page = pagehead(0) + pagetail(t, 0, 1797897600);
  EXPECT_NE(page.find("<p class=\"empty\">Nobody is online.</p>"), std::string::npos);
  EXPECT_EQ(page.find("<table"), std::string::npos);
  EXPECT_EQ(page.find("http-equiv"), std::string::npos);
  EXPECT_NE(page.find("0 users shown, 0 uploads, 0 downloads, 0 slots in the table. Read at "
                      "<time datetime=\"2026-12-22T00:00:00Z\">"),
            std::string::npos);
  EXPECT_NE(pagehead(30).find("<meta http-equiv=\"refresh\" content=\"30\">\n"), std::string::npos);
}

}  // namespace
