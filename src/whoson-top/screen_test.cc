#include "whoson-top/screen.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "whoson-top/termtext.h"

namespace top {

namespace {

/// The example site's rows, the clock read at 2026-12-22 00:00:00 UTC.
struct Screen : testing::Test {
  std::string old;
  snapshot snap;
  screeninfo info{120, 20, true, "ftp.example.org", "2", ""};

  void SetUp() override {
    old = std::setlocale(LC_CTYPE, nullptr);
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
      GTEST_SKIP() << "no C.UTF-8 locale";
    setenv("TZ", "UTC", 1);
    snap.table = table::tablestate::attached;
    snap.time = 1797897600;
    snap.slots = 20;
    snap.rows = {
        {0, listing::doing::upload, "alice", "users", "1h 2m",
         "Put: some-file.zip (1.0 MiB at 256.0 KiB/s)", "/incoming/music", "just passing by", 3723,
         4, 262144},
        {1, listing::doing::idle, "bob", "users", "1d 1h", "Idling for 2h 5m", "/archive",
         "back in five", 90000, 7500, 0},
        {2, listing::doing::snooping, "\xe5\xb1\xb1\xe7\x94\xb0", "???", "1m 1s",
         "Snooping on other users..", "/", "hello all", 61, 1, 0},
    };
  }
  void TearDown() override { std::setlocale(LC_CTYPE, old.c_str()); }

  /// Returns the lines for v at width by height.
  std::vector<screenline> lay(const viewstate& v = {}, int width = 120, int height = 20) {
    info.width = width;
    info.height = height;
    std::vector<int> shown;
    rowsshown(snap, v, shown);
    std::vector<screenline> out;
    layout(snap, v, shown, info, out);
    return out;
  }
};

TEST_F(Screen, HeaderAndRows) {
  auto l = lay();
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[0].text, "whoson-top on ftp.example.org at 2026-12-22 00:00:00 UTC");
  EXPECT_EQ(l[1].text,
            "3 users shown, 1 upload, 0 downloads, 1 idle, 20 slots in the table; "
            "up 256.0 KiB/s, down 0 B/s");
  EXPECT_EQ(l[2].text, "Every 2 s, by user. ? for keys");
  EXPECT_EQ(l[3].line, look::head);
  EXPECT_TRUE(l[3].text.starts_with("USER   GROUP  ONLINE  ACTION  ")) << l[3].text;
  EXPECT_EQ(l[4].text,
            "alice  users  1h 2m   Put: some-file.zip (1.0 MiB at 256.0 KiB/s)  "
            "/incoming/music  just passing by");
  EXPECT_EQ(l[4].line, look::strong);
  EXPECT_EQ(l[4].span, look::upload);
  EXPECT_EQ(l[4].text.substr(l[4].from, l[4].to - l[4].from),
            "Put: some-file.zip (1.0 MiB at 256.0 KiB/s)");
  EXPECT_EQ(l[5].line, look::idle);
  EXPECT_EQ(l[5].span, look::idle);
  EXPECT_TRUE(l[6].text.starts_with("\xe5\xb1\xb1\xe7\x94\xb0   ???    1m 1s   Snoop"))
      << l[6].text;
}

TEST_F(Screen, NarrowDropsTaglineThenDirectoryThenGroupThenAge) {
  const struct {
    int width;
    bool group, dir, tagline, age;
  } cases[] = {{120, true, true, true, true},    {93, true, true, true, true},
               {92, true, true, false, true},    {79, true, true, false, true},
               {78, true, false, false, true},   {62, true, false, false, true},
               {61, false, false, false, true},  {60, false, false, false, true},
               {55, false, false, false, true},  {54, false, false, false, false},
               {40, false, false, false, false}, {20, false, false, false, false},
               {8, false, false, false, false},  {1, false, false, false, false}};
  for (const auto& c : cases) {
    auto l = lay({}, c.width);
    for (const auto& line : l)
      EXPECT_LE(columns(line.text), c.width) << c.width << ": " << line.text;
    const std::string& head = l[3].text;
    EXPECT_EQ(head.find("GROUP") != std::string::npos, c.group) << c.width << ": " << head;
    EXPECT_EQ(head.find("DIRECTORY") != std::string::npos, c.dir) << c.width << ": " << head;
    EXPECT_EQ(head.find("TAGLINE") != std::string::npos, c.tagline) << c.width << ": " << head;
    EXPECT_EQ(head.find("ONLINE") != std::string::npos, c.age) << c.width << ": " << head;
    if (c.width < 20)
      continue;
    EXPECT_TRUE(l[4].text.starts_with("alice")) << c.width << ": " << l[4].text;
    EXPECT_NE(l[4].text.find("Put: some"), std::string::npos) << c.width << ": " << l[4].text;
    EXPECT_NE(l[6].text.find("Snoop"), std::string::npos) << c.width << ": " << l[6].text;
  }
}

TEST_F(Screen, ChoicesAndScrolling) {
  for (int i = 0; i < 200; i++)
    snap.rows.push_back({10 + i, listing::doing::idle, "user" + std::to_string(1000 + i), "users",
                         "1m 1s", "Idling for 1m 1s", "/", "", 61, 61, 0});
  viewstate v;
  v.sort = sortby::idle;
  v.reverse = true;
  v.top = 500;  // beyond the last: the last page
  auto l = lay(v, 120, 40);
  ASSERT_EQ(l.size(), 40u);
  EXPECT_EQ(l[2].text, "Every 2 s, by idle time, reversed; rows 168-203 of 203. ? for keys");
  EXPECT_EQ(l[1].text,
            "203 users shown, 1 upload, 0 downloads, 201 idle, 20 slots in the table; "
            "up 256.0 KiB/s, down 0 B/s");
  v = {};
  v.filter = "user11";
  v.hideidle = true;
  l = lay(v);
  EXPECT_EQ(l[1].text,
            "0 of 203 users shown, 0 uploads, 0 downloads, 0 idle, 20 slots in the table; "
            "up 0 B/s, down 0 B/s");
  EXPECT_EQ(l[2].text, "Every 2 s, by user; filter \"user11\"; idle hidden. ? for keys");
  EXPECT_EQ(l[4].text, "No session matches.");
}

// The header counts and sums the rows shown, not the table's: a filter,
// the transfer filter and the hidden idlers change them all.
TEST_F(Screen, TotalsOfTheRowsShownAndTheTransferFilter) {
  snap.rows.push_back({3, listing::doing::upload, "dave", "users", "5m 0s",
                       "Put: big.iso (9.0 MiB at 1.0 MiB/s)", "/incoming", "", 300, 1, 1048576});
  snap.rows.push_back({4, listing::doing::download, "erin", "users", "2m 0s",
                       "Get: x.tar (1.0 MiB at 340.0 KiB/s)", "/pub", "", 120, 1, 348160});
  const struct {
    transfers only;
    const char* filter;
    int width;
    const char *counts, *choices;
    bool hideidle = false;
  } cases[] = {
      {transfers::all, "", 120,
       "5 users shown, 2 uploads, 1 download, 1 idle, 20 slots in the table; up 1.2 MiB/s, down "
       "340.0 KiB/s",
       "Every 2 s, by user. ? for keys"},
      {transfers::uploads, "", 120,
       "2 of 5 users shown, 2 uploads, 0 downloads, 0 idle, 20 slots in the table; up 1.2 MiB/s, "
       "down 0 B/s",
       "Every 2 s, by user; uploads only. ? for keys"},
      {transfers::downloads, "", 120,
       "1 of 5 users shown, 0 uploads, 1 download, 0 idle, 20 slots in the table; up 0 B/s, down "
       "340.0 KiB/s",
       "Every 2 s, by user; downloads only. ? for keys"},
      {transfers::uploads, "ali", 120,
       "1 of 5 users shown, 1 upload, 0 downloads, 0 idle, 20 slots in the table; up 256.0 KiB/s, "
       "down 0 B/s",
       "Every 2 s, by user; filter \"ali\"; uploads only. ? for keys"},
      {transfers::all, "bob", 120,
       "1 of 5 users shown, 0 uploads, 0 downloads, 1 idle, 20 slots in the table; up 0 B/s, down "
       "0 B/s",
       "Every 2 s, by user; filter \"bob\". ? for keys"},
      {transfers::all, "", 120,
       "4 of 5 users shown, 2 uploads, 1 download, 0 idle, 20 slots in the table; up 1.2 MiB/s, "
       "down "
       "340.0 KiB/s",
       "Every 2 s, by user; idle hidden. ? for keys", true},
      // An 80-column console: the slots give way, the rates stay.
      {transfers::all, "", 80,
       "5 users shown, 2 uploads, 1 download, 1 idle; up 1.2 MiB/s, down 340.0 KiB/s",
       "Every 2 s, by user. ? for keys"},
  };
  for (const auto& c : cases) {
    viewstate v;
    v.only = c.only;
    v.filter = c.filter;
    v.hideidle = c.hideidle;
    auto l = lay(v, c.width);
    EXPECT_EQ(l[1].text, c.counts) << c.filter << " " << c.width;
    EXPECT_EQ(l[2].text, c.choices) << c.filter << " " << c.width;
  }
}

TEST_F(Screen, WhenThereAreNoRows) {
  const struct {
    table::tablestate table;
    const char* reason;
    const char* want;
  } cases[] = {
      {table::tablestate::attached, "", "Nobody is online."},
      {table::tablestate::none, "", "The FTP server's online table is not there."},
      {table::tablestate::refused, "cannot attach the online table: Permission denied",
       "Cannot attach the online table: Permission denied."},
      {table::tablestate::none, "cannot read /x: no such file", "Cannot read /x: no such file."},
  };
  for (const auto& c : cases) {
    snap.rows.clear();
    snap.table = c.table;
    snap.reason = c.reason;
    auto l = lay();
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[4].text, c.want);
  }
}

TEST_F(Screen, HelpAndPrompt) {
  viewstate v;
  v.help = true;
  auto l = lay(v, 50, 10);
  ASSERT_EQ(l.size(), 10u);  // cut to the height
  EXPECT_EQ(l[0].text, "whoson-top: the keys");
  for (const auto& line : l)
    EXPECT_LE(columns(line.text), 50) << line.text;
  v = {};
  v.editing = true;
  v.edit = "al\x1b";
  l = lay(v, 80, 12);
  ASSERT_EQ(l.size(), 12u);
  EXPECT_EQ(l[11].text, "Filter by user or directory: al?");
  EXPECT_EQ(l[11].line, look::prompt);
}

TEST_F(Screen, NotUtf8) {
  info.utf8 = false;
  viewstate v;
  v.filter = "\xe5\xb1\xb1";
  auto l = lay(v);
  EXPECT_EQ(l[2].text, "Every 2 s, by user; filter \"?\". ? for keys");
}

}  // namespace

}  // namespace top
