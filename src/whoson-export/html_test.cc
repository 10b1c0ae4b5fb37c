#include "whoson-export/html.h"

#include "reading/wording.h"

#include <gtest/gtest.h>

namespace wexport {

namespace {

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
    EXPECT_EQ(reading::humansize(c.n), c.want) << c.n;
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

}  // namespace wexport
