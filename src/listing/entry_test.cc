#include "listing/entry.h"

#include <grp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "listing/action.h"
#include "table/attach.h"
#include "text/clock.h"

namespace listing {

namespace {

constexpr int64_t t0 = 1'800'000'000;
constexpr uint32_t nogroup = 3'999'999'999u;

/// A small table in memory with a frozen clock.
struct EntryTest : testing::Test {
  table::online_entry slots[4]{};
  timeval now{t0, 0};

  void SetUp() override {
    table::online = slots;
    text::fixedclock = &now;
    dl = ul = 0;
  }
  void TearDown() override {
    table::online = nullptr;
    text::fixedclock = nullptr;
  }

  /// Fills slot i with a user doing cmd, begun ago seconds before now.
  table::online_entry& put(int i,
                           const char* user,
                           std::string_view cmd,
                           int64_t ago,
                           uint32_t bytes = 0) {
    table::online_entry& e = slots[i];
    std::memcpy(e.user, user, std::min(std::strlen(user), sizeof e.user));
    std::memcpy(e.command, cmd.data(), std::min(cmd.size(), sizeof e.command));
    std::strcpy(e.cwd, "/site/pub");
    e.gid = nogroup;
    e.pid = 100 + i;
    e.login_time = static_cast<int32_t>(t0 - 61);
    e.activity_sec = static_cast<int32_t>(t0 - ago);
    e.xfer_bytes = bytes;
    return e;
  }

  /// Returns slot i's entry, or "" when it is not shown.
  std::string entry(int i, pid_t caller = 1, const hidden_dir* list = nullptr) {
    std::string buf;
    return makeentry(i, caller, list, buf) ? buf : "";
  }

  /// Returns the action text of slot i; its entry counts as the report does.
  std::string action(int i) {
    const table::online_entry& e = slots[i];
    table::fieldval<512> cmd = table::fieldtext(e.command);
    std::string out;
    makeaction({cmd.view(), e.xfer_bytes, e.activity_sec, e.activity_usec}, now, out);
    entry(i);
    return out;
  }
};

gid_t gidof(const char* name) {
  const group* g = getgrnam(name);
  return g ? g->gr_gid : nogroup;
}

TEST_F(EntryTest, WorkedExample) {
  if (!getgrnam("staff") || !getgrnam("users"))
    GTEST_SKIP() << "needs the groups staff and users";
  table::online_entry& joe = put(0, "joe", "SITE WHO", 1);
  std::strcpy(joe.tagline, "Just browsing");
  std::strcpy(joe.cwd, "/site/pub/incoming");
  joe.gid = gidof("staff");
  joe.login_time = static_cast<int32_t>(t0 - (2 * 3600 + 5 * 60 + 7));
  table::online_entry& alice = put(1, "alice", "STOR report.pdf", 4, 2097152);
  std::strcpy(alice.tagline, "Uploading my holiday pictures");
  std::strcpy(alice.cwd, "/site");
  alice.gid = gidof("users");
  alice.login_time = static_cast<int32_t>(t0 - (86400 + 3 * 3600 + 20 * 60));

  testing::internal::CaptureStdout();
  int shown = checkusers(2, joe.pid, nullptr);
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(ul, 1);
  EXPECT_EQ(dl, 0);
  EXPECT_EQ(out,
            " [*] joe        Just browsing      Snooping on other users..\n"
            "   staff          online: 2h 5m      /pub/incoming                    \n"
            " [ ] alice      Uploading my holid Put: report.pdf (2097152 @ 512.0K)\n"
            "   users          online: 1d 3h      /                                \n");
}

TEST_F(EntryTest, ActionRows) {
  const struct {
    const char* cmd;
    int64_t ago;
    uint32_t bytes;
    const char* want;
    int dl, ul;
  } cases[] = {
      {"STOR a.zip", 4, 4096, "Put: a.zip (4096 @ 1.0K)", 0, 1},
      {"appe a.zip", 4, 4096, "Put: a.zip (4096 @ 1.0K)", 0, 1},
      {"StorE a.zip", 4, 4096, "Put:  a.zip (4096 @ 1.0K)", 0, 1},
      {"RETR b.iso", 2, 2048, "Get: b.iso (2048 @ 1.0K)", 1, 0},
      {"STOR a.zip", 1, 0, "Idling for 0m 1s", 0, 0},
      {"retr b.iso", 0, 0, "Idling for 0", 0, 0},
      {"LIST -la", 5, 0, "LIST -la", 0, 0},
      {"LIST -la", 6, 0, "Idling for 0m 6s", 0, 0},
      {"NOOP", 7500, 0, "Idling for 2h 5m", 0, 0},
      {"LIST", -30, 0, "LIST", 0, 0},
      {"site WHO", 2, 0, "Snooping on other users..", 0, 0},
      {"SITE whoson -x", 5, 0, "Snooping on other users..", 0, 0},
      {"SITE who", 6, 0, "Idling for 0m 6s", 0, 0},
      {"SITE wh", 1, 0, "SITE wh", 0, 0},
      {"STOU x", 1, 99, "STOU x", 0, 0},
      {"REST 100", 1, 99, "REST 100", 0, 0},
      {"STO", 1, 99, "STO", 0, 0},
      {"  CWD   /pub   x \r\n", 0, 0, "CWD /pub x", 0, 0},
      {"", 0, 0, "", 0, 0},
  };
  for (const auto& c : cases) {
    dl = ul = 0;
    slots[0] = {};
    put(0, "u", c.cmd, c.ago, c.bytes);
    EXPECT_EQ(action(0), c.want) << c.cmd;
    EXPECT_EQ(dl, c.dl) << c.cmd;
    EXPECT_EQ(ul, c.ul) << c.cmd;
  }
}

TEST_F(EntryTest, ColumnsCutAndFilled) {
  table::online_entry& e = put(0, "abcdefghijklmnopqrstuvwx", "NOOP", 1);
  std::memset(e.tagline, 't', sizeof e.tagline);  // full width, no NUL
  std::memset(e.cwd, 'c', sizeof e.cwd);
  e.gid = 0;
  e.login_time = static_cast<int32_t>(t0 - 8640000);
  std::string g = getgrgid(0) ? getgrgid(0)->gr_name : "???";
  g.resize(12, ' ');
  EXPECT_EQ(entry(0), " [ ] abcdefghij " + std::string(18, 't') + " NOOP\n   " + g +
                          "   online: 100d 0h    " + std::string(33, 'c') + "\n");
  std::strcpy(e.user, "bo");
  std::strcpy(e.cwd, "/home/ftp");
  std::strcpy(e.tagline, "");
  e.gid = nogroup;
  e.login_time = static_cast<int32_t>(t0 + 10);
  EXPECT_EQ(entry(0),
            " [ ] bo                            NOOP\n"
            "   ???            online: 0          /ftp" +
                std::string(29, ' ') + "\n");
}

TEST_F(EntryTest, LongCommandShownWhole) {
  std::string cmd(512, 'a');
  put(0, "u", cmd, 1);
  EXPECT_EQ(action(0), cmd);
  std::string e = entry(0);
  EXPECT_NE(e.find(cmd + "\n"), std::string::npos);
}

TEST_F(EntryTest, ControlBytesShownAsQuestionMarks) {
  table::online_entry& e = put(0, "ev\x1b[2Jil", "STOR a\x1b]0;x\x07z.zip\r\n", 4, 4096);
  std::strcpy(e.tagline, "line\nforged \xc3\xa9 \x7f");
  std::strcpy(e.cwd, "/site/a\nb");
  std::string out = entry(0);
  EXPECT_EQ(out,
            " [ ] ev?[2Jil   line?forged \xc3\xa9 ?   Put: a?]0;x?z.zip (4096 @ 1.0K)\n"
            "   ???            online: 1m 1s      /a?b" +
                std::string(29, ' ') + "\n");
  put(1, "u", "MKD \x1b[31mred\t\tdir", 1);
  EXPECT_EQ(action(1), "MKD ?[31mred dir");
}

TEST_F(EntryTest, PercentAndMarkerStayAsStored) {
  table::online_entry& e = put(0, "%s@USER", "STOR 100%.zip", 4, 1024);
  std::strcpy(e.tagline, "@ACTION %n");
  std::strcpy(e.cwd, "/site/@CWD%d");
  EXPECT_EQ(entry(0),
            " [ ] %s@USER    @ACTION %n         Put: 100%.zip (1024 @ 0.2K)\n"
            "   ???            online: 1m 1s      /@CWD%d" +
                std::string(26, ' ') + "\n");
}

TEST_F(EntryTest, WalkSkipsFreeSlotsAndCounts) {
  put(1, "a", "STOR x", 4, 10);
  put(3, "b", "RETR y", 4, 10);
  testing::internal::CaptureStdout();
  int shown = checkusers(4, 1, nullptr);
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(ul, 1);
  EXPECT_EQ(dl, 1);
  EXPECT_NE(out.find("] b "), std::string::npos);
  EXPECT_EQ(checkusers(0, 1, nullptr), 0);
  EXPECT_EQ(checkusers(-3, 1, nullptr), 0);
}

TEST_F(EntryTest, CallerFlag) {
  put(0, "a", "NOOP", 1);
  put(1, "b", "NOOP", 1);
  EXPECT_EQ(entry(0, slots[0].pid).substr(0, 5), " [*] ");
  EXPECT_EQ(entry(1, slots[0].pid).substr(0, 5), " [ ] ");
}

}  // namespace

}  // namespace listing
