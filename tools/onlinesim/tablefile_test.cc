/*
 * Checks the table file from text to slots: parsing and its error messages, the segment size, ages
 * turned into times, and the edits a re-read makes. The tests parse short tables written inline
 * and resolve them against fixed times and pids, so that each expected number can be worked out by
 * hand. Plain vectors stand in for the shared segment, so the order of the stores in editslot is
 * not observed, only their result.
 */
#include "tools/onlinesim/tablefile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sim {

namespace {

TEST(TableFile, Slots) {
  simtable t;
  std::string err;
  // Slot 2 comes before slot 0 to show that sections need no order. The doubled backslashes reach
  // the parser as single ones, so the escapes are decoded by unescape and not by the compiler.
  ASSERT_TRUE(
      parsetable("# demo\nslots 20\n\nslot 2\n  user  carol\n"
                 "  tagline hello all  \n  command SITE WHO\\r\\n\n"
                 "  cwd /site\n  gid 7\n  login 61\n  activity 1.5\n"
                 "  pid caller\nslot 0\n user \\x41\\\\\\t\n bytes 4294967295\n"
                 " pid 4242\n login_time -2147483648\n",
                 t, err))
      << err;
  ASSERT_EQ(t.slots.size(), 2u);
  EXPECT_EQ(segsize(t), 20u * 880);
  std::vector<table::online_entry> seg(20);
  // Now is 1000.25 s: a login 61 s ago falls at 939.25, stored as 939, and an activity 1.5 s ago
  // at 998.75, stored as 998 and 750000.
  sim::filltable(seg.data(), t, timeval{1000, 250000}, 555);
  const table::online_entry& c = seg[2];
  EXPECT_STREQ(c.user, "carol");
  EXPECT_STREQ(c.tagline, "hello all");
  EXPECT_STREQ(c.command, "SITE WHO\r\n");
  EXPECT_EQ(c.gid, 7u);
  EXPECT_EQ(c.login_time, 939);
  EXPECT_EQ(c.activity_sec, 998);
  EXPECT_EQ(c.activity_usec, 750000);
  EXPECT_EQ(c.pid, 555);
  // The tab at the end survives because blanks are stripped before the escapes are decoded.
  EXPECT_STREQ(seg[0].user, "A\\\t");
  EXPECT_EQ(seg[0].xfer_bytes, 4294967295u);
  EXPECT_EQ(seg[0].login_time, INT32_MIN);
  // Slot 1 is not listed, so filltable leaves the zeros the vector began with.
  EXPECT_EQ(seg[1].pid, 0);
}

TEST(TableFile, SizesAndFullFields) {
  simtable t;
  std::string err;
  // 1759 is one byte short of two entries: the raw size is kept as given, yet only slot 0 fits.
  // The name fills all 24 bytes of its field.
  ASSERT_TRUE(parsetable("size 1759\nslot 0\nuser " + std::string(24, 'u') + "\n", t, err)) << err;
  EXPECT_EQ(segsize(t), 1759u);
  std::vector<table::online_entry> seg(1);
  sim::filltable(seg.data(), t, timeval{0, 0}, 1);
  // Compared by length, since a full field has no NUL for a string comparison to stop at.
  EXPECT_EQ(std::memcmp(seg[0].user, std::string(24, 'u').data(), 24), 0);
  simtable d;
  ASSERT_TRUE(parsetable("slot 4\n", d, err));
  EXPECT_EQ(segsize(d), 5u * 880);
}

TEST(TableFile, Errors) {
  const struct {
    // A std::string, because the last case holds a NUL byte and needs its length given.
    std::string text;
    const char* err;
  } cases[] = {
      {"user bob\n", "1: \"user\" before the first slot"},
      {"slot 0\nfoo 1\n", "2: unknown key \"foo\""},
      {"slot 0\nuser " + std::string(25, 'x') + "\n", "2: text of 25 bytes, field holds 24"},
      {"slot 0\nuser a\\q\n", "2: bad escape in \"a\\q\""},
      {"slot 0\nuser a\\x4\n", "2: bad escape in \"a\\x4\""},
      {"slot 0\nbytes 4294967296\n", "2: bytes: bad number \"4294967296\""},
      {"slot 0\npid 12x\n", "2: pid: bad number \"12x\""},
      {"slot 0\nlogin 1.2345678\n", "2: login: bad seconds \"1.2345678\""},
      {"slot 0\ngroup no-such-group-here\n", "2: no group named \"no-such-group-here\""},
      {"slot -1\n", "1: bad slot number \"-1\""},
      {"slots 2\nslot 2\n", "2: slot 2 lies beyond the table's 2 slots"},
      {"size 879\nslot 0\n", "2: slot 0 lies beyond the table's 0 slots"},
      {"slot 0\n\nslot 0\n", "3: slot 0 listed twice"},
      {"slots 3\nslots 4\n", "2: slots given twice"},
      {"size 0\n", "1: bad size \"0\""},
      {"# empty\n", "1: the table has no bytes; give slots or size"},
      {std::string("slot 0\nuser a\0b\n", 15), "2: NUL byte in line; write it as \\x00"},
  };
  for (const auto& c : cases) {
    // A fresh table for each case; a count left from one would make the next fail as given twice.
    simtable t;
    std::string err;
    EXPECT_FALSE(parsetable(c.text, t, err)) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
  }
}

// A re-read's table against the one before it, both over one start: the
// edits each slot gets ('.' none, 'i' in place, 'n' anew).
TEST(TableFile, EditsOfAReread) {
  const std::string before =
      "slots 3\nslot 0\nuser up\npid 10\nlogin 60\ncommand STOR x\nbytes 5\nactivity 2\n"
      "slot 1\nuser idler\ntagline hi\npid caller\nlogin 30\n";
  const struct {
    const char *from, *to, *edits;
  } cases[] = {
      {"", "", "..."},
      {"bytes 5", "bytes 9", "i.."},
      {"command STOR x\nbytes 5\nactivity 2", "command RETR y\nbytes 0\nactivity 0", "i.."},
      {"tagline hi", "tagline bye", ".i."},
      {"user idler", "user other", ".n."},
      {"pid 10", "pid 12", "n.."},
      {"login 60", "login 61", "n.."},
      {"login 60", "login_time 1000", "n.."},
      {"pid 10", "pid 0", "n.."},
      {"slot 1\n", "slot 2\n", ".nn"},
      {"login 30\n", "login 30\nslot 2\nuser new\npid 13\n", "..n"},
  };
  simtable was;
  std::string err;
  ASSERT_TRUE(parsetable(before, was, err)) << err;
  timeval start{100000, 500000};
  // One start serves both tables, so equal ages give equal times and only the edited text can make
  // a slot differ.
  std::vector<table::online_entry> a = slotsof(was, start, 555);
  for (const auto& c : cases) {
    std::string text = before;
    // An empty from stands for the unchanged table; otherwise the first match in before is
    // replaced.
    if (*c.from)
      text.replace(text.find(c.from), std::strlen(c.from), c.to);
    simtable t;
    ASSERT_TRUE(parsetable(text, t, err)) << c.to << ": " << err;
    std::vector<table::online_entry> b = slotsof(t, start, 555);
    ASSERT_EQ(b.size(), 3u);
    std::string edits;
    // Indexes ".in" by the enum's value, so the letters must follow the order none, inplace, anew.
    for (size_t i = 0; i < 3; i++)
      edits += ".in"[static_cast<int>(editof(a[i], b[i]))];
    EXPECT_EQ(edits, c.edits) << c.from << " -> " << c.to;
  }
}

// A re-read leaves a kept session's other fields as another writer left
// them, and clears what an ended session had before the next is written.
TEST(TableFile, RewriteKeepsSessionsAndClearsEnded) {
  simtable t1, t2;
  std::string err;
  ASSERT_TRUE(
      parsetable("slots 3\nslot 0\nuser up\npid 10\ncommand STOR x\nbytes 5\nactivity 2\n"
                 "slot 1\nuser gone\ncwd /site/a\ncommand NOOP\npid 11\n",
                 t1, err))
      << err;
  ASSERT_TRUE(parsetable(
      "slots 3\nslot 0\nuser up\npid 10\ncommand STOR x\nbytes 5\nactivity 2\ntagline hi\n"
      "slot 1\nuser next\npid 12\n"
      "slot 2\nuser new\npid 13\nlogin 1\n",
      t2, err))
      << err;
  timeval start{5000, 0};
  std::vector<table::online_entry> was = slotsof(t1, start, 1), want = slotsof(t2, start, 1);
  std::vector<table::online_entry> seg = was;
  // Changes seg only, not was, as a writer would between two reads of the file.
  seg[0].xfer_bytes = 77777;  // the transfer moved meanwhile
  // Slot 0 gains a tagline, slot 1 changes its session and slot 2 begins one, so all three count.
  EXPECT_EQ(rewrite(seg.data(), was, want), 3u);
  EXPECT_STREQ(seg[0].tagline, "hi");
  // The file says 5 in both tables, so the count is not stored again and the other writer's value
  // stands.
  EXPECT_EQ(seg[0].xfer_bytes, 77777u);
  EXPECT_EQ(seg[0].activity_sec, 4998);
  EXPECT_EQ(std::memcmp(&seg[1], &want[1], sizeof seg[1]), 0);  // no command, no cwd left
  EXPECT_EQ(std::memcmp(&seg[2], &want[2], sizeof seg[2]), 0);
  EXPECT_EQ(seg[2].login_time, 4999);
  // Nothing changes between equal tables, even though seg[0] still differs from want in its byte
  // count.
  EXPECT_EQ(rewrite(seg.data(), want, want), 0u);
}

}  // namespace

}  // namespace sim
