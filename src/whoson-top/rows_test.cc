#include "whoson-top/rows.h"

#include <gtest/gtest.h>

namespace top {

namespace {

TEST(Rows, WordedAsThePageWordsThem) {
  timeval now{1797897600, 500000};
  reading::session s{};
  s.slot = 3;
  s.user = "al\x1bice";
  s.group = "users";
  s.tagline = "just \xe2\x80\x8bpassing";
  s.cwd = "/site/incoming/music";
  s.command = "STOR some file with a long name.zip\r\n";
  s.login = 1797897600 - 3723;
  s.actsec = 1797897600 - 4;
  s.actusec = 500000;
  s.action = listing::doing::upload;
  s.bytes = 1048576;
  s.rate = 262144;
  row r;
  makerow(s, now, true, r);
  EXPECT_EQ(r.slot, 3);
  EXPECT_EQ(r.look, listing::doing::upload);
  EXPECT_EQ(r.user, "al?ice");
  EXPECT_EQ(r.group, "users");
  EXPECT_EQ(r.age, "1h 2m");
  EXPECT_EQ(r.action, "Put: some file with a long name.zip (1.0 MiB at 256.0 KiB/s)");
  EXPECT_EQ(r.dir, "/incoming/music");
  EXPECT_EQ(r.tagline, "just \xef\xbf\xbdpassing");
  EXPECT_EQ(r.online, 3723);
  EXPECT_DOUBLE_EQ(r.idle, 4);
  EXPECT_DOUBLE_EQ(r.rate, 262144);

  s.group.reset();
  s.command = "NOOP";
  s.action = listing::doing::idle;
  s.actsec = 1797897600 - 7500;
  makerow(s, now, true, r);
  EXPECT_EQ(r.group, "???");
  EXPECT_EQ(r.look, listing::doing::idle);
  EXPECT_EQ(r.action, "Idling for 2h 5m");
  EXPECT_EQ(r.rate, 0);
}

}  // namespace

}  // namespace top
