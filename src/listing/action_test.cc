#include "listing/action.h"

#include <gtest/gtest.h>

#include <string>

namespace listing {

namespace {

constexpr int64_t t0 = 1'800'000'000;
const timeval now{t0, 0};

TEST(Action, FileNames) {
  const struct {
    const char* cmd;
    const char* want;
    const char* whole;  // the export's whole argument, where it differs
  } cases[] = {
      {"STOR some-file.zip\r\n", "some-file.zip", nullptr},
      {"STOR file.txt\n", "file.txt", nullptr},
      {"STOR file.txt\r", "file.txt", nullptr},
      {"STOR ab\tc", "ab", "ab\tc"},
      {"STOR abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrst", "abcdefghijklmnopqrstuvwxy"},
      {"STOR abcdefghijklmnopqr\r\nxyz", "abcdefghijklmnopqr", "abcdefghijklmnopqr\r\nxyz"},
      {"STOR a-name-of-twenty-four\r\n", "a-name-of-twenty-fou", "a-name-of-twenty-four"},
      {"STOR dir/with space", "dir/with space", nullptr},
      {"STOR\tx", "x", nullptr},
      {"STOR ", "", nullptr},
      {"STOR", "", nullptr},
      {"STOR \n", "", nullptr},
      {"STOR \x01", "", "\x01"},
      {"STOR a", "a", nullptr},
      {"STOR \xc3\xa9t\xc3\xa9", "\xc3\xa9t", "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filename(c.cmd), c.want) << c.cmd;
    EXPECT_EQ(transferfile(c.cmd), c.whole ? c.whole : c.want) << c.cmd;
  }
}

TEST(Action, Rates) {
  const struct {
    uint32_t bytes;
    int32_t sec, usec;
    double want;
  } cases[] = {
      {2097152, t0 - 4, 0, 512.0},
      {2097152, t0 + 4, 0, -512.0},  // a start in the future
      {2097152, t0, 0, 0.0},         // no time has passed
      {2097152, t0 - 1, 500000, 4096.0},
      {0, t0 - 1, 500000, 0.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(calc_time({"STOR x", c.bytes, c.sec, c.usec}, now), c.want) << c.sec - t0;
}

TEST(Action, TakesEveryValueFromItsArguments) {
  // Nothing but the values given: no table is attached here at all.
  std::string out;
  EXPECT_EQ(makeaction({"STOR x\r\n", 2097152, t0 - 4, 0}, now, out), doing::upload);
  EXPECT_EQ(out, "Put: x (2097152 @ 512.0K)");
  EXPECT_EQ(makeaction({"RETR y", 1024, t0 - 1, 0}, {t0 + 1, 0}, out), doing::download);
  EXPECT_EQ(out, "Get: y (1024 @ 0.5K)");
  EXPECT_EQ(makeaction({"NOOP", 0, t0 - 7500, 0}, now, out), doing::idle);
  EXPECT_EQ(out, "Idling for 2h 5m");
  EXPECT_EQ(makeaction({"  CWD \x1b[1m /pub\r\n", 0, t0, 0}, now, out), doing::command);
  EXPECT_EQ(out, "CWD ?[1m /pub");
}

TEST(Action, DisplayedDirectory) {
  const struct {
    const char* cwd;
    const char* want;
  } cases[] = {{"/site", "/"}, {"/site/pub", "/pub"}, {"/home/ftp", "/ftp"}, {"/ab", "/"},
               {"", "/"},      {"/site/", "/"}};
  for (const auto& c : cases)
    EXPECT_EQ(showncwd(c.cwd), c.want) << c.cwd;
}

}  // namespace

}  // namespace listing
